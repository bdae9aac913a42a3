#include "platform/rt/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::rt {

namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class Attributes {
 public:
  Attributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~Attributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Closes the descriptor it holds, if any.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<SpawnedChild, std::error_code> spawn_child(const std::filesystem::path& exe,
                                                         std::span<const std::string> args, ChildStdio stdio) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  FileActions actions;
  Attributes attr;
  if (!actions.ok() || !attr.ok()) return std::unexpected(errno_code(ENOMEM));
  // A source that is itself one of 0, 1, 2 (say stderr to the parent's stdout) would be overwritten
  // by an earlier step in the child; such a source goes through a copy above 2.
  const int sources[3] = {stdio.in, stdio.out, stdio.err};
  OwnedFd copies[3];
  for (int target = 0; target < 3; ++target) {
    int fd = sources[target];
    if (fd != target && fd <= 2) {
      copies[target].fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (copies[target].fd < 0) return std::unexpected(errno_code(errno));
      fd = copies[target].fd;
    }
    // dup2 onto itself clears close-on-exec, so an inherited descriptor stays open too.
    if (const int e = ::posix_spawn_file_actions_adddup2(actions.get(), fd, target)) {
      return std::unexpected(errno_code(e));
    }
  }
  if (const int e = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)) {
    return std::unexpected(errno_code(e));
  }
  // The child starts with no signal blocked and SIGPIPE at its default, whatever this program set.
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::posix_spawnattr_setsigmask(attr.get(), &none);
  ::posix_spawnattr_setsigdefault(attr.get(), &pipe_only);
  ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  if (const int e = ::posix_spawn(&pid, exe.c_str(), actions.get(), attr.get(), argv.data(), environ)) {
    return std::unexpected(errno_code(e));
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int e = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(errno_code(e));
  }
  return SpawnedChild{pid, pidfd};
}

}  // namespace platform::rt
