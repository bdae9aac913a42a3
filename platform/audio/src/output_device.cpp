/*
 * Opens the system's default output through SDL2 and feeds it from one Sink. open_default starts
 * the audio subsystem, asks for float samples at the device's own rate and channel count (2
 * channels at 48000 Hz when unknown) and keeps what SDL granted as the device format. create_sink
 * attaches the sink and unpauses the device; from then on SDL's audio thread calls State::callback
 * to fill each buffer. Destruction closes the device and releases the subsystem reference, and one
 * process-wide mutex serialises the opening and the closing.
 */
#include "platform/audio/output_device.hpp"

#include <SDL.h>

#include <mutex>

namespace platform::audio {

namespace {

// SDL's subsystem counting and device opening are not made for several threads at once.
std::mutex& sdl_mutex() {
  static std::mutex m;
  return m;
}

std::string sdl_error() { return SDL_GetError(); }

constexpr int FALLBACK_CHANNELS = 2;
constexpr int FALLBACK_RATE = 48000;
// The number of frames asked for in each callback buffer.
constexpr Uint16 CALLBACK_FRAMES = 1024;

}  // namespace

std::string AudioError::message() const {
  // OpenFailed with detail "x" gives "failed to open output stream: x"; an empty detail adds no
  // colon.
  std::string text = kind_ == Kind::OpenFailed ? "failed to open output stream" : "failed to create sink";
  if (!detail_.empty()) text += ": " + detail_;
  return text;
}

struct OutputDevice::State {
  SDL_AudioDeviceID id = 0;
  DeviceFormat format;
  std::shared_ptr<Sink> sink;  // set once, under SDL's device lock

  // len counts bytes and samples are 4-byte floats, so 8192 bytes become 2048 samples; until a
  // sink is attached the buffer is filled with silence.
  static void callback(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<State*>(userdata);
    std::span<float> out(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
    if (self->sink) {
      self->sink->mix_into(out);
    } else {
      std::ranges::fill(out, 0.0f);
    }
  }
};

OutputDevice::OutputDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}
OutputDevice::OutputDevice(OutputDevice&&) noexcept = default;
// The current state moves into `old`, whose destructor closes that device at the end of the block;
// assigning to itself changes nothing.
OutputDevice& OutputDevice::operator=(OutputDevice&& other) noexcept {
  if (this != &other) {
    OutputDevice old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

OutputDevice::~OutputDevice() {
  // A moved-from device holds no state, so it neither closes a device nor lowers the subsystem
  // count a second time.
  if (!state_) return;
  std::lock_guard lock(sdl_mutex());
  SDL_CloseAudioDevice(state_->id);  // waits for the callback to finish
  // Balances the SDL_InitSubSystem done by the open_default that made this device.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void release_thread_state() { SDL_TLSCleanup(); }

std::expected<OutputDevice, AudioError> OutputDevice::open_default() {
  std::lock_guard lock(sdl_mutex());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(AudioError(AudioError::Kind::OpenFailed, sdl_error()));

  // The device's own rate and channel count when the driver tells them; the sink converts to them.
  SDL_AudioSpec preferred{};
  // When the driver cannot tell the default device's format, the fallback rate and channel count
  // are used.
  const bool known = SDL_GetDefaultAudioInfo(nullptr, &preferred, 0) == 0;
  auto state = std::make_unique<State>();
  SDL_AudioSpec want{};
  want.freq = known && preferred.freq > 0 ? preferred.freq : FALLBACK_RATE;
  want.channels = known && preferred.channels > 0 ? preferred.channels : FALLBACK_CHANNELS;
  want.format = AUDIO_F32SYS;  // SDL converts to the hardware's sample format
  want.samples = CALLBACK_FRAMES;
  want.callback = &State::callback;
  want.userdata = state.get();
  SDL_AudioSpec have{};
  // The flags let SDL grant a different rate or channel count, but not a different sample format,
  // so the callback can always read floats.
  state->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (state->id == 0) {
    AudioError error(AudioError::Kind::OpenFailed, sdl_error());
    // The subsystem is released again so that a failed open leaves its count unchanged.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::unexpected(std::move(error));
  }
  // The granted values, not the requested ones, become the format that sinks convert to.
  state->format = DeviceFormat{have.channels, have.freq};
  return OutputDevice(std::move(state));
}

std::expected<std::shared_ptr<Sink>, AudioError> OutputDevice::create_sink() {
  // A second call is refused, so the sink attached first keeps playing.
  if (state_->sink) return std::unexpected(AudioError(AudioError::Kind::SinkFailed, "the device already plays a sink"));
  auto sink = std::make_shared<Sink>(state_->format);
  SDL_LockAudioDevice(state_->id);
  state_->sink = sink;
  SDL_UnlockAudioDevice(state_->id);
  // The device opens paused; unpausing only once the sink is attached means playback starts with
  // it.
  SDL_PauseAudioDevice(state_->id, 0);
  return sink;
}

DeviceFormat OutputDevice::format() const { return state_->format; }

}  // namespace platform::audio
