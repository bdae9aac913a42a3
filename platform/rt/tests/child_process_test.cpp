/*
 * Tests launch_process, which starts a program with a given executor, argument list and standard
 * stream setup. It returns either a child handle or an error code. run_sh starts /bin/sh -c with
 * stdout and stderr on pipes and stdin on the null device. It reads both pipes to the end before
 * waiting for the exit code. The tests cover exit codes and pipe contents, descriptor inheritance,
 * failures to start a program, and launches made while other threads are busy allocating memory.
 */
#include "platform/rt/child_process.hpp"

#include "platform/rt/asio.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace platform::rt {
namespace {

namespace bp = boost::process::v2;
namespace fs = std::filesystem;

// Reads until end of file; the end-of-file error lands in ec and is not reported, so the text read
// so far is returned.
std::string read_all(asio::readable_pipe& pipe) {
  std::string text;
  boost::system::error_code ec;
  asio::read(pipe, asio::dynamic_buffer(text), ec);
  return text;
}

struct Ran {
  int code;
  std::string out, err;
};

Ran run_sh(const std::string& script) {
  asio::io_context ctx;
  asio::readable_pipe out(ctx), err(ctx);
  const std::vector<std::string> args{"-c", script};
  // Passing nullptr for stdin gives the child the null device, as the first test checks.
  auto child = launch_process(ctx.get_executor(), "/bin/sh", args, bp::process_stdio{nullptr, out, err});
  if (!child) throw std::system_error(child.error());
  // Both pipes are drained before wait, so stdout is read to the end first and stderr after it.
  Ran ran{0, read_all(out), read_all(err)};
  ran.code = child->wait();
  return ran;
}

TEST(LaunchProcess, GivesTheChildItsPipesAndAnswersItsExitCode) {
  // read gets end of input at once, so $line is empty and the script prints "in:".
  const Ran ran = run_sh("echo out; echo err >&2; read line; echo \"in:$line\"; exit 3");
  EXPECT_EQ(ran.code, 3);
  EXPECT_EQ(ran.out, "out\nin:\n");  // standard input is the null device
  EXPECT_EQ(ran.err, "err\n");
}

TEST(LaunchProcess, LeavesNoOtherDescriptorOpenInTheChild) {
  // Opened without O_CLOEXEC, and descriptors 0 to 2 are already the standard streams, so it gets
  // a number of 3 or more.
  const int inheritable = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(inheritable, 3);
  // Checks through Linux /proc whether the same descriptor number exists inside the child.
  const Ran ran = run_sh("test -e /proc/self/fd/" + std::to_string(inheritable) + " && echo open || echo closed");
  ::close(inheritable);
  EXPECT_EQ(ran.out, "closed\n");
}

TEST(LaunchProcess, AProgramThatCannotStartIsAnError) {
  // The process id in the name keeps parallel test runs from sharing the file.
  const fs::path not_executable = fs::path(::testing::TempDir()) / ("not_executable_" + std::to_string(::getpid()));
  std::ofstream(not_executable) << "#!/bin/sh\n";
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    fs::path exe;
    std::errc error;
  };
  for (const Case& c : {Case{"/nonexistent/program", std::errc::no_such_file_or_directory},
                        Case{not_executable, std::errc::permission_denied}}) {
    asio::io_context ctx;
    const std::vector<std::string> no_args;
    auto child = launch_process(ctx.get_executor(), c.exe, no_args, bp::process_stdio{nullptr, nullptr, nullptr});
    ASSERT_FALSE(child) << c.exe;
    // Compares the error_code against the portable std::errc condition, not a raw errno value.
    EXPECT_TRUE(child.error() == c.error) << c.exe << ": " << child.error().message();
  }
  fs::remove(not_executable);
}

// Forking while other threads hold the allocator's locks hung children before they reached exec.
TEST(LaunchProcess, StartsChildrenWhileOtherThreadsAllocate) {
  // Three threads allocate blocks of 64 to 6175 bytes in a tight loop until stop is set.
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int t = 0; t < 3; ++t) {
    churn.emplace_back([&] {
      while (!stop) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 64; ++i) blocks.push_back(std::make_unique<char[]>(64 + i * 97));
      }
    });
  }
  std::vector<std::thread> launchers;
  std::atomic<int> exited_well{0};
  // Three launchers times 20 launches each must give 60 children that exit with 0.
  for (int t = 0; t < 3; ++t) {
    launchers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        asio::io_context ctx;
        const std::vector<std::string> no_args;
        auto child = launch_process(ctx.get_executor(), "/bin/true", no_args, bp::process_stdio{nullptr, nullptr, nullptr});
        if (child && child->wait() == 0) ++exited_well;
      }
    });
  }
  for (auto& t : launchers) t.join();
  // stop is set only after every launch has finished, so the allocators are busy for the whole
  // test.
  stop = true;
  for (auto& t : churn) t.join();
  EXPECT_EQ(exited_well, 60);
}

}  // namespace
}  // namespace platform::rt
