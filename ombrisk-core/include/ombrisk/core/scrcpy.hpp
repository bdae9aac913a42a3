// Starting the scrcpy server on a phone and taking its video, audio and control connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/readable_pipe.hpp>

#include "ombrisk/core/adb_command.hpp"
#include "ombrisk/core/adb_devices.hpp"
#include "platform/json/decode.hpp"
#include "platform/rt/async_locked.hpp"

namespace ombrisk::core {

inline constexpr std::uint16_t STREAM_LOCAL_PORT = 27183;
inline constexpr std::string_view SCRCPY_SERVER_FILE = "scrcpy-server-v2.7";
inline constexpr std::string_view SCRCPY_SERVER_DEVICE_PATH = "/data/local/tmp/scrcpy-server.jar";
inline constexpr std::string_view SCRCPY_SERVER_VERSION = "2.7";
inline constexpr std::string_view SCRCPY_SOCKET_NAME = "localabstract:scrcpy";
inline constexpr int LISTEN_BACKLOG = 4;
inline constexpr std::size_t LOG_LINE_BUFFER = 8192;

// The accept deadlines; tests shorten them. The audio codec id is read within audio_accept and the
// stream header within control_accept, so a server that connects and then stays silent cannot hold
// a start for ever.
struct ScrcpyTiming {
  std::chrono::milliseconds video_accept{10'000};
  std::chrono::milliseconds audio_accept{5'000};
  std::chrono::milliseconds control_accept{5'000};
  AdbDeviceTiming device{};  // the pause after killing an earlier server
};

// The stream the UI asks for. JSON: an object with these five keys, or an array of five values.
struct StreamSettings {
  std::uint32_t max_size = 0;
  std::uint32_t max_fps = 0;
  std::uint32_t video_bit_rate = 0;
  std::string video_codec;
  bool audio = false;
  bool operator==(const StreamSettings&) const = default;
};

// The control connection; holding the lock means owning the connection for one whole message.
using ControlSocket = platform::rt::AsyncLocked<boost::asio::ip::tcp::socket>;
using SharedControlSocket = std::shared_ptr<ControlSocket>;

struct ScrcpySession {
  boost::asio::ip::tcp::socket video;                 // positioned after the stream header
  std::optional<boost::asio::ip::tcp::socket> audio;  // positioned after its codec id
  SharedControlSocket control;
  AdbChild server_process;  // its output is already taken by the log tasks
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The server file in the resource folder, as text (what cannot be shown becomes U+FFFD).
std::string scrcpy_server_path(const std::filesystem::path& resource_dir);

// The one shell command line that starts the server.
std::string server_command(const StreamSettings& settings);

// Pushes and starts the server and takes its connections in their order: video, audio (when on),
// control. A failed start has closed the listener and every accepted connection and has ended the
// adb shell child; the error is one text, for the caller to prefix.
boost::asio::awaitable<std::expected<ScrcpySession, std::string>> start_scrcpy(
    std::string serial, std::string server_path, std::uint16_t port, StreamSettings settings,
    ScrcpyTiming timing = {});

// Removes the reverse tunnel and kills the server on the phone; never fails.
boost::asio::awaitable<void> stop_scrcpy(std::string serial, AdbDeviceTiming timing = {});

// Copy the server's output to the log line by line, as "[scrcpy-server] " + line (standard output)
// or "[scrcpy-server stderr] " + line, until the pipe ends or fails. Bytes that are not UTF-8 are
// shown as U+FFFD and reading goes on, so the server is never left writing into a closed pipe.
boost::asio::awaitable<void> forward_server_stdout(boost::asio::readable_pipe out);
boost::asio::awaitable<void> forward_server_stderr(boost::asio::readable_pipe err);

}  // namespace ombrisk::core

template <>
struct platform::json::Decode<ombrisk::core::StreamSettings> {
  static Result<ombrisk::core::StreamSettings> from(const Value& value);
};
