/*
 * Checks startup choices: the plugin list and its order for the browser backend, and the backend
 * picked from an environment override or, without one, from whether a display is set. It also
 * checks that build_context_on_big_stack returns a context with one window.
 */
#include "lib.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace morvantel;

TEST(Run, PluginsInRegistrationOrder) {
  std::vector<std::string> names;
  for (const auto& plugin : app_plugins(BackendKind::Browser)) names.push_back(plugin.name);
  EXPECT_EQ(names, (std::vector<std::string>{"opener", "dialog", "updater", "process", "analytics"}));
}

TEST(Run, BackendFollowsTheOverride) {
  ::setenv("MORVANTEL_BACKEND", "browser", 1);
  EXPECT_EQ(choose_backend(), BackendKind::Browser);
  ::unsetenv("MORVANTEL_BACKEND");
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(choose_backend(), BackendKind::Browser);  // no display: the browser backend
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
}

TEST(Run, ContextIsBuiltOnItsOwnThread) {
  auto context = build_context_on_big_stack();
  EXPECT_EQ(context.identifier, "com.tevra.morvantel");
  ASSERT_EQ(context.windows.size(), 1u);
}
