// The device commands against the fake adb, with a stand-in iPhone listing.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "../../tests/fakes/adb/fake_adb.hpp"
#include "commands/platform_device.hpp"
#include "commands_test_support.hpp"
#include "ombrisk/core/adb.hpp"
#include "platform/json/value.hpp"
#include "platform/log/log.hpp"

namespace morvantel::testing {
namespace {

using namespace std::chrono_literals;
using fakes::Calls;
using fakes::rule;
using json = nlohmann::ordered_json;

// The process-wide adb resolves once, so one fake serves the whole test process.
const fakes::FakeAdb& fake_with(const json& scenario) {
  // Runs once. It points the environment at the fake, then runs the adb_path coroutine to
  // completion on a throwaway io_context, so the cached path is the fake's before any test builds
  // a harness.
  static const fakes::FakeAdb* const fake = [] {
    static fakes::FakeAdb instance;
    instance.use_in_environment();
    boost::asio::io_context ctx;
    boost::asio::co_spawn(ctx, ombrisk::core::adb_path(), boost::asio::detached);
    ctx.run();
    return &instance;
  }();
  // Each call replaces the scenario in force, so a test's rules must be set before the command
  // under test runs.
  fake->set_scenario(scenario);
  return *fake;
}

// The first device line carries a model field and the second does not. ListDevices expects the
// serial to stand in for a missing model.
const char* const devices_output =
    "List of devices attached\n"
    "R58 device usb:1-1 product:p model:Pixel_7 device:d transport_id:1\n"
    "emulator-5554 unauthorized transport_id:2\n";

// Fields in the order the JSON shows them: udid, name, model, product type, version, connection
// type, optional network address, paired (true), available (false). Only the udid and the address
// vary.
commands::IosDevice iphone(std::string udid, std::optional<std::string> ip) {
  return {udid, "Ann's iPhone", "iPhone 15", "iPhone15,4", "17.5", "USB", std::move(ip), true, false};
}

commands::Services with_iphones(std::expected<std::vector<commands::IosDevice>, std::string> listing) {
  commands::Services services;
  // The listing is captured by value, and each call returns a copy of it, success or error.
  services.list_ios_devices = [listing]()
      -> boost::asio::awaitable<std::expected<std::vector<commands::IosDevice>, std::string>> { co_return listing; };
  // A 1 ms wait and five connect attempts keep the retry test fast while leaving room for two
  // failures.
  services.wifi_timing = {.connect_wait = 1ms, .connect_attempts = 5};
  return services;
}

TEST(PlatformDevice, TagComesFirstAndAMissingAddressIsLeftOut) {
  // "platform" comes first, and with no address the network_ip key is left out entirely.
  EXPECT_EQ(platform::json::dump(commands::to_json(iphone("U1", std::nullopt))),
            R"({"platform":"ios","udid":"U1","name":"Ann's iPhone","model":"iPhone 15","product_type":"iPhone15,4",)"
            R"("ios_version":"17.5","connection_type":"USB","paired":true,"available":false})");
  // When present, network_ip sits between connection_type and paired.
  EXPECT_EQ(platform::json::dump(commands::to_json(iphone("U2", "10.0.0.7")))
                .find(R"("connection_type":"USB","network_ip":"10.0.0.7","paired")") != std::string::npos,
            true);
  EXPECT_EQ(platform::json::dump(commands::to_json(ombrisk::core::AndroidDevice{"R58", "Pixel_7", "device"})),
            R"({"platform":"android","serial":"R58","model":"Pixel_7","state":"device"})");
}

TEST(AdbStatus, AWorkingAdbHasNoErrorKey) {
  const auto& fake = fake_with(json::object());
  CommandHarness harness;
  // A working adb answers only "available" and "path".
  EXPECT_EQ(harness.value("adb_status"), (json{{"available", true}, {"path", fake.program().string()}}));
}

TEST(AdbStatus, AFailingAdbIsReportedInsideTheAnswer) {
  const auto& fake = fake_with({{"rules", {rule({"version"}, {{"exit", 1}, {"stderr", "adb: broken\n"}})}}});
  // Captures log lines for the rest of the test.
  platform::log::CaptureSink log;
  CommandHarness harness;
  const auto status = harness.value("adb_status");
  EXPECT_EQ(status["available"], false);
  EXPECT_EQ(status["path"], fake.program().string());
  ASSERT_TRUE(status.contains("error") && status["error"].is_string());
  // The error appears both in the answer and as a single log line with the "[adb] " prefix.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[adb] " + status["error"].get<std::string>()});
}

TEST(ListDevices, AndroidPhonesThenIphones) {
  fake_with({{"rules", {rule({"devices", "-l"}, {{"stdout", devices_output}})}}});
  CommandHarness harness(with_iphones(std::vector{iphone("U1", std::nullopt), iphone("U2", "10.0.0.7")}));
  const auto list = harness.value("list_devices");
  // Android devices come first, in adb's order, then the iOS listing in its own order.
  EXPECT_EQ(list, json::parse(R"([
    {"platform": "android", "serial": "R58", "model": "Pixel_7", "state": "device"},
    {"platform": "android", "serial": "emulator-5554", "model": "emulator-5554", "state": "unauthorized"},
    {"platform": "ios", "udid": "U1", "name": "Ann's iPhone", "model": "iPhone 15", "product_type": "iPhone15,4",
     "ios_version": "17.5", "connection_type": "USB", "paired": true, "available": false},
    {"platform": "ios", "udid": "U2", "name": "Ann's iPhone", "model": "iPhone 15", "product_type": "iPhone15,4",
     "ios_version": "17.5", "connection_type": "USB", "network_ip": "10.0.0.7", "paired": true, "available": false}
  ])"));
}

TEST(ListDevices, AFailedPartIsEmpty) {
  fake_with({{"rules", {rule({"devices", "-l"}, {{"exit", 1}, {"stderr", "boom"}})}}});
  platform::log::CaptureSink log;
  const auto iphones_only = CommandHarness(with_iphones(std::vector{iphone("U1", std::nullopt)})).value("list_devices");
  ASSERT_EQ(iphones_only.size(), 1u);
  EXPECT_EQ(iphones_only[0]["platform"], "ios");
  // An adb failure leaves the Android part empty and is logged once.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[adb] listing Android devices failed: adb devices -l failed: boom"});

  fake_with({{"rules", {rule({"devices", "-l"}, {{"stdout", devices_output}})}}});
  log.clear();
  const auto android_only = CommandHarness(with_iphones(std::unexpected("usbmuxd is not running"))).value("list_devices");
  ASSERT_EQ(android_only.size(), 2u);
  EXPECT_EQ(android_only[1]["serial"], "emulator-5554");
  // A failed iOS listing leaves its part empty without a log line.
  EXPECT_TRUE(log.lines().empty());

  // The default services have no iOS lister, so only the two Android devices are listed.
  EXPECT_EQ(CommandHarness().value("list_devices").size(), 2u);  // no iOS layer yet: no iPhones
}

TEST(GetDeviceIp, AddressOrNull) {
  fake_with({{"rules",
              {rule({"-s", "R58", "shell", "ip", "route"},
                    {{"stdout", "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.23\n"}})}}});
  CommandHarness harness;
  // The address is read from the "src" field of the route output.
  EXPECT_EQ(harness.value("get_device_ip", {{"serial", "R58"}}), "192.168.1.23");
  // A serial with no matching rule answers null rather than an error.
  EXPECT_EQ(harness.value("get_device_ip", {{"serial", "nobody"}}), nullptr);
}

TEST(WifiEnable, AttachesOnTheThirdAttempt) {
  const auto& fake = fake_with(
      {{"rules",
        {rule({"-s", "R58", "shell", "ip", "route"}, {{"stdout", "x dev wlan0 src 192.168.1.23\n"}}),
         rule({"-s", "R58", "tcpip", "5555"}, {{"stdout", "restarting in TCP mode port: 5555\n"}}),
         rule({"connect", "192.168.1.23:5555"},
              {{"stdout", "connected to 192.168.1.23:5555\n"},
               {"fail_first", 2},
               {"fail", {{"stdout", "failed to connect to 192.168.1.23:5555\n"}}}})}}});
  // The empty iPhone list is there only to bring in the short wifi_timing.
  CommandHarness harness(with_iphones(std::vector<commands::IosDevice>{}));
  EXPECT_EQ(harness.value("wifi_enable", {{"serial", "R58"}}), "192.168.1.23:5555");
  const auto calls = fake.calls();
  // Two failed connects and then a success: exactly three attempts, none after the success, though
  // five are allowed. The answer is the address plus ":5555".
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"connect", "192.168.1.23:5555"}), 3);

  EXPECT_EQ(harness.error("wifi_enable", {{"serial", "nobody"}}),
            "Device is not connected to WiFi. Connect it to the same network as this computer.");
}

TEST(WifiConnectAndDisconnect, PassTheAddressUnchanged) {
  const auto& fake = fake_with({{"rules",
                                 {rule({"connect", "10.0.0.9"}, {{"stdout", "already connected to 10.0.0.9:5555\n"}}),
                                  rule({"connect", "10.0.0.8:5555"}, {{"stdout", "failed to connect to 10.0.0.8\n"}}),
                                  rule({"disconnect", "10.0.0.9:5555"}, {{"stdout", "whatever\n"}})}}});
  CommandHarness harness;
  // The address is passed on without a port. "already connected" counts as success.
  EXPECT_EQ(harness.value("wifi_connect", {{"address", "10.0.0.9"}}), nullptr);
  EXPECT_EQ(harness.error("wifi_connect", {{"address", "10.0.0.8:5555"}}),
            "Failed to connect: failed to connect to 10.0.0.8");
  EXPECT_EQ(harness.value("wifi_disconnect", {{"address", "10.0.0.9:5555"}}), nullptr);
  // Disconnect ignores adb's output, and the recorded calls show every address passed unchanged,
  // in call order.
  EXPECT_EQ(fake.calls(), (Calls{{"connect", "10.0.0.9"}, {"connect", "10.0.0.8:5555"}, {"disconnect", "10.0.0.9:5555"}}));
}

}  // namespace
}  // namespace morvantel::testing
