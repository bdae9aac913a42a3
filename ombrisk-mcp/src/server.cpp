/*
 * Runs the MCP server over streamable HTTP on a loopback port. Each session gets its own McpServer
 * from a factory, which hands it the config's path, kestrova client and host bridge, plus the one
 * McpSharedState and the one handler table that every session uses; the constructor builds the
 * tool router from those handlers. serve_mcp binds, reports the bound port and serves until the
 * config's stop token is cancelled. run_mcp_server drives serve_mcp on a four-thread runtime and
 * blocks its caller until serving ends.
 */
#include "ombrisk/mcp/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <future>

#include "ombrisk/mcp/catalogue.hpp"
#include "ombrisk/mcp/server_info.hpp"
#include "platform/log/log.hpp"
#include "platform/rt/runtime.hpp"

namespace ombrisk::mcp {
namespace asio = boost::asio;
namespace log = platform::log;

namespace {
constexpr unsigned server_threads = 4;
}

McpServer::McpServer(std::optional<std::string> path, const McpSharedState& shared, KestrovaSlot kestrova,
                     HostBridge bridge, std::shared_ptr<const ToolHandlers> handlers)
    : scrcpy_server_path(std::move(path)),
      android(shared.android),
      ios(shared.ios),
      macros(shared.macros),
      recorder(shared.recorder),
      kestrova_client(std::move(kestrova)),
      host_bridge(std::move(bridge)),
      tool_router_(build_tool_router(*this, std::move(handlers))) {}

platform::mcp::ServerInfo McpServer::server_info() const { return mcp::server_info(); }

rt::Task<std::expected<void, ServeError>> serve_mcp(McpServerConfig config, std::uint16_t port,
                                                    ServeOptions options) {
  auto transport_cancel = config.stop_token.child();
  auto shared = std::make_shared<const McpSharedState>();
  // With no handler table in the options, the default one is used, whose tools without a body
  // answer that they are not available.
  auto handlers = options.handlers ? options.handlers : default_tool_handlers();
  // The lambda captures the shared state and the handlers as shared pointers, so every session the
  // service opens sees the same state and table.
  platform::mcp::ServerFactory new_mcp_server = [path = config.scrcpy_server_path, kestrova = config.kestrova_client,
                                                  bridge = config.host_bridge, shared, handlers] {
    return std::make_shared<McpServer>(path, *shared, kestrova, bridge, handlers);
  };
  auto service = platform::mcp::make_streamable_http_service(std::move(new_mcp_server), options.transport,
                                                             std::move(transport_cancel));

  auto executor = co_await asio::this_coro::executor;
  // A bind failure ends serve_mcp at once with a bind error, before anything is logged or reported
  // as listening.
  auto listener = platform::mcp::bind_loopback(executor, port);
  if (!listener) co_return std::unexpected(ServeError{ServeError::Kind::bind, listener.error()});
  boost::system::error_code ec;
  // With port 0 the system picks a free port, so the real one is read back here for the log line
  // and for on_listening.
  auto local = listener->local_endpoint(ec);
  if (ec) co_return std::unexpected(ServeError{ServeError::Kind::local_address, ec});
  log::line("[mcp] ", "SSE server listening on http://{}:{}/mcp", local.address().to_string(), local.port());
  if (options.on_listening) options.on_listening(local.port());

  // This returns once the stop token is cancelled; stopping counts as success.
  co_await platform::mcp::serve_until_cancelled(std::move(*listener), std::move(service), config.stop_token);
  co_return std::expected<void, ServeError>{};
}

bool run_mcp_server(McpServerConfig config, std::uint16_t port, ServeOptions options) {
  // The promise carries the coroutine's outcome, or its exception, to this blocking thread.
  std::promise<std::expected<void, ServeError>> done;
  auto result = done.get_future();
  try {
    rt::Runtime runtime{server_threads};
    runtime.start();
    asio::co_spawn(runtime.executor(), serve_mcp(std::move(config), port, std::move(options)),
                   [&done](std::exception_ptr failure, std::expected<void, ServeError> outcome) {
                     if (failure) {
                       done.set_exception(failure);
                     } else {
                       done.set_value(std::move(outcome));
                     }
                   });
    bool served = false;
    try {
      // Blocks until serve_mcp has finished.
      auto outcome = result.get();
      served = outcome.has_value();
      if (!outcome) log::line("[mcp] ", "server error: {}", outcome.error().message());
    } catch (const std::exception& e) {
      log::line("[mcp] ", "server error: {}", e.what());
    }
    // The runtime is stopped and joined before returning, because the completion handler holds
    // `done` by reference.
    runtime.stop();
    runtime.join();
    // True only when serve_mcp completed with a value; bind and address errors and exceptions all
    // give false.
    return served;
  } catch (const std::exception& e) {
    // The runtime itself could not be made (no threads): nothing listens.
    log::line("[mcp] ", "server runtime failed: {}", e.what());
    return false;
  }
}

}  // namespace ombrisk::mcp
