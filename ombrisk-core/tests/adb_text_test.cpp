// Readers of adb's texts: failure details, daemon phrases, device lists, addresses, UI dumps.
#include <gtest/gtest.h>

#include "ombrisk/core/adb.hpp"
#include "ombrisk/core/adb_devices.hpp"
#include "ombrisk/core/utf8.hpp"

namespace ombrisk::core {
namespace {

// Each phrase is found regardless of ASCII letter case and wherever it sits in the text. An adb
// message about a missing device is not a daemon failure, and empty text matches nothing.
TEST(AdbText, DaemonPhrasesInAnyAsciiCase) {
  EXPECT_TRUE(is_adb_daemon_error("* cannot connect to daemon at tcp:5037: Connection refused"));
  EXPECT_TRUE(is_adb_daemon_error("error: CANNOT Connect To DAEMON"));
  EXPECT_TRUE(is_adb_daemon_error("adb: failed to check server version: protocol fault"));
  EXPECT_TRUE(is_adb_daemon_error("could not read ok from ADB Server"));
  EXPECT_TRUE(is_adb_daemon_error("* failed to start daemon\n"));
  EXPECT_FALSE(is_adb_daemon_error("error: device 'x' not found"));
  EXPECT_FALSE(is_adb_daemon_error(""));
}

TEST(AdbText, FailureDetail) {
  // Both streams are trimmed first. When both still hold text, the error text leads and the output
  // follows in parentheses, so "  out \n" and "\terr\n" give "err (out)".
  EXPECT_EQ(adb_failure_detail("  out \n", "\terr\n"), "err (out)");
  // Error text that trims to nothing falls back to the output alone.
  EXPECT_EQ(adb_failure_detail("out\n", " \n"), "out");
  EXPECT_EQ(adb_failure_detail("", "err"), "err");
  // When both streams trim to nothing, a fixed sentence is returned instead of an empty detail.
  EXPECT_EQ(adb_failure_detail(" \r\n", "\t "), "adb said nothing and exited with an error");
  // Unicode white space is trimmed too (no-break space, ideographic space).
  EXPECT_EQ(adb_failure_detail("", "\xC2\xA0" "err\xE3\x80\x80"), "err");
}

// Valid UTF-8 passes through unchanged and an invalid byte becomes a three-byte mark. A truncated
// sequence gives one mark in total, while an encoded surrogate gives one mark per byte.
TEST(AdbText, LossyUtf8) {
  EXPECT_EQ(utf8_lossy("ok \xE4\xB8\xAD"), "ok \xE4\xB8\xAD");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE4\xB8"), "\xEF\xBF\xBD");            // truncated sequence: one mark
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // By the UTF-8 standard, a lead byte of C0 is never valid, while a complete four-byte sequence
  // is.
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

// The header line is dropped, and so are blank lines, white-space-only lines and a line with a
// single field. Serial and state may be separated by spaces or by a tab.
TEST(AdbText, DeviceList) {
  const auto devices = parse_adb_devices(
      "List of devices attached\r\n"
      "R58M123 device usb:1-1 product:beyond1 model:SM_G973F device:beyond1 transport_id:1\r\n"
      "\r\n"
      "   \n"
      "lonely\n"
      "emulator-5554\tunauthorized usb:2-1 transport_id:2\n"
      "192.168.1.23:5555 device product:p model:model:Pixel_7 device:d\n");
  // Without a model field the serial is used as the model. The doubled "model:model:" prefix still
  // yields Pixel_7, and underscores in a model stay as given.
  const std::vector<AndroidDevice> expected = {
      {"R58M123", "SM_G973F", "device"},
      {"emulator-5554", "emulator-5554", "unauthorized"},
      {"192.168.1.23:5555", "Pixel_7", "device"},
  };
  EXPECT_EQ(devices, expected);
}

TEST(AdbText, DeviceListWithoutDevices) {
  EXPECT_TRUE(parse_adb_devices("List of devices attached\n\n").empty());
  EXPECT_TRUE(parse_adb_devices("").empty());
  // The first line is skipped whatever it holds.
  EXPECT_TRUE(parse_adb_devices("R58M123 device\n").empty());
}

TEST(AdbText, DeviceJson) {
  // to_json writes the fields in the order serial, model, state.
  EXPECT_EQ(platform::json::dump(to_json(AndroidDevice{"s", "m", "device"})),
            R"({"serial":"s","model":"m","state":"device"})");
}

// Only routes on a wlan interface count, so the rmnet route listed first is passed over. The
// trailing space after the src address is not kept.
TEST(AdbText, WifiAddressFromRoutes) {
  EXPECT_EQ(wifi_ip_from_routes("10.0.0.0/8 dev rmnet0 proto kernel scope link src 10.1.2.3\n"
                                "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.23 \n"),
            "192.168.1.23");
  // A wlan line with nothing after "src " is passed over.
  EXPECT_EQ(wifi_ip_from_routes("192.168.1.0/24 dev wlan0 src \n"
                                "192.168.2.0/24 dev wlan1 src 192.168.2.9\n"),
            "192.168.2.9");
  // No wlan route, or no input at all, gives no address.
  EXPECT_EQ(wifi_ip_from_routes("10.0.0.0/8 dev rmnet0 src 10.1.2.3\n"), std::nullopt);
  EXPECT_EQ(wifi_ip_from_routes(""), std::nullopt);
}

TEST(AdbText, WifiAddressFromInterface) {
  // The address comes from the "inet " line with the prefix length after the slash removed. An
  // address without a slash is taken whole, and inet6 lines do not count.
  EXPECT_EQ(wifi_ip_from_addresses("30: wlan0: <BROADCAST,MULTICAST,UP> mtu 1500\n"
                                   "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"),
            "192.168.1.23");
  EXPECT_EQ(wifi_ip_from_addresses("  inet 10.0.0.7\n"), "10.0.0.7");
  EXPECT_EQ(wifi_ip_from_addresses("Device \"wlan0\" does not exist.\n"), std::nullopt);
  EXPECT_EQ(wifi_ip_from_addresses("    inet6 fe80::1/64 scope link\n"), std::nullopt);
}

TEST(AdbText, UiDump) {
  // Text before the XML declaration and the trailer line after the closing tag are both dropped.
  EXPECT_EQ(ui_xml_from_dump("junk<?xml version='1.0'?><hierarchy rotation=\"0\"></hierarchy>\n"
                             "UI hierchary dumped to: /dev/tty\n"),
            "<?xml version='1.0'?><hierarchy rotation=\"0\"></hierarchy>");
  // The cut falls after the last closing hierarchy tag, so an earlier closing tag stays inside the
  // result.
  EXPECT_EQ(ui_xml_from_dump("<hierarchy></hierarchy>x</hierarchy>tail"),
            "<hierarchy></hierarchy>x</hierarchy>");
  // Output with no hierarchy at all gives nothing.
  EXPECT_EQ(ui_xml_from_dump("ERROR: could not get idle state.\n"), std::nullopt);
}

}  // namespace
}  // namespace ombrisk::core
