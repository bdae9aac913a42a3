/*
 * StopSignal forwards to its own Latch: notify raises it, is_notified reads it, wait parks on it.
 */
#include "platform/rt/stop_signal.hpp"

namespace platform::rt {

StopSignal::StopSignal() : latch_(std::make_shared<detail::Latch>()) {}

void StopSignal::notify() { latch_->raise(); }

bool StopSignal::is_notified() const { return latch_->raised(); }

Task<void> StopSignal::wait() const { return latch_->wait(); }

}  // namespace platform::rt
