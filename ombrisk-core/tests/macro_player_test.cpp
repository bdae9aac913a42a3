/*
 * Tests macro playback by running play_macro_events over a real loopback TCP connection inside one
 * io_context. A reader coroutine on the far end records every chunk with its arrival time. The
 * play helper wires the two ends together, starts reader and player, and cuts the sending side
 * when the player finishes or when a chosen byte count has arrived; the reader then ends and
 * ctx.run returns. Tests compare received bytes with the control builders' output and check
 * arrival times against MacroPacer's gaps.
 */
#include "ombrisk/core/macro_player.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ombrisk/core/control.hpp"

namespace ombrisk::core {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the phone's end of the control connection saw.
struct Received {
  // Every byte received, in arrival order.
  ControlMessage bytes;
  std::vector<std::pair<std::size_t, Clock::time_point>> chunks;  // total so far, arrival

  // When the byte before `end` arrived.
  Clock::time_point arrival_of(std::size_t end) const {
    // Totals grow chunk by chunk, so the first chunk whose total reaches `end` is the one that
    // delivered the byte before it. A byte never received gives time_point::max().
    for (const auto& [total, at] : chunks)
      if (total >= end) return at;
    return Clock::time_point::max();
  }
};

struct PlayRun {
  // Stays empty unless the player's completion handler runs.
  std::optional<WriteResult> result;
  Received received;
  Clock::time_point started;
};

// Stops the writing side, the way a phone that went away makes the next write fail.
asio::awaitable<void> cut(SharedControlSocket control) {
  // Waits for the socket's lock so the shutdown never lands inside a message being written. Only
  // sending is shut, so the reader sees end of stream and later writes fail. The error is ignored
  // because a second cut may follow the first.
  auto lock = control->lock();
  auto guard = co_await std::move(lock);
  boost::system::error_code ignored;
  guard->shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> read_until_closed(tcp::socket& phone, Received& out, SharedControlSocket control,
                                        std::size_t cut_after) {
  std::vector<std::uint8_t> buffer(4096);
  for (;;) {
    boost::system::error_code ec;
    // Any error, including end of stream after a cut, ends the reader.
    const auto n = co_await phone.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    // Each read adds the running total and its arrival time, which arrival_of later searches.
    out.chunks.emplace_back(out.bytes.size(), Clock::now());
    // cut_after is raised to max before cutting so the cut happens only once.
    if (out.bytes.size() >= cut_after) {
      cut_after = std::numeric_limits<std::size_t>::max();
      auto cutting = cut(control);
      co_await std::move(cutting);
    }
  }
}

// Plays `events` over a loopback control connection; the connection is cut once `cut_after`
// bytes have arrived.
PlayRun play(std::vector<TimedEvent> events, std::uint32_t width = 1080, std::uint32_t height = 1920,
             std::size_t cut_after = std::numeric_limits<std::size_t>::max()) {
  // Reader and player both run on this single-threaded context, and ctx.run returns once neither
  // has work left.
  asio::io_context ctx;
  tcp::acceptor acceptor(ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(ctx);
  client.connect(acceptor.local_endpoint());
  // The connect above has completed, so accept returns the phone's end at once.
  tcp::socket phone = acceptor.accept();
  PlayRun run;
  {
    // The socket is shared by the reader, which cuts it, and by the player's completion handler.
    auto control = std::make_shared<ControlSocket>(std::move(client));
    asio::co_spawn(ctx, read_until_closed(phone, run.received, control, cut_after), asio::detached);
    run.started = Clock::now();
    asio::co_spawn(ctx, play_macro_events(std::move(events), control, width, height),
                   [&ctx, &run, control](std::exception_ptr failure, WriteResult result) {
                     if (failure) std::rethrow_exception(failure);
                     run.result = result;
                     asio::co_spawn(ctx, cut(control), asio::detached);
                   });
    ctx.run();
  }
  return run;
}

// Concatenates messages into one expected byte stream.
ControlMessage join(std::initializer_list<ControlMessage> messages) {
  ControlMessage out;
  for (const auto& m : messages) out.insert(out.end(), m.begin(), m.end());
  return out;
}

TEST(MacroPacer, WaitsOnlyForwardGaps) {
  // Feeds the stamps to a fresh pacer and collects each gap's count.
  const auto gaps = [](std::vector<std::uint64_t> stamps) {
    MacroPacer pacer;
    std::vector<std::int64_t> out;
    for (const auto stamp : stamps) out.push_back(pacer.gap_before(stamp).count());
    return out;
  };
  EXPECT_EQ(gaps({0, 0, 0}), (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_EQ(gaps({2500}), (std::vector<std::int64_t>{2500}));
  // Each gap is the stamp minus the previous one, floored at zero, the first measured from 0. So
  // 0, 1000, 500, 700 gives 0, 1000, 0, 200.
  EXPECT_EQ(gaps({0, 1000, 500, 700}), (std::vector<std::int64_t>{0, 1000, 0, 200}));
  // A wait of 800 stamped 100, then an event at 900: 100 + 800 (the wait itself) + 800.
  EXPECT_EQ(gaps({100, 900}), (std::vector<std::int64_t>{100, 800}));
  // Even the largest stamp converts to a positive duration.
  EXPECT_GT(wait_duration(std::numeric_limits<std::uint64_t>::max()).count(), 0);
}

struct PerformCase {
  const char* name;
  MacroEvent event;
  ControlMessage expected;
};

void PrintTo(const PerformCase& c, std::ostream* os) { *os << c.name; }

class MacroPlayerPerform : public testing::TestWithParam<PerformCase> {};

// Each event is played alone at stamp 0 on a 1080×1920 screen and must produce exactly the
// builder's bytes.
TEST_P(MacroPlayerPerform, SendsTheMessages) {
  const auto run = play({TimedEvent{0, GetParam().event}});
  ASSERT_TRUE(run.result && *run.result);
  EXPECT_EQ(run.received.bytes, GetParam().expected);
}

// Touch positions are fractions times the screen size: 0.5, 0.25 gives 540, 480. Values past 1 are
// kept (1.5 gives 1620), negatives floor at 0, and actions pass through unchanged. A scroll step
// is 120, clamped to 16 bits, so 400 gives 32767 and -300 gives -32768. A button sends down then
// up of one key code, names match case-sensitively so "Home" sends nothing, and a wait sends no
// bytes.
INSTANTIATE_TEST_SUITE_P(
    OnA1080x1920Screen, MacroPlayerPerform,
    testing::Values(
        PerformCase{"touch", TouchEvent{"down", 0.5, 0.25}, build_touch_message("down", 540, 480, 1080, 1920)},
        PerformCase{"touch_past_the_edge", TouchEvent{"move", 1.5, 1.0}, build_touch_message("move", 1620, 1920, 1080, 1920)},
        PerformCase{"touch_before_the_edge", TouchEvent{"up", -0.2, 0.0001}, build_touch_message("up", 0, 0, 1080, 1920)},
        PerformCase{"touch_action_kept", TouchEvent{"press", 0, 0}, build_touch_message("press", 0, 0, 1080, 1920)},
        PerformCase{"text", TextEvent{"hi"}, build_text_message("hi")},
        PerformCase{"text_with_line_break", TextEvent{"a\nb"}, build_text_message("a\nb")},
        PerformCase{"key", KeyEvent{66, "up"}, build_key_message("up", 66, 0, 0)},
        PerformCase{"scroll_one_step", ScrollEvent{0.5, 0.5, 0, 1}, build_scroll_message(540, 960, 1080, 1920, 0, 120)},
        PerformCase{"scroll_limited", ScrollEvent{0.5, 0.5, -0.004, 400}, build_scroll_message(540, 960, 1080, 1920, 0, 32767)},
        PerformCase{"scroll_back", ScrollEvent{0, 0, -300, -1}, build_scroll_message(0, 0, 1080, 1920, -32768, -120)},
        PerformCase{"button_press_and_release", ButtonEvent{"recents"},
                    join({build_key_message("down", 187, 0, 0), build_key_message("up", 187, 0, 0)})},
        PerformCase{"volume_down", ButtonEvent{"volume_down"},
                    join({build_key_message("down", 25, 0, 0), build_key_message("up", 25, 0, 0)})},
        PerformCase{"button_names_are_exact", ButtonEvent{"Home"}, ControlMessage{}},
        PerformCase{"wait_sends_nothing", WaitEvent{0}, ControlMessage{}}));

// With a 70000-wide screen, x is 70000 (1 × width) in its 32-bit field, while the width field
// keeps only the low 16 bits: 70000 − 65536 = 4464.
TEST(MacroPlayer, ScreenSizeIsSentAsSixteenBits) {
  const auto run = play({TimedEvent{0, TouchEvent{"down", 1, 1}}}, 70'000, 100);
  ASSERT_TRUE(run.result && *run.result);
  EXPECT_EQ(run.received.bytes, build_touch_message("down", 70'000, 100, 70'000 - 65'536, 100));
}

// An empty event list completes successfully and sends no bytes.
TEST(MacroPlayer, EmptyListSucceedsAndSendsNothing) {
  const auto run = play({});
  ASSERT_TRUE(run.result && *run.result);
  EXPECT_TRUE(run.received.bytes.empty());
}

// Offsets follow the pacer. The second touch comes at 120. The wait stamped 150 adds 30 plus its
// own 100, and the key at 200 adds 50, giving 300. The key stamped 100 is earlier and goes at
// once. The key at 180 adds 80, giving 380.
TEST(MacroPlayer, ArrivalsFollowTheRecordedGaps) {
  // Touch at 0; touch at 120; a 100 ms wait stamped 150; keys at 200, 100 (earlier: no gap), 180.
  const std::vector<TimedEvent> events = {
      {0, TouchEvent{"down", 0, 0}}, {120, TouchEvent{"up", 0, 0}}, {150, WaitEvent{100}},
      {200, KeyEvent{3, "down"}},    {100, KeyEvent{3, "up"}},      {180, KeyEvent{4, "down"}},
  };
  const auto run = play(events);
  ASSERT_TRUE(run.result && *run.result);
  // Waits send nothing, so only two touches and three keys arrive.
  ASSERT_EQ(run.received.bytes.size(), 2 * CONTROL_TOUCH_SIZE + 3 * CONTROL_KEY_SIZE);

  struct Expected {
    std::size_t end;
    std::chrono::milliseconds offset;
  };
  const Expected expected[] = {
      {CONTROL_TOUCH_SIZE, 0ms},
      {2 * CONTROL_TOUCH_SIZE, 120ms},
      {2 * CONTROL_TOUCH_SIZE + CONTROL_KEY_SIZE, 300ms},  // 120 + 30 + 100 + 50
      {2 * CONTROL_TOUCH_SIZE + 2 * CONTROL_KEY_SIZE, 300ms},
      {2 * CONTROL_TOUCH_SIZE + 3 * CONTROL_KEY_SIZE, 380ms},
  };
  for (const auto& e : expected) {
    // Each offset runs from just before the player started to the arrival of that message's last
    // byte.
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(run.received.arrival_of(e.end) - run.started);
    // Timers never fire early; how late they are is reported, not judged.
    EXPECT_GE(at, e.offset - 1ms) << "message ending at byte " << e.end;
    // Printed for every message, whatever the check above found.
    std::printf("[ macro pacing ] expected %4lld ms, arrived %8.3f ms, late by %7.3f ms\n",
                static_cast<long long>(e.offset.count()), at.count() / 1000.0,
                (at - e.offset).count() / 1000.0);
  }
}

// The cut comes once the touch and "hi" bytes have arrived, during the 300 gap before the key. The
// key's write fails, the player returns that error, and "late" is never sent.
TEST(MacroPlayer, WriterErrorAtTheThirdEventStopsTheRest) {
  const std::vector<TimedEvent> events = {
      {0, TouchEvent{"down", 0.5, 0.5}}, {0, TextEvent{"hi"}}, {300, KeyEvent{66, "down"}}, {300, TextEvent{"late"}}};
  const auto sent_before = join({build_touch_message("down", 540, 960, 1080, 1920), build_text_message("hi")});

  const auto run = play(events, 1080, 1920, sent_before.size());
  ASSERT_TRUE(run.result);
  ASSERT_FALSE(*run.result);
  EXPECT_FALSE(run.result->error().message().empty());
  // Exactly the bytes before the cut arrived, nothing from the failed write or after it.
  EXPECT_EQ(run.received.bytes, sent_before);
}

}  // namespace
}  // namespace ombrisk::core
