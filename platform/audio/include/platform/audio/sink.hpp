// A queued sample sink: buffers appended play in order, one after the other, on the output device the
// sink was created on. Every call is safe from any thread while the device plays.
//
//   auto out = OutputDevice::open_default();          // the device plays while `out` lives
//   auto sink = out->create_sink();
//   (*sink)->append(samples, 2, 48000);               // interleaved s16, converted as needed
//   (*sink)->set_volume(0.0f);                        // applies to what plays next, queued or not
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace platform::audio {

// The format the device is fed in: interleaved 32-bit float frames.
struct DeviceFormat {
  int channels = 2;
  int sample_rate = 48000;
};

class Sink {
 public:
  explicit Sink(DeviceFormat format);
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Queues one buffer of interleaved signed 16-bit samples. An empty buffer, or one whose format
  // cannot be converted (no channels, no rate), queues nothing.
  void append(std::span<const std::int16_t> samples, int channels, int sample_rate);
  // Buffers held, the one playing included.
  std::size_t len() const;
  // Drops every buffer, the one playing included; what is appended next plays at once.
  void clear();
  // Applied while mixing, so it reaches queued sound at once. Negative values count as 0.
  void set_volume(float factor);
  float volume() const;

  const DeviceFormat& format() const { return format_; }

  // Called from the device's playback context: fills `out` (device frames, interleaved) from the
  // queue, scaled by the volume, and silence past its end.
  void mix_into(std::span<float> out);

 private:
  struct Buffer {
    std::vector<float> samples;  // in the device's format
    std::size_t played = 0;
  };

  const DeviceFormat format_;
  mutable std::mutex mutex_;
  std::deque<Buffer> queue_;
  float volume_ = 1.0f;
};

}  // namespace platform::audio
