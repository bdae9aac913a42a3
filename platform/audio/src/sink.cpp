/*
 * Turns 16-bit PCM into a queue of float buffers in the device's channel count and rate, and
 * drains that queue into output blocks through mix_into. append converts before taking mutex_ and
 * holds it only to push, so a slow conversion does not hold up mixing; every other member locks
 * the same mutex. A buffer stays in the queue, and counts in len, until its last sample has been
 * mixed. Volume is applied when samples are mixed, not when they are queued.
 */
#include "platform/audio/sink.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

// Dividing by 32768 maps -32768 to exactly -1.0 and 16384 to 0.5; the largest positive sample
// stays just under 1.0.
std::vector<float> to_float(std::span<const std::int16_t> samples) {
  std::vector<float> out(samples.size());
  std::ranges::transform(samples, out.begin(), [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  return out;
}

// Another channel count or rate goes through SDL's one-shot converter; a failure there yields nothing.
std::vector<float> convert(std::span<const std::int16_t> samples, int channels, int rate, const DeviceFormat& to) {
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(channels), rate, AUDIO_F32SYS,
                        static_cast<Uint8>(to.channels), to.sample_rate) < 0)
    return {};
  cvt.len = static_cast<int>(samples.size_bytes());
  // SDL converts in place and may grow the data, so the work buffer must hold len times len_mult
  // bytes; afterwards len_cvt is the byte count of the converted floats.
  std::vector<Uint8> work(static_cast<std::size_t>(cvt.len) * static_cast<std::size_t>(cvt.len_mult));
  std::memcpy(work.data(), samples.data(), samples.size_bytes());
  cvt.buf = work.data();
  if (SDL_ConvertAudio(&cvt) != 0) return {};
  std::vector<float> out(static_cast<std::size_t>(cvt.len_cvt) / sizeof(float));
  std::memcpy(out.data(), work.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace

Sink::Sink(DeviceFormat format) : format_(format) {}

void Sink::append(std::span<const std::int16_t> samples, int channels, int sample_rate) {
  // The channel count is cast to Uint8 for SDL, hence the 255 ceiling; empty or unusable input is
  // dropped without a trace.
  if (samples.empty() || channels <= 0 || channels > 255 || sample_rate <= 0) return;
  std::vector<float> converted = channels == format_.channels && sample_rate == format_.sample_rate
                                     ? to_float(samples)
                                     : convert(samples, channels, sample_rate, format_);
  if (converted.empty()) return;
  std::lock_guard lock(mutex_);
  queue_.push_back(Buffer{std::move(converted), 0});
}

std::size_t Sink::len() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Sink::clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

void Sink::set_volume(float factor) {
  std::lock_guard lock(mutex_);
  volume_ = std::max(factor, 0.0f);
}

float Sink::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

void Sink::mix_into(std::span<float> out) {
  std::lock_guard lock(mutex_);
  std::size_t filled = 0;
  while (filled < out.size() && !queue_.empty()) {
    Buffer& front = queue_.front();
    // n is bounded by both the room left in out and the unplayed tail of the front buffer, so one
    // pass either finishes a buffer or stops inside it, with played marking where the next call
    // resumes.
    const std::size_t n = std::min(out.size() - filled, front.samples.size() - front.played);
    for (std::size_t i = 0; i < n; ++i) out[filled + i] = front.samples[front.played + i] * volume_;
    filled += n;
    front.played += n;
    if (front.played == front.samples.size()) queue_.pop_front();
  }
  // Whatever the queue could not supply is written as silence.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(filled), out.end(), 0.0f);
}

}  // namespace platform::audio
