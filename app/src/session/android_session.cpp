/*
 * Connects and disconnects the Android device session. A connect starts scrcpy, starts audio when
 * scrcpy offers an audio stream, stores the session record in the android_session slot and then
 * spawns the video task, which tears the session down once the stream ends. A process-wide async
 * mutex serializes connect_android_session and disconnect_device, and each connect first ends any
 * Android or iOS session. The stop handle in the record identifies its session, so
 * end_video_session clears the slot only if it still holds the session whose stream ended.
 */
#include "session/android_session.hpp"

#include <utility>

#include "audio/audio_player.hpp"
#include "ombrisk/core/adb.hpp"
#include "platform/rt/async_mutex.hpp"
#include "platform/rt/spawn.hpp"

namespace morvantel {

namespace {

namespace asio = boost::asio;
namespace core = ombrisk::core;
using platform::rt::Task;

// Two connects that overlapped would both listen on the stream port and the later store would
// orphan the earlier session's tasks. Process-wide and never destroyed: waiters of any runtime may
// still hold it at exit.
rt::AsyncMutex& connect_lock() {
  static auto* lock = new rt::AsyncMutex();
  return *lock;
}

Task<void> end_server_process(core::AdbChild server_process) {
  // Waiting after the kill collects the child's exit; the exit result itself is ignored.
  server_process.kill();
  auto exited = co_await server_process.wait();
  (void)exited;
}

// What there is of an iOS session's shutdown today: its tasks wait on the stop signal.
void shut_down_ios_session(IosSession session) { session.stop->notify(); }

Task<void> video_task(asio::ip::tcp::socket video, FrameSink frames, rt::StopHandle stop, bool is_hevc,
                      std::string serial, core::AdbChild server_process,
                      rt::Shared<std::optional<AndroidSession>> slot) {
  // The stream runs until it ends, and then the session is torn down with the same stop handle and
  // server process.
  auto streaming = run_video_stream(std::move(video), std::move(frames), stop, is_hevc);
  co_await std::move(streaming);
  auto ending = end_video_session(std::move(serial), std::move(stop), std::move(slot), std::move(server_process));
  co_await std::move(ending);
}

}  // namespace

bool is_hevc_codec(std::string_view video_codec) { return video_codec == "h265"; }

Task<std::expected<ScreenSize, std::string>> connect_android_session(AppState state, ConnectRequest request) {
  // The lock is held until this coroutine returns, across the disconnect, the scrcpy start, the
  // store and the spawn.
  auto one_at_a_time = co_await connect_lock().lock();
  co_await disconnect_any_session(state);

  auto resources = request.resource_dir();
  if (!resources) co_return std::unexpected("Failed to get resource dir: " + resources.error());
  const std::string server_path = core::scrcpy_server_path(*resources);

  auto started = co_await core::start_scrcpy(request.serial, server_path, request.port, request.settings,
                                             request.timing);
  if (!started) co_return std::unexpected("Failed to start scrcpy server: " + started.error());

  auto stop = rt::make_stop();
  std::optional<std::shared_ptr<AudioPlayer>> player;
  // Audio is started only when scrcpy returned an audio connection.
  if (started->audio) {
    auto output = co_await start_audio_output();
    // On failure nothing has been stored or spawned yet, so only the server process needs ending.
    if (!output) {
      // The connections close with `started`; the server has nobody to talk to, so end it too.
      co_await end_server_process(std::move(started->server_process));
      co_return std::unexpected("Failed to init audio: " + output.error().message());
    }
    player = *output;
    // The audio task shares the session's stop handle, so one notify ends audio and video
    // together.
    rt::spawn(request.tasks, run_audio_stream(std::move(*started->audio), std::move(*output), stop), "audio");
  }

  const ScreenSize size{started->width, started->height};
  AndroidSession session{request.serial, started->control, stop, std::move(player), size};
  {
    // The record is stored before the video task is spawned. A stream that ended at once would
    // otherwise find an empty slot, and its record would stay behind.
    auto slot = co_await state.android_session->lock();
    *slot = std::move(session);
  }

  rt::spawn(request.tasks,
            video_task(std::move(started->video), std::move(request.frames), stop,
                       is_hevc_codec(request.settings.video_codec), request.serial,
                       std::move(started->server_process), state.android_session),
            "video");
  co_return size;
}

Task<void> disconnect_any_session(AppState state) {
  {
    auto slot = co_await state.android_session->lock();
    // The slot is emptied before the stop is signalled, so readers never see a session that is
    // being stopped. scrcpy is stopped while the lock is still held.
    std::optional<AndroidSession> record = std::exchange(*slot, std::nullopt);
    if (record) {
      record->stop->notify();
      co_await core::stop_scrcpy(record->serial);
    }
  }

  auto ios_slot = co_await state.ios_session->lock();
  std::optional<IosSession> ios = std::exchange(*ios_slot, std::nullopt);
  // The iOS slot is released before its tasks are signalled.
  ios_slot.unlock();
  if (ios) shut_down_ios_session(std::move(*ios));
}

Task<void> disconnect_device(AppState state) {
  auto one_at_a_time = co_await connect_lock().lock();
  co_await disconnect_any_session(std::move(state));
}

Task<void> end_video_session(std::string serial, rt::StopHandle stop, rt::Shared<std::optional<AndroidSession>> slot,
                             core::AdbChild server_process) {
  {
    auto guard = co_await slot->lock();
    // A record with a different stop handle belongs to a newer session and is kept.
    const bool ours = guard->has_value() && (*guard)->stop == stop;
    if (ours) {
      std::optional<AndroidSession> record = std::exchange(*guard, std::nullopt);
      co_await core::stop_scrcpy(serial);
    }
  }
  // This stream's server process is ended whether or not the slot still held its session.
  co_await end_server_process(std::move(server_process));
}

}  // namespace morvantel
