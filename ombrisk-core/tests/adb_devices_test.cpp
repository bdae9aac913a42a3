// The device operations and the UI's device commands against the fake adb: results, failure texts
// and the exact argument lists adb receives.
#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>

#include "ombrisk/core/adb_devices.hpp"
#include "ombrisk/core/android_devices.hpp"
#include "platform/log/log.hpp"
#include "run_task.hpp"
#include "shared_fake.hpp"

namespace ombrisk::core {
namespace {

using namespace std::chrono_literals;
using fakes::Calls;
using fakes::rule;
using nlohmann::json;
using testing::run_task;
using testing::shared_fake;

// Each call replaces the shared fake's scenario. The call lists checked afterwards contain only
// commands run since then, as the expectation after the second scenario in the connect test shows.
const fakes::FakeAdb& fake_with(const json& scenario) {
  const auto& fake = shared_fake();
  fake.set_scenario(scenario);
  return fake;
}

// The two address lookups run in this order: the route table first, then the inet addresses of
// wlan0.
const std::vector<std::string> route_args = {"-s", "R58", "shell", "ip", "route"};
const std::vector<std::string> addr_args = {"-s", "R58", "shell", "ip", "-f", "inet", "addr", "show", "wlan0"};
// With these timings every Wi-Fi retry waits 1ms, and connecting gives up after 5 attempts.
const WifiTiming quick{.connect_wait = 1ms, .connect_attempts = 5};

// The header, the blank line and the line without a state are skipped. When there is no model:
// field, the model falls back to the serial, as for the emulator.
TEST(AdbDevices, ListsEveryDeviceLineAsAdbPrintedIt) {
  const auto& fake = fake_with({{"rules",
                                 {rule({"devices", "-l"},
                                       {{"stdout",
                                         "List of devices attached\n"
                                         "R58 device usb:1-1 product:p model:Pixel_7 device:d transport_id:1\n"
                                         "\n"
                                         "odd\n"
                                         "emulator-5554 unauthorized transport_id:2\n"}})}}});
  const auto devices = run_task(list_adb_devices());
  ASSERT_TRUE(devices) << devices.error().text;
  EXPECT_EQ(*devices, (std::vector<AndroidDevice>{{"R58", "Pixel_7", "device"},
                                                  {"emulator-5554", "emulator-5554", "unauthorized"}}));
  EXPECT_EQ(fake.calls(), (Calls{{"devices", "-l"}}));
  // The platform JSON adds "platform":"android" in front of the three device fields.
  EXPECT_EQ(platform::json::dump(to_platform_json(devices->at(1))),
            R"({"platform":"android","serial":"emulator-5554","model":"emulator-5554","state":"unauthorized"})");
}

// list_android_devices turns the failure into an empty list and logs the adb failure text with an
// "[adb]" prefix. The CaptureSink collects the lines logged while it exists.
TEST(AdbDevices, FailedListingIsLoggedAndEmpty) {
  fake_with({{"rules", {rule({"devices", "-l"}, {{"exit", 1}, {"stderr", "boom"}})}}});
  platform::log::CaptureSink log;
  EXPECT_TRUE(run_task(list_android_devices()).empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[adb] listing Android devices failed: adb devices -l failed: boom"});
}

// A route line on wlan0 gives its src address, so the interface lookup never runs.
TEST(AdbDevices, WifiAddressFromTheRouteTable) {
  const auto& fake = fake_with(
      {{"rules", {rule(route_args, {{"stdout", "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.23\n"}})}}});
  EXPECT_EQ(run_task(device_wifi_ip("R58")), "192.168.1.23");
  EXPECT_EQ(fake.calls(), (Calls{route_args}));
}

// A route through another interface (rmnet0) is not used. The address then comes from wlan0's inet
// line, with the /24 prefix dropped.
TEST(AdbDevices, WifiAddressFallsThroughToTheInterface) {
  const auto& fake = fake_with({{"rules",
                                 {rule(route_args, {{"stdout", "10.0.0.0/8 dev rmnet0 src 10.1.2.3\n"}}),
                                  rule(addr_args, {{"stdout", "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"}})}}});
  EXPECT_EQ(run_task(device_wifi_ip("R58")), "192.168.1.23");
  EXPECT_EQ(fake.calls(), (Calls{route_args, addr_args}));
}

// Both lookups still run when each fails, and the result is an empty optional rather than an
// error.
TEST(AdbDevices, NoWifiAddressIsNoneNotAnError) {
  const auto& fake = fake_with({{"default", {{"exit", 1}, {"stderr", "error: device 'R58' not found"}}}});
  EXPECT_EQ(run_task(device_wifi_ip("R58")), std::nullopt);
  EXPECT_EQ(fake.calls(), (Calls{route_args, addr_args}));
}

TEST(AdbDevices, ConnectSucceedsOnConnectedAndAlreadyConnected) {
  // "already connected" counts as success just like "connected".
  fake_with({{"rules", {rule({"connect", "10.0.0.7:5555"}, {{"stdout", "already connected to 10.0.0.7:5555\n"}})}}});
  EXPECT_TRUE(run_task(adb_connect("10.0.0.7:5555")));

  // Exit status 0 with a "failed to connect" line is still a refusal. The leading blanks are
  // trimmed before the text is prefixed.
  const auto& fake = fake_with({{"rules", {rule({"connect", "10.0.0.7"}, {{"stdout", "  failed to connect to '10.0.0.7': refused\n"}})}}});
  const auto refused = run_task(adb_connect("10.0.0.7"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AdbError::Kind::connect_refused);
  EXPECT_EQ(refused.error().text, "Failed to connect: failed to connect to '10.0.0.7': refused");
  EXPECT_EQ(fake.calls(), (Calls{{"connect", "10.0.0.7"}}));  // no port added
}

// fail_first 2 makes the first two connect runs return the fail response, so success comes on the
// third attempt. The address returned carries the 5555 port.
TEST(AdbDevices, WifiEnableConnectsOnTheThirdAttempt) {
  const auto& fake = fake_with(
      {{"rules",
        {rule(route_args, {{"stdout", "192.168.1.0/24 dev wlan0 src 192.168.1.23\n"}}),
         rule({"-s", "R58", "tcpip", "5555"}, {{"stdout", "restarting in TCP mode port: 5555\n"}}),
         rule({"connect", "192.168.1.23:5555"},
              {{"fail_first", 2},
               {"fail", {{"stdout", "failed to connect to 192.168.1.23:5555\n"}}},
               {"stdout", "connected to 192.168.1.23:5555\n"}})}}});
  const auto address = run_task(wifi_enable("R58", quick));
  ASSERT_TRUE(address) << address.error().text;
  EXPECT_EQ(*address, "192.168.1.23:5555");
  const std::vector<std::string> connect = {"connect", "192.168.1.23:5555"};
  EXPECT_EQ(fake.calls(), (Calls{route_args, {"-s", "R58", "tcpip", "5555"}, connect, connect, connect}));
}

TEST(AdbDevices, WifiEnableWithoutWifiRunsNothingMore) {
  // Empty output with exit 0 gives no address from either lookup, so neither tcpip nor connect is
  // run.
  const auto& fake = fake_with({{"default", {{"exit", 0}}}});
  const auto address = run_task(wifi_enable("R58", quick));
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().kind, WifiError::Kind::no_wifi_address);
  EXPECT_EQ(address.error().text, "Device is not connected to WiFi. Connect it to the same network as this computer.");
  EXPECT_EQ(fake.calls(), (Calls{route_args, addr_args}));
}

TEST(AdbDevices, WifiEnableStopsWhenTcpipFails) {
  const auto& fake = fake_with({{"rules",
                                 {rule(route_args, {{"stdout", "x dev wlan0 src 192.168.1.23\n"}}),
                                  rule({"-s", "R58", "tcpip", "5555"}, {{"exit", 1}, {"stderr", "error: closed\n"}})}}});
  const auto address = run_task(wifi_enable("R58", quick));
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().kind, WifiError::Kind::tcpip_failed);
  // The failure text is "adb <args> failed: " followed by the trimmed stderr.
  EXPECT_EQ(address.error().text, "adb -s R58 tcpip 5555 failed: error: closed");
  EXPECT_EQ(fake.calls(), (Calls{route_args, {"-s", "R58", "tcpip", "5555"}}));
}

TEST(AdbDevices, WifiEnableGivesUpAfterFiveAttempts) {
  const auto& fake = fake_with({{"rules",
                                 {rule(route_args, {{"stdout", "x dev wlan0 src 192.168.1.23\n"}}),
                                  rule({"-s", "R58", "tcpip", "5555"}),
                                  rule({"connect", "192.168.1.23:5555"}, {{"exit", 1}, {"stderr", "timeout"}})}}});
  const auto address = run_task(wifi_enable("R58", quick));
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().text,
            "Could not connect to 192.168.1.23:5555 -- make sure both devices are on the same WiFi network");
  // Two setup commands (route, tcpip) plus one connect per attempt, where quick allows 5 attempts.
  EXPECT_EQ(fake.calls().size(), 2u + 5u);
}

TEST(AdbDevices, Disconnect) {
  // Any output counts as success as long as adb exits 0.
  auto fake = &fake_with({{"rules", {rule({"disconnect", "10.0.0.7:5555"}, {{"stdout", "whatever"}})}}});
  EXPECT_TRUE(run_task(adb_disconnect("10.0.0.7:5555")));
  EXPECT_EQ(fake->calls(), (Calls{{"disconnect", "10.0.0.7:5555"}}));

  fake_with({{"rules", {rule({"disconnect", "10.0.0.7:5555"}, {{"exit", 1}, {"stderr", "error: no such device '10.0.0.7:5555'"}})}}});
  const auto failed = run_task(adb_disconnect("10.0.0.7:5555"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "adb disconnect 10.0.0.7:5555 failed: error: no such device '10.0.0.7:5555'");
}

TEST(AdbDevices, StatusOfAWorkingAdb) {
  // With an empty scenario the fake answers the status probe. The status path is the fake
  // program's path, and "error" only appears when it has a value.
  const auto& fake = fake_with(json::object());
  const auto status = run_task(adb_status());
  EXPECT_TRUE(status.available);
  EXPECT_EQ(platform::json::dump(to_json(status)),
            json({{"available", true}, {"path", fake.program().string()}}).dump());
  // A status with no adb adds the "error" field after "path".
  EXPECT_EQ(platform::json::dump(to_json(AdbStatus{false, "adb", "no adb found: x"})),
            R"({"available":false,"path":"adb","error":"no adb found: x"})");
}

// Each fixed command line, as adb receives it.
TEST(AdbDevices, CommandLines) {
  // Every command gets "ok" with exit 0. The expected list below pins down the exact argv of each
  // helper, including the tcp: prefix on the port and the pkill command passed as one shell
  // argument.
  const auto& fake = fake_with({{"default", {{"exit", 0}, {"stdout", "ok"}}}});
  run_task(kill_scrcpy_server("R58", {.server_kill_settle = 1ms}));
  EXPECT_EQ(run_task(remove_reverse("R58", "localabstract:scrcpy")), "ok");
  EXPECT_EQ(run_task(add_reverse("R58", "localabstract:scrcpy", 27183)), "ok");
  EXPECT_EQ(run_task(remove_forward("R58", 27183)), "ok");
  // A space in the local path stays inside one argument.
  EXPECT_EQ(run_task(push_file("R58", "/res/scrcpy server", "/data/local/tmp/scrcpy-server.jar")), "ok");
  EXPECT_TRUE(run_task(enable_tcpip("R58", 5555)));
  run_task(kill_adb_server());
  EXPECT_EQ(fake.calls(), (Calls{
                              {"-s", "R58", "shell", "pkill -f com.genymobile.scrcpy.Server"},
                              {"-s", "R58", "reverse", "--remove", "localabstract:scrcpy"},
                              {"-s", "R58", "reverse", "localabstract:scrcpy", "tcp:27183"},
                              {"-s", "R58", "forward", "--remove", "tcp:27183"},
                              {"-s", "R58", "push", "/res/scrcpy server", "/data/local/tmp/scrcpy-server.jar"},
                              {"-s", "R58", "tcpip", "5555"},
                              {"kill-server"},
                          }));
}

TEST(AdbDevices, KillsOfNothingStillReturn) {
  // Each kill runs once even though adb fails. The failures are not retried and do not propagate.
  const auto& fake = fake_with({{"default", {{"exit", 1}, {"stderr", "no process"}}}});
  run_task(kill_scrcpy_server("R58", {.server_kill_settle = 1ms}));
  run_task(kill_adb_server());
  EXPECT_EQ(fake.calls().size(), 2u);
}

TEST(AdbDevices, ScreenshotBytesUnchanged) {
  // The length is given explicitly because the data holds NUL bytes. CR LF, NUL and 0xFF must come
  // back byte for byte, with no text conversion.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\r\n\xFF", 14);
  const auto& fake = fake_with({{"rules", {rule({"-s", "R58", "exec-out", "screencap", "-p"}, {{"stdout_file", "shot.png"}})}}});
  fake.write_file("shot.png", png);
  EXPECT_EQ(run_task(screencap_png("R58")), png);
}

TEST(AdbDevices, UiDump) {
  const std::vector<std::string> dump = {"-s", "R58", "exec-out", "uiautomator", "dump", "/dev/tty"};
  fake_with({{"rules", {rule(dump, {{"stdout", "<?xml?><hierarchy></hierarchy>\nUI hierchary dumped to: /dev/tty\n"}})}}});
  // The trailing "dumped to" line is cut off, and only the XML is kept.
  EXPECT_EQ(run_task(dump_ui_xml("R58")), "<?xml?><hierarchy></hierarchy>");

  // Output with no hierarchy in it fails with a fixed text.
  fake_with({{"rules", {rule(dump, {{"stdout", "ERROR: null root node returned by UiTestAutomationBridge.\n"}})}}});
  const auto failed = run_task(dump_ui_xml("R58"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "Failed to parse UI hierarchy output");
}

TEST(AdbDevices, ShellChildRunsWithItsCommandAsOneArgument) {
  const auto& fake = fake_with(
      {{"rules", {rule({"-s", "R58", "shell", "dumpsys power | grep 'Display Power'"},
                       {{"stdout", "Display Power: state=ON\n"}, {"stderr", "warn\n"}, {"exit", 3}})}}});
  // Both streams are read to end of file before waiting. An error at end of file lands in ec
  // rather than throwing, and a missing exit status reads as -1.
  const auto [out, err, code] = run_task([]() -> boost::asio::awaitable<std::tuple<std::string, std::string, int>> {
    auto child = co_await spawn_adb_shell("R58", "dumpsys power | grep 'Display Power'");
    if (!child) throw std::runtime_error(child.error().text);
    std::string out, err;
    boost::system::error_code ec;
    co_await boost::asio::async_read(child->out(), boost::asio::dynamic_buffer(out),
                                     boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    co_await boost::asio::async_read(child->err(), boost::asio::dynamic_buffer(err),
                                     boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    co_return std::tuple{out, err, (co_await child->wait()).value_or(-1)};
  }());
  EXPECT_EQ(out, "Display Power: state=ON\n");
  EXPECT_EQ(err, "warn\n");
  EXPECT_EQ(code, 3);
  EXPECT_EQ(fake.calls(), (Calls{{"-s", "R58", "shell", "dumpsys power | grep 'Display Power'"}}));
}

// A dropped child keeps running: its owner ends it.
TEST(AdbDevices, DroppedShellChildIsNotEnded) {
  // The fake keeps the child alive for 30 seconds, long enough to check on it after the coroutine
  // has dropped it.
  fake_with({{"rules", {rule({"-s", "R58", "shell", "sleep"}, {{"sleep", 30}})}}});
  const int pid = run_task([]() -> boost::asio::awaitable<int> {
    auto child = co_await spawn_adb_shell("R58", "sleep");
    co_return child ? child->pid() : -1;
  }());
  ASSERT_GT(pid, 0);
  // kill with signal 0 only checks that the process exists. The SIGKILL after it ends the child so
  // it does not outlive the test.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace ombrisk::core
