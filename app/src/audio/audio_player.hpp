// Local playback of an Android session's sound: an audio thread of its own holds the output device
// open, and the session's audio task feeds the device's sink with the PCM packets of the audio
// connection (48 kHz, stereo, s16le), keeping the queue short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ombrisk/core/scrcpy_stream.hpp"
#include "platform/audio/sink.hpp"
#include "platform/rt/oneshot.hpp"
#include "platform/rt/stop_signal.hpp"

namespace morvantel {

inline constexpr int AUDIO_CHANNELS = 2;
inline constexpr int AUDIO_SAMPLE_RATE = 48000;
// The queue is emptied before an append once it holds this many buffers or more.
inline constexpr std::size_t AUDIO_QUEUE_LIMIT = 9;
inline constexpr std::uint64_t AUDIO_LOG_INTERVAL = 500;

// One session's audio output, shared by the session record and the audio task. The audio thread
// ends, closing the device, once the last share is gone.
class AudioPlayer {
 public:
  AudioPlayer(std::promise<void> keep_alive, std::shared_ptr<platform::audio::Sink> sink)
      : keep_alive_(std::move(keep_alive)), sink_(std::move(sink)) {}

  const std::shared_ptr<platform::audio::Sink>& sink() const { return sink_; }

 private:
  std::promise<void> keep_alive_;  // never fulfilled: its release wakes the audio thread
  std::shared_ptr<platform::audio::Sink> sink_;
};

class AudioOutputError {
 public:
  std::string message() const { return "Failed to initialize audio output"; }
};

using SinkReport = platform::rt::OneshotSender<std::shared_ptr<platform::audio::Sink>>;

// Starts the audio thread and waits (without blocking the runtime) for its sink.
boost::asio::awaitable<std::expected<std::shared_ptr<AudioPlayer>, AudioOutputError>> start_audio_output();

// The audio thread's body: opens the default output, reports its sink, then holds the output open
// until every `keep_alive` sender is gone.
void audio_output_thread(SinkReport report, std::future<void> keep_alive);

// Feeds `sink` from the connection's media packets until the first read failure, which it returns.
boost::asio::awaitable<ombrisk::core::StreamError> forward_audio_packets(boost::asio::ip::tcp::socket& audio,
                                                                         std::shared_ptr<platform::audio::Sink> sink);

// Little-endian byte pairs to samples; a trailing odd byte is dropped.
std::vector<std::int16_t> pcm_bytes_to_samples(std::span<const std::uint8_t> bytes);

// The session's audio task: forwards until the stream fails (one "[audio] stream ended: " line) or
// the stop signal is raised (silently).
boost::asio::awaitable<void> run_audio_stream(boost::asio::ip::tcp::socket audio, std::shared_ptr<AudioPlayer> player,
                                              platform::rt::StopHandle stop);

}  // namespace morvantel
