/*
 * CancellationToken forwards to a shared Latch: cancel() raises it, and child() returns a token
 * whose latch is raised whenever this one is.
 */
#include "platform/rt/cancellation.hpp"

namespace platform::rt {

CancellationToken::CancellationToken() : latch_(std::make_shared<detail::Latch>()) {}

void CancellationToken::cancel() const { latch_->raise(); }

bool CancellationToken::is_cancelled() const { return latch_->raised(); }

Task<void> CancellationToken::cancelled() const { return latch_->wait(); }

CancellationToken CancellationToken::child() const { return CancellationToken(latch_->child()); }

}  // namespace platform::rt
