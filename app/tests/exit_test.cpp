// The exit clean-up against the fake adb: what it leaves behind, and that a stuck slot cannot hold
// the exit.
#include "exit.hpp"

#include <gtest/gtest.h>

#include "../../platform/shell/tests/shell_test_support.hpp"
#include "app_test_support.hpp"
#include "state.hpp"

namespace morvantel {
namespace {

namespace shell = platform::shell;
using namespace std::chrono_literals;

class ExitCleanup : public ::testing::Test {
 protected:
  ExitCleanup() {
    fake_.set_scenario(nlohmann::ordered_json::object());
    shell::Builder builder;
    builder.manage(new_app_state());
    shell::Context context;
    context.identifier = "com.tevra.morvantel.exit-tests";
    context.access = shell::testing::test_access();
    app_ = std::make_unique<shell::App>(std::move(*builder.build(std::move(context))));
  }
  AppState& state() { return app_->state<AppState>(); }
  bool called(const std::vector<std::string>& call) {
    for (const auto& c : fake_.calls())
      if (c == call) return true;
    return false;
  }

  const fakes::FakeAdb& fake_ = testing::process_fake_adb();
  std::unique_ptr<shell::App> app_;
};

TEST_F(ExitCleanup, EndsTheSessionAndTheServerThenKillsAdb) {
  platform::rt::CancellationToken server;
  (*state().mcp_server->try_lock())->stop = server;
  **state().android_session->try_lock() = AndroidSession{.serial = "R58"};

  run_exit_cleanup(*app_);

  EXPECT_TRUE(server.is_cancelled());
  EXPECT_FALSE((*state().mcp_server->try_lock())->stop);
  EXPECT_FALSE(**state().android_session->try_lock());
  const auto calls = fake_.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"kill-server"}));
  EXPECT_TRUE(called({"-s", "R58", "reverse", "--remove", "localabstract:scrcpy"}));
}

TEST_F(ExitCleanup, AStuckSlotDoesNotHoldTheExit) {
  auto held = state().android_session->try_lock();  // a command that never lets go
  ASSERT_TRUE(held);
  platform::rt::CancellationToken server;
  (*state().mcp_server->try_lock())->stop = server;

  run_exit_cleanup(*app_, 200ms);  // returns: the bound holds

  EXPECT_FALSE(server.is_cancelled());  // the clean-up is still waiting at its first step
  held->unlock();
  for (int i = 0; i < 500 && !server.is_cancelled(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(server.is_cancelled());  // and carries on once the slot is free
}

}  // namespace
}  // namespace morvantel
