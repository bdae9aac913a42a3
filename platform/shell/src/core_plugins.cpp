// The shell's own plug-ins: "window" (the calling page's window), "event" (listen, unlisten, emit)
// and "app" (names and versions).
#include <algorithm>

#include "app_inner.hpp"
#include "args.hpp"
#include "platform/shell/window.hpp"

namespace platform::shell::detail {

namespace {

using json = nlohmann::ordered_json;
constexpr std::string_view shell_version = "1.0.0";

// Wraps an already known result in a coroutine that completes at once, so argument errors and
// immediate answers share the CommandTask type with work sent through on_main.
CommandTask ready(CommandResult result) { co_return result; }

// --- window ------------------------------------------------------------------------------------

using WindowOp = std::function<std::expected<json, std::string>(Window&)>;

// Label and op are captured by value because the lambda runs later through app.on_main; the window
// is looked up only then, so a window closed in the meantime yields "window not found".
CommandTask on_window(App app, std::string label, WindowOp op) {
  std::function<std::expected<json, std::string>()> call = [app, label, op]() -> std::expected<json, std::string> {
    Window* window = app.window(label);
    if (!window) return std::unexpected(std::string("window not found"));
    return op(*window);
  };
  auto result = co_await app.on_main<json>(std::move(call));
  co_return result;
}

// Void successes become JSON null; errors pass through unchanged.
template <class T>
std::expected<json, std::string> as_json(WindowResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>)
    return json(nullptr);
  else
    return json(*result);
}

json size_json(PhysicalSize size) { return json{{"width", size.width}, {"height", size.height}}; }

template <class T>
std::expected<json, std::string> size_json(WindowResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return size_json(*result);
}

// {"type": "Logical" | "Physical", "width": n, "height": n}, turned into logical pixels on the
// loop thread (physical sizes need the window's scale factor).
struct SizeArg {
  bool physical = false;
  double width = 0, height = 0;
};

// A missing "type" defaults to "Logical". Width and height must be numbers in [0, 1e6): {"width":
// 800, "height": 600} passes, while a negative width fails, and the negated comparison also
// rejects NaN.
std::expected<SizeArg, std::string> read_size(const json& value, std::string_view command) {
  const auto bad = [&] {
    return std::unexpected(arg_error(command, "value",
                                     "expected {\"type\": \"Logical\" or \"Physical\", \"width\": "
                                     "number, \"height\": number}"));
  };
  if (!value.is_object()) return bad();
  auto type = value.value("type", std::string("Logical"));
  auto width = value.find("width"), height = value.find("height");
  if ((type != "Logical" && type != "Physical") || width == value.end() || height == value.end() ||
      !width->is_number() || !height->is_number())
    return bad();
  SizeArg size{type == "Physical", width->get<double>(), height->get<double>()};
  if (!(size.width >= 0 && size.height >= 0 && size.width < 1e6 && size.height < 1e6)) return bad();
  return size;
}

// Physical sizes are divided by the window's scale factor, so 1600x1200 at scale 2 becomes 800x600
// logical; a failed scale lookup is returned as the error.
WindowResult<LogicalSize> to_logical(Window& window, SizeArg size) {
  if (!size.physical) return LogicalSize{size.width, size.height};
  auto scale = window.scale_factor();
  if (!scale) return std::unexpected(scale.error());
  return LogicalSize{size.width / *scale, size.height / *scale};
}

// Matching is exact and case-sensitive, so "east" is not a direction.
std::optional<ResizeDirection> resize_direction(const json& value) {
  static constexpr std::pair<std::string_view, ResizeDirection> names[] = {
      {"East", ResizeDirection::East},         {"North", ResizeDirection::North},
      {"NorthEast", ResizeDirection::NorthEast}, {"NorthWest", ResizeDirection::NorthWest},
      {"South", ResizeDirection::South},       {"SouthEast", ResizeDirection::SouthEast},
      {"SouthWest", ResizeDirection::SouthWest}, {"West", ResizeDirection::West}};
  if (!value.is_string()) return std::nullopt;
  for (auto [name, direction] : names)
    if (value.get_ref<const std::string&>() == name) return direction;
  return std::nullopt;
}

// A nullopt result means the name is not a window command; full (ctx.command) is used only for
// error text, and the target window is always the caller's own.
std::optional<CommandTask> window_command(std::string name, json args, InvokeContext ctx) {
  const std::string full = ctx.command;
  const std::string label = ctx.caller.window_label;
  // This lambda captures by reference, but on_window takes its parameters by value, so the
  // returned task does not depend on this frame.
  auto call = [&](WindowOp op) { return on_window(ctx.app, label, std::move(op)); };

  if (name == "inner_size") return call([](Window& w) { return size_json(w.inner_size()); });
  if (name == "outer_size") return call([](Window& w) { return size_json(w.outer_size()); });
  if (name == "scale_factor") return call([](Window& w) { return as_json(w.scale_factor()); });
  if (name == "is_always_on_top") return call([](Window& w) { return as_json(w.is_always_on_top()); });
  if (name == "is_maximized") return call([](Window& w) { return as_json(w.is_maximized()); });
  if (name == "is_visible") return call([](Window& w) { return as_json(w.is_visible()); });
  if (name == "is_focused") return call([](Window& w) { return as_json(w.is_focused()); });
  if (name == "title") return call([](Window& w) { return as_json(w.title()); });
  if (name == "start_dragging") return call([](Window& w) { return as_json(w.start_dragging()); });
  if (name == "internal_toggle_maximize")
    return call([](Window& w) { return as_json(w.toggle_maximize()); });

  // set_min_size accepts a missing value and then passes nullopt to set_min_size, while set_size
  // fails without one.
  if (name == "set_size" || name == "set_min_size") {
    auto value = required_arg(args, full, "value");
    const bool min = name == "set_min_size";
    if (!value && !min) return ready(std::unexpected(value.error()));
    std::optional<SizeArg> size;
    if (value) {
      auto read = read_size(**value, full);
      if (!read) return ready(std::unexpected(read.error()));
      size = *read;
    }
    return call([size, min](Window& w) -> std::expected<json, std::string> {
      std::optional<LogicalSize> logical;
      if (size) {
        auto converted = to_logical(w, *size);
        if (!converted) return std::unexpected(converted.error());
        logical = *converted;
      }
      // For set_size, logical is always set here, because a missing value already returned an
      // error above.
      return min ? as_json(w.set_min_size(logical)) : as_json(w.set_size(*logical));
    });
  }
  if (name == "set_always_on_top") {
    auto value = required_arg(args, full, "value");
    if (!value) return ready(std::unexpected(value.error()));
    if (!(*value)->is_boolean())
      return ready(std::unexpected(arg_error(full, "value", "expected a boolean")));
    const bool on = (*value)->get<bool>();
    return call([on](Window& w) { return as_json(w.set_always_on_top(on)); });
  }
  if (name == "start_resize_dragging") {
    auto value = required_arg(args, full, "value");
    if (!value) return ready(std::unexpected(value.error()));
    auto direction = resize_direction(**value);
    if (!direction) return ready(std::unexpected(arg_error(full, "value", "unknown resize direction")));
    return call([d = *direction](Window& w) { return as_json(w.start_resize_dragging(d)); });
  }
  return std::nullopt;
}

// --- event -------------------------------------------------------------------------------------

bool valid_event_name(std::string_view name) {
  // Allows only ASCII letters, digits and "-", "/", ":" and "_": "app:ready" passes, while "" and
  // "a b" fail.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::expected<std::string, std::string> event_name(const json& args, std::string_view command) {
  auto value = required_arg(args, command, "event");
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string() || !valid_event_name((*value)->get_ref<const std::string&>()))
    return std::unexpected(arg_error(command, "event",
                                     "Event name must include only alphanumeric characters, `-`, "
                                     "`/`, `:` and `_`."));
  return (*value)->get<std::string>();
}

std::expected<std::uint64_t, std::string> handler_id(const json& args, std::string_view command,
                                                     std::string_view key) {
  auto value = required_arg(args, command, key);
  if (!value) return std::unexpected(value.error());
  // is_number_unsigned is false for negative and floating values, so -1 and 3.0 are both rejected.
  if (!(*value)->is_number_unsigned())
    return std::unexpected(arg_error(command, key, "expected an unsigned integer"));
  return (*value)->get<std::uint64_t>();
}

std::optional<CommandTask> event_command(std::string name, json args, InvokeContext ctx) {
  const std::string& full = ctx.command;
  if (name == "listen" || name == "unlisten") {
    auto event = event_name(args, full);
    if (!event) return ready(std::unexpected(event.error()));
    // listen takes its id from "handler", unlisten from "eventId".
    auto id = handler_id(args, full, name == "listen" ? "handler" : "eventId");
    if (!id) return ready(std::unexpected(id.error()));
    // If the page is gone, registration is skipped but the call still succeeds, returning the
    // handler id for listen and null for unlisten.
    auto page = ctx.page.lock();
    if (page) {
      if (name == "listen")
        page->listen(*event, *id);
      else
        page->unlisten(*event, *id);
    }
    return ready(name == "listen" ? json(*id) : json(nullptr));
  }
  if (name == "emit" || name == "emit_to") {
    auto event = event_name(args, full);
    if (!event) return ready(std::unexpected(event.error()));
    // A missing payload is sent as null.
    json payload = args.value("payload", json(nullptr));
    if (name == "emit") {
      ctx.app.emit(*event, payload);
      return ready(json(nullptr));
    }
    auto target = required_arg(args, full, "target");
    if (!target) return ready(std::unexpected(target.error()));
    const json& t = **target;
    // The target may be a bare label string or an object carrying one, such as {"label": "main"};
    // any other shape fails the string check.
    const json* label = t.is_object() && t.contains("label") ? &t["label"] : &t;
    if (!label->is_string())
      return ready(std::unexpected(arg_error(full, "target", "expected a window label")));
    ctx.app.emit_to(label->get_ref<const std::string&>(), *event, payload);
    return ready(json(nullptr));
  }
  return std::nullopt;
}

// --- app ---------------------------------------------------------------------------------------

std::optional<CommandTask> app_command(std::string name, json args, InvokeContext ctx) {
  const Context& c = ctx.app.context();
  // Package metadata wins when it is non-empty; otherwise the context's own version and product
  // name are used.
  if (name == "version") return ready(json(c.package.version.empty() ? c.version : c.package.version));
  if (name == "name") return ready(json(c.package.name.empty() ? c.product_name : c.package.name));
  if (name == "identifier") return ready(json(c.identifier));
  if (name == "shell_version") return ready(json(shell_version));
  return std::nullopt;
}

}  // namespace

// Builds the three built-in plugins; each pairs a name with a dispatcher that returns nullopt for
// command names it does not handle.
std::vector<Plugin> core_plugins() {
  std::vector<Plugin> plugins(3);
  plugins[0].name = "window";
  plugins[0].commands = window_command;
  plugins[1].name = "event";
  plugins[1].commands = event_command;
  plugins[2].name = "app";
  plugins[2].commands = app_command;
  return plugins;
}

}  // namespace platform::shell::detail
