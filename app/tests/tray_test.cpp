// The tray's items on a fake window shell: "quit" runs the exit sequence and ends with code 0.
#include "tray.hpp"

#include <gtest/gtest.h>

#include "../../platform/shell/tests/shell_test_support.hpp"
#include "app_test_support.hpp"
#include "exit.hpp"
#include "state.hpp"

namespace morvantel {
namespace {

namespace shell = platform::shell;

// Builds a shell app that manages a fresh AppState, with test access and a 1x1 icon, so the tray
// code can look up state the way it does at run time.
shell::App test_app() {
  shell::Builder builder;
  builder.manage(new_app_state());
  shell::Context context;
  context.identifier = "com.tevra.morvantel.tray-tests";
  context.access = shell::testing::test_access();
  context.default_icon = {1, 1, {0, 0, 0, 255}};
  return std::move(*builder.build(std::move(context)));
}

TEST(Tray, MenuHoldsShowAboveQuit) {
  auto options = tray_options(test_app());
  EXPECT_EQ(options.id, "main-tray");
  ASSERT_EQ(options.items.size(), 2u);
  EXPECT_EQ(options.items[0].id, "show");
  EXPECT_EQ(options.items[0].label, "显示主界面");
  EXPECT_EQ(options.items[1].id, "quit");
  EXPECT_EQ(options.items[1].label, "退出");
}

TEST(Tray, QuitRunsTheExitSequenceAndEndsWithCodeZero) {
  const auto& fake = testing::process_fake_adb();
  // An empty scenario for the fake adb, so its calls are only recorded.
  fake.set_scenario(nlohmann::ordered_json::object());
  shell::App app = test_app();
  platform::rt::CancellationToken server;
  (*app.state<AppState>().mcp_server->try_lock())->stop = server;

  shell::testing::FakeBackend* backend = nullptr;
  // Menu events are sent once the fake backend reports Ready; every event, Ready included, is also
  // passed on to on_run_event so the exit path runs as it does in the app.
  const int code = app.run_until_exit(shell::testing::fake_backend(&backend), [](const shell::App& app, shell::RunEvent event) {
    if (std::holds_alternative<shell::run_event::Ready>(event)) {
      on_tray_menu_event(app, "unknown");  // ignored
      on_tray_menu_event(app, "show");
      on_tray_menu_event(app, "quit");
    }
    on_run_event(app, std::move(event));
  });

  EXPECT_EQ(code, 0);
  // Quitting cancelled the server token that was installed before the run.
  EXPECT_TRUE(server.is_cancelled());
  const auto calls = fake.calls();
  ASSERT_FALSE(calls.empty());
  // The exit sequence ends by asking adb to kill its server.
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"kill-server"}));
}

}  // namespace
}  // namespace morvantel
