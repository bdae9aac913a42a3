// The server command line and the stream settings the UI sends.
#include <gtest/gtest.h>

#include "ombrisk/core/scrcpy.hpp"
#include "platform/json/parse.hpp"

namespace ombrisk::core {
namespace {

namespace json = platform::json;

// Only the five settings vary in the command. With audio on, audio_codec=raw is added right after
// audio=true.
TEST(ServerCommand, ExampleLine) {
  EXPECT_EQ(server_command({1080, 60, 8000000, "h265", true}),
            "CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / com.genymobile.scrcpy.Server 2.7 "
            "tunnel_forward=false audio=true audio_codec=raw control=true video_codec=h265 max_size=1080 "
            "max_fps=60 video_bit_rate=8000000 send_device_meta=true send_dummy_byte=false log_level=info");
}

TEST(ServerCommand, AudioOffNativeSizeAndCodecVerbatim) {
  // With audio off, audio_codec is dropped. max_size 0 is passed as it is, and the codec text is
  // not lowercased.
  EXPECT_EQ(server_command({0, 1, 500000, "H265", false}),
            "CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / com.genymobile.scrcpy.Server 2.7 "
            "tunnel_forward=false audio=false control=true video_codec=H265 max_size=0 "
            "max_fps=1 video_bit_rate=500000 send_device_meta=true send_dummy_byte=false log_level=info");
}

struct DecodeCase {
  const char* name;
  const char* text;
  // The settings expected on success. When empty, the case must be refused with exactly the text
  // in error.
  std::optional<StreamSettings> settings;  // nullopt: refused with `error`
  const char* error = "";
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class SettingsDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SettingsDecode, ReadsOrRefuses) {
  const auto& c = GetParam();
  auto value = json::parse(c.text);
  // A parse failure is put into the same Result type, so text errors and decode errors are checked
  // by one comparison.
  const json::Result<StreamSettings> settings =
      value ? json::decode<StreamSettings>(*value) : std::unexpected(value.error());
  if (c.settings) {
    ASSERT_TRUE(settings) << settings.error().message();
    EXPECT_EQ(*settings, *c.settings);
  } else {
    ASSERT_FALSE(settings);
    // The message is compared in full, including any line and column position.
    EXPECT_EQ(settings.error().message(), c.error);
  }
}

// The settings that every accepted case must decode to.
const StreamSettings example{1080, 60, 8000000, "h264", false};

// The object form accepts keys in any order and skips unknown keys such as x. The array form is
// positional in field order and needs all five elements. A duplicate key is reported with its
// position, and a negative size is refused for u32.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsDecode,
    ::testing::Values(
        DecodeCase{"object",
                   R"({"max_size":1080,"max_fps":60,"video_bit_rate":8000000,"video_codec":"h264","audio":false})",
                   example},
        DecodeCase{"object_any_order_extra_key",
                   R"({"audio":false,"x":[1],"video_codec":"h264","video_bit_rate":8000000,"max_fps":60,"max_size":1080})",
                   example},
        DecodeCase{"array_of_five", R"([1080, 60, 8000000, "h264", false])", example},
        DecodeCase{"array_of_four", R"([1080, 60, 8000000, "h264"])", std::nullopt,
                   "invalid length 4, expected struct StreamSettings with 5 elements"},
        DecodeCase{"duplicate_key",
                   R"({"max_size":1,"max_size":2,"max_fps":60,"video_bit_rate":1,"video_codec":"h264","audio":true})",
                   std::nullopt, "duplicate field `max_size` at line 1 column 24"},
        DecodeCase{"missing_key", R"({"max_size":1080,"max_fps":60,"video_codec":"h264","audio":false})",
                   std::nullopt, "missing field `video_bit_rate`"},
        DecodeCase{"negative_size",
                   R"({"max_size":-1,"max_fps":60,"video_bit_rate":1,"video_codec":"h264","audio":false})",
                   std::nullopt, "invalid value: integer `-1`, expected u32"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrisk::core
