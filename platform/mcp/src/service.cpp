/*
 * Keeps the transport's sessions and connections under one mutex. Sessions are owned here until
 * ended. Connections are held only weakly, keyed by address, so an entry never keeps a connection
 * alive. After stop_connections, drained_ is notified once no connections remain, either at once
 * or when the last one removes itself. Sessions are closed and connections stopped only after the
 * lock is released.
 */
#include "service.hpp"

#include <vector>

#include "connection.hpp"

namespace platform::mcp {

std::shared_ptr<Session> StreamableHttpService::create_session() {
  // The handler and the session are built before locking, so the factory runs outside the mutex.
  // If sessions have already ended, the new session is discarded and null returned.
  auto handler = factory_();
  auto session = std::make_shared<Session>(new_session_id(), std::move(handler));
  std::lock_guard lock(mutex_);
  if (sessions_ended_) return nullptr;
  sessions_.emplace(session->id(), session);
  return session;
}

std::shared_ptr<Session> StreamableHttpService::find_session(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void StreamableHttpService::end_session(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    session = std::move(it->second);
    sessions_.erase(it);
  }
  // close runs after the lock is released, so the mutex is not held while the session closes.
  session->close();
}

void StreamableHttpService::end_all_sessions() {
  std::unordered_map<std::string, std::shared_ptr<Session>> ended;
  {
    std::lock_guard lock(mutex_);
    // Set so that create_session refuses from now on.
    sessions_ended_ = true;
    ended.swap(sessions_);
  }
  for (auto& [id, session] : ended) session->close();
}

void StreamableHttpService::add_connection(const std::shared_ptr<Connection>& connection) {
  bool stop_now = false;
  {
    std::lock_guard lock(mutex_);
    connections_.emplace(connection.get(), connection);
    stop_now = stopping_;
  }
  // A connection added after stopping has begun is stopped immediately.
  if (stop_now) connection->stop();
}

void StreamableHttpService::remove_connection(const Connection* connection) {
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    connections_.erase(connection);
    // Signals only while stopping, so removals before stop_connections never notify.
    drained = stopping_ && connections_.empty();
  }
  if (drained) drained_.notify();
}

void StreamableHttpService::stop_connections() {
  std::vector<std::shared_ptr<Connection>> open;
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [key, weak] : connections_) {
      // Entries whose connection has already expired are skipped.
      if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    drained = connections_.empty();
  }
  for (auto& c : open) c->stop();
  // With no connections at all, notify now so connections_closed does not wait forever.
  if (drained) drained_.notify();
}

rt::Task<void> StreamableHttpService::connections_closed() const { co_await drained_.wait(); }

TransportStats StreamableHttpService::stats() const {
  std::lock_guard lock(mutex_);
  // The connection count includes entries whose connection has expired but has not yet been
  // removed.
  return {sessions_.size(), connections_.size()};
}

}  // namespace platform::mcp
