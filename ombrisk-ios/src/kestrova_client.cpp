/*
 * Builds a Kestrova client, putting the app's own port in place of a zero port.
 */
#include "ombrisk/ios/kestrova_client.hpp"

#include <utility>

namespace ombrisk::ios {

KestrovaClient::KestrovaClient(std::string host, std::uint16_t port, std::optional<std::string> pin)
    : host_(std::move(host)), port_(port == 0 ? KESTROVA_PORT : port), pin_(std::move(pin)) {}

}  // namespace ombrisk::ios
