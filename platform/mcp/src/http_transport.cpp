/*
 * Binds a loopback listener and runs the accept loop of the MCP HTTP transport.
 * serve_until_cancelled moves the listener onto a strand of its own and runs accept_loop there.
 * When that loop ends, it stops every registered connection and waits until the service reports
 * them all closed. Each accepted socket gets a fresh strand, is registered with the service and
 * runs its connection coroutine on that strand, with any failure only logged. Cancelling the
 * service's own token ends all sessions, separately from the stop token that ends accepting.
 */
#include "platform/mcp/http_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "connection.hpp"
#include "platform/log/log.hpp"
#include "service.hpp"

namespace platform::mcp {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Makes awaited operations yield an (error_code, result) tuple instead of throwing.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// Errors that concern only the one connection being accepted.
bool skippable_accept_error(const boost::system::error_code& ec) {
  // These are retried at once, while any other accept error pauses the loop first.
  return ec == asio::error::connection_refused || ec == asio::error::connection_aborted ||
         ec == asio::error::connection_reset;
}

rt::Task<void> end_sessions_when_cancelled(std::shared_ptr<StreamableHttpService> service) {
  co_await service->cancel_token().cancelled();
  service->end_all_sessions();
}

rt::Task<void> close_when_cancelled(std::shared_ptr<tcp::acceptor> acceptor, rt::CancellationToken stop) {
  co_await stop.cancelled();
  boost::system::error_code ignored;
  // Closing completes a pending async_accept with an error, which wakes the loop so it can see the
  // stop.
  acceptor->close(ignored);
}

void log_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    log::line("[mcp] ", "task failed: {}", e.what());
  }
}

// Runs on the acceptor's strand, so closing the acceptor never races the accept.
rt::Task<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<StreamableHttpService> service,
                           rt::CancellationToken stop, asio::any_io_executor io) {
  auto strand = co_await asio::this_coro::executor;
  asio::co_spawn(strand, close_when_cancelled(acceptor, stop), asio::detached);
  asio::steady_timer pause(strand);
  while (!stop.is_cancelled()) {
    // The strand is made before accepting, so the socket is bound to its connection's strand from
    // the start.
    const asio::any_io_executor connection_strand = asio::make_strand(io);
    auto [ec, socket] = co_await acceptor->async_accept(connection_strand, tuple_awaitable);
    // Checked right after the accept, so a socket accepted during shutdown is dropped rather than
    // served.
    if (stop.is_cancelled()) break;
    if (ec) {
      if (skippable_accept_error(ec)) continue;
      log::line("[mcp] ", "accept failed: {}", ec.message());
      // The pause keeps an error that persists from turning the loop into a busy spin.
      pause.expires_after(service->settings().timing.accept_error_pause);
      co_await pause.async_wait(tuple_awaitable);
      continue;
    }
    boost::system::error_code ignored;
    // Disabling Nagle lets small event-stream pieces leave without delay. A failure here is
    // ignored.
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(std::move(socket), service);
    // Registered before run starts, so stop_connections can reach it. If stopping has already
    // begun, add_connection stops it at once.
    service->add_connection(connection);
    asio::co_spawn(connection->stream_executor(), connection->run(), log_failure);
  }
}

}  // namespace

std::expected<tcp::acceptor, std::error_code> bind_loopback(const asio::any_io_executor& executor,
                                                            std::uint16_t port) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  // Only the IPv4 loopback address is bound. Port 0 lets the system choose, and the chosen port is
  // recorded later by set_port.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  if (acceptor.open(endpoint.protocol(), ec); ec) return std::unexpected(std::error_code(ec));
  // reuse_address lets a restarted server bind a port that still has connections in TIME_WAIT.
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) return std::unexpected(std::error_code(ec));
  if (acceptor.bind(endpoint, ec); ec) return std::unexpected(std::error_code(ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) return std::unexpected(std::error_code(ec));
  return acceptor;
}

std::shared_ptr<StreamableHttpService> make_streamable_http_service(ServerFactory factory, TransportSettings settings,
                                                                    rt::CancellationToken cancel) {
  return std::make_shared<StreamableHttpService>(std::move(factory), std::move(settings), std::move(cancel));
}

TransportStats stats(const StreamableHttpService& service) { return service.stats(); }

rt::Task<void> serve_until_cancelled(tcp::acceptor listener, std::shared_ptr<StreamableHttpService> service,
                                     rt::CancellationToken stop) {
  auto io = co_await asio::this_coro::executor;
  boost::system::error_code ec;
  // Records the port actually bound, which differs from the requested one when 0 was asked for.
  service->set_port(listener.local_endpoint(ec).port());
  asio::co_spawn(io, end_sessions_when_cancelled(service), asio::detached);

  auto strand = asio::make_strand(io);
  // The listener moves onto a strand of its own.
  auto acceptor = std::make_shared<tcp::acceptor>(strand);
  if (listener.is_open()) {
    auto protocol = listener.local_endpoint(ec).protocol();
    // release detaches the native socket from the listener, and assign attaches it to the acceptor
    // on the strand.
    acceptor->assign(protocol, listener.release(ec), ec);
  }
  // Awaiting the loop means shutting down connections starts only after accepting has stopped.
  co_await asio::co_spawn(strand, accept_loop(acceptor, service, stop, io), asio::use_awaitable);

  service->stop_connections();
  // Returns once every connection has removed itself from the service.
  co_await service->connections_closed();
}

}  // namespace platform::mcp
