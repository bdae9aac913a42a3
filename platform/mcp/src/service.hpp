// Shared state of one running transport: its sessions and its open connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/mcp/http_transport.hpp"
#include "platform/mcp/session.hpp"
#include "platform/rt/stop_signal.hpp"

namespace platform::mcp {

class Connection;

class StreamableHttpService {
 public:
  StreamableHttpService(ServerFactory factory, TransportSettings settings, rt::CancellationToken cancel)
      : factory_(std::move(factory)), settings_(std::move(settings)), cancel_(std::move(cancel)) {}

  const TransportSettings& settings() const { return settings_; }
  const rt::CancellationToken& cancel_token() const { return cancel_; }
  std::uint16_t port() const { return port_.load(); }
  void set_port(std::uint16_t port) { port_.store(port); }

  // Sessions. create() gives nothing once the transport has ended.
  std::shared_ptr<Session> create_session();
  std::shared_ptr<Session> find_session(const std::string& id) const;
  void end_session(const std::string& id);
  void end_all_sessions();

  // Connections. A connection registered after stop_connections() is told to stop at once.
  void add_connection(const std::shared_ptr<Connection>& connection);
  void remove_connection(const Connection* connection);
  void stop_connections();
  // Returns once stop_connections() was called and every connection has gone.
  rt::Task<void> connections_closed() const;

  TransportStats stats() const;

 private:
  const ServerFactory factory_;
  const TransportSettings settings_;
  const rt::CancellationToken cancel_;
  std::atomic<std::uint16_t> port_{0};

  mutable std::mutex mutex_;
  bool sessions_ended_ = false;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  bool stopping_ = false;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections_;
  rt::StopSignal drained_;
};

}  // namespace platform::mcp
