/*
 * Builds the shell command that starts the scrcpy server on a device, and decodes StreamSettings
 * from JSON.
 */
#include <string>

#include "ombrisk/core/adb.hpp"
#include "ombrisk/core/scrcpy.hpp"
#include "platform/json/record.hpp"

namespace ombrisk::core {

std::string scrcpy_server_path(const std::filesystem::path& resource_dir) {
  return path_display(resource_dir / "resources" / SCRCPY_SERVER_FILE);
}

// With audio off, video_codec h264, max_size 1024, max_fps 60 and video_bit_rate 8000000, the line
// ends "audio=false control=true video_codec=h264 max_size=1024 max_fps=60 video_bit_rate=8000000
// send_device_meta=true send_dummy_byte=false log_level=info".
std::string server_command(const StreamSettings& settings) {
  std::string line = "CLASSPATH=" + std::string(SCRCPY_SERVER_DEVICE_PATH);
  line += " app_process / " + std::string(scrcpy_server_class) + " " + std::string(SCRCPY_SERVER_VERSION) +
          " tunnel_forward=false ";
  line += settings.audio ? "audio=true audio_codec=raw" : "audio=false";
  line += " control=true video_codec=" + settings.video_codec;
  line += " max_size=" + std::to_string(settings.max_size);
  line += " max_fps=" + std::to_string(settings.max_fps);
  line += " video_bit_rate=" + std::to_string(settings.video_bit_rate);
  line += " send_device_meta=true send_dummy_byte=false log_level=info";
  return line;
}

}  // namespace ombrisk::core

platform::json::Result<ombrisk::core::StreamSettings> platform::json::Decode<ombrisk::core::StreamSettings>::from(
    const Value& value) {
  using S = ombrisk::core::StreamSettings;
  // Built once on first use and reused afterwards; decode_record is called with accept_array set.
  static const auto schema =
      record("StreamSettings", field("max_size", &S::max_size), field("max_fps", &S::max_fps),
             field("video_bit_rate", &S::video_bit_rate), field("video_codec", &S::video_codec),
             field("audio", &S::audio));
  return decode_record(value, schema, {.accept_array = true});
}
