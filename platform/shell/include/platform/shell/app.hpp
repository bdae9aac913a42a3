// The application handle of the shell: managed state, runtime, events, windows and the run loop.
//
//   shell::Builder builder;
//   builder.plugin(opener_plugin()).manage(new_app_state()).setup(setup_app).invoke_handler(handler);
//   auto app = builder.build(generated_context());          // expected<App, std::string>
//   app->run(gtk_backend(), on_run_event);                 // never returns
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/shell/context.hpp"
#include "platform/shell/events.hpp"
#include "platform/shell/fatal.hpp"
#include "platform/shell/page.hpp"
#include "platform/rt/runtime.hpp"

namespace platform::shell {

class App;
class Backend;
class Window;
struct Plugin;
struct InvokeContext;
namespace detail { struct AppInner; }

using CommandResult = std::expected<nlohmann::ordered_json, std::string>;
using CommandTask = boost::asio::awaitable<CommandResult>;
// Takes a call or declines it (nullopt: the shell answers "Command <name> not found"). Runs on the
// delivering thread and must not wait; the returned task runs on the shell runtime and its result is
// the call's one answer. An exception escaping the task answers with its what().
using CommandHandler =
    std::function<std::optional<CommandTask>(std::string name, nlohmann::ordered_json args, InvokeContext ctx)>;
using SetupHook = std::function<std::expected<void, std::string>(const App&)>;
using RunEventHandler = std::function<void(const App&, RunEvent)>;
using BackendFactory = std::function<std::expected<std::unique_ptr<Backend>, std::string>(const App&)>;

class App {
 public:
  // Managed state: exactly one value per type, for the life of the process. A second value of a
  // type ends the process with "state for type '<type>' is already being managed".
  template <class T>
  void manage(T value) const {
    manage_erased(typeid(T), std::make_shared<T>(std::move(value)));
  }
  // Ends the process with "state() called before manage() for <type>" when T is not managed.
  template <class T>
  T& state() const {
    if (T* value = try_state<T>()) return *value;
    fatal("state() called before manage() for " + type_name<T>());
  }
  template <class T>
  T* try_state() const { return static_cast<T*>(find_state(typeid(T))); }

  const Context& context() const;
  rt::Runtime& runtime() const;  // the shell runtime, started by build()
  boost::asio::any_io_executor executor() const;  // the shell runtime's
  // Runs `task` on the shell runtime; a failure is logged under `name`.
  void spawn(std::string name, boost::asio::awaitable<void> task) const;

  // Events to every local page that listens (never to remote content); any thread.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const;
  void emit_to(std::string_view window_label, std::string_view event, const nlohmann::ordered_json& payload) const;

  // Asks the loop to exit with `code` (any thread). The run-event handler sees ExitRequested first.
  void exit(int code) const;

  // Runs `fn` on the loop thread (any thread may call). False when no loop runs (fn is dropped).
  bool post_main(std::function<void()> fn) const;
  // Runs `fn` (returning std::expected<R, std::string>) on the loop thread and resumes the calling
  // coroutine with its result:  auto size = co_await app.on_main<PhysicalSize>([app] {...});
  template <class R, class F>
  boost::asio::awaitable<std::expected<R, std::string>> on_main(F&& fn) const;

  Window* window(std::string_view label) const;  // loop thread only; nullptr when there is none

  // Runs the event loop on the calling thread until exit, then ends the process with the exit code.
  [[noreturn]] void run(const BackendFactory& backend, RunEventHandler on_event) const;
  // The same, returning the exit code instead of ending the process (tests).
  int run_until_exit(const BackendFactory& backend, RunEventHandler on_event) const;

  // For backends ------------------------------------------------------------------------------
  // A page has appeared; the app answers it through the page's outbox. Close it when it goes.
  std::shared_ptr<Page> open_page(PageInfo info, std::function<void()> wake) const;
  // One message from a page (protocol.hpp), any thread. Parsed and answered off the caller's thread.
  void receive(const std::shared_ptr<Page>& page, std::string message) const;
  std::optional<Asset> asset(std::string_view path) const;
  // Scripts to run at document start in local pages (the plug-ins' page scripts).
  std::vector<std::string> page_scripts() const;
  // A window changed (loop thread): passed to the run-event handler; resizes also reach the
  // window's pages as protocol::resized_event.
  void window_event(std::string_view label, WindowEventKind event) const;
  // The last window closed (loop thread): an exit request without a code.
  void request_exit(std::optional<int> code) const;

  explicit App(std::shared_ptr<detail::AppInner> inner) : inner_(std::move(inner)) {}

 private:
  friend class Builder;
  void manage_erased(const std::type_info& type, std::shared_ptr<void> value) const;
  void* find_state(const std::type_info& type) const;
  std::shared_ptr<detail::AppInner> inner_;
};

class Builder {
 public:
  Builder();
  Builder& plugin(Plugin plugin);  // a second plug-in of one name fails build()
  template <class T>
  Builder& manage(T value) {
    app_.manage(std::move(value));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Starts the shell runtime and adds the shell's own plug-ins (window, event, app).
  std::expected<App, std::string> build(Context context);

 private:
  App app_;
};

// Not a coroutine: `fn` is moved out of the caller's co_await expression at once (GCC 12 may
// destroy temporaries of such expressions twice; moved-from ones are harmless).
template <class R, class F>
boost::asio::awaitable<std::expected<R, std::string>> App::on_main(F&& fn) const {
  using Result = std::expected<R, std::string>;
  std::function<Result()> call(std::forward<F>(fn));
  auto initiation = [self = *this](auto handler, std::function<Result()> call) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto complete = [shared](Result result) {
      auto ex = boost::asio::get_associated_executor(*shared);
      boost::asio::post(ex, [shared, result = std::move(result)]() mutable {
        std::move (*shared)(std::move(result));
      });
    };
    if (!self.post_main([call = std::move(call), complete] { complete(call()); }))
      complete(std::unexpected<std::string>("the event loop is not running"));
  };
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Result)>(
      std::move(initiation), boost::asio::use_awaitable, std::move(call));
}

}  // namespace platform::shell
