// The client of the Kestrova keyboard app on the iPhone: where it listens and the PIN it wants.
// It starts unconnected; dialling opens its socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrisk::ios {

inline constexpr std::uint16_t KESTROVA_PORT = 8787;

class KestrovaClient {
 public:
  // Port 0 means the app's own port.
  KestrovaClient(std::string host, std::uint16_t port, std::optional<std::string> pin);

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  const std::optional<std::string>& pin() const { return pin_; }
  std::uint64_t message_counter() const { return message_counter_; }

 private:
  std::string host_;
  std::uint16_t port_;
  std::optional<std::string> pin_;
  std::uint64_t message_counter_ = 0;
};

}  // namespace ombrisk::ios
