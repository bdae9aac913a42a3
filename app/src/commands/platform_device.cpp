/*
 * Turns one entry of the device list into the JSON object the page reads. Android entries use the
 * core library's own conversion, while iPhone entries are built key by key here. no_ios_devices is
 * a lister that always succeeds with an empty list.
 */
#include "commands/platform_device.hpp"

#include "ombrisk/core/android_devices.hpp"

namespace morvantel::commands {

namespace {

platform::json::Value ios_json(const IosDevice& device) {
  platform::json::Value out = platform::json::Value::object();
  out["platform"] = "ios";
  out["udid"] = device.udid;
  out["name"] = device.name;
  out["model"] = device.model;
  out["product_type"] = device.product_type;
  out["ios_version"] = device.ios_version;
  out["connection_type"] = device.connection_type;
  // The key is left out entirely, not set to null, when the iPhone has no network address.
  if (device.network_ip) out["network_ip"] = *device.network_ip;
  out["paired"] = device.paired;
  out["available"] = device.available;
  return out;
}

}  // namespace

platform::json::Value to_json(const PlatformDevice& device) {
  if (const auto* android = std::get_if<ombrisk::core::AndroidDevice>(&device))
    return ombrisk::core::to_platform_json(*android);
  // get_if ruled out the Android case, so the variant holds an IosDevice and std::get cannot
  // throw.
  return ios_json(std::get<IosDevice>(device));
}

boost::asio::awaitable<std::expected<std::vector<IosDevice>, std::string>> no_ios_devices() {
  co_return std::vector<IosDevice>{};
}

}  // namespace morvantel::commands
