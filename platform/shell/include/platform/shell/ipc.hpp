// Commands: what a command body gets from the shell, and the plug-in record.
#pragma once
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app.hpp"
#include "platform/shell/channel.hpp"
#include "platform/shell/page.hpp"

namespace platform::shell {

struct InvokeContext {
  App app;
  std::string command;     // the full name the page called
  PageInfo caller;         // the calling page, as the backend knows it
  std::weak_ptr<Page> page;

  // A channel argument ("__CHANNEL__:<id>") of this call, bound to the calling page.
  std::expected<Channel, std::string> channel(const nlohmann::ordered_json& value) const {
    return Channel::from_arg(value, page);
  }
};

struct Plugin {
  std::string name;         // "opener": its commands are "plugin:opener|<command>"
  CommandHandler commands{};  // gets the command part only ("open_url")
  SetupHook setup{};          // optional; run on the loop thread before the app's setup hook
  std::vector<std::string> page_scripts{};           // run at document start in local pages
  std::function<void(const App&, const RunEvent&)> on_event{};  // optional, before the app's handler
};

}  // namespace platform::shell
