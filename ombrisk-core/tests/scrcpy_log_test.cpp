// Log forwarding edge cases over a plain pipe: line endings, a last line without a line feed, bytes
// that are not UTF-8 (shown, and reading goes on) and over-long lines (shown in pieces).
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "ombrisk/core/scrcpy.hpp"
#include "platform/log/log.hpp"

namespace ombrisk::core {
namespace {

std::vector<std::string> forwarded(const std::string& written, bool from_stderr) {
  platform::log::CaptureSink log;
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {  // more than a pipe holds may be written
    EXPECT_EQ(::write(fds[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
    ::close(fds[1]);
  });
  boost::asio::io_context ctx;
  boost::asio::readable_pipe pipe(ctx, fds[0]);
  auto task = from_stderr ? forward_server_stderr(std::move(pipe)) : forward_server_stdout(std::move(pipe));
  boost::asio::co_spawn(ctx, std::move(task), boost::asio::detached);
  ctx.run();
  writer.join();
  return log.lines();
}

TEST(ServerLog, LinesWithPrefixInOrder) {
  EXPECT_EQ(forwarded("one\r\n\ntwo\nlast", false),
            (std::vector<std::string>{"[scrcpy-server] one", "[scrcpy-server] ", "[scrcpy-server] two",
                                      "[scrcpy-server] last"}));
  EXPECT_EQ(forwarded("warn\n", true), (std::vector<std::string>{"[scrcpy-server stderr] warn"}));
}

TEST(ServerLog, InvalidUtf8IsShownAndReadingGoesOn) {
  EXPECT_EQ(forwarded("bad \xFF byte\nnext\n", false),
            (std::vector<std::string>{"[scrcpy-server] bad \xEF\xBF\xBD byte", "[scrcpy-server] next"}));
}

TEST(ServerLog, OverlongLineComesInPieces) {
  const auto lines = forwarded(std::string(64 * 1024 + 10, 'x') + "\nend\n", false);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), std::string("[scrcpy-server] ").size() + 64 * 1024);
  EXPECT_EQ(lines[1], "[scrcpy-server] " + std::string(10, 'x'));
  EXPECT_EQ(lines[2], "[scrcpy-server] end");
}

}  // namespace
}  // namespace ombrisk::core
