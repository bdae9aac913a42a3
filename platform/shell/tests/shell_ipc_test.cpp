/*
 * Tests the path from a page message to a command answer. App::receive parses a JSON message with
 * cmd, callback and args, applies the access check, routes plugin:name|command to plug-ins and
 * other names to the invoke handler, and queues a reply carrying the callback on the page. The
 * fixture builds an App with the handler below, test_access and a version. TestPage::call sends
 * one message and waits for its matching reply. Cases cover error texts and ACL order, malformed
 * messages, 300 concurrent calls, channel ordering, events, and window commands run on the loop
 * thread.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "shell_test_support.hpp"

namespace platform::shell::testing {
namespace {

// Completes with the given result without ever suspending.
CommandTask answer(CommandResult result) { co_return result; }

// Waits ms milliseconds on a timer bound to the coroutine's own executor before answering, so that
// calls finish in an order other than the order they were sent.
CommandTask later(CommandResult result, int ms) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return result;
}

// The co_return makes this a coroutine, so the throw travels through the task, and the caller sees
// it as an error reply with the text "exploded".
CommandTask throwing() {
  throw std::runtime_error("exploded");
  co_return json();
}

// Returns a task for known names and nullopt otherwise, which the app answers as "Command <name>
// not found"; names are matched exactly, so "Echo" is unknown.
std::optional<CommandTask> handler(std::string name, json args, InvokeContext ctx) {
  if (name == "echo") return answer(json{{"name", name}, {"args", args}, {"window", ctx.caller.window_label}});
  if (name == "fail") return answer(std::unexpected(std::string("Not connected")));
  if (name == "slow") return later(args.value("n", json()), args.value("ms", 0));
  if (name == "throw") return throwing();
  if (name == "count") {
    // ctx.channel turns the onFrame argument into a Channel, and an invalid value becomes this
    // call's error. The three sends are queued before the answer task is even returned, which is
    // why they reach the page ahead of the reply.
    auto channel = ctx.channel(args.value("onFrame", json()));
    if (!channel) return answer(std::unexpected(channel.error()));
    for (int i = 0; i < 3; ++i) channel->send(json{{"i", i}});
    return answer(json(3));
  }
  return std::nullopt;
}

struct Ipc : ::testing::Test {
  Ipc() {
    builder.invoke_handler(handler);
    Context context;
    context.access = test_access();
    context.version = "1.1.10";
    app = std::make_unique<App>(*builder.build(std::move(context)));
  }
  Builder builder;
  std::unique_ptr<App> app;
};

json ok(json value) { return json{{"ok", true}, {"value", std::move(value)}}; }
json err(std::string text) { return json{{"ok", false}, {"error", std::move(text)}}; }
// Reduces a reply item to {ok,value} or {ok,error}, dropping its type and callback fields; a
// timeout marker from TestPage::call passes through unchanged.
json outcome(json reply) {
  if (reply.contains("timeout")) return reply;
  return reply["ok"] == true ? ok(reply["value"]) : err(reply["error"]);
}

TEST_F(Ipc, CallsAreRoutedAndAnswered) {
  TestPage page(*app);
  struct Case {
    std::string cmd;
    json args;
    json expected;
  };
  // Null args arrive as an empty object and an array is refused. plugin:x|y names no existing
  // plug-in yet is refused by the ACL rather than reported as not found, so access is checked
  // before lookup. Names without a '|' or with an unknown command pass the ACL and then fail
  // lookup.
  const Case cases[] = {
      {"echo", {{"a", 1}}, ok({{"name", "echo"}, {"args", {{"a", 1}}}, {"window", "main"}})},
      {"echo", nullptr, ok({{"name", "echo"}, {"args", json::object()}, {"window", "main"}})},
      {"fail", {}, err("Not connected")},
      {"throw", {}, err("exploded")},
      {"nope", {}, err("Command nope not found")},
      {"Echo", {}, err("Command Echo not found")},
      {"plugin:window|close", {}, err("Command plugin:window|close not allowed by ACL")},
      {"plugin:x|y", {}, err("Command plugin:x|y not allowed by ACL")},
      {"plugin:zzz|y", {}, err("Command plugin:zzz|y not found")},
      {"plugin:window", {}, err("Command plugin:window not found")},
      {"plugin:window|fly", {}, err("Command plugin:window|fly not found")},
      {"plugin:app|version", {}, ok("1.1.10")},
      {"echo", json::array({1}), err("invalid args for command `echo`: expected a JSON object")},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(page.call(*app, c.cmd, c.args)), c.expected) << c.cmd;
}

// A page opened with local set to false is refused by test_access before any lookup, even for the
// built-in version command.
TEST_F(Ipc, RemoteContentMayCallNothing) {
  TestPage banner(*app, {"main", "banner", false});
  EXPECT_EQ(outcome(banner.call(*app, "echo")), err("Command echo not allowed by ACL"));
  EXPECT_EQ(outcome(banner.call(*app, "plugin:app|version")), err("Command plugin:app|version not allowed by ACL"));
}

// A Context with no access check refuses every command, even one the handler knows.
TEST_F(Ipc, WithoutAnAccessCheckEverythingIsRefused) {
  Builder b;
  b.invoke_handler(handler);
  App bare = *b.build(Context{});
  TestPage page(bare);
  EXPECT_EQ(outcome(page.call(bare, "echo")), err("Command echo not allowed by ACL"));
}

// Messages that are not objects, that have no callback, or whose callback is negative or a string
// get no answer at all. A message with a callback but no cmd is answered with an error. Only one
// item arriving shows the first six were dropped.
TEST_F(Ipc, MalformedMessagesAreDroppedWithoutAnAnswer) {
  TestPage page(*app);
  for (const char* text : {"", "{", "[1]", R"({"cmd":"echo"})", R"({"cmd":"echo","callback":-1})",
                           R"({"cmd":"echo","callback":"1"})"})
    app->receive(page.page, text);
  app->receive(page.page, R"({"callback":9})");  // a callback but no name: answered
  auto items = page.wait_items(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["callback"], 9);
  EXPECT_EQ(items[0]["error"], "invalid IPC message: no command name");
}

// The delays (300 − i) % 7 give 0 to 6 ms. Each reply's value equals its callback, and every
// callback must be counted exactly once; batches > 0 confirms the replies arrived through
// take_batch.
TEST_F(Ipc, EveryCallIsAnsweredExactlyOnceAndCallsRunConcurrently) {
  TestPage page(*app);
  constexpr int calls = 300;
  for (int i = 0; i < calls; ++i) {
    // Later calls finish first: the page matches answers by callback, not by order.
    json args = {{"n", i}, {"ms", (calls - i) % 7}};
    app->receive(page.page, json{{"cmd", "slow"}, {"callback", i}, {"args", args}}.dump());
  }
  auto items = page.wait_items(calls);
  ASSERT_EQ(items.size(), std::size_t(calls));
  std::vector<int> answers(calls, 0);
  for (const auto& item : items) {
    ASSERT_EQ(item["t"], "reply");
    const int callback = item["callback"];
    EXPECT_EQ(item["value"], callback);
    ++answers[callback];
  }
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), calls);
  EXPECT_GT(page.batches, 0);
}

TEST_F(Ipc, ChannelMessagesOfACallComeBeforeItsAnswer) {
  TestPage page(*app);
  // "__CHANNEL__:42" names channel 42; each channel item carries that id, its own index 0 to 2 and
  // the sent message, ahead of the reply value 3.
  auto reply = page.call(*app, "count", {{"onFrame", "__CHANNEL__:42"}});
  EXPECT_EQ(reply["value"], 3);
  auto items = page.wait_items(4);
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]["t"], "channel");
    EXPECT_EQ(items[i]["id"], 42);
    EXPECT_EQ(items[i]["index"], i);
    EXPECT_EQ(items[i]["message"]["i"], i);
  }
  // The bare number 42 is refused; only the string form names a channel.
  EXPECT_EQ(outcome(page.call(*app, "count", {{"onFrame", 42}})),
            err("invalid channel value `42`, expected a string in the `__CHANNEL__:ID` format"));
}

// Emitted events go only to local pages that listen for them; the listen command returns the
// handler id, and an event name containing a space and '!' is refused.
TEST_F(Ipc, EventsReachListeningLocalPagesOnly) {
  TestPage listener(*app), idle(*app), banner(*app, {"main", "banner", false});
  banner.page->listen("news", 1);  // even if a remote page got itself registered
  EXPECT_EQ(outcome(listener.call(*app, "plugin:event|listen", {{"event", "news"}, {"handler", 5}})), ok(5));
  EXPECT_EQ(outcome(listener.call(*app, "plugin:event|listen", {{"event", "bad name!"}, {"handler", 6}}))["ok"], false);

  app->emit("news", json{{"n", 1}});
  // Three items: the two replies to the listen calls, then the event.
  auto items = listener.wait_items(3);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2], json::parse(R"({"t":"event","event":"news","payload":{"n":1}})"));

  // Unlistening handler 5 removes the page's only listener, so the second emit reaches no page;
  // emitting "other" through the command adds only its reply, since nothing listens for it.
  EXPECT_EQ(outcome(listener.call(*app, "plugin:event|unlisten", {{"event", "news"}, {"eventId", 5}})), ok(nullptr));
  app->emit("news", json{{"n", 2}});
  EXPECT_EQ(outcome(listener.call(*app, "plugin:event|emit", {{"event", "other"}, {"payload", 1}})), ok(nullptr));
  items = listener.wait_items(5);
  EXPECT_EQ(items.size(), 5u);  // two more replies, no second "news"
  for (const auto& item : items) EXPECT_NE(item.value("payload", json()), (json{{"n", 2}}));

  // emit() queues synchronously, so anything meant for these pages would be there by now.
  EXPECT_FALSE(idle.page->take_batch());
  EXPECT_FALSE(banner.page->take_batch());
}

// Window commands are run on the loop against backend->window(caller's label). FakeWindow starts
// at logical 380x750 at scale 2. Logical 400x800 reads back as physical 800x1600, and physical
// 760x1500 is stored as logical 380x750. start_dragging passes through the window's error; a
// non-numeric width fails, a missing value names the required key, and a null min size succeeds.
TEST(IpcWindow, WindowCommandsRunOnTheLoopAgainstTheCallersWindow) {
  Builder builder;
  Context context;
  context.access = test_access();
  App app = *builder.build(std::move(context));
  FakeBackend* backend = nullptr;
  std::vector<json> replies;
  std::thread::id loop_thread;
  // Joined, not detached: a thread left running would drop its App handle during exit.
  std::thread caller;
  app.run_until_exit(fake_backend(&backend), [&](const App& app, RunEvent event) {
    if (!std::holds_alternative<run_event::Ready>(event)) return;
    loop_thread = std::this_thread::get_id();
    // The calls run on a separate thread because each one blocks until its reply, and the reply
    // needs the loop thread to run the command; blocking inside this handler would stall the very
    // loop that must answer.
    caller = std::thread([&, app] {
      TestPage page(app);
      auto call = [&](const char* cmd, json args = json::object()) {
        replies.push_back(outcome(page.call(app, cmd, std::move(args))));
      };
      call("plugin:window|set_size", {{"value", {{"type", "Logical"}, {"width", 400}, {"height", 800}}}});
      call("plugin:window|inner_size");
      call("plugin:window|scale_factor");
      call("plugin:window|set_size", {{"value", {{"type", "Physical"}, {"width", 760}, {"height", 1500}}}});
      call("plugin:window|inner_size");
      call("plugin:window|set_always_on_top", {{"value", true}});
      call("plugin:window|is_always_on_top");
      call("plugin:window|start_dragging");
      call("plugin:window|set_size", {{"value", {{"width", "wide"}}}});
      call("plugin:window|set_size");
      call("plugin:window|set_min_size", {{"value", nullptr}});
      app.exit(0);
    });
  });
  // replies is written only by the caller thread, so it is read only after the join.
  caller.join();
  ASSERT_EQ(replies.size(), 11u);
  EXPECT_EQ(replies[0], ok(nullptr));
  EXPECT_EQ(replies[1], ok({{"width", 800}, {"height", 1600}}));
  EXPECT_EQ(replies[2], ok(2.0));
  EXPECT_EQ(replies[3], ok(nullptr));
  EXPECT_EQ(replies[4], ok({{"width", 760}, {"height", 1500}}));  // physical 760 at scale 2 = logical 380
  EXPECT_EQ(replies[5], ok(nullptr));
  EXPECT_EQ(replies[6], ok(true));
  EXPECT_EQ(replies[7], err("no button is down"));
  EXPECT_EQ(replies[8]["ok"], false);
  EXPECT_EQ(replies[9], err("invalid args `value` for command `plugin:window|set_size`: command "
                            "plugin:window|set_size missing required key value"));
  EXPECT_EQ(replies[10], ok(nullptr));
}

}  // namespace
}  // namespace platform::shell::testing
