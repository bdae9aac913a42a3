/*
 * Implements the dialog commands "open", "save", "message", "ask" and "confirm" by turning JSON
 * args into picker or message requests for a DialogHost. The host is called on the main loop
 * thread through post_main. on_loop carries the host's callback value back to the awaiting command
 * coroutine by posting the completion to that coroutine's executor. Malformed optional args are
 * ignored rather than rejected; only the message kinds require an argument, "message". Without a
 * host, each known command fails with an error.
 */
#include "platform/shell/plugins/dialog.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "../args.hpp"

namespace platform::shell::plugins {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// Wraps an already known result in a task, so early errors share CommandTask's return type.
CommandTask ready(CommandResult result) { co_return result; }

// Starts `start` on the loop thread and resumes the caller once it calls its `done` with a value.
template <class R>
asio::awaitable<std::expected<R, std::string>> on_loop(App app, std::function<void(std::function<void(R)>)> start) {
  using Result = std::expected<R, std::string>;
  // The handler moves into a shared_ptr because complete ends up inside a std::function, which
  // needs copyable callables, and the completion handler itself can only be moved.
  auto initiate = [app](auto handler, std::function<void(std::function<void(R)>)> start) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    // Posting to the handler's associated executor resumes the coroutine on its own executor
    // instead of on the loop thread that called done.
    auto complete = [shared](Result result) {
      auto ex = asio::get_associated_executor(*shared);
      asio::post(ex, [shared, result = std::move(result)]() mutable { std::move(*shared)(std::move(result)); });
    };
    // When post_main refuses, start never runs, so the operation completes at once with an error
    // instead of waiting forever.
    if (!app.post_main([start = std::move(start), complete] { start([complete](R value) { complete(std::move(value)); }); }))
      complete(std::unexpected<std::string>("the event loop is not running"));
  };
  // Made outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
  auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(std::move(initiate), asio::use_awaitable,
                                                                                     std::move(start));
  co_return co_await std::move(operation);
}

// A missing or non-string value reads as empty, and callers treat empty as not given.
std::string text_arg(const json& args, std::string_view key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a real JSON true counts; the string "true" or the number 1 read as false.
bool bool_arg(const json& args, std::string_view key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Non-object entries and non-string extensions are skipped. For example,
// [{"name":"Images","extensions":["png",3]},"x"] gives one filter with extensions ["png"].
std::vector<FileFilter> filters_arg(const json& args) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return filters;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    FileFilter filter{text_arg(f, "name"), {}};
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    filters.push_back(std::move(filter));
  }
  return filters;
}

PickRequest pick_request(const json& args, bool save) {
  PickRequest request;
  // Save takes precedence over "directory", and "multiple" is ignored for save: save with
  // directory=true and multiple=true gives Save mode and a single path.
  request.mode = save ? PickRequest::Mode::Save
                      : bool_arg(args, "directory") ? PickRequest::Mode::OpenFolder : PickRequest::Mode::OpenFile;
  request.multiple = !save && bool_arg(args, "multiple");
  request.title = text_arg(args, "title");
  if (auto path = text_arg(args, "defaultPath"); !path.empty()) request.default_path = path;
  request.filters = filters_arg(args);
  return request;
}

// An empty pick answers null, a multiple pick answers the whole list, and otherwise the answer is
// the first path string.
CommandTask pick(App app, std::shared_ptr<DialogHost> host, PickRequest request) {
  // Tasks are made outside co_await expressions: GCC 12 destroys their temporaries twice.
  auto task = on_loop<std::vector<std::string>>(
      app, [host, request](std::function<void(std::vector<std::string>)> done) { host->pick(request, std::move(done)); });
  auto paths = co_await std::move(task);
  if (!paths) co_return std::unexpected(paths.error());
  if (paths->empty()) co_return json(nullptr);
  if (request.multiple) co_return json(*paths);
  co_return json(paths->front());
}

CommandTask message(App app, std::shared_ptr<DialogHost> host, MessageRequest request, bool answer_is_bool) {
  auto task = on_loop<bool>(app, [host, request](std::function<void(bool)> done) { host->message(request, std::move(done)); });
  auto agreed = co_await std::move(task);
  if (!agreed) co_return std::unexpected(agreed.error());
  // "message" passes false here, so its answer is null whichever button was pressed.
  co_return answer_is_bool ? json(*agreed) : json(nullptr);
}

std::optional<CommandTask> command(const std::shared_ptr<DialogHost>& host, const std::string& name,
                                   const json& args, const InvokeContext& ctx) {
  const bool known = name == "open" || name == "save" || name == "message" || name == "ask" || name == "confirm";
  // nullopt marks the name as not handled by this plug-in; this is checked before the host, so
  // unknown names never get the display error.
  if (!known) return std::nullopt;
  if (!host) return ready(std::unexpected(std::string("dialogs need a display")));
  if (name == "open" || name == "save") return pick(ctx.app, host, pick_request(args, name == "save"));

  auto text = detail::required_arg(args, ctx.command, "message");
  if (!text) return ready(std::unexpected(text.error()));
  MessageRequest request;
  // A non-string message is shown as its JSON text, so 42 is shown as "42".
  request.message = (*text)->is_string() ? (*text)->get<std::string>() : (*text)->dump();
  request.title = text_arg(args, "title");
  // Any other kind leaves the request's default in place.
  if (auto kind = text_arg(args, "kind"); kind == "warning" || kind == "error") request.kind = kind;
  request.buttons = name == "ask"       ? MessageRequest::Buttons::YesNo
                    : name == "confirm" ? MessageRequest::Buttons::OkCancel
                                        : MessageRequest::Buttons::Ok;
  return message(ctx.app, host, std::move(request), name != "message");
}

}  // namespace

Plugin dialog(std::shared_ptr<DialogHost> host) {
  Plugin plugin;
  plugin.name = "dialog";
  plugin.commands = [host = std::move(host)](std::string name, json args, InvokeContext ctx) {
    return command(host, name, args, ctx);
  };
  return plugin;
}

}  // namespace platform::shell::plugins
