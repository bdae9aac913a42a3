/*
 * Starts the desktop application. It picks the window backend, registers plug-ins, app state, the
 * setup hook and the command handler with the shell builder, builds the generated context on a
 * thread with a large stack, and gives control to the chosen backend's event loop. The backend is
 * decided first because both the dialog plug-in and the tray depend on it. The context must exist
 * before builder.build, which consumes it.
 */
#include "lib.hpp"

#include "exit.hpp"
#include "tray.hpp"
#include "ombrisk/core/adb.hpp"
#include "platform/shell/paths.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "build_config.hpp"
#include "commands/dispatcher.hpp"
#include "context.hpp"
#include "platform/shell/browser.hpp"
#include "platform/shell/fatal.hpp"
#include "platform/shell/gtk_backend.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/plugins/analytics.hpp"
#include "platform/shell/plugins/dialog.hpp"
#include "platform/shell/plugins/opener.hpp"
#include "platform/shell/plugins/process.hpp"
#include "platform/shell/plugins/updater.hpp"
#include "state.hpp"

namespace morvantel {
namespace {

namespace shell = platform::shell;
namespace plugins = platform::shell::plugins;

plugins::AnalyticsConfig analytics_config() {
  return {.app_key = build_config::analytics_key, .endpoint = build_config::analytics_endpoint};
}

struct ContextJob {
  std::optional<shell::Context> context;
  bool failed = false;
};

// Thread entry for build_context_on_big_stack. An exception leaving this function would never
// reach the thread that calls pthread_join, so any exception is recorded in failed instead.
void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = generated_context();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

BackendKind choose_backend() {
  const char* forced = std::getenv("MORVANTEL_BACKEND");
  // A value other than the exact lowercase "browser" or "gtk", or no value at all, falls through
  // to detection, so "GTK" is not taken as a forced choice.
  std::string_view choice = forced ? forced : "";
  if (choice == "browser") return BackendKind::Browser;
  if (choice == "gtk") return BackendKind::Gtk;
  // A variable that is set but empty counts as no display.
  const bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                       (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  return display && shell::gtk_available() ? BackendKind::Gtk : BackendKind::Browser;
}

std::vector<shell::Plugin> app_plugins(BackendKind backend) {
  std::vector<shell::Plugin> list;
  list.push_back(plugins::opener());
  // Only the GTK backend gives the dialog plug-in a host; the browser backend passes nullptr.
  list.push_back(plugins::dialog(backend == BackendKind::Gtk ? shell::gtk_dialog_host() : nullptr));
  list.push_back(plugins::updater());
  list.push_back(plugins::process());
  list.push_back(plugins::analytics(analytics_config()));
  return list;
}

shell::Context build_context_on_big_stack() {
  // 8 * 1024 * 1024 = 8388608 bytes.
  constexpr size_t stack_size = 8u * 1024 * 1024;
  pthread_attr_t attr;
  pthread_t thread;
  ContextJob job;
  // The calls short-circuit: a failing step skips the later ones, and any failure is fatal.
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, stack_size) != 0 ||
      pthread_create(&thread, &attr, build_context, &job) != 0)
    shell::fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "gen-context");
  // Joining before the function returns keeps job, which lives on this stack, valid for the whole
  // life of the thread.
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fputs("the generated context failed during creation\n", stderr);
    // Exits with status 101 whether the build threw or left no context.
    std::exit(101);
  }
  return std::move(*job.context);
}

std::expected<void, std::string> setup_app(const shell::App& app, bool with_tray) {
  shell::plugins::track(app, "app_started");
  // Without a resource folder adb is looked for elsewhere; that is no reason to stop.
  if (auto dir = shell::resource_dir()) ombrisk::core::set_core_resource_dir(*dir);
  // The browser backend has no desktop to put an icon on.
  if (with_tray) return install_tray(app);
  return {};
}

void run() {
  const BackendKind backend = choose_backend();
  // A forced "gtk" without a working display stops here; automatic detection has already checked
  // gtk_available.
  if (backend == BackendKind::Gtk && !shell::gtk_available()) shell::fatal("GTK cannot open a display");

  shell::Builder builder;
  for (auto& plugin : app_plugins(backend)) builder.plugin(std::move(plugin));
  builder.manage(new_app_state());
  builder.setup([backend](const shell::App& app) { return setup_app(app, backend == BackendKind::Gtk); });
  builder.invoke_handler(invoke_handler());

  // The context is built before builder.build, which takes ownership of it.
  auto context = build_context_on_big_stack();
  auto app = builder.build(std::move(context));
  if (!app) shell::fatal("error while building the shell application: " + app.error());

  if (backend == BackendKind::Gtk)
    app->run(shell::gtk_backend(), on_run_event);
  app->run(shell::browser_backend(shell::browser_options_from_env(app->context())), on_run_event);
}

}  // namespace morvantel
