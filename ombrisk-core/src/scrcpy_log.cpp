#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ombrisk/core/scrcpy.hpp"
#include "ombrisk/core/utf8.hpp"
#include "platform/log/log.hpp"

namespace ombrisk::core {
namespace {

// A line longer than this is shown in pieces of this size, so a server that never ends its line
// cannot make the log task hold an ever-growing buffer.
constexpr std::size_t MAX_LOG_LINE = 64 * 1024;

void show(std::string_view prefix, std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  platform::log::line(prefix, "{}", utf8_lossy(line));
}

asio::awaitable<void> forward_lines(asio::readable_pipe pipe, std::string prefix) {
  std::string pending;
  pending.reserve(LOG_LINE_BUFFER);
  for (;;) {
    auto buffer = asio::dynamic_buffer(pending, MAX_LOG_LINE);
    auto [ec, n] = co_await asio::async_read_until(pipe, buffer, '\n', asio::as_tuple(asio::use_awaitable));
    if (!ec) {
      show(prefix, std::string_view(pending).substr(0, n - 1));
      pending.erase(0, n);
      continue;
    }
    if (ec == asio::error::not_found) {  // the line filled the buffer: show what there is
      show(prefix, pending);
      pending.clear();
      continue;
    }
    if (!pending.empty()) show(prefix, pending);  // a last line without its line feed
    co_return;
  }
}

}  // namespace

asio::awaitable<void> forward_server_stdout(asio::readable_pipe out) {
  co_await forward_lines(std::move(out), "[scrcpy-server] ");
}

asio::awaitable<void> forward_server_stderr(asio::readable_pipe err) {
  co_await forward_lines(std::move(err), "[scrcpy-server stderr] ");
}

}  // namespace ombrisk::core
