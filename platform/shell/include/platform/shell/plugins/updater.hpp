// The self-updater. Settings from the context: plugin_config["updater"] = {"endpoints": [address
// with "{{target}}", "{{arch}}", "{{current_version}}"], "pubkey": minisign public key (Base64)};
// the running version is the context's.
//
// Commands ("plugin:updater|..."):
//   check {}                      -> null, or {"version", "currentVersion", "date", "body"}
//   download {onEvent?}           -> null; the package of the last check, verified, kept
//   install {}                    -> null; installs the kept package
//   download_and_install {onEvent?} -> null once installed
// onEvent is a channel that gets {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}}, then {"event":"Finished"}.
//
// An endpoint answers 204 (no update) or 200 with {"version", "notes"?, "pub_date"?, and either
// "url" + "signature" or "platforms": {"<target>-<arch>": {"url", "signature"}}}. The signature is
// the minisign signature text in Base64; nothing is installed unless it verifies. The package is
// the new executable; it replaces the running one's file.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <span>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/ipc.hpp"

namespace platform::shell::plugins {

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release tag; a tagged version orders before the plain one
  static std::optional<Version> parse(std::string_view text);
  std::string text() const;
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const = default;
};

struct UpdaterOptions {
  std::string target = "linux";
  std::string arch;                              // empty: the build's processor ("x86_64", "aarch64")
  std::optional<std::filesystem::path> install_path;  // empty: the running executable
  std::chrono::seconds check_timeout{20};
  std::chrono::seconds download_timeout{600};
  std::size_t max_package = 512u << 20;
};

// An offered update, as a check found it.
struct Release {
  Version version;
  std::string date, notes, url, signature;
};

// The release an endpoint's answer offers for this platform, if newer than `current`.
std::expected<std::optional<Release>, std::string> read_release(unsigned status, const std::string& body,
                                                                const Version& current,
                                                                std::string_view platform_key);

// "{{target}}" etc. filled in.
std::string endpoint_for(std::string pattern, std::string_view target, std::string_view arch,
                         std::string_view version);

// Writes the package next to `path` and renames it over `path` (executable bits set).
std::expected<void, std::string> install_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);

Plugin updater(UpdaterOptions options = {});

}  // namespace platform::shell::plugins
