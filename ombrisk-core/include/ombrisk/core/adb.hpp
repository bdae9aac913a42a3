// Finding the adb program and running it. Every Android operation goes through adb as a child
// process, with its arguments passed one by one (never through a shell on this side).
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ombrisk/core/adb_command.hpp"
#include "platform/rt/async_mutex.hpp"

namespace ombrisk::core {

inline constexpr std::string_view adb_program_name = "adb";

struct AdbError {
  enum class Kind {
    cannot_start,        // "Failed to run adb: " + the system's error
    command_failed,      // "adb <arguments> failed: " + detail
    connect_refused,     // "Failed to connect: " + adb's answer
    ui_dump_unreadable,  // "Failed to parse UI hierarchy output"
    spawn_failed,        // "Failed to spawn adb shell: " + the system's error
    not_found,           // the probe found no adb at all
    cannot_run,          // the probe could not start the adb it found
    would_not_run,       // the probe's adb exited with an error
  };
  Kind kind;
  std::string text;
  std::error_code os_error = {};  // for the kinds that come from the system
};

template <class T>
using AdbResult = std::expected<T, AdbError>;

// True when adb's text says its server is dead or unreachable.
bool is_adb_daemon_error(std::string_view text);
// The detail of a failure text from adb's two outputs.
std::string adb_failure_detail(std::string_view out, std::string_view err);
// A path as text, with anything that is not UTF-8 replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

// Environment variables as raw bytes; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The adb of one process: where it lives (resolved once, on first use) and how to run it.
// Tests build their own with a made-up environment; the program uses `shared()`.
class Adb {
 public:
  explicit Adb(EnvLookup env = process_environment);
  Adb(const Adb&) = delete;
  Adb& operator=(const Adb&) = delete;

  static Adb& shared();

  // The first call stores the folder; later calls are dropped.
  void set_resource_dir(std::filesystem::path dir);

  // In order: $HOME/Android/Sdk/platform-tools/adb, $LOCALAPPDATA/Android/Sdk/platform-tools/adb,
  // $ANDROID_HOME/platform-tools/adb, the bare name, <resource dir>/resources/adb.
  std::vector<std::filesystem::path> candidates() const;

  // The first candidate that answers "version" with exit code 0, else the bare name. A found
  // path stays for the process; the bare-name fallback is looked for again after it fails to
  // start, so an adb installed later is picked up.
  asio::awaitable<std::filesystem::path> path();
  asio::awaitable<std::string> path_text();
  asio::awaitable<AdbCommand> command();

  // Standard output of a run that exits with code 0. A dead server is restarted once
  // ("start-server") and the run retried once.
  asio::awaitable<AdbResult<std::string>> run(AdbArgs args);
  // The same, with the output decoded as UTF-8 (invalid sequences become U+FFFD).
  asio::awaitable<AdbResult<std::string>> run_text(AdbArgs args);
  // Whether "version" runs; the error says what to do about it.
  asio::awaitable<AdbResult<void>> probe();
  // Starts adb with its outputs on pipes and returns at once; no restart, no retry.
  asio::awaitable<std::expected<AdbChild, std::error_code>> spawn(AdbArgs args);
  // Runs once without restart or retry and drops the outcome.
  asio::awaitable<void> run_ignoring(AdbArgs args);

 private:
  struct Resolved {
    std::filesystem::path path;
    bool fallback;
  };

  std::optional<Resolved> cached() const;
  asio::awaitable<Resolved> resolve();
  asio::awaitable<AdbCommand> command_with(const AdbArgs& args);
  // After `failed` could not start: when it was the cached fallback, the command for the path
  // resolved anew, if that is a different one.
  asio::awaitable<std::optional<AdbCommand>> retry_after_failed_start(const AdbCommand& failed);
  template <class Result, class Start>
  asio::awaitable<Result> start_with_recovery(AdbArgs args, Start start);

  EnvLookup env_;
  mutable std::mutex mutex_;  // guards the two cells below; never held across co_await
  std::optional<std::filesystem::path> resource_dir_;
  std::optional<Resolved> cache_;
  platform::rt::AsyncMutex resolve_lock_;  // one resolution at a time
};

// The process-wide adb, under the operations' own names.
void set_core_resource_dir(std::filesystem::path dir);
std::vector<std::filesystem::path> adb_candidates();
asio::awaitable<std::filesystem::path> adb_path();
asio::awaitable<std::string> adb_path_text();
asio::awaitable<AdbCommand> adb_command();
asio::awaitable<AdbResult<std::string>> run_adb(AdbArgs args);
asio::awaitable<AdbResult<std::string>> run_adb_text(AdbArgs args);
asio::awaitable<AdbResult<void>> probe_adb();

}  // namespace ombrisk::core
