// What the command bodies reach outside the program through, so tests can stand in for it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "commands/input.hpp"
#include "commands/platform_device.hpp"
#include "commands/user_dirs.hpp"
#include "ombrisk/core/android_devices.hpp"
#include "platform/shell/plugins/opener.hpp"

namespace morvantel::commands {

struct Services {
  // Hands a web address to the system's default browser; runs on the blocking pool.
  platform::shell::plugins::Launcher open_link = platform::shell::plugins::launch_with_default_handler;
  // The user's Documents folder; runs on the blocking pool.
  std::function<std::expected<std::filesystem::path, std::string>()> documents_dir = [] {
    return user_documents_dir();
  };
  // The attached iPhones. None until the iOS layer provides its listing.
  IosDeviceLister list_ios_devices = no_ios_devices;
  ombrisk::core::WifiTiming wifi_timing = {};
  InputTiming input_timing = {};
};

}  // namespace morvantel::commands
