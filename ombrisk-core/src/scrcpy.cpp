/*
 * Starts and stops the scrcpy server on a device through adb. start_scrcpy clears any earlier
 * server and pushes the server file. It then opens a loopback listener, adds an adb reverse from
 * the server's socket name to that port, and launches the server with a shell command. It accepts
 * the server's connections in order: video, then audio when enabled, then control. Two spawned
 * tasks log the server's output. The listener is closed once the connections are taken, and a
 * server whose connections fail is killed and awaited before the error is returned.
 */
#include "ombrisk/core/scrcpy.hpp"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ombrisk/core/scrcpy_stream.hpp"
#include "platform/rt/spawn.hpp"
#include "platform/rt/timeout.hpp"

namespace ombrisk::core {
namespace {

using asio::ip::tcp;
namespace rt = platform::rt;

template <class T>
using Step = std::expected<T, std::string>;

// The server's connections, told apart only by the order in which they arrive.
struct Connections {
  tcp::socket video;
  std::optional<tcp::socket> audio;
  tcp::socket control;
  StreamHeader header;
};

// Each step runs only if the previous one succeeded, so the message returned is that of the first
// failure; the listener binds only to the loopback address.
Step<tcp::acceptor> open_listener(const asio::any_io_executor& ex, std::uint16_t port) {
  const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
  tcp::acceptor listener(ex);
  boost::system::error_code ec;
  listener.open(at.protocol(), ec);
  if (!ec) listener.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) listener.non_blocking(true, ec);
  if (!ec) listener.bind(at, ec);
  if (!ec) listener.listen(LISTEN_BACKLOG, ec);
  if (ec) return std::unexpected(ec.message());
  return listener;
}

// `what` names the connection in the time-out text.
asio::awaitable<Step<tcp::socket>> accept_within(tcp::acceptor& listener, std::chrono::milliseconds limit,
                                                 std::string what) {
  // as_tuple yields the error code beside the socket instead of throwing, and with_timeout gives
  // an empty result when the limit passes first.
  auto accept = listener.async_accept(asio::as_tuple(asio::use_awaitable));
  auto accepted = co_await rt::with_timeout(limit, std::move(accept));
  if (!accepted) co_return std::unexpected("Timeout waiting for " + what + " connection");
  auto [ec, socket] = std::move(*accepted);
  if (ec) co_return std::unexpected("Accept failed: " + ec.message());
  co_return std::move(socket);
}

asio::awaitable<Step<Connections>> take_connections(tcp::acceptor& listener, bool audio, ScrcpyTiming timing) {
  auto video = co_await accept_within(listener, timing.video_accept, "video");
  if (!video) co_return std::unexpected(std::move(video.error()));

  std::optional<tcp::socket> audio_socket;
  if (audio) {
    auto accepted = co_await accept_within(listener, timing.audio_accept, "audio");
    if (!accepted) co_return std::unexpected(std::move(accepted.error()));
    // The audio codec id is read straight after the audio accept and before the control accept,
    // under the same limit; only a successful read is required, and the id itself is not kept.
    auto codec = co_await rt::with_timeout(timing.audio_accept, read_audio_codec_id(*accepted));
    if (!codec) co_return std::unexpected(std::string("Timeout waiting for audio codec id"));
    if (!*codec) co_return std::unexpected(codec->error().message());
    audio_socket = std::move(*accepted);
  }

  auto control = co_await accept_within(listener, timing.control_accept, "control");
  if (!control) co_return std::unexpected(std::move(control.error()));

  // The stream header arrives on the video socket but is read only after the control connection
  // has been accepted, under the control time-out.
  auto header = co_await rt::with_timeout(timing.control_accept, read_stream_header(*video));
  if (!header) co_return std::unexpected(std::string("Timeout waiting for stream header"));
  if (!*header) co_return std::unexpected(header->error().message());
  co_return Connections{std::move(*video), std::move(audio_socket), std::move(*control), std::move(**header)};
}

}  // namespace

asio::awaitable<std::expected<ScrcpySession, std::string>> start_scrcpy(std::string serial, std::string server_path,
                                                                         std::uint16_t port, StreamSettings settings,
                                                                         ScrcpyTiming timing) {
  auto ex = co_await asio::this_coro::executor;
  // Any server left from an earlier run is killed, and the old forward on this port is removed,
  // before the new setup begins.
  co_await kill_scrcpy_server(serial, timing.device);
  auto unforwarded = co_await remove_forward(serial, port);
  (void)unforwarded;  // usually there is no forward to remove

  std::string device_path(SCRCPY_SERVER_DEVICE_PATH);
  auto pushed = co_await push_file(serial, server_path, device_path);
  if (!pushed) co_return std::unexpected(std::move(pushed.error().text));
  // The listener must be open before the reverse is added and the server launched, so that the
  // server's connections find it waiting.
  auto listener = open_listener(ex, port);
  if (!listener) co_return std::unexpected(std::move(listener.error()));
  std::string socket_name(SCRCPY_SOCKET_NAME);
  auto reversed = co_await add_reverse(serial, socket_name, port);
  if (!reversed) co_return std::unexpected(std::move(reversed.error().text));

  const std::string command = server_command(settings);
  auto child = co_await spawn_adb_shell(serial, command);
  if (!child) co_return std::unexpected(std::move(child.error().text));
  rt::spawn(ex, forward_server_stdout(std::move(child->out())), "scrcpy-server");
  rt::spawn(ex, forward_server_stderr(std::move(child->err())), "scrcpy-server stderr");

  auto connections = co_await take_connections(*listener, settings.audio, timing);
  // Closed whether or not the connections arrived, since no further connection is expected.
  listener->close();
  if (!connections) {
    // A server that half started would otherwise run on with nobody listening.
    child->kill();
    auto ended = co_await child->wait();
    (void)ended;
    co_return std::unexpected(std::move(connections.error()));
  }
  // Wrapped in a shared pointer so that several holders can write through the same control
  // connection.
  auto control = std::make_shared<ControlSocket>(std::move(connections->control));
  co_return ScrcpySession{std::move(connections->video), std::move(connections->audio), std::move(control),
                          std::move(*child), connections->header.width, connections->header.height};
}

// Undoes the device state start_scrcpy set up: removes the reverse, ignoring failure, then kills
// the server.
asio::awaitable<void> stop_scrcpy(std::string serial, AdbDeviceTiming timing) {
  std::string socket_name(SCRCPY_SOCKET_NAME);
  auto removed = co_await remove_reverse(serial, socket_name);
  (void)removed;
  co_await kill_scrcpy_server(serial, timing);
}

}  // namespace ombrisk::core
