/*
 * Runs the app's windows on GTK with WebKit. One web context is created with its data in a per-app
 * directory, and the app scheme is registered so local pages are served from the app's assets.
 * Each configured window is opened, then the GTK main loop runs until stopped. Other threads reach
 * the loop only through post, which refuses work once open_ is false. Closing the last window,
 * SIGINT or SIGTERM asks the app to exit instead of quitting the loop directly.
 */
#include <glib-unix.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>

#include "../log.hpp"
#include "gtk_window.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/gtk_backend.hpp"
#include "platform/shell/paths.hpp"

namespace platform::shell {
namespace {

using gtk::GtkShellWindow;

std::string local_prefix() { return std::string(app_scheme) + "://localhost/"; }

// Origin of a development address ("http://localhost:1420/x" -> "http://localhost:1420/").
std::string origin_prefix(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  auto path = url.find('/', scheme_end + 3);
  return path == std::string::npos ? url + "/" : url.substr(0, path + 1);
}

// Precedence: explicit option, then the data-directory variable plus "webview", then the app data
// directory plus "webview", then a temp directory named after the identifier.
std::filesystem::path webview_data_dir(const App& app, const GtkOptions& options) {
  if (options.data_dir) return *options.data_dir;
  if (const char* dir = std::getenv("MORVANTEL_DATA_DIR"); dir && *dir) return std::filesystem::path(dir) / "webview";
  if (auto dir = app_data_dir(app.context().identifier)) return *dir / "webview";
  return std::filesystem::temp_directory_path() / (app.context().identifier + "-webview");
}

// Answers "morvantel://localhost/<path>" from the app's assets.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const App& app = *static_cast<const App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // A missing or empty path becomes "/", and "/" then maps to index.html.
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";

  std::optional<Asset> asset;
  // Only URIs under the scheme's localhost prefix are looked up; any other host gets the not-found
  // error.
  if (uri && std::string_view(uri).starts_with(local_prefix())) asset = app.asset(path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move to the heap so GBytes can point at them without copying; its free function
  // deletes the vector when the last reference is dropped.
  auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These local references are released once the response has been handed to the request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

class GtkBackend final : public Backend {
 public:
  GtkBackend(App app, GtkOptions options) : app_(std::move(app)), options_(std::move(options)) {}

  ~GtkBackend() override {
    // open_ is cleared first, so posts from other threads are refused while windows are torn down.
    open_.store(false);
    for (auto& [label, window] : windows_) window->destroy();
    windows_.clear();
    if (context_) g_object_unref(context_);
  }

  std::expected<void, std::string> run(std::function<void()> on_ready) override {
    if (!gtk_available()) return std::unexpected(std::string("GTK cannot open a display"));
    // Windows are all created before any is presented, and open_ is set before on_ready is posted,
    // because post would otherwise refuse it.
    if (auto made = make_web_context(); !made) return made;
    for (const auto& config : app_.context().windows) open_window(config);
    for (auto& [label, window] : windows_) window->present_at_start();

    open_.store(true);
    running_ = true;
    post(std::move(on_ready));
    // A termination signal is an exit request, so the exit sequence runs as for the tray's quit.
    guint signals[] = {g_unix_signal_add(SIGINT, on_signal, this), g_unix_signal_add(SIGTERM, on_signal, this)};
    gtk_main();
    // The signal sources are removed once the loop ends, so on_signal cannot fire with this
    // backend gone.
    for (guint source : signals) g_source_remove(source);
    running_ = false;
    open_.store(false);
    return {};
  }

  void stop() override {
    open_.store(false);
    // gtk_main_quit is called only while inside gtk_main.
    if (running_) gtk_main_quit();
  }

  bool post(std::function<void()> fn) override {
    if (!open_.load()) return false;
    // The function is copied to the heap and deleted by the destroy notify; invoke_full runs it at
    // once if the caller already owns the default context, otherwise it queues it.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }

  Window* window(std::string_view label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

 private:
  static gboolean on_signal(gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    // Signals are ignored once closing has begun; returning CONTINUE keeps the handler for later
    // signals.
    if (backend->open_.load()) backend->app_.request_exit(0);
    return G_SOURCE_CONTINUE;
  }

  std::expected<void, std::string> make_web_context() {
    auto dir = webview_data_dir(app_, options_);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto data = (dir / "data").string(), cache = (dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (!context_) return std::unexpected(std::string("cannot create the web context"));

    // &app_ is the user data, so serve_asset reads this backend's app for as long as the context
    // can call it.
    webkit_web_context_register_uri_scheme(context_, std::string(app_scheme).c_str(), serve_asset, &app_, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Secure: the page is a secure context (WebCodecs, clipboard). CORS-enabled: module scripts.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

    web_.context = context_;
    web_.local_prefixes = {local_prefix()};
    // A dev server's origin also counts as local, alongside the app scheme.
    if (options_.dev_url) web_.local_prefixes.push_back(origin_prefix(*options_.dev_url));
    web_.page_scripts = app_.page_scripts();
    web_.page_scripts.emplace_back(drag_region_script());
    return {};
  }

  void open_window(const WindowConfig& config) {
    gtk::WebSetup web = web_;
    std::string_view url = config.url;
    // A dev URL overrides every window's start page; otherwise an absolute http(s) URL is used as
    // is, and both "/index.html" and "index.html" become the scheme's localhost prefix plus
    // "index.html".
    if (options_.dev_url) web.start_uri = *options_.dev_url;
    else if (url.starts_with("http://") || url.starts_with("https://")) web.start_uri = config.url;
    else web.start_uri = local_prefix() + std::string(url.starts_with('/') ? url.substr(1) : url);
    auto window = std::make_unique<GtkShellWindow>(app_, config, web, app_.context().default_icon,
                                                   [this](std::string_view label) { window_gone(label); });
    windows_.emplace(config.label, std::move(window));
  }

  // After the widget is gone; the object itself goes on the next turn of the loop.
  void window_gone(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // release stops erase from deleting the window here; the idle callback deletes it later.
    auto* doomed = it->second.release();
    windows_.erase(it);
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<GtkShellWindow*>(p);
          return G_SOURCE_REMOVE;
        },
        doomed);
    // Closing the last window requests exit with no code, but only while the loop is open.
    if (windows_.empty() && open_.load()) app_.request_exit(std::nullopt);
  }

  App app_;
  GtkOptions options_;
  WebKitWebContext* context_ = nullptr;
  gtk::WebSetup web_;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  // Atomic because post and the signal handler read it without a lock.
  std::atomic<bool> open_{false};
  bool running_ = false;
};

}  // namespace

bool gtk_available() {
  // gtk_init_check runs only once; the static keeps its result for every later call.
  static const bool available = gtk_init_check(nullptr, nullptr);
  return available;
}

BackendFactory gtk_backend(GtkOptions options) {
  // Options are captured by value, so the factory can be called after this function returns.
  return [options](const App& app) -> std::expected<std::unique_ptr<Backend>, std::string> {
    if (!gtk_available()) return std::unexpected(std::string("GTK cannot open a display"));
    return std::make_unique<GtkBackend>(app, options);
  };
}

}  // namespace platform::shell
