// Writers of the control messages onto the session's shared control connection. Each builds its
// message first, then holds the connection's lock for the one whole write.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <system_error>

#include "ombrisk/core/control.hpp"
#include "ombrisk/core/scrcpy.hpp"

namespace ombrisk::core {

using WriteResult = std::expected<void, std::error_code>;

boost::asio::awaitable<WriteResult> write_touch(SharedControlSocket socket, std::string action, std::uint32_t x,
                                                std::uint32_t y, std::uint16_t width, std::uint16_t height);
boost::asio::awaitable<WriteResult> write_key(SharedControlSocket socket, std::string action,
                                              std::uint32_t keycode, std::uint32_t repeat, std::uint32_t meta_state);
boost::asio::awaitable<WriteResult> write_text(SharedControlSocket socket, std::string utf8_text);
boost::asio::awaitable<WriteResult> write_scroll(SharedControlSocket socket, std::uint32_t x, std::uint32_t y,
                                                 std::uint16_t width, std::uint16_t height, std::int16_t horizontal,
                                                 std::int16_t vertical);
boost::asio::awaitable<WriteResult> write_tap(SharedControlSocket socket, std::uint32_t x, std::uint32_t y,
                                              std::uint16_t width, std::uint16_t height);
boost::asio::awaitable<WriteResult> write_rotate(SharedControlSocket socket);

}  // namespace ombrisk::core
