/*
 * Runs the application: page calls, events, the window loop and the builder. `Builder` collects
 * plug-ins, a setup hook and a command handler. `build` puts the core plug-ins first, refuses
 * duplicate plug-in names and starts the worker runtime. Pages are tracked weakly. `receive`
 * parses a page's call on the runtime, checks it with the context's access callable, dispatches it
 * to a plug-in or the handler, and queues the reply on the page. `run_until_exit` drives the
 * backend's loop, runs setups, and on the way out delivers Exit and closes every page.
 * `AppInner`'s destructor stops the runtime, handing it to a reaper thread when the last handle
 * drops on a worker.
 */
#include "platform/shell/app.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <set>
#include <thread>
#include <vector>

#include "app_inner.hpp"
#include "log.hpp"
#include "platform/rt/spawn.hpp"
#include "platform/shell/protocol.hpp"

namespace platform::shell {

namespace {

using json = nlohmann::ordered_json;

// Compact output. Invalid UTF-8 is replaced instead of making `dump` throw.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Replies go to a weak page: a reply for a page that has been destroyed is dropped quietly.
void reply(const std::weak_ptr<Page>& weak_page, std::uint64_t callback, const CommandResult& result) {
  auto page = weak_page.lock();
  if (!page) return;
  // The item is assembled by hand around the callback number. The error text goes through `dump`,
  // so quotes and control characters are escaped, e.g.
  // {"t":"reply","callback":7,"ok":false,"error":"..."}.
  std::string item = R"({"t":"reply","callback":)" + std::to_string(callback);
  if (result)
    item += R"(,"ok":true,"value":)" + dump(*result) + "}";
  else
    item += R"(,"ok":false,"error":)" + dump(json(result.error())) + "}";
  page->post(std::move(item));
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }
std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace

// --- managed state -----------------------------------------------------------------------------

void App::manage_erased(const std::type_info& type, std::shared_ptr<void> value) const {
  // Registering a second state of the same type is fatal, not a replacement.
  std::lock_guard lock(inner_->state_mutex);
  if (!inner_->states.emplace(std::type_index(type), std::move(value)).second)
    fatal("state for type '" + demangled_name(type) + "' is already being managed");
}

// Returns the stored pointer, or null when nothing of that type is managed; the lock covers only
// the lookup.
void* App::find_state(const std::type_info& type) const {
  std::lock_guard lock(inner_->state_mutex);
  auto it = inner_->states.find(type);
  return it == inner_->states.end() ? nullptr : it->second.get();
}

// --- plain accessors ---------------------------------------------------------------------------

const Context& App::context() const { return inner_->context; }
rt::Runtime& App::runtime() const { return *inner_->runtime; }
boost::asio::any_io_executor App::executor() const { return inner_->runtime->executor(); }

void App::spawn(std::string name, boost::asio::awaitable<void> task) const {
  rt::spawn(executor(), std::move(task), std::move(name));
}

// Without an asset provider in the context, every path yields nullopt.
std::optional<Asset> App::asset(std::string_view path) const {
  if (!inner_->context.assets) return std::nullopt;
  return inner_->context.assets(path);
}

// Scripts come in plug-in order, which after `build` starts with the core plug-ins.
std::vector<std::string> App::page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& plugin : inner_->plugins)
    scripts.insert(scripts.end(), plugin.page_scripts.begin(), plugin.page_scripts.end());
  return scripts;
}

// --- pages and events --------------------------------------------------------------------------

std::shared_ptr<Page> App::open_page(PageInfo info, std::function<void()> wake) const {
  // Expired entries are pruned each time a page opens, so the list does not keep growing with
  // closed pages.
  auto page = std::make_shared<Page>(std::move(info), std::move(wake));
  std::lock_guard lock(inner_->pages_mutex);
  std::erase_if(inner_->pages, [](const auto& weak) { return weak.expired(); });
  inner_->pages.push_back(page);
  return page;
}

namespace {

// With `window_label` empty, every listening local page gets the event. Remote pages are skipped
// even when they listen.
void emit_where(detail::AppInner& inner, std::optional<std::string_view> window_label,
                std::string_view event, const json& payload) {
  // Targets are collected under the lock and posted to after it is released, so `post` and the
  // wake it may trigger run outside `pages_mutex`.
  std::vector<std::shared_ptr<Page>> targets;
  {
    std::lock_guard lock(inner.pages_mutex);
    for (const auto& weak : inner.pages) {
      auto page = weak.lock();
      if (!page || !page->info().local) continue;
      if (window_label && page->info().window_label != *window_label) continue;
      if (page->listens(event)) targets.push_back(std::move(page));
    }
  }
  if (targets.empty()) return;
  // Serialized once and copied to each target; e.g. emit("x", {"a":1}) posts
  // {"t":"event","event":"x","payload":{"a":1}}.
  const std::string item =
      R"({"t":"event","event":)" + dump(json(event)) + R"(,"payload":)" + dump(payload) + "}";
  for (const auto& page : targets) page->post(item);
}

}  // namespace

void App::emit(std::string_view event, const json& payload) const {
  emit_where(*inner_, std::nullopt, event, payload);
}

void App::emit_to(std::string_view window_label, std::string_view event, const json& payload) const {
  emit_where(*inner_, window_label, event, payload);
}

// --- calls from pages --------------------------------------------------------------------------

void App::receive(const std::shared_ptr<Page>& page, std::string message) const {
  // Parsing can take a while for large arguments; keep it off the loop thread.
  boost::asio::post(executor(), [self = *this, weak = std::weak_ptr<Page>(page),
                                 message = std::move(message)]() mutable {
    // The page may close between posting and running; its call is then dropped.
    auto page = weak.lock();
    if (!page) return;
    // Without a readable unsigned callback there is nothing to answer, so such messages are only
    // logged. Every later failure gets an error reply.
    json call = json::parse(message, nullptr, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("callback") ||
        !call["callback"].is_number_unsigned()) {
      detail::log_line("dropped a malformed message from a page");
      return;
    }
    const auto callback = call["callback"].get<std::uint64_t>();
    // From here on, every error goes back to the page as an error reply.
    if (!call.contains("cmd") || !call["cmd"].is_string()) {
      reply(weak, callback, std::unexpected<std::string>("invalid IPC message: no command name"));
      return;
    }
    std::string command = call["cmd"].get<std::string>();
    // Missing or null "args" becomes an empty object; any other non-object is refused.
    json args = call.contains("args") ? std::move(call["args"]) : json::object();
    if (args.is_null()) args = json::object();
    if (!args.is_object()) {
      reply(weak, callback,
            std::unexpected("invalid args for command `" + command + "`: expected a JSON object"));
      return;
    }

    const PageInfo& info = page->info();
    const CallerInfo caller{info.window_label, info.webview_label, info.local};
    const auto& access = self.inner_->context.access;
    // With no access callable in the context, every command is refused.
    if (!access || !access(command, caller)) {
      reply(weak, callback, std::unexpected(not_allowed(command)));
      return;
    }

    InvokeContext ctx{self, command, info, weak};
    std::optional<CommandTask> task;
    try {
      // Plug-in commands dispatch on the part between "plugin:" and '|'. A name without '|' leaves
      // `task` empty and gets "not found".
      if (command.starts_with(protocol::plugin_prefix)) {
        std::string_view rest = std::string_view(command).substr(protocol::plugin_prefix.size());
        auto bar = rest.find('|');
        if (bar != std::string_view::npos) {
          auto name = rest.substr(0, bar);
          // `build` refuses duplicate names, so at most one plug-in matches and `args` and `ctx`
          // are moved at most once.
          for (const auto& plugin : self.inner_->plugins)
            if (plugin.name == name && plugin.commands)
              task = plugin.commands(std::string(rest.substr(bar + 1)), std::move(args), std::move(ctx));
        }
      } else if (self.inner_->handler) {
        task = self.inner_->handler(command, std::move(args), std::move(ctx));
      }
    } catch (const std::exception& e) {
      // A handler that throws while creating its task is answered here. Failures inside the task
      // are answered in the completion handler below.
      reply(weak, callback, std::unexpected<std::string>(e.what()));
      return;
    }
    // No plug-in with that name, or a handler that returned nothing, gives "not found".
    if (!task) {
      reply(weak, callback, std::unexpected(not_found(command)));
      return;
    }
    // The task runs on the runtime. The completion handler turns an exception into error text, so
    // every dispatched call gets exactly one reply.
    boost::asio::co_spawn(self.executor(), std::move(*task),
                          [weak, callback](std::exception_ptr error, CommandResult result) {
                            if (error) {
                              try {
                                std::rethrow_exception(error);
                              } catch (const std::exception& e) {
                                result = std::unexpected<std::string>(e.what());
                              } catch (...) {
                                result = std::unexpected<std::string>("command failed");
                              }
                            }
                            reply(weak, callback, result);
                          });
  });
}

// --- the loop ----------------------------------------------------------------------------------

bool App::post_main(std::function<void()> fn) const {
  std::lock_guard lock(inner_->loop_mutex);
  // Posting fails once the loop has stopped or before it starts, and the check shares the lock
  // that `run_until_exit` uses to clear the backend.
  if (!inner_->backend || !inner_->loop_running) return false;
  return inner_->backend->post(std::move(fn));
}

// The pointer comes from the backend and is null while no backend is set.
Window* App::window(std::string_view label) const {
  std::lock_guard lock(inner_->loop_mutex);
  return inner_->backend ? inner_->backend->window(label) : nullptr;
}

namespace {

// Plug-ins see each run event before the application's handler, in registration order.
void deliver(const App& app, detail::AppInner& inner, const RunEvent& event) {
  for (const auto& plugin : inner.plugins)
    if (plugin.on_event) plugin.on_event(app, event);
  if (inner.on_event) inner.on_event(app, event);
}

}  // namespace

void App::window_event(std::string_view label, WindowEventKind event) const {
  // A resize becomes a page event for that window's listening pages before plug-ins and the
  // handler see the window event.
  if (auto* resized = std::get_if<window_event::Resized>(&event))
    emit_to(label, protocol::resized_event,
            json{{"width", resized->size.width}, {"height", resized->size.height}});
  deliver(*this, *inner_, run_event::WindowEvent{std::string(label), std::move(event)});
}

void App::request_exit(std::optional<int> code) const {
  // Handlers get the request first, and any of them may prevent the exit through `prevented`.
  run_event::ExitRequested request{code};
  deliver(*this, *inner_, request);
  if (*request.prevented) return;
  // With no code given, the program exits with 0.
  inner_->exit_code = code.value_or(0);
  Backend* backend = nullptr;
  {
    std::lock_guard lock(inner_->loop_mutex);
    // Clearing `loop_running` first makes later `post_main` calls fail before the backend is
    // stopped.
    inner_->loop_running = false;
    backend = inner_->backend;
  }
  // `stop` is called outside `loop_mutex`.
  if (backend) backend->stop();
}

void App::exit(int code) const {
  // `exit` only posts the request to the loop thread, so it does nothing when the loop is not
  // running.
  post_main([self = *this, code] { self.request_exit(code); });
}

int App::run_until_exit(const BackendFactory& factory, RunEventHandler on_event) const {
  // A backend that fails to start ends the process through `fatal`.
  auto backend = factory(*this);
  if (!backend) fatal("failed to start the window shell: " + backend.error());
  inner_->on_event = std::move(on_event);
  {
    std::lock_guard lock(inner_->loop_mutex);
    inner_->backend = backend->get();
    inner_->loop_running = true;
  }
  // The callback runs plug-in setups in order, then the application's setup, and only then
  // delivers Ready. Any setup failure is fatal.
  auto ran = (*backend)->run([self = *this] {
    for (const auto& plugin : self.inner_->plugins) {
      if (!plugin.setup) continue;
      if (auto done = plugin.setup(self); !done)
        fatal("failed to initialise plug-in " + plugin.name + ": " + done.error());
    }
    if (self.inner_->setup) {
      if (auto done = self.inner_->setup(self); !done) fatal("Failed to setup app: " + done.error());
    }
    deliver(self, *self.inner_, run_event::Ready{});
  });
  {
    std::lock_guard lock(inner_->loop_mutex);
    // From here on, `post_main` refuses work, since the loop no longer runs.
    inner_->loop_running = false;
  }
  if (!ran) fatal("the window shell's event loop failed: " + ran.error());
  // Exit is delivered only after the loop has ended, and before pages are closed.
  deliver(*this, *inner_, run_event::Exit{});
  {
    std::lock_guard lock(inner_->pages_mutex);
    // Closing each page makes later posts to it drop their items, even from threads still holding
    // a page.
    for (const auto& weak : inner_->pages)
      if (auto page = weak.lock()) page->close();
    inner_->pages.clear();
  }
  {
    std::lock_guard lock(inner_->loop_mutex);
    // The pointer is cleared under the lock before the backend is destroyed, so `window()` and
    // `post_main` cannot reach a destroyed backend.
    inner_->backend = nullptr;
  }
  backend->reset();
  return inner_->exit_code;
}

void App::run(const BackendFactory& backend, RunEventHandler on_event) const {
  const int code = run_until_exit(backend, std::move(on_event));
  // `_Exit` skips buffered-stream flushing and static destructors, so all output streams are
  // flushed here first.
  std::fflush(nullptr);
  // Runtime workers may still be busy; leave without running static destructors under them.
  std::_Exit(code);
}

// --- the builder -------------------------------------------------------------------------------

Builder::Builder() : app_(std::make_shared<detail::AppInner>()) {}

Builder& Builder::plugin(Plugin plugin) {
  app_.inner_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  app_.inner_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  app_.inner_->handler = std::move(handler);
  return *this;
}

std::expected<App, std::string> Builder::build(Context context) {
  auto& inner = *app_.inner_;
  // A non-null runtime marks a builder that has already built; a second `build` fails.
  if (inner.runtime) return std::unexpected(std::string("the application is built already"));
  auto& plugins = inner.plugins;
  // Core plug-ins go in front of the registered ones, so their events, setups and page scripts
  // come first.
  auto core = detail::core_plugins();
  plugins.insert(plugins.begin(), std::make_move_iterator(core.begin()), std::make_move_iterator(core.end()));
  // Names are compared pairwise, so a user plug-in named like a core plug-in is refused as well.
  for (std::size_t i = 0; i < plugins.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (plugins[i].name == plugins[j].name)
        return std::unexpected("plug-in " + plugins[i].name + " is registered twice");
  inner.context = std::move(context);
  inner.runtime = std::make_unique<rt::Runtime>();
  inner.runtime->start();
  return app_;
}

namespace detail {

namespace {

// Runtimes whose last App handle went on one of their own workers, which cannot join itself: a
// thread of their own joins and destroys each, and those threads are joined at exit.
class RuntimeReaper {
 public:
  // The thread list is swapped out under the lock and joined after it is released, because a
  // finishing reaper needs `mu_` to record itself in `done_`.
  ~RuntimeReaper() {
    std::vector<std::thread> reapers;
    {
      std::lock_guard lock(mu_);
      reapers.swap(reapers_);
    }
    for (auto& t : reapers) t.join();
  }

  // Reapers that have recorded themselves as done are joined and removed first, so the list holds
  // only unfinished ones.
  void retire(std::unique_ptr<rt::Runtime> runtime) {
    std::lock_guard lock(mu_);
    std::erase_if(reapers_, [this](std::thread& t) {
      if (!done_.contains(t.get_id())) return false;
      done_.erase(t.get_id());
      t.join();
      return true;
    });
    // Destroying the runtime joins its workers, so that happens on this separate thread. Its id
    // goes into `done_` only once the runtime is gone.
    reapers_.emplace_back([this, runtime = std::move(runtime)]() mutable {
      runtime.reset();  // joins the workers, then destroys their io_context
      std::lock_guard lock(mu_);
      done_.insert(std::this_thread::get_id());
    });
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> reapers_;
  std::set<std::thread::id> done_;
};

RuntimeReaper& reaper() {
  static RuntimeReaper instance;
  return instance;
}

}  // namespace

AppInner::~AppInner() {
  if (!runtime) return;
  runtime->stop();
  // A worker cannot join itself, so a runtime dropped on its own worker is handed to the reaper
  // instead of being shut down here.
  if (runtime->on_worker()) {
    reaper().retire(std::move(runtime));
    return;
  }
  // Tasks first, while the states they use are there; then the states, whose io objects need the
  // runtime's context; then the context.
  runtime->shutdown();
  states.clear();
  runtime.reset();
}

}  // namespace detail

}  // namespace platform::shell
