// Starting child processes from a multi-threaded program. Boost.Process's own launcher forks and
// then runs Asio's fork hooks and allocates in the child; another thread holding a lock at the
// fork (malloc's, the sanitizer allocator's, the reactor's) would hang the child for ever. These
// start children with posix_spawn, so nothing of ours runs between the fork and the exec.
//
//   asio::readable_pipe out(ex);
//   auto child = launch_process(ex, "/usr/bin/adb", args, bp::process_stdio{nullptr, out, nullptr});
#pragma once
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "platform/rt/boost_process.hpp"

namespace platform::rt {

// What the child gets as its standard input, output and error.
struct ChildStdio {
  int in = 0;
  int out = 1;
  int err = 2;
};

// A started child, not yet waited for.
struct SpawnedChild {
  pid_t pid;
  int pidfd;  // close-on-exec; the caller owns it
};

// Starts `exe` (a path, not looked up) with `args` after it, the parent's environment and working
// folder, the descriptors of `stdio` as 0, 1 and 2, and every other descriptor closed. Fails with
// the exec's error when the program cannot be started.
std::expected<SpawnedChild, std::error_code> spawn_child(const std::filesystem::path& exe,
                                                         std::span<const std::string> args, ChildStdio stdio);

// The same, as a Boost.Process child of `ex`, with its standard streams set up as `stdio` says.
// `stdio` by reference: its bindings close their descriptors when destroyed, and a copy would close
// them twice.
template <class Executor>
std::expected<boost::process::v2::basic_process<Executor>, std::error_code> launch_process(
    Executor ex, const std::filesystem::path& exe, std::span<const std::string> args,
    const boost::process::v2::process_stdio& stdio) {
  for (const auto* binding_error : {&stdio.in.ec, &stdio.out.ec, &stdio.err.ec}) {
    if (*binding_error) return std::unexpected(std::error_code(*binding_error));
  }
  for (const int fd : {stdio.in.fd, stdio.out.fd, stdio.err.fd}) {
    if (fd < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  }
  auto child = spawn_child(exe, args, ChildStdio{stdio.in.fd, stdio.out.fd, stdio.err.fd});
  if (!child) return std::unexpected(child.error());
  return boost::process::v2::basic_process<Executor>(std::move(ex), child->pid, child->pidfd);
}

}  // namespace platform::rt
