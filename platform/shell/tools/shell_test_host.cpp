// A test host for the shell: the browser backend with a few test commands and the UI from
// app/ui/dist (or MORVANTEL_UI_DIR). The end-to-end tests and bench/shell_channel.mjs drive it.
//
//   echo {…}                     answers its arguments
//   fail {message}               fails with the message
//   count {channel, n, size?}    sends n messages {"i": k, "pad": "x…"} on the channel; answers n
//   stream {channel, n, size, fps}  the same, paced at fps, each with "t": the send time (ms since the epoch)
//   emit {event, payload}        emits the event to every page
//   exit {code}                  asks the loop to exit with code
// and a plug-in "test" whose page script sets window.__SHELL_PAGE_SCRIPT__.
#include <chrono>
#include <cstdlib>
#include <iostream>

#include <boost/asio/steady_timer.hpp>

#include "platform/shell/acl.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/asset_dir.hpp"
#include "platform/shell/browser.hpp"
#include "platform/shell/ipc.hpp"

namespace shell = platform::shell;
using json = nlohmann::ordered_json;

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

shell::CommandTask count(shell::Channel channel, std::uint64_t n, std::size_t size) {
  const std::string pad(size, 'x');
  for (std::uint64_t i = 0; i < n; ++i) channel.send(json{{"i", i}, {"pad", pad}});
  co_return json(n);
}

shell::CommandTask stream(shell::Channel channel, std::uint64_t n, std::size_t size, double fps) {
  const std::string pad(size, 'x');
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor);
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / fps));
  auto next = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < n && !channel.page_gone(); ++i) {
    channel.send(json{{"i", i}, {"t", now_ms()}, {"pad", pad}});
    next += period;
    timer.expires_at(next);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return json(n);
}

shell::CommandResult number_arg(const json& args, const char* key, double fallback, double max) {
  auto it = args.find(key);
  if (it == args.end()) return json(fallback);
  if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > max)
    return std::unexpected(std::string("bad ") + key);
  return *it;
}

std::optional<shell::CommandTask> handler(std::string name, json args, shell::InvokeContext ctx) {
  auto done = [](shell::CommandResult result) -> shell::CommandTask { co_return result; };
  if (name == "echo") return done(args);
  if (name == "fail") return done(std::unexpected(args.value("message", std::string("failed"))));
  if (name == "emit") {
    ctx.app.emit(args.value("event", std::string("test-event")), args.value("payload", json()));
    return done(json(nullptr));
  }
  if (name == "exit") {
    ctx.app.exit(args.value("code", 0));
    return done(json(nullptr));
  }
  if (name == "count" || name == "stream") {
    auto channel = ctx.channel(args.value("channel", json()));
    if (!channel) return done(std::unexpected(channel.error()));
    auto n = number_arg(args, "n", 1, 1e7);
    auto size = number_arg(args, "size", 0, 16 << 20);
    auto fps = number_arg(args, "fps", 60, 1000);
    if (!n || !size || !fps) return done(std::unexpected(std::string("bad arguments")));
    if (name == "count") return count(*channel, n->get<std::uint64_t>(), size->get<std::size_t>());
    if (fps->get<double>() <= 0) return done(std::unexpected(std::string("bad fps")));
    return stream(*channel, n->get<std::uint64_t>(), size->get<std::size_t>(), fps->get<double>());
  }
  return std::nullopt;
}

// The grant the application gives its main window's own content.
shell::AccessCheck app_access() {
  shell::acl::Capability main;
  main.identifier = "main-capability";
  main.windows = {"main"};
  main.permissions = {"core:default",
                      "dialog:default",
                      "opener:default",
                      "process:default",
                      "updater:default",
                      "core:window:allow-set-always-on-top",
                      "core:window:allow-set-size",
                      "core:window:allow-set-min-size",
                      "core:window:allow-start-dragging",
                      "core:window:allow-start-resize-dragging"};
  auto table = shell::acl::resolve(shell::acl::builtin_manifests(), std::span(&main, 1));
  if (!table) shell::fatal("test host: " + table.error().text());
  return shell::acl::access_check(std::move(*table));
}

}  // namespace

int main() {
  shell::Context context;
  context.product_name = "Morvantel";
  context.version = "1.1.10";
  context.identifier = "com.tevra.morvantel.test-host";
  context.package = {"Morvantel", "1.1.10", "you", "Morvantel test host", "Morvantel"};
  context.windows.push_back(shell::WindowConfig{.label = "main", .title = "Morvantel"});
  const char* ui_dir = std::getenv("MORVANTEL_UI_DIR");
  context.assets = shell::directory_assets(ui_dir && *ui_dir ? ui_dir : MORVANTEL_UI_DIST);
  context.access = app_access();

  shell::Builder builder;
  builder.invoke_handler(handler);
  // A page script, as the opener's link handler is one; the tests look for its mark.
  builder.plugin(shell::Plugin{.name = "test", .page_scripts = {"window.__SHELL_PAGE_SCRIPT__ = '</script>'.length;"}});
  auto app = builder.build(std::move(context));
  if (!app) shell::fatal("test host: " + app.error());
  auto options = shell::browser_options_from_env(app->context());
  app->run(shell::browser_backend(options), [](const shell::App&, shell::RunEvent event) {
    if (std::holds_alternative<shell::run_event::Exit>(event)) std::cerr << "[test-host] exit\n";
  });
}
