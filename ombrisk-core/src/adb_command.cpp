/*
 * Starts adb as a child process in three ways: output() collects the exit code and both output
 * streams, status() only waits for the exit code with no pipes, and spawn() hands the running
 * process and its pipes to an AdbChild. Each of them first finds the executable through
 * executable(), which mirrors the system program search over the stored search path. AdbChild owns
 * the process handle; letting go of a child that is still running leaves a detached thread to reap
 * it.
 */
#include "ombrisk/core/adb_command.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/rt/child_process.hpp"
#include "platform/rt/race.hpp"

namespace ombrisk::core {

namespace bp = boost::process::v2;
namespace fs = std::filesystem;
using asio::use_awaitable;

namespace {

// Appends what the pipe yields until its end or a cancellation.
asio::awaitable<void> read_into(asio::readable_pipe& pipe, std::string& data) {
  // Bytes from a read that also reports an error are appended before the error ends the loop, so
  // the tail before end of file is kept.
  char buffer[65536];
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(use_awaitable));
    data.append(buffer, n);
    if (ec) co_return;
  }
}

// Reads both pipes to their ends, whichever ends first.
asio::awaitable<void> read_both(asio::readable_pipe& out, std::string& out_text, asio::readable_pipe& err,
                                std::string& err_text) {
  // Whichever reader ends first, the other pipe is then read on to its end, unless this coroutine
  // itself has been cancelled.
  auto first = co_await platform::rt::race(read_into(out, out_text), read_into(err, err_text));
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return;
  if (first.index() == 0) {
    co_await read_into(err, err_text);
  } else {
    co_await read_into(out, out_text);
  }
}

// What is left in the pipe now, without waiting for more.
void drain(asio::readable_pipe& pipe, std::string& data) {
  // A closed or never-opened pipe has nothing to drain.
  if (!pipe.is_open()) return;
  const int fd = pipe.native_handle();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) data.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
}

asio::awaitable<std::expected<int, std::error_code>> wait_for(AdbChild::Process& process) {
  boost::system::error_code ec;
  // Errors arrive through ec rather than as an exception and are returned as std::error_code.
  const int code = co_await process.async_wait(asio::redirect_error(use_awaitable, ec));
  if (ec) co_return std::unexpected(std::error_code(ec));
  co_return code;
}

std::expected<AdbChild::Process, std::error_code> launch(const asio::any_io_executor& ex, const fs::path& exe,
                                                         const AdbArgs& args, bp::process_stdio stdio) {
  return platform::rt::launch_process(ex, exe, args, stdio);
}

}  // namespace

AdbChild::AdbChild(Process process, asio::readable_pipe out, asio::readable_pipe err)
    : process_(std::make_unique<Process>(std::move(process))), out_(std::move(out)), err_(std::move(err)) {}

// The current child is let go first, so its process is reaped rather than lost; self-assignment
// does nothing.
AdbChild& AdbChild::operator=(AdbChild&& other) noexcept {
  if (this != &other) {
    let_go();
    process_ = std::move(other.process_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

AdbChild::~AdbChild() { let_go(); }

// After this the pointer is empty, so pid gives -1, kill does nothing and wait reports
// no_child_process.
void AdbChild::let_go() {
  if (!process_) return;
  boost::system::error_code ec;
  if (process_->running(ec)) {
    // Left running for its owner; a thread of its own reaps it once it exits, without holding
    // up any runtime.
    std::thread([pid = process_->id()] {
      // The wait is retried while a signal interrupts it; the exit status is discarded.
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  process_->detach();
  process_.reset();
}

int AdbChild::pid() const { return process_ ? process_->id() : -1; }

void AdbChild::kill() {
  if (!process_) return;
  boost::system::error_code ec;
  // Only a child that is still running is terminated; errors from the check or the signal are
  // ignored.
  if (process_->running(ec)) process_->terminate(ec);
}

asio::awaitable<std::expected<int, std::error_code>> AdbChild::wait() {
  if (!process_) co_return std::unexpected(std::make_error_code(std::errc::no_child_process));
  co_return co_await wait_for(*process_);
}

AdbCommand::AdbCommand(fs::path program, std::string search_path)
    : program_(std::move(program)), search_path_(std::move(search_path)) {}

AdbCommand& AdbCommand::arg(std::string argument) {
  args_.push_back(std::move(argument));
  return *this;
}

AdbCommand& AdbCommand::args(const AdbArgs& arguments) {
  args_.insert(args_.end(), arguments.begin(), arguments.end());
  return *this;
}

// The system's program search: a name with a slash is used as it is, a bare name is looked up in
// each folder of the search path (an empty entry is the working folder).
std::expected<fs::path, std::error_code> AdbCommand::executable() const {
  const auto& name = program_.native();
  if (name.find('/') != std::string::npos) return program_;
  // No such file is the default error; a candidate denied with EACCES turns it into
  // permission_denied, which is reported when no folder has a runnable file. With the search path
  // "/a::/b" and the name "adb", the candidates are /a/adb, ./adb and /b/adb, in that order.
  std::error_code last = std::make_error_code(std::errc::no_such_file_or_directory);
  if (name.empty()) return std::unexpected(last);
  std::string_view dirs = search_path_;
  for (;;) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
    // A directory with execute permission would pass access, so directories are excluded
    // explicitly.
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    if (errno == EACCES) last = std::make_error_code(std::errc::permission_denied);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::unexpected(last);
}

asio::awaitable<std::expected<AdbOutput, std::error_code>> AdbCommand::output() const {
  const auto exe = executable();
  if (!exe) co_return std::unexpected(exe.error());
  auto ex = co_await asio::this_coro::executor;
  asio::readable_pipe out(ex), err(ex);
  auto process = launch(ex, *exe, args_, bp::process_stdio{nullptr, out, err});
  if (!process) co_return std::unexpected(process.error());

  // The output ends with the child: a server that the child starts may inherit the pipes and
  // hold them open long after, so the exit, not the end of the pipes, closes the reading.
  std::string out_text, err_text;
  auto reading = read_both(out, out_text, err, err_text);
  auto exiting = wait_for(*process);
  // If the child exits first, its code is taken now; if both pipes end first, the exit is awaited
  // afterwards.
  auto first = co_await platform::rt::race(std::move(reading), std::move(exiting));
  std::expected<int, std::error_code> code = std::unexpected(std::error_code());
  if (first.index() == 1) {
    code = std::move(std::get<1>(first));
  } else {
    code = co_await wait_for(*process);
  }
  // Whatever was already buffered in the pipes when the exit won the race is picked up without
  // blocking on a server that still holds them open.
  drain(out, out_text);
  drain(err, err_text);
  if (!code) co_return std::unexpected(code.error());
  co_return AdbOutput{*code, std::move(out_text), std::move(err_text)};
}

asio::awaitable<std::expected<int, std::error_code>> AdbCommand::status() const {
  const auto exe = executable();
  if (!exe) co_return std::unexpected(exe.error());
  auto ex = co_await asio::this_coro::executor;
  // No pipes are attached; only the exit code matters.
  auto process = launch(ex, *exe, args_, bp::process_stdio{nullptr, nullptr, nullptr});
  if (!process) co_return std::unexpected(process.error());
  co_return co_await wait_for(*process);
}

asio::awaitable<std::expected<AdbChild, std::error_code>> AdbCommand::spawn() const {
  const auto exe = executable();
  if (!exe) co_return std::unexpected(exe.error());
  auto ex = co_await asio::this_coro::executor;
  asio::readable_pipe out(ex), err(ex);
  auto process = launch(ex, *exe, args_, bp::process_stdio{nullptr, out, err});
  if (!process) co_return std::unexpected(process.error());
  // The pipes go to the AdbChild unread; reading them is left to its owner.
  co_return AdbChild(std::move(*process), std::move(out), std::move(err));
}

}  // namespace ombrisk::core
