/*
 * Gives mute failures their user-facing text. Mutes the Android session by setting its sink's
 * volume, and checks the iOS slot only when no Android session is present, so that an iOS-only
 * connection gets its own refusal.
 */
#include "audio/mute.hpp"

#include "audio/audio_player.hpp"

namespace morvantel {

std::string MuteError::message() const {
  switch (kind_) {
    case Kind::NotConnected:
      return "Not connected";
    case Kind::IosSession:
      return "Mute is not supported for iOS devices (audio is not forwarded)";
  }
  // This is reached only for a kind_ outside the two enumerators.
  return "Not connected";
}

boost::asio::awaitable<std::expected<void, MuteError>> set_session_muted(AppState state, bool muted) {
  // Never two slot locks at once: look at the Android slot, then the iOS one, then Android again.
  auto first = co_await state.android_session->lock();
  const bool android = first->has_value();
  // The lock is released before the iOS slot is locked, so the two slot locks are never held
  // together.
  first.unlock();
  if (!android) {
    auto ios = co_await state.ios_session->lock();
    if (ios->has_value()) co_return std::unexpected(MuteError(MuteError::Kind::IosSession));
  }

  // The slot is locked again because it may have changed while it was unlocked. The answer
  // reflects the state at this moment.
  auto session = co_await state.android_session->lock();
  if (!session->has_value()) co_return std::unexpected(MuteError(MuteError::Kind::NotConnected));
  // A session without audio skips the volume change and still succeeds.
  if (const auto& audio = (*session)->audio) (*audio)->sink()->set_volume(muted ? 0.0f : 1.0f);
  co_return std::expected<void, MuteError>{};
}

}  // namespace morvantel
