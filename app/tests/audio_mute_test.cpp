/*
 * Tests set_session_muted's answer for each kind of session and its effect on the player's sink
 * volume, then the set_muted command's argument checks.
 */
#include "audio/mute.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "audio/audio_player.hpp"
#include "commands_test_support.hpp"
#include "platform/rt/runtime.hpp"

using namespace morvantel;
namespace asio = boost::asio;

namespace {

// Runs the coroutine on the runtime and blocks on its future, reducing the outcome to "ok" or the
// error's message.
std::string mute(platform::rt::Runtime& runtime, const AppState& state, bool muted) {
  auto outcome = asio::co_spawn(runtime.executor(), set_session_muted(state, muted), asio::use_future).get();
  return outcome ? "ok" : outcome.error().message();
}

// A player on a fresh sink with the default device format, enough to watch its volume.
std::shared_ptr<AudioPlayer> silent_player() {
  return std::make_shared<AudioPlayer>(std::promise<void>{},
                                       std::make_shared<platform::audio::Sink>(platform::audio::DeviceFormat{}));
}

}  // namespace

TEST(SetSessionMuted, AnswersBySession) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  {
    const AppState none = new_app_state();
    EXPECT_EQ(mute(runtime, none, true), "Not connected");
  }
  {
    // Nothing else holds a fresh state's slot, so try_lock succeeds and the session is written
    // directly.
    const AppState ios = new_app_state();
    **ios.ios_session->try_lock() = IosSession{.udid = "00008110-000A"};
    EXPECT_EQ(mute(runtime, ios, true), "Mute is not supported for iOS devices (audio is not forwarded)");
  }
  {
    // An Android session without audio still answers ok.
    const AppState silent = new_app_state();
    **silent.android_session->try_lock() = AndroidSession{.serial = "emulator-5554"};
    EXPECT_EQ(mute(runtime, silent, true), "ok");
  }
}

TEST(SetSessionMuted, SwitchesTheSinkBetweenSilentAndFull) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  const AppState state = new_app_state();
  auto player = silent_player();
  **state.android_session->try_lock() = AndroidSession{.serial = "emulator-5554", .audio = player};
  EXPECT_EQ(player->sink()->volume(), 1.0f);

  // Muting sets the volume to 0 and unmuting restores 1, both reaching the player through the
  // session's share.
  EXPECT_EQ(mute(runtime, state, true), "ok");
  EXPECT_EQ(player->sink()->volume(), 0.0f);
  EXPECT_EQ(mute(runtime, state, false), "ok");
  EXPECT_EQ(player->sink()->volume(), 1.0f);
}

TEST(SetMutedCommand, RefusesAMissingOrWrongArgument) {
  morvantel::testing::CommandHarness harness;
  EXPECT_EQ(harness.error("set_muted"), "invalid args `muted` for command `set_muted`: command set_muted missing required key muted");
  EXPECT_TRUE(harness.error("set_muted", {{"muted", "yes"}}).starts_with("invalid args `muted` for command `set_muted`: "));
}
