// What the UI's device commands do on the Android side: the device list, the adb status and
// switching a USB phone to Wi-Fi debugging.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ombrisk/core/adb_devices.hpp"
#include "platform/json/value.hpp"

namespace ombrisk::core {

inline constexpr std::uint16_t adb_tcpip_port = 5555;

struct WifiTiming {
  std::chrono::milliseconds connect_wait{800};  // before every connect attempt, the first too
  int connect_attempts = 5;
};

struct WifiError {
  enum class Kind {
    no_wifi_address,  // the phone reports no Wi-Fi IPv4 address
    tcpip_failed,     // adb's own text, unchanged
    unreachable,      // every connect attempt failed
  };
  Kind kind;
  std::string text;
  std::optional<AdbError> inner = std::nullopt;
};

struct AdbStatus {
  bool available = false;
  std::string path;                  // display text of the adb in use
  std::optional<std::string> error;  // the probe's message
};
platform::json::Value to_json(const AdbStatus& status);  // "error" left out when there is none

// The device list's Android entry: "platform" first, then the device's own keys.
platform::json::Value to_platform_json(const AndroidDevice& device);

// Never fails: an adb failure is logged ("[adb] listing Android devices failed: ...") and
// gives an empty list.
asio::awaitable<std::vector<AndroidDevice>> list_android_devices();
// Logs the probe's message ("[adb] ...") when adb is not available.
asio::awaitable<AdbStatus> adb_status();
// Asks the phone to take adb over TCP on 5555 and attaches it; answers "<ip>:5555".
asio::awaitable<std::expected<std::string, WifiError>> wifi_enable(std::string serial, WifiTiming timing = {});

}  // namespace ombrisk::core
