// The system's default audio output on SDL2. Playback runs in SDL's audio thread, pulling from the
// sinks created on the device; it stops when the OutputDevice is destroyed (the sinks stay usable,
// they just no longer play). SDL_AUDIODRIVER picks the driver ("disk" and "dummy" run headless).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/audio/sink.hpp"

namespace platform::audio {

class AudioError {
 public:
  enum class Kind {
    OpenFailed,    // no audio subsystem or no usable output device
    SinkFailed,    // a sink could not be attached to the device
  };

  AudioError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }  // SDL's own text, when it gave one
  std::string message() const;

 private:
  Kind kind_;
  std::string detail_;
};

class OutputDevice {
 public:
  static std::expected<OutputDevice, AudioError> open_default();

  OutputDevice(OutputDevice&&) noexcept;
  OutputDevice& operator=(OutputDevice&&) noexcept;
  ~OutputDevice();

  // A new sink mixed into this device's output. One device plays one sink.
  std::expected<std::shared_ptr<Sink>, AudioError> create_sink();

  DeviceFormat format() const;

 private:
  struct State;
  explicit OutputDevice(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Frees what SDL keeps for the calling thread (its error text). Call it last on a thread of ours
// that used SDL, after its devices are closed: SDL frees it by itself only for its own threads.
void release_thread_state();

}  // namespace platform::audio
