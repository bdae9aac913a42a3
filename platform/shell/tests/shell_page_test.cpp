/*
 * Tests Page, the outbox of one page, and Channel. Page queues JSON item texts, calls its wake
 * callback when the outbox stops being empty, and hands items out as JSON-array batches of bounded
 * size. It drops its backlog and closes once the backlog passes its limit. Channel numbers the
 * messages of one channel id and queues them as items on a page it does not keep alive. Outbox
 * counts wakes and drains every batch into a flat list of items.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/shell/channel.hpp"
#include "platform/shell/page.hpp"

namespace platform::shell {
namespace {

using json = nlohmann::ordered_json;

struct Outbox {
  std::atomic<int> wakes{0};
  std::shared_ptr<Page> page;
  explicit Outbox(std::size_t limit = Page::default_outbox_limit)
      : page(std::make_shared<Page>(PageInfo{}, [this] { ++wakes; }, limit)) {}

  // take_batch yields nothing once the queue is empty, which ends the loop.
  std::vector<json> drain() {
    std::vector<json> items;
    while (auto batch = page->take_batch())
      for (auto& item : json::parse(batch->text)) items.push_back(item);
    return items;
  }
};

// Three posts before any take give one wake and a single batch with more false. Once the outbox
// has been emptied, the fourth post wakes again.
TEST(Page, ItemsQueuedBeforeAFlushGoOutInOneBatchAfterOneWake) {
  Outbox out;
  out.page->post(R"({"n":1})");
  out.page->post(R"({"n":2})");
  out.page->post(R"({"n":3})");
  EXPECT_EQ(out.wakes, 1);
  auto batch = out.page->take_batch();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->text, R"([{"n":1},{"n":2},{"n":3}])");
  EXPECT_FALSE(batch->more);
  EXPECT_FALSE(out.page->take_batch());
  out.page->post(R"({"n":4})");  // the outbox emptied, so the next item wakes again
  EXPECT_EQ(out.wakes, 2);
}

// Each item is 1010 bytes. Three items make 3034 bytes with brackets and commas, which fits in
// 3500, but four do not, so more is true. The post made during the flush adds no wake, and the
// drain returns the remaining 7 plus that 1.
TEST(Page, LargeBacklogsAreSplitIntoBatchesWithoutAFurtherWake) {
  Outbox out;
  const std::string item = R"({"pad":")" + std::string(1000, 'x') + R"("})";
  for (int i = 0; i < 10; ++i) out.page->post(item);
  auto first = out.page->take_batch(3500);
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(first->text).size(), 3u);
  EXPECT_TRUE(first->more);
  out.page->post(item);  // a flush is still under way: no wake
  EXPECT_EQ(out.wakes, 1);
  EXPECT_EQ(out.drain().size(), 8u);

  // An item larger than the batch size still goes out, alone.
  out.page->post(item);
  // A 10-byte limit is below any item's size, yet one item still comes out, so an oversized item
  // is not stuck in the queue.
  auto alone = out.page->take_batch(10);
  ASSERT_TRUE(alone);
  EXPECT_EQ(json::parse(alone->text).size(), 1u);
}

// close discards the queued item and the listener, and posts made afterwards are dropped.
TEST(Page, AClosedPageDropsItemsAndListeners) {
  Outbox out;
  out.page->listen("x", 1);
  out.page->post(R"({"n":1})");
  out.page->close();
  out.page->post(R"({"n":2})");
  EXPECT_FALSE(out.page->take_batch());
  EXPECT_FALSE(out.page->listens("x"));
}

// With nothing drained, twenty 1010-byte items pass the 10,000-byte limit; the page closes and
// hands out nothing.
TEST(Page, APageThatStopsReadingIsClosedAtItsLimit) {
  Outbox out(10'000);
  for (int i = 0; i < 20; ++i) out.page->post(R"({"pad":")" + std::string(1000, 'x') + R"("})");
  EXPECT_TRUE(out.page->closed());
  EXPECT_FALSE(out.page->take_batch());
}

// Listeners are kept per event and handler pair, so the event stays listened while either handler
// remains, and unlistening an unknown pair is ignored.
TEST(Page, ListenersAreCountedPerHandler) {
  Outbox out;
  out.page->listen("x", 1);
  out.page->listen("x", 2);
  out.page->unlisten("x", 1);
  EXPECT_TRUE(out.page->listens("x"));
  out.page->unlisten("x", 2);
  EXPECT_FALSE(out.page->listens("x"));
  out.page->unlisten("never", 9);  // harmless
}

// The part after the prefix must be a decimal number from 0 to 4294967295. An empty suffix,
// trailing characters, a sign, overflow, a lower-case prefix and non-string values are all
// refused.
TEST(Channel, ArgumentForms) {
  struct Case {
    json value;
    bool ok;
    std::uint32_t id;
  };
  const Case cases[] = {
      {"__CHANNEL__:0", true, 0},
      {"__CHANNEL__:4294967295", true, 4294967295u},
      {"__CHANNEL__:", false, 0},
      {"__CHANNEL__:12x", false, 0},
      {"__CHANNEL__:-1", false, 0},
      {"__CHANNEL__:4294967296", false, 0},
      {"__channel__:1", false, 0},
      {7, false, 0},
      {nullptr, false, 0},
  };
  for (const auto& c : cases) {
    auto channel = Channel::from_arg(c.value, {});
    EXPECT_EQ(channel.has_value(), c.ok) << c.value.dump();
    if (channel) EXPECT_EQ(channel->id(), c.id);
  }
  // The error quotes the argument as dumped JSON, hence the escaped quotes around abc.
  EXPECT_EQ(Channel::from_arg("abc", {}).error(),
            "invalid channel value `\"abc\"`, expected a string in the `__CHANNEL__:ID` format");
}

// Eight threads send 2000 messages each while the main thread drains. index must equal the item's
// queue position, so a message's number is taken in the same step that queues it; within each
// thread, i values must also follow one another.
TEST(Channel, MessagesAreNumberedInQueueOrderAcrossThreads) {
  Outbox out;
  Channel channel(out.page, 5);
  constexpr int threads = 8, per_thread = 2000;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) channel.send(json{{"t", t}, {"i", i}});
    });
  std::vector<json> items;
  while (items.size() < threads * per_thread) {
    auto more = out.drain();
    items.insert(items.end(), more.begin(), more.end());
  }
  for (auto& s : senders) s.join();
  auto rest = out.drain();
  items.insert(items.end(), rest.begin(), rest.end());

  ASSERT_EQ(items.size(), std::size_t(threads * per_thread));
  std::vector<int> last(threads, -1);
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto& item = items[k];
    EXPECT_EQ(item["t"], "channel");
    EXPECT_EQ(item["id"], 5);
    ASSERT_EQ(item["index"], k);  // the queue carries the numbers in order
    const int t = item["message"]["t"], i = item["message"]["i"];
    EXPECT_EQ(i, last[t] + 1);  // and each sender's messages in its order
    last[t] = i;
  }
}

// send_raw parses the text before splicing it into a channel item, refusing with InvalidJson text
// that would break out of the array or that holds invalid UTF-8. Refused texts use no index, so
// the following send gets index 1; send replaces invalid UTF-8 instead of throwing.
TEST(Channel, RawMessagesAreCheckedBeforeTheyAreSpliced) {
  Outbox out;
  Channel channel(out.page, 1);
  EXPECT_TRUE(channel.send_raw(R"({"event":"packet","data":{"key":true}})"));
  EXPECT_EQ(channel.send_raw(R"(1]);alert(1);([)").error(), ChannelError::InvalidJson);
  EXPECT_EQ(channel.send_raw("{\"a\":\"\xff\"}").error(), ChannelError::InvalidJson);
  channel.send(json{{"bad", std::string("\xff")}});  // invalid UTF-8 is replaced, not thrown
  auto items = out.drain();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["message"]["data"]["key"], true);
  EXPECT_EQ(items[1]["index"], 1);
}

// After the Outbox and its page are destroyed, page_gone is true; send then does nothing and
// send_raw still reports success for valid JSON. A default-constructed Channel starts with no
// page.
TEST(Channel, SendingToAGonePageIsQuiet) {
  Channel channel;
  {
    Outbox out;
    channel = Channel(out.page, 1);
    EXPECT_FALSE(channel.page_gone());
  }
  EXPECT_TRUE(channel.page_gone());
  channel.send(json{{"n", 1}});
  EXPECT_TRUE(channel.send_raw("1"));
  EXPECT_TRUE(Channel().page_gone());
}

}  // namespace
}  // namespace platform::shell
