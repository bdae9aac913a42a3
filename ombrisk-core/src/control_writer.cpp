/*
 * Sends control messages asynchronously. Each write_* function builds bytes with the matching
 * build_* function and hands them to write_message, which takes the socket's lock and writes the
 * whole buffer. The result is an empty success, or an error code for a missing socket, a failed
 * write or a short write.
 */
#include "ombrisk/core/control_writer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace ombrisk::core {
namespace {

// The message is complete before the lock is taken, and the lock is held for the one whole write,
// so concurrent writers never interleave inside a message.
asio::awaitable<WriteResult> write_message(SharedControlSocket socket, ControlMessage message) {
  // A null shared socket fails with not_connected without ever taking the lock.
  if (!socket) co_return std::unexpected(std::make_error_code(std::errc::not_connected));
  // The lock lives in connection until the coroutine returns, so it covers the entire async_write.
  auto connection = co_await socket->lock();
  auto [ec, written] =
      co_await asio::async_write(*connection, asio::buffer(message), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(std::error_code(ec));
  // Any byte count other than the full message size is mapped to io_error.
  if (written != message.size()) co_return std::unexpected(std::make_error_code(std::errc::io_error));
  co_return WriteResult{};
}

}  // namespace

// Arguments are taken by value so they live in the coroutine frame; the awaitable may start after
// the caller's own strings are gone.
asio::awaitable<WriteResult> write_touch(SharedControlSocket socket, std::string action, std::uint32_t x,
                                         std::uint32_t y, std::uint16_t width, std::uint16_t height) {
  auto message = build_touch_message(action, x, y, width, height);
  co_return co_await write_message(std::move(socket), std::move(message));
}

asio::awaitable<WriteResult> write_key(SharedControlSocket socket, std::string action, std::uint32_t keycode,
                                       std::uint32_t repeat, std::uint32_t meta_state) {
  auto message = build_key_message(action, keycode, repeat, meta_state);
  co_return co_await write_message(std::move(socket), std::move(message));
}

asio::awaitable<WriteResult> write_text(SharedControlSocket socket, std::string utf8_text) {
  auto message = build_text_message(utf8_text);
  co_return co_await write_message(std::move(socket), std::move(message));
}

asio::awaitable<WriteResult> write_scroll(SharedControlSocket socket, std::uint32_t x, std::uint32_t y,
                                          std::uint16_t width, std::uint16_t height, std::int16_t horizontal,
                                          std::int16_t vertical) {
  auto message = build_scroll_message(x, y, width, height, horizontal, vertical);
  co_return co_await write_message(std::move(socket), std::move(message));
}

asio::awaitable<WriteResult> write_tap(SharedControlSocket socket, std::uint32_t x, std::uint32_t y,
                                       std::uint16_t width, std::uint16_t height) {
  // Down and up travel in one buffer and one locked write.
  auto message = build_tap_message(x, y, width, height);
  co_return co_await write_message(std::move(socket), std::move(message));
}

asio::awaitable<WriteResult> write_rotate(SharedControlSocket socket) {
  auto message = build_rotate_message();
  co_return co_await write_message(std::move(socket), std::move(message));
}

}  // namespace ombrisk::core
