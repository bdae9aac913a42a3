// The gtk backend with a real WebKitGTK view. Needs a display (CTest runs these under Xvfb as
// platform_shell_gtk); skipped without one. Each run of the shell is a child process, as a real
// start of the program is: GTK and the web engine are set up once per process.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/shell/acl.hpp"
#include "platform/shell/gtk_backend.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/plugins/opener.hpp"

namespace fs = std::filesystem;
namespace acl = platform::shell::acl;
using namespace platform::shell;
using json = nlohmann::ordered_json;
namespace plugins = platform::shell::plugins;

namespace {

// The page the window loads as index.html. Its module script comes from /assets/probe.js, and that
// script clicks each of the five links: a target _blank link, a mailto link with Ctrl, a target
// _blank link with Meta, a file: link and a link whose own handler cancels the click. The test
// expects only the first two to reach the launcher.
constexpr std::string_view index_html = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<script type="module" crossorigin src="/assets/probe.js"></script></head>
<body style="margin:0;background:#0d9488"><h1>probe</h1>
<a id="blank" href="https://example.com/blank" target="_blank">blank</a>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="meta" href="https://example.com/meta" target="_blank">meta</a>
<a id="file" href="file:///etc/hostname" target="_blank">file</a>
<a id="handled" href="https://example.com/handled" target="_blank" onclick="event.preventDefault()">handled</a>
</body></html>
)html";

// A minimal page client: calls, replies and events as the wire contract describes them.
constexpr std::string_view probe_js = R"js(
const pending = new Map(), handlers = new Map();
let next = 1;
window.__MORVANTEL_IPC__ = {
  receive(items) {
    for (const item of items) {
      if (item.t === 'reply') {
        const p = pending.get(item.callback);
        if (!p) continue;
        pending.delete(item.callback);
        item.ok ? p.resolve(item.value) : p.reject(item.error);
      } else if (item.t === 'event') {
        const h = handlers.get(item.event);
        if (h) h(item.payload);
      }
    }
  },
};
const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
  const callback = next++;
  pending.set(callback, { resolve, reject });
  window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, callback, args }));
});
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
const event = async (name, id, trigger) => {
  const seen = new Promise((resolve) => { handlers.set(name, resolve); setTimeout(() => resolve('timeout'), 5000); });
  await invoke('plugin:event|listen', { event: name, handler: id });
  await trigger();
  return seen;
};
(async () => {
  const out = {};
  out.previous = localStorage.getItem('probe');
  out.stored = 'run-' + Math.random().toString(36).slice(2);
  localStorage.setItem('probe', out.stored);
  out.secure = window.isSecureContext;
  out.echo = await settle(invoke('echo', { x: 1 }));
  out.unknown = await settle(invoke('nope'));
  out.close = await settle(invoke('plugin:window|close'));
  out.size = await settle(invoke('plugin:window|inner_size'));
  out.ping = await event('ping', 1, () => invoke('emit_ping'));
  out.resized = await event('shell://resized', 2,
    () => invoke('plugin:window|set_size', { value: { type: 'Logical', width: 420, height: 700 } }));
  out.size_after = await settle(invoke('plugin:window|inner_size'));
  out.webcodecs = typeof VideoDecoder;
  const click = (id, keys = {}) => document.getElementById(id).dispatchEvent(
    new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...keys }));
  click('blank');
  click('mail', { ctrlKey: true });
  click('meta', { metaKey: true });
  click('file');
  click('handled');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  out.launched = await invoke('launched');
  out.location = location.href;
  await invoke('report', out);
})();
)js";

// Wraps a result that is already known in the CommandTask type the invoke handler must return. The
// coroutine has no await of its own, so each command below answers with a finished value.
CommandTask ready(CommandResult result) { co_return result; }

// Copies the text's bytes into the asset, so the asset owns its data apart from the view passed
// in.
Asset asset_of(std::string_view text, std::string mime) {
  return Asset{std::vector<std::uint8_t>(text.begin(), text.end()), std::move(mime)};
}

// Builds the context for one start: a single window "main" at 380 by 750, which is the size the
// test later reads back through inner_size, and the two assets the page needs.
Context probe_context() {
  Context context;
  context.product_name = "Probe";
  context.version = "1.0.0";
  context.identifier = "com.tevra.morvantel.probe";
  // Sixteen bytes for a 2 by 2 icon, which is four bytes for each pixel, all set to 255.
  context.default_icon = Icon{2, 2, std::vector<std::uint8_t>(16, 255)};
  context.windows = {WindowConfig{.label = "main", .title = "Probe", .url = "index.html",
                                  .inner_size = {380, 750}, .min_inner_size = {280, 400}}};
  // Paths arrive with a leading slash. Any path other than the two shown yields nullopt, so a
  // request for anything else finds no asset.
  context.assets = [](std::string_view path) -> std::optional<Asset> {
    if (path == "/index.html") return asset_of(index_html, "text/html");
    if (path == "/assets/probe.js") return asset_of(probe_js, "text/javascript");
    return std::nullopt;
  };
  // The capability grants window "main", for local content, core:default, set-size and
  // opener:default. Nothing here grants plugin:window|close, which is why the test expects the ACL
  // to refuse that call.
  std::vector caps{acl::Capability{"probe", {"main"}, {}, acl::Content::local,
                                   {"core:default", "core:window:allow-set-size", "opener:default"}}};
  auto table = *acl::resolve(acl::builtin_manifests(), caps);
  // The opener scope is read out of the resolved table before the next line moves the table into
  // access_check. Swapping the two lines would read a moved-from table. The plug-in takes its
  // scope from plugin_config, so the ACL and the opener agree on what may be opened.
  context.plugin_config["opener"]["scope"] = acl::scope_to_json(table.global_scopes["opener"]);
  context.access = acl::access_check(std::move(table));
  return context;
}

// One start of a shell whose page runs the probe and reports to `report`. Child process only.
[[noreturn]] void run_probe(const fs::path& data_dir, const fs::path& report) {
  ::alarm(60);  // the page never reported: SIGALRM ends the child
  // The launch list and its mutex are shared by the opener's launcher and the "launched" command,
  // which may run on different threads. The test sorts the list because launches can finish in
  // either order.
  auto launched = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  Builder builder;
  builder.plugin(plugins::opener([launched, mutex](const std::string& uri) -> std::expected<void, std::string> {
    std::lock_guard lock(*mutex);
    launched->push_back(uri);
    return {};
  }));
  // Commands the test knows are answered here. Returning nullopt for any other name lets the app
  // report it as not found, which the page sees as "Command nope not found".
  builder.invoke_handler([report, launched, mutex](std::string name, json args, InvokeContext ctx) -> std::optional<CommandTask> {
    if (name == "echo") return ready(args);
    if (name == "emit_ping") {
      // The event is emitted before the reply. The page has already registered its listener
      // through plugin:event|listen, so its "ping" handler receives {"n": 5}.
      ctx.app.emit("ping", {{"n", 5}});
      return ready(nullptr);
    }
    if (name == "launched") {
      std::lock_guard lock(*mutex);
      return ready(json(*launched));
    }
    if (name == "report") {
      // The page's results are written to the report file first. Then exit(0) ends the loop, so
      // run_until_exit returns 0, the status probe_once expects.
      std::ofstream(report) << args.dump(2);
      ctx.app.exit(0);
      return ready(nullptr);
    }
    return std::nullopt;
  });
  // The tray has no host to show it under Xvfb; building it must still work.
  auto tray = std::make_shared<std::unique_ptr<Tray>>();
  // The tray is kept in a shared holder captured by the setup lambda, so it stays alive after
  // setup returns. A failing create_tray makes setup fail with its error instead of going
  // unnoticed.
  builder.setup([tray](const App& app) -> std::expected<void, std::string> {
    auto made = create_tray(TrayOptions{"probe-tray", app.context().default_icon, "Probe",
                                     {{"show", "Show"}, {"quit", "Quit"}}, [](const std::string&) {}});
    if (!made) return std::unexpected(made.error());
    *tray = std::move(*made);
    return {};
  });
  auto app = builder.build(probe_context());
  // Exit code 4 marks a failed build, and any nonzero status fails the parent's check. std::_Exit
  // ends the child without running atexit handlers or the static destructors copied from the
  // parent.
  if (!app) std::_Exit(4);
  // data_dir is where the web view keeps its storage, so a second start with the same folder sees
  // the localStorage value the first start set.
  int code = app->run_until_exit(gtk_backend(GtkOptions{.data_dir = data_dir}), {});
  std::_Exit(code);
}

// Runs one start in a forked child and returns the parsed report. The old report is removed first,
// so a child that dies before reporting cannot leave an earlier file to be read. Parsing without
// exceptions turns a missing or broken file into a discarded value, which is not an object, so the
// caller's is_object check catches it.
json probe_once(const fs::path& data_dir, const fs::path& report) {
  fs::remove(report);
  pid_t child = ::fork();
  // run_probe never returns, so only the parent goes on past this line.
  if (child == 0) run_probe(data_dir, report);
  int status = 0;
  ::waitpid(child, &status, 0);
  // WIFEXITED rules out an end by signal, such as the SIGALRM that run_probe arms for 60 seconds.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::ifstream in(report);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return json::parse(text, nullptr, false);
}

class GtkBackend : public ::testing::Test {
 protected:
  // GTEST_SKIP returns before dir is set, so a skipped test leaves dir empty and TearDown removes
  // nothing. The folder name carries the test process id. The folder is wiped before use, so
  // leftovers from an earlier process with the same id do not show up as stored data.
  void SetUp() override {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
    dir = fs::temp_directory_path() / ("gtk-backend-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  fs::path dir;
};

}  // namespace

// Both starts share dir / "webview" but write separate report files, so the second report cannot
// be confused with the first.
TEST_F(GtkBackend, PageTalksToTheNativeSideAndKeepsItsStorage) {
  auto first = probe_once(dir / "webview", dir / "report1.json");
  ASSERT_TRUE(first.is_object()) << "the page did not report";

  EXPECT_EQ(first["secure"], true);  // the custom scheme counts as a secure context
  // The arguments come back unchanged because echo returns them as its result.
  EXPECT_EQ(first["echo"], json({{"ok", true}, {"value", {{"x", 1}}}}));
  EXPECT_EQ(first["unknown"], json({{"ok", false}, {"error", "Command nope not found"}}));
  EXPECT_EQ(first["close"], json({{"ok", false}, {"error", "Command plugin:window|close not allowed by ACL"}}));
  // 380 by 750 is the inner size set for window "main" in probe_context.
  EXPECT_EQ(first["size"]["value"], json({{"width", 380}, {"height", 750}}));
  EXPECT_EQ(first["ping"], json({{"n", 5}}));
  // The resized event carries the logical size the page asked for through set_size.
  EXPECT_EQ(first["resized"], json({{"width", 420}, {"height", 700}}));
  EXPECT_EQ(first["size_after"]["value"], json({{"width", 420}, {"height", 700}}));
  EXPECT_EQ(first["webcodecs"], "function");
  // The data folder is fresh on the first start, so no earlier value is stored.
  EXPECT_TRUE(first["previous"].is_null());
  // Links for a new browsing context go to the system; Meta, file: and handled clicks do not.
  auto launched = first["launched"].get<std::vector<std::string>>();
  std::ranges::sort(launched);  // launches run side by side
  EXPECT_EQ(launched, (std::vector<std::string>{"https://example.com/blank", "mailto:someone@example.com"}));
  // The view is still on the start page: none of the clicked links navigated the view itself.
  EXPECT_EQ(first["location"], "morvantel://localhost/index.html");

  // A second start with the same data folder finds what the first stored.
  auto second = probe_once(dir / "webview", dir / "report2.json");
  ASSERT_TRUE(second.is_object()) << "the page did not report";
  // stored is a random token made on each start, so equality proves the value came from the first
  // start and is not a constant.
  EXPECT_EQ(second["previous"], first["stored"]);
}
