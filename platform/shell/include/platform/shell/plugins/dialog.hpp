// Dialogs: "plugin:dialog|open" {directory, multiple, title, defaultPath, filters} gives a path,
// a list of paths (multiple) or null when cancelled; "save" {title, defaultPath, filters} a path
// or null; "message" {message, title, kind} null once dismissed; "ask" and "confirm" {message,
// title, kind} true or false. Filters: [{"name": text, "extensions": ["png", ...]}].
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/ipc.hpp"

namespace platform::shell::plugins {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct PickRequest {
  enum class Mode { OpenFile, OpenFolder, Save } mode = Mode::OpenFile;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

struct MessageRequest {
  enum class Buttons { Ok, OkCancel, YesNo } buttons = Buttons::Ok;
  std::string title;
  std::string message;
  std::string kind = "info";  // "info", "warning" or "error"
};

// Shows dialogs; both calls happen on the loop thread and must not block it. `done` is called
// once, on the loop thread: the chosen paths (empty when cancelled), or whether the user agreed.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual void pick(const PickRequest& request, std::function<void(std::vector<std::string>)> done) = 0;
  virtual void message(const MessageRequest& request, std::function<void(bool)> done) = 0;
};

// Without a host (no display) every dialog call fails with "dialogs need a display".
Plugin dialog(std::shared_ptr<DialogHost> host);

}  // namespace platform::shell::plugins
