// One adb child process: a command line not started yet, and the running child it can become.
// Children get a null standard input, the parent's environment and working folder.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/readable_pipe.hpp>

#include "platform/rt/asio.hpp"
#include "platform/rt/boost_process.hpp"

namespace ombrisk::core {

namespace asio = boost::asio;

using AdbArgs = std::vector<std::string>;

struct AdbOutput {
  int exit_code = 0;
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error
};

// A running child with its standard output and error on pipes. Dropping it leaves the child
// running (its owner ends it); it is still reaped once it exits.
class AdbChild {
 public:
  using Process = boost::process::v2::process;

  AdbChild(Process process, asio::readable_pipe out, asio::readable_pipe err);
  AdbChild(AdbChild&&) noexcept = default;
  AdbChild& operator=(AdbChild&& other) noexcept;
  ~AdbChild();

  asio::readable_pipe& out() { return out_; }
  asio::readable_pipe& err() { return err_; }
  int pid() const;
  // Ends the child at once (SIGKILL); no error when it has exited already.
  void kill();
  // Waits for the exit and answers its code.
  asio::awaitable<std::expected<int, std::error_code>> wait();

 private:
  void let_go();

  std::unique_ptr<Process> process_;
  asio::readable_pipe out_;
  asio::readable_pipe err_;
};

class AdbCommand {
 public:
  // A program name without a slash is looked up in `search_path` (PATH syntax) when started.
  AdbCommand(std::filesystem::path program, std::string search_path);

  AdbCommand& arg(std::string argument);
  AdbCommand& args(const AdbArgs& arguments);
  const std::filesystem::path& program() const { return program_; }
  const AdbArgs& arguments() const { return args_; }

  // Runs to the end with both outputs collected in full; fails only when it cannot start.
  asio::awaitable<std::expected<AdbOutput, std::error_code>> output() const;
  // Runs to the end with both outputs discarded; answers the exit code.
  asio::awaitable<std::expected<int, std::error_code>> status() const;
  // Starts it with both outputs on pipes, without waiting.
  asio::awaitable<std::expected<AdbChild, std::error_code>> spawn() const;

 private:
  std::expected<std::filesystem::path, std::error_code> executable() const;

  std::filesystem::path program_;
  std::string search_path_;
  AdbArgs args_;
};

}  // namespace ombrisk::core
