// The one mirrored Android phone: starting its session, ending whatever session runs, and the
// video task's teardown when its stream ends by itself.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ombrisk/core/adb_command.hpp"
#include "ombrisk/core/scrcpy.hpp"
#include "session/video_stream.hpp"
#include "state.hpp"

namespace morvantel {

struct ConnectRequest {
  std::string serial;
  FrameSink frames;
  ombrisk::core::StreamSettings settings;
  // The folder whose "resources" subfolder holds the scrcpy server file.
  std::function<std::expected<std::filesystem::path, std::string>()> resource_dir;
  std::uint16_t port = ombrisk::core::STREAM_LOCAL_PORT;
  ombrisk::core::ScrcpyTiming timing = {};
  boost::asio::any_io_executor tasks;  // where the session's stream tasks run
};

// Ends the running sessions, starts the server and the stream tasks, and stores the new session;
// answers the video size. Connects (and `disconnect_device`) run one at a time, so a second connect
// starts only once the first has stored its session, and then ends it.
boost::asio::awaitable<std::expected<ScreenSize, std::string>> connect_android_session(AppState state,
                                                                                      ConnectRequest request);

// Ends the Android session (stop signal, phone-side clean-up) and then the iOS session, whichever
// exist. Never fails.
boost::asio::awaitable<void> disconnect_any_session(AppState state);

// The user's disconnect: waits for a connect in progress, then ends whatever runs.
boost::asio::awaitable<void> disconnect_device(AppState state);

// The video task's ending: tears down the session in `slot` only when it is still the one whose
// stop signal is `stop`, then kills the server process.
boost::asio::awaitable<void> end_video_session(std::string serial, platform::rt::StopHandle stop,
                                               rt::Shared<std::optional<AndroidSession>> slot,
                                               ombrisk::core::AdbChild server_process);

// True exactly for the codec text "h265"; any other text streams as H.264.
bool is_hevc_codec(std::string_view video_codec);

}  // namespace morvantel
