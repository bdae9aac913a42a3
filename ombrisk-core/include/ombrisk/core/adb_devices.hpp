// Every adb command line the program runs against phones, each with its fixed arguments, its
// reading of the output and its failure text. Phones are addressed with "-s" and the serial.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrisk/core/adb.hpp"
#include "platform/json/value.hpp"

namespace ombrisk::core {

inline constexpr std::string_view scrcpy_server_class = "com.genymobile.scrcpy.Server";

struct AdbDeviceTiming {
  // Pause after killing the scrcpy server, so the phone lets go of its sockets.
  std::chrono::milliseconds server_kill_settle{300};
};

// One phone as "adb devices -l" lists it.
struct AndroidDevice {
  std::string serial;
  std::string model;  // the "model:" word's value; the serial when there is none
  std::string state;  // "device", "unauthorized", ... as adb printed it
  bool operator==(const AndroidDevice&) const = default;
};
platform::json::Value to_json(const AndroidDevice& device);  // {"serial", "model", "state"}

// Readers of adb's output, one per command.
std::vector<AndroidDevice> parse_adb_devices(std::string_view output);
std::optional<std::string> wifi_ip_from_routes(std::string_view output);     // "ip route"
std::optional<std::string> wifi_ip_from_addresses(std::string_view output);  // "ip -f inet addr show wlan0"
std::optional<std::string> ui_xml_from_dump(std::string_view output);

asio::awaitable<AdbResult<std::vector<AndroidDevice>>> list_adb_devices();
// Succeeds when adb's answer contains "connected" (also "already connected").
asio::awaitable<AdbResult<void>> adb_connect(std::string address);
asio::awaitable<AdbResult<void>> adb_disconnect(std::string address);
asio::awaitable<AdbResult<void>> enable_tcpip(std::string serial, std::uint16_t port);
// The phone's Wi-Fi IPv4 address; adb failures count as none.
asio::awaitable<std::optional<std::string>> device_wifi_ip(std::string serial);
// Never fails; pauses for the settle time afterwards, also when the kill failed.
asio::awaitable<void> kill_scrcpy_server(std::string serial, AdbDeviceTiming timing = {});
asio::awaitable<AdbResult<std::string>> remove_reverse(std::string serial, std::string remote);
asio::awaitable<AdbResult<std::string>> add_reverse(std::string serial, std::string remote,
                                                    std::uint16_t local_port);
asio::awaitable<AdbResult<std::string>> remove_forward(std::string serial, std::uint16_t local_port);
asio::awaitable<AdbResult<std::string>> push_file(std::string serial, std::string local, std::string remote);
// A running "adb -s <serial> shell <command>" with its outputs on pipes; the command line is
// one argument, read by the phone's shell.
asio::awaitable<AdbResult<AdbChild>> spawn_adb_shell(std::string serial, std::string command);
// The PNG bytes exactly as adb wrote them.
asio::awaitable<AdbResult<std::string>> screencap_png(std::string serial);
// From the first "<" to the last "</hierarchy>".
asio::awaitable<AdbResult<std::string>> dump_ui_xml(std::string serial);
// Never fails.
asio::awaitable<void> kill_adb_server();

}  // namespace ombrisk::core
