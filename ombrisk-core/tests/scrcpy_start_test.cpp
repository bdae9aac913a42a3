// Starting the server against the fake adb, whose phone runs the fake scrcpy server: the connection
// roles, the adb command lines, the failure texts and what a failed start leaves behind.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>

#include "ombrisk/core/scrcpy.hpp"
#include "ombrisk/core/scrcpy_stream.hpp"
#include "platform/log/log.hpp"
#include "run_task.hpp"
#include "shared_fake.hpp"

namespace ombrisk::core {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using nlohmann::json;
using testing::run_task;
using testing::shared_fake;

// Short accept timeouts and a 1 ms settle after killing the server keep the failure cases fast.
// Fields not named keep their defaults.
const ScrcpyTiming quick{.audio_accept = 1500ms, .control_accept = 1500ms, .device = {.server_kill_settle = 1ms}};

// The adb fake is shared between tests, so each test sets its phone scenario first and then uses
// the returned reference.
const fakes::FakeAdb& phone(json options) {
  const auto& fake = shared_fake();
  fake.set_scenario(fakes::scrcpy_phone(std::move(options)));
  return fake;
}

// Closes control, which ends the fake server, and waits for the adb child, so that the log tasks
// have seen the end of its output.
boost::asio::awaitable<void> finish(ScrcpySession& session) {
  {
    // The lock on the control connection is held only inside this block, so it is released before
    // waiting for the adb child to end.
    auto control = co_await session.control->lock();
    control->close();
  }
  auto ended = co_await session.server_process.wait();
  (void)ended;
}

// Tries a blocking connect to the loopback port and reports whether anything accepted it. This is
// used to prove the start's listener was closed.
bool listening(std::uint16_t port) {
  boost::asio::io_context ctx;
  tcp::socket probe(ctx);
  boost::system::error_code ec;
  probe.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

struct Seen {
  std::uint32_t width = 0, height = 0;
  bool first_video_is_config = false;
  std::optional<std::size_t> first_audio_size;
};

// Starts a session with native size, 30 fps, 2 Mbit/s and h264. It reads the first video packet,
// and the first audio packet when the session has audio, then closes down with finish. A failed
// start becomes an exception, which run_task rethrows.
Seen start_and_read(const fakes::FakeAdb& fake, std::uint16_t port, bool audio) {
  return run_task([&]() -> boost::asio::awaitable<Seen> {
    StreamSettings settings{0, 30, 2000000, "h264", audio};
    auto session = co_await start_scrcpy("R58", fake.server_file(), port, settings, quick);
    if (!session) throw std::runtime_error(session.error());
    Seen seen{session->width, session->height};
    auto video = co_await read_media_packet(session->video);
    seen.first_video_is_config = video && video->header.config;
    if (session->audio) {
      auto pcm = co_await read_media_packet(*session->audio);
      if (pcm) seen.first_audio_size = pcm->payload.size();
    }
    co_await finish(*session);
    co_return seen;
  }());
}

TEST(ScrcpyStart, AudioOffTakesVideoThenControl) {
  const auto& fake = phone({{"frames", 2}});
  const auto port = fakes::free_local_port();
  const Seen seen = start_and_read(fake, port, false);
  EXPECT_EQ(seen.width, 320u);
  EXPECT_EQ(seen.height, 640u);
  EXPECT_TRUE(seen.first_video_is_config);
  EXPECT_FALSE(seen.first_audio_size);

  const std::string p = std::to_string(port);
  // The adb calls expected in order: kill any old server, drop a stale forward on the port, push
  // the jar, open the reverse tunnel, then run the server command.
  EXPECT_EQ(fake.calls(),
            (fakes::Calls{{"-s", "R58", "shell", "pkill -f com.genymobile.scrcpy.Server"},
                          {"-s", "R58", "forward", "--remove", "tcp:" + p},
                          {"-s", "R58", "push", fake.server_file(), "/data/local/tmp/scrcpy-server.jar"},
                          {"-s", "R58", "reverse", "localabstract:scrcpy", "tcp:" + p},
                          {"-s", "R58", "shell", server_command({0, 30, 2000000, "h264", false})}}));
  // After the start, the listening port must be closed again.
  EXPECT_FALSE(listening(port));
}

TEST(ScrcpyStart, AudioOnTakesVideoAudioControl) {
  const auto& fake = phone({{"frames", 2}, {"audio_packets", 3}});
  const Seen seen = start_and_read(fake, fakes::free_local_port(), true);
  EXPECT_EQ(seen.width, 320u);
  EXPECT_TRUE(seen.first_video_is_config);
  EXPECT_EQ(seen.first_audio_size, 3840u);  // a PCM block came on the second connection
}

// In the hang scenario the fake server keeps running after its frames, so only stop_scrcpy ends
// it. After the stop, no reverse tunnel and no server may remain.
TEST(ScrcpyStart, StopRemovesTheTunnelAndKillsTheServer) {
  const auto& fake = phone({{"frames", 2}, {"after", "hang"}});
  run_task([&]() -> boost::asio::awaitable<void> {
    StreamSettings settings{0, 30, 2000000, "h264", false};
    auto session = co_await start_scrcpy("R58", fake.server_file(), fakes::free_local_port(), settings, quick);
    if (!session) throw std::runtime_error(session.error());
    co_await stop_scrcpy("R58", {.server_kill_settle = 1ms});
    auto ended = co_await session->server_process.wait();  // the phone's pkill ended it
    (void)ended;
  }());
  EXPECT_EQ(fake.reverses(), json::object());
  EXPECT_TRUE(fake.running_servers().empty());
}

// Cases use h264 and the quick timing unless they override codec or timing.
struct Failure {
  const char* name;
  json options;
  bool audio;
  const char* error;
  std::string codec = "h264";
  ScrcpyTiming timing = quick;
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class ScrcpyStartFails : public ::testing::TestWithParam<Failure> {};

// Whatever failed, the listener is closed and the adb shell child has ended.
TEST_P(ScrcpyStartFails, WithItsTextAndNothingLeftRunning) {
  const auto& c = GetParam();
  const auto& fake = phone(c.options);
  const auto port = fakes::free_local_port();
  run_task([&]() -> boost::asio::awaitable<void> {
    StreamSettings settings{0, 30, 2000000, c.codec, c.audio};
    auto session = co_await start_scrcpy("R58", fake.server_file(), port, settings, c.timing);
    // A start that succeeds shows as the text started, so it fails the comparison with any
    // expected error.
    EXPECT_EQ(session ? "started" : session.error(), c.error);
    // Checked at once, not after the test's runtime has wound everything down.
    EXPECT_FALSE(listening(port));
    EXPECT_TRUE(fake.running_servers().empty());
  }());
}

// With only video served, audio on times out on the audio accept and audio off on the control
// accept. A header cut at 40 bytes gives early eof. A delayed header times out while reading it.
// For vp9 the fake never connects, so the video accept times out after 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrcpyStartFails,
    ::testing::Values(Failure{"video_only_audio_on", {{"only_video", true}}, true, "Timeout waiting for audio connection"},
                      Failure{"video_only_audio_off", {{"only_video", true}}, false,
                              "Timeout waiting for control connection"},
                      Failure{"header_cut_at_40_bytes", {{"header_bytes", 40}}, true, "early eof"},
                      Failure{"silent_after_connecting", {{"header_delay", 30}}, true, "Timeout waiting for stream header"},
                      Failure{"server_refuses_codec", json::object(), false, "Timeout waiting for video connection",
                              "vp9", ScrcpyTiming{.video_accept = 1000ms, .device = {.server_kill_settle = 1ms}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The push error names the full adb command line and adds adb's own error text.
TEST(ScrcpyStart, MissingServerFileFailsAtThePush) {
  const auto& fake = phone(json::object());
  const auto error = run_task([&]() -> boost::asio::awaitable<std::string> {
    StreamSettings settings{0, 30, 2000000, "h264", false};
    auto session = co_await start_scrcpy("R58", "/no/such/scrcpy-server-v2.7", fakes::free_local_port(), settings, quick);
    co_return session ? "started" : session.error();
  }());
  EXPECT_EQ(error,
            "adb -s R58 push /no/such/scrcpy-server-v2.7 /data/local/tmp/scrcpy-server.jar failed: adb: error: cannot "
            "stat '/no/such/scrcpy-server-v2.7': No such file or directory");
  // Exactly three calls were made, so the start stopped right after the failed push.
  EXPECT_EQ(fake.calls().size(), 3u);  // pkill, forward --remove, push: nothing after the push
}

TEST(ScrcpyStart, PortInUseFailsWithTheSystemText) {
  const auto& fake = phone(json::object());
  boost::asio::io_context ctx;
  // Binding to port 0 gets a free port and keeps it held, so the start's own bind on that port
  // must fail with the system's text.
  tcp::acceptor taken(ctx, {boost::asio::ip::address_v4::loopback(), 0});
  const auto port = taken.local_endpoint().port();
  const auto error = run_task([&]() -> boost::asio::awaitable<std::string> {
    StreamSettings settings{0, 30, 2000000, "h264", false};
    auto session = co_await start_scrcpy("R58", fake.server_file(), port, settings, quick);
    co_return session ? "started" : session.error();
  }());
  EXPECT_EQ(error, "Address already in use");
}

TEST(ScrcpyStart, ServerOutputReachesTheLogWithPrefixes) {
  platform::log::CaptureSink log;
  // The stdout lines include an empty line and a line ending in a carriage return. The expected
  // output shows that the carriage return is dropped and the empty line is kept.
  const auto& fake = phone({{"frames", 2}, {"stdout_lines", {"first", "", "third\r"}}, {"stderr_lines", {"careful"}}});
  start_and_read(fake, fakes::free_local_port(), false);
  // The two pipes are read by two tasks: each keeps its own order.
  std::vector<std::string> out, err;
  // Lines are sorted by prefix because the two streams' lines may interleave in any order in the
  // log.
  for (const auto& line : log.lines()) {
    if (line.starts_with("[scrcpy-server] ")) out.push_back(line);
    if (line.starts_with("[scrcpy-server stderr] ")) err.push_back(line);
  }
  EXPECT_EQ(out, (std::vector<std::string>{"[scrcpy-server] first", "[scrcpy-server] ", "[scrcpy-server] third",
                                           "[scrcpy-server] [server] INFO: Device: [Fake] Fake Pixel (Android 14)"}));
  EXPECT_EQ(err, (std::vector<std::string>{"[scrcpy-server stderr] careful"}));
}

}  // namespace
}  // namespace ombrisk::core
