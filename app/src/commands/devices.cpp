// Which phones can be reached, and moving Android phones between USB and Wi-Fi debugging.
#include "commands/command.hpp"
#include "ombrisk/core/adb_devices.hpp"
#include "ombrisk/core/android_devices.hpp"

namespace morvantel::commands {

namespace {

namespace core = ombrisk::core;
using platform::shell::CommandTask;

// Never refuses: the status is serialized as JSON whatever it reports.
CommandTask adb_status(Call) {
  const auto status = co_await core::adb_status();
  co_return answer(core::to_json(status));
}

// Android phones first, in adb's order, then the iPhones; a listing that fails adds none.
CommandTask list_devices(Call call) {
  std::vector<PlatformDevice> devices;
  auto android = co_await core::list_android_devices();
  for (auto& device : android) devices.emplace_back(std::move(device));
  // A failed iOS listing is ignored, and the Android devices are still answered.
  auto iphones = co_await call.services->list_ios_devices();
  if (iphones)
    for (auto& device : *iphones) devices.emplace_back(std::move(device));

  platform::json::Value list = platform::json::Value::array();
  // The JSON list keeps the order built above.
  for (const auto& device : devices) list.push_back(to_json(device));
  co_return answer(list);
}

CommandTask get_device_ip(Call call) {
  const auto serial = call.arguments().required<std::string>("serial");
  if (!serial) co_return refuse(serial.error());
  // A phone without a Wi-Fi IP is answered with null, not refused.
  const auto ip = co_await core::device_wifi_ip(*serial);
  co_return ip ? answer(platform::json::Value(*ip)) : answer_null();
}

CommandTask wifi_enable(Call call) {
  const auto serial = call.arguments().required<std::string>("serial");
  if (!serial) co_return refuse(serial.error());
  // The Wi-Fi timing comes from Services. On success the answer is the address string that
  // wifi_enable produced.
  auto address = co_await core::wifi_enable(*serial, call.services->wifi_timing);
  if (!address) co_return refuse(std::move(address.error().text));
  co_return answer(platform::json::Value(*address));
}

CommandTask wifi_connect(Call call) {
  const auto address = call.arguments().required<std::string>("address");
  if (!address) co_return refuse(address.error());
  // Connect and disconnect take an "address" rather than a serial, and refuse with adb's error
  // text.
  auto connected = co_await core::adb_connect(*address);
  if (!connected) co_return refuse(std::move(connected.error().text));
  co_return answer_null();
}

CommandTask wifi_disconnect(Call call) {
  const auto address = call.arguments().required<std::string>("address");
  if (!address) co_return refuse(address.error());
  auto disconnected = co_await core::adb_disconnect(*address);
  if (!disconnected) co_return refuse(std::move(disconnected.error().text));
  co_return answer_null();
}

}  // namespace

// Each command is registered under its exact name; the dispatcher looks them up byte for byte.
void add_device_commands(Table& table) {
  table.emplace("adb_status", adb_status);
  table.emplace("list_devices", list_devices);
  table.emplace("get_device_ip", get_device_ip);
  table.emplace("wifi_enable", wifi_enable);
  table.emplace("wifi_connect", wifi_connect);
  table.emplace("wifi_disconnect", wifi_disconnect);
}

}  // namespace morvantel::commands
