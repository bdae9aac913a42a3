// A window of the shell, as a backend implements it. Every method runs on the loop thread only;
// code on the shell runtime reaches a window through App::on_main.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/geometry.hpp"

namespace platform::shell {

template <class T>
using WindowResult = std::expected<T, std::string>;

// Edge or corner for start_resize_dragging: "East", "North", "NorthEast", "NorthWest", "South",
// "SouthEast", "SouthWest", "West".
enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string_view label() const = 0;
  virtual WindowResult<void> set_size(LogicalSize size) = 0;
  virtual WindowResult<void> set_min_size(std::optional<LogicalSize> size) = 0;  // nullopt: none
  virtual WindowResult<PhysicalSize> inner_size() = 0;  // the client area
  virtual WindowResult<PhysicalSize> outer_size() = 0;
  virtual WindowResult<double> scale_factor() = 0;  // physical pixels per logical pixel
  virtual WindowResult<void> set_always_on_top(bool on) = 0;
  virtual WindowResult<bool> is_always_on_top() = 0;
  virtual WindowResult<bool> is_maximized() = 0;
  virtual WindowResult<bool> is_visible() = 0;
  virtual WindowResult<bool> is_focused() = 0;
  virtual WindowResult<std::string> title() = 0;
  virtual WindowResult<void> show() = 0;
  virtual WindowResult<void> unminimize() = 0;
  virtual WindowResult<void> set_focus() = 0;
  // Start a move or resize driven by the pointer button that is down now.
  virtual WindowResult<void> start_dragging() = 0;
  virtual WindowResult<void> start_resize_dragging(ResizeDirection direction) = 0;
  virtual WindowResult<void> toggle_maximize() = 0;
};

}  // namespace platform::shell
