// Why a channel or timed operation gave no value.
#pragma once
#include <string_view>

namespace platform::rt {

// The other side is gone, or the channel was closed and has nothing left.
struct ChannelClosed {
  std::string_view message() const { return "channel closed"; }
  friend bool operator==(ChannelClosed, ChannelClosed) = default;
};

enum class TrySendError { full, closed };
enum class TryReceiveError { empty, closed };

constexpr std::string_view message(TrySendError e) {
  return e == TrySendError::full ? "channel full" : "channel closed";
}
constexpr std::string_view message(TryReceiveError e) {
  return e == TryReceiveError::empty ? "channel empty" : "channel closed";
}

// with_timeout's time limit ran out; the operation was cancelled.
struct TimedOut {
  std::string_view message() const { return "timed out"; }
  friend bool operator==(TimedOut, TimedOut) = default;
};

}  // namespace platform::rt
