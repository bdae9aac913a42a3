/*
 * Shapes adb results for callers: JSON for the adb status and devices, a device list that comes
 * back empty instead of failing, and a flow that moves a USB device onto Wi-Fi. wifi_enable chains
 * device_wifi_ip, enable_tcpip and repeated adb_connect calls. Each step must succeed before the
 * next one runs.
 */
#include "ombrisk/core/android_devices.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/log/log.hpp"

namespace ombrisk::core {

platform::json::Value to_json(const AdbStatus& status) {
  platform::json::Value out = platform::json::Value::object();
  out["available"] = status.available;
  out["path"] = status.path;
  // The "error" key is present only when probing failed.
  if (status.error) out["error"] = *status.error;
  return out;
}

platform::json::Value to_platform_json(const AndroidDevice& device) {
  platform::json::Value out = platform::json::Value::object();
  out["platform"] = "android";
  const auto fields = to_json(device);
  // Device fields are copied in after "platform", giving {platform, serial, model, state}.
  for (const auto& [key, value] : fields.items()) out[key] = value;
  return out;
}

asio::awaitable<std::vector<AndroidDevice>> list_android_devices() {
  auto devices = co_await list_adb_devices();
  if (devices) co_return std::move(*devices);
  // The failure is only logged, so callers cannot tell "no devices" from "adb failed".
  platform::log::line("[adb] ", "listing Android devices failed: {}", devices.error().text);
  co_return std::vector<AndroidDevice>{};
}

asio::awaitable<AdbStatus> adb_status() {
  auto probed = co_await probe_adb();
  // The log reads the error text here, before the assignment below moves it out.
  if (!probed) platform::log::line("[adb] ", "{}", probed.error().text);
  AdbStatus status;
  status.available = probed.has_value();
  // The path is queried whether or not probing succeeded.
  status.path = co_await adb_path_text();
  if (!probed) status.error = std::move(probed.error().text);
  co_return status;
}

asio::awaitable<std::expected<std::string, WifiError>> wifi_enable(std::string serial, WifiTiming timing) {
  const auto ip = co_await device_wifi_ip(serial);
  if (!ip)
    co_return std::unexpected(WifiError{
        WifiError::Kind::no_wifi_address,
        "Device is not connected to WiFi. Connect it to the same network as this computer."});

  auto tcpip = co_await enable_tcpip(serial, adb_tcpip_port);
  if (!tcpip)
    co_return std::unexpected(WifiError{WifiError::Kind::tcpip_failed, tcpip.error().text, tcpip.error()});

  const auto address = *ip + ":" + std::to_string(adb_tcpip_port);
  // Unlike the settle wait in kill_scrcpy_server, this wait has no redirect_error, so a cancelled
  // timer ends the coroutine with an exception.
  asio::steady_timer wait(co_await asio::this_coro::executor);
  // Each attempt waits connect_wait before connecting, including the first one. If
  // connect_attempts is 0, the loop is skipped and the result is "unreachable" at once.
  for (int attempt = 0; attempt < timing.connect_attempts; ++attempt) {
    wait.expires_after(timing.connect_wait);
    co_await wait.async_wait(asio::use_awaitable);
    auto connected = co_await adb_connect(address);
    if (connected) co_return address;
  }
  co_return std::unexpected(
      WifiError{WifiError::Kind::unreachable,
                "Could not connect to " + address + " -- make sure both devices are on the same WiFi network"});
}

}  // namespace ombrisk::core
