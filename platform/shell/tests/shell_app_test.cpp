/*
 * Exercises the App that Builder produces: per-type managed state, duplicate plug-in names, setup
 * failures, the run loop driven by FakeBackend, and on_main. Each run test passes run_until_exit a
 * handler that receives RunEvent values in order. The handler ends the loop from the Ready event,
 * by posting exit, calling exit or requesting an exit. The death tests run the failing code in a
 * child process and match exit code 101 and the printed message. on_main is checked both before
 * the loop starts and while it runs on the thread that called run_until_exit.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "platform/shell/window.hpp"
#include "shell_test_support.hpp"

namespace platform::shell::testing {

struct Counter {
  int value = 0;
};

namespace {

// Installs test_access so that commands from local pages pass the access check; a build error is
// printed through the expectation's message.
App build(Builder& builder) {
  Context context;
  context.access = test_access();
  auto app = builder.build(std::move(context));
  EXPECT_TRUE(app) << app.error();
  return *app;
}

// state<T> hands back a reference to the managed value, so writing 8 through it is what try_state
// then reads; try_state for a type that was never managed yields nullptr instead of ending the
// process.
TEST(ManagedState, OneValuePerType) {
  Builder builder;
  builder.manage(Counter{7});
  App app = build(builder);
  EXPECT_EQ(app.state<Counter>().value, 7);
  app.state<Counter>().value = 8;
  EXPECT_EQ(app.try_state<Counter>()->value, 8);
  EXPECT_EQ(app.try_state<int>(), nullptr);
}

// The second manage of the same type is expected to end the process with code 101, naming the
// fully qualified type in the message.
TEST(ManagedStateDeathTest, ASecondValueOfATypeEndsTheProcess) {
  EXPECT_EXIT(
      {
        Builder builder;
        builder.manage(Counter{1}).manage(Counter{2});
      },
      ::testing::ExitedWithCode(101),
      "state for type 'platform::shell::testing::Counter' is already being managed");
}

// Unlike try_state, state<T> on an unmanaged type does not return; the pattern is a regex, so the
// parentheses of state() and manage() are escaped.
TEST(ManagedStateDeathTest, ReadingAnUnmanagedTypeEndsTheProcess) {
  EXPECT_EXIT(
      {
        Builder builder;
        App app = build(builder);
        (void)app.state<Counter>();
      },
      ::testing::ExitedWithCode(101), "state\\(\\) called before manage\\(\\) for platform::shell::testing::Counter");
}

// Registering a single plug-in named "window" already fails at build, so the builder must hold a
// plug-in of that name before this call.
TEST(Builder, PlugInNamesAreUnique) {
  Builder builder;
  builder.plugin(Plugin{.name = "window"});
  EXPECT_EQ(builder.build(Context{}).error(), "plug-in window is registered twice");
}

// A setup callback that returns an error makes run_until_exit end the process with code 101,
// prefixing the error text with "Failed to setup app: ".
TEST(RunDeathTest, ASetupErrorEndsTheProcess) {
  EXPECT_EXIT(
      {
        Builder builder;
        builder.setup([](const App&) -> std::expected<void, std::string> { return std::unexpected("boom"); });
        App app = build(builder);
        FakeBackend* backend = nullptr;
        app.run_until_exit(fake_backend(&backend), {});
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: boom");
}

// Turns each RunEvent alternative into a short label, so that a whole run can be compared as one
// vector; ExitRequested shows its code, or "none" when it has none.
std::string name_of(const RunEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, run_event::Ready>) return "ready";
        if constexpr (std::is_same_v<E, run_event::WindowEvent>) return "window:" + e.label;
        if constexpr (std::is_same_v<E, run_event::ExitRequested>)
          return "exit-requested:" + (e.code ? std::to_string(*e.code) : std::string("none"));
        if constexpr (std::is_same_v<E, run_event::Exit>) return "exit";
      },
      event);
}

// Trace: Ready posts exit(3) to the executor, as a worker would. The handler sees
// exit-requested:3, prevents it and calls exit(4). The second request is not prevented, so the run
// ends with Exit and returns 4. Setup and Ready both run on the thread that called run_until_exit,
// which FakeBackend uses as its loop thread.
TEST(Run, SetupThenReadyOnTheLoopThreadThenTheExitSequence) {
  std::vector<std::string> seen;
  std::thread::id setup_thread, ready_thread;
  Builder builder;
  builder.setup([&](const App& app) -> std::expected<void, std::string> {
    seen.push_back("setup");
    setup_thread = std::this_thread::get_id();
    return {};
  });
  App app = build(builder);
  FakeBackend* backend = nullptr;
  bool prevented_once = false;
  const int code = app.run_until_exit(fake_backend(&backend), [&](const App& app, RunEvent event) {
    seen.push_back(name_of(event));
    if (std::holds_alternative<run_event::Ready>(event)) {
      ready_thread = std::this_thread::get_id();
      // From a runtime worker, as the tray or a command would.
      boost::asio::post(app.executor(), [app] { app.exit(3); });
    }
    // prevented_once stops the handler from also preventing the second request; preventing every
    // request would keep the run from ever ending.
    if (auto* request = std::get_if<run_event::ExitRequested>(&event); request && !prevented_once) {
      prevented_once = true;
      request->prevent_exit();
      app.exit(4);
    }
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(seen, (std::vector<std::string>{"setup", "ready", "exit-requested:3", "exit-requested:4", "exit"}));
  EXPECT_EQ(ready_thread, setup_thread);
  EXPECT_EQ(ready_thread, std::this_thread::get_id());
}

// request_exit without a code still passes through ExitRequested, labelled "none", and the run
// then returns 0.
TEST(Run, TheLastWindowClosingExitsWithCodeZero) {
  Builder builder;
  App app = build(builder);
  FakeBackend* backend = nullptr;
  std::vector<std::string> seen;
  const int code = app.run_until_exit(fake_backend(&backend), [&](const App& app, RunEvent event) {
    seen.push_back(name_of(event));
    if (std::holds_alternative<run_event::Ready>(event)) app.request_exit(std::nullopt);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready", "exit-requested:none", "exit"}));
}

// The resize reaches the run handler with its size and is queued only to the page of window
// "main"; the other page listens too but belongs to window "other". The payload carries the
// physical width and height.
TEST(Run, ResizesReachTheHandlerAndTheWindowsListeningPages) {
  Builder builder;
  App app = build(builder);
  TestPage page(app);
  TestPage other(app, {"other", "other", true});
  page.page->listen("shell://resized", 1);
  other.page->listen("shell://resized", 1);
  FakeBackend* backend = nullptr;
  std::optional<PhysicalSize> handled;
  std::optional<Batch> to_main, to_other;
  app.run_until_exit(fake_backend(&backend), [&](const App& app, RunEvent event) {
    if (std::holds_alternative<run_event::Ready>(event)) {
      // take_batch is called straight after window_event inside the handler, so the event must
      // already be queued on the page when window_event returns.
      app.window_event("main", window_event::Resized{{760, 1500}});
      to_main = page.page->take_batch();
      to_other = other.page->take_batch();
      app.exit(0);
    }
    if (auto* w = std::get_if<run_event::WindowEvent>(&event))
      if (auto* r = std::get_if<window_event::Resized>(&w->event)) handled = r->size;
  });
  EXPECT_EQ(handled, (PhysicalSize{760, 1500}));
  ASSERT_TRUE(to_main);
  EXPECT_EQ(json::parse(to_main->text),
            json::parse(R"([{"t":"event","event":"shell://resized","payload":{"width":760,"height":1500}}])"));
  EXPECT_FALSE(to_other);
  EXPECT_TRUE(page.page->closed());  // the run closes every page at its end
}

// Before the loop runs, the on_main coroutine completes with the error "the event loop is not
// running". During the run, it yields the id of the loop thread, which is this test's own thread.
TEST(OnMain, RunsOnTheLoopThreadAndFailsWithoutALoop) {
  Builder builder;
  App app = build(builder);
  auto ask = [app]() -> boost::asio::awaitable<std::expected<std::thread::id, std::string>> {
    std::function<std::expected<std::thread::id, std::string>()> here = [] { return std::this_thread::get_id(); };
    auto id = co_await app.on_main<std::thread::id>(std::move(here));
    co_return id;
  };
  // use_future lets the test block on get() until the coroutine has finished on the executor.
  auto before = boost::asio::co_spawn(app.executor(), ask(), boost::asio::use_future);
  EXPECT_EQ(before.get().error(), "the event loop is not running");

  FakeBackend* backend = nullptr;
  std::expected<std::thread::id, std::string> during;
  app.run_until_exit(fake_backend(&backend), [&](const App& app, RunEvent event) {
    if (!std::holds_alternative<run_event::Ready>(event)) return;
    // The completion handler ignores the exception pointer, keeps the result and exits, so that
    // run_until_exit returns and the result can be checked.
    boost::asio::co_spawn(app.executor(), ask(), [&, app](std::exception_ptr, auto result) {
      during = result;
      app.exit(0);
    });
  });
  ASSERT_TRUE(during);
  EXPECT_EQ(*during, std::this_thread::get_id());
}

}  // namespace
}  // namespace platform::shell::testing
