// Run events: what the shell's event loop tells the application's run-event handler, on the loop
// thread, one at a time and in order.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/shell/geometry.hpp"

namespace platform::shell {

namespace window_event {
struct Resized { PhysicalSize size; };
struct Moved { PhysicalPosition position; };
struct CloseRequested {};
struct Destroyed {};
struct Focused { bool focused = false; };
struct ScaleFactorChanged { double scale_factor = 1; };
}  // namespace window_event

using WindowEventKind = std::variant<window_event::Resized, window_event::Moved,
                                     window_event::CloseRequested, window_event::Destroyed,
                                     window_event::Focused, window_event::ScaleFactorChanged>;

namespace run_event {
struct Ready {};
struct WindowEvent {
  std::string label;
  WindowEventKind event;
};
// An exit was asked for: by App::exit(code) (code set) or by the last window closing (no code).
struct ExitRequested {
  std::optional<int> code;
  void prevent_exit() const { *prevented = true; }
  std::shared_ptr<bool> prevented = std::make_shared<bool>(false);
};
// The loop has ended; the process exits after the handler returns.
struct Exit {};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::WindowEvent, run_event::ExitRequested,
                              run_event::Exit>;

}  // namespace platform::shell
