// One entry of the page's device list: an Android phone that adb lists, or an iPhone.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "ombrisk/core/adb_devices.hpp"
#include "platform/json/value.hpp"

namespace morvantel::commands {

// An attached iPhone as the iOS layer describes it.
struct IosDevice {
  std::string udid;
  std::string name;
  std::string model;
  std::string product_type;
  std::string ios_version;
  std::string connection_type;
  std::optional<std::string> network_ip;
  bool paired = false;
  bool available = false;
};

using PlatformDevice = std::variant<ombrisk::core::AndroidDevice, IosDevice>;

// {"platform": "android" | "ios", then the device's own keys}; an iPhone without a network
// address has no "network_ip" key.
platform::json::Value to_json(const PlatformDevice& device);

using IosDeviceLister =
    std::function<boost::asio::awaitable<std::expected<std::vector<IosDevice>, std::string>>()>;

boost::asio::awaitable<std::expected<std::vector<IosDevice>, std::string>> no_ios_devices();

}  // namespace morvantel::commands
