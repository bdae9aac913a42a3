/*
 * Starts, stops and reports the MCP server. The stop token in the mcp_server slot is the state all
 * three share, and an empty token means no server. A start sets the token under the slot lock,
 * then runs the server on a detached thread. If run_mcp_server fails, that thread posts
 * forget_failed_server to the app executor, and the slot is cleared only while it still holds the
 * same token.
 */
#include "mcp/mcp_control.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <thread>

#include "mcp/host_callbacks.hpp"
#include "ombrisk/core/scrcpy.hpp"
#include "ombrisk/mcp/server.hpp"
#include "platform/shell/paths.hpp"

namespace morvantel {

namespace mcp = ombrisk::mcp;

namespace {

std::optional<std::string> scrcpy_server_path() {
  auto dir = platform::shell::resource_dir();
  // Without a resource folder the server gets no scrcpy server path.
  if (!dir) return std::nullopt;
  return ombrisk::core::scrcpy_server_path(*dir);
}

// A server that ended by a failure leaves the slot idle again, so the status tells the truth and the
// next start tries anew; a slot that moved on to another server is left alone.
platform::rt::Task<void> forget_failed_server(AppState state, platform::rt::CancellationToken token) {
  auto slot = co_await state.mcp_server->lock();
  // After a stop and a new start the slot holds a new token, so an older server's failure leaves
  // it alone.
  if (slot->stop && *slot->stop == token) slot->stop.reset();
}

}  // namespace

platform::rt::Task<void> start_mcp_server(platform::shell::App app, std::uint16_t port, McpStartOptions options) {
  AppState state = app.state<AppState>();
  auto slot = co_await state.mcp_server->lock();
  // Returns with the port unchanged while a token is still held.
  if (slot->stop) co_return;

  platform::rt::CancellationToken token;
  slot->stop = token;
  slot->port = port;

  mcp::McpServerConfig config{
      .scrcpy_server_path = scrcpy_server_path(),
      .stop_token = token,
      .kestrova_client = state.kestrova_client,
      .host_bridge = make_host_bridge(app),
  };
  mcp::ServeOptions serve;
  serve.on_listening = std::move(options.on_listening);
  // The thread owns the config and serve options. The slot lock is released when this coroutine
  // returns, not when the server ends.
  std::thread([app, state, token, config = std::move(config), serve = std::move(serve), port]() mutable {
    if (mcp::run_mcp_server(std::move(config), port, std::move(serve))) return;
    boost::asio::co_spawn(app.executor(), forget_failed_server(state, token), boost::asio::detached);
  }).detach();
}

platform::rt::Task<void> stop_mcp_server(AppState state) {
  auto slot = co_await state.mcp_server->lock();
  // Clearing before cancelling makes mcp_server_started report false at once, even while the
  // server is still shutting down.
  if (auto token = std::exchange(slot->stop, std::nullopt)) token->cancel();
}

platform::rt::Task<bool> mcp_server_started(AppState state) {
  auto slot = co_await state.mcp_server->lock();
  co_return slot->stop.has_value();
}

}  // namespace morvantel
