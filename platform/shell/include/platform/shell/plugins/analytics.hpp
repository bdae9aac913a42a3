// Usage analytics: native code records named usage events; they are queued and sent to the
// configured endpoint now and then, and once more, within a time limit, when the program ends.
// Without an endpoint nothing is recorded or sent. The page's one command,
// "plugin:analytics|track" {event, props}, is refused by the permission table.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/ipc.hpp"

namespace platform::shell::plugins {

struct AnalyticsConfig {
  std::string app_key;   // never logged
  std::string endpoint;  // HTTPS base address; empty: off
  std::chrono::milliseconds flush_interval{std::chrono::seconds(60)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(10)};
  std::size_t max_queued = 1000;  // older events are dropped beyond this
};

Plugin analytics(AnalyticsConfig config);

// Queues one event; false when analytics is off or not registered. Any thread.
bool track(const App& app, std::string_view event, nlohmann::ordered_json props = nlohmann::ordered_json::object());

// Sends what is queued and waits at most `limit` for it (the exit path, on the loop thread).
// True when there was nothing to send or the endpoint took it.
bool flush_blocking(const App& app, std::chrono::milliseconds limit);

}  // namespace platform::shell::plugins
