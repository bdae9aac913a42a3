// Muting the running Android session's local sound. Only the sink's volume changes: it reaches what
// is already queued, and a new session starts at full volume again.
#pragma once

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "state.hpp"

namespace morvantel {

class MuteError {
 public:
  enum class Kind { NotConnected, IosSession };
  explicit MuteError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string message() const;

 private:
  Kind kind_;
};

// A session without audio succeeds and changes nothing.
boost::asio::awaitable<std::expected<void, MuteError>> set_session_muted(AppState state, bool muted);

}  // namespace morvantel
