/*
 * Finds a working adb program and runs it, turning its failures into AdbError values with readable
 * text. Adb::path resolves once and caches the result: candidates() lists SDK installs from HOME,
 * LOCALAPPDATA and ANDROID_HOME, then the bare name for the search path, then the shipped copy,
 * and resolve() takes the first whose "adb version" exits 0. A program that could not be started
 * gets one retry, which re-resolves only when the cache holds the fallback bare name. run adds a
 * second recovery: output naming a daemon failure triggers "adb start-server" and one more
 * attempt.
 */
#include "ombrisk/core/adb.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "ombrisk/core/utf8.hpp"

namespace ombrisk::core {

namespace fs = std::filesystem;

namespace {

// The search path a program name without a folder is looked up in when PATH is unset.
constexpr std::string_view default_search_path = "/bin:/usr/bin";

// Lower-case substrings that mark a failure of the adb server daemon rather than of the command
// itself; is_adb_daemon_error looks for each one inside the lower-cased output.
constexpr std::array<std::string_view, 4> daemon_phrases = {
    "failed to start daemon",
    "cannot connect to daemon",
    "could not read ok from adb server",
    "failed to check server version",
};

// Only bytes 'A' to 'Z' change, so multi-byte UTF-8 sequences pass through untouched; the phrases
// are ASCII, so this is enough for matching.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Arguments joined by single spaces with no quoting, for error text only; {"shell", "ls -l"} gives
// "shell ls -l".
std::string joined(const AdbArgs& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

AdbError cannot_start(std::error_code ec) {
  return {AdbError::Kind::cannot_start, "Failed to run adb: " + ec.message(), ec};
}

// The text reads "adb <args> failed: <detail>", with the detail built by adb_failure_detail.
AdbError command_failed(const AdbArgs& args, std::string_view out, std::string_view err) {
  return {AdbError::Kind::command_failed,
          "adb " + joined(args) + " failed: " + adb_failure_detail(out, err)};
}

// The output bytes may be in any encoding, so both streams are converted lossily before they
// become message text.
AdbError failure_of(const AdbArgs& args, const AdbOutput& output) {
  return command_failed(args, utf8_lossy(output.out), utf8_lossy(output.err));
}

}  // namespace

bool is_adb_daemon_error(std::string_view text) {
  const auto lower = ascii_lower(text);
  for (auto phrase : daemon_phrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

// Both streams are trimmed of Unicode white space; stderr leads and stdout follows in parentheses,
// so err " boom\n" with out "x" gives "boom (x)". With both empty, the fixed sentence is used, so
// the message never ends in a bare colon.
std::string adb_failure_detail(std::string_view out, std::string_view err) {
  const auto o = trim_unicode_space(out);
  const auto e = trim_unicode_space(err);
  if (!o.empty() && !e.empty()) return std::string(e) + " (" + std::string(o) + ")";
  if (!e.empty()) return std::string(e);
  if (!o.empty()) return std::string(o);
  return "adb said nothing and exited with an error";
}

std::string path_display(const fs::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> process_environment(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

Adb::Adb(EnvLookup env) : env_(std::move(env)) {}

Adb& Adb::shared() {
  // Never destroyed: runs may still be under way on runtimes that outlive static destruction.
  static Adb* const instance = new Adb();
  return *instance;
}

void Adb::set_resource_dir(fs::path dir) {
  std::lock_guard lock(mutex_);
  // Only the first call takes effect; later folders are ignored, so the candidate list stays the
  // same once it is set.
  if (!resource_dir_) resource_dir_ = std::move(dir);
}

// The order decides preference: SDK installs under HOME, LOCALAPPDATA and ANDROID_HOME, then the
// bare program name (searched on PATH), then the shipped copy under the resource folder. Variables
// that are unset or not valid UTF-8 add nothing.
std::vector<fs::path> Adb::candidates() const {
  const auto variable = [&](const char* name) -> std::optional<fs::path> {
    auto value = env_(name);
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    return fs::path(*value);
  };
  const std::string program(adb_program_name);
  std::vector<fs::path> out;
  if (auto home = variable("HOME")) out.push_back(*home / "Android/Sdk/platform-tools" / program);
  if (auto local = variable("LOCALAPPDATA")) out.push_back(*local / "Android/Sdk/platform-tools" / program);
  if (auto sdk = variable("ANDROID_HOME")) out.push_back(*sdk / "platform-tools" / program);
  out.emplace_back(program);
  // The mutex guards only resource_dir_ here; the environment lookups above run without it.
  std::lock_guard lock(mutex_);
  if (resource_dir_) out.push_back(*resource_dir_ / "resources" / program);
  return out;
}

std::optional<Adb::Resolved> Adb::cached() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

// Absolute candidates that stat cannot see are skipped without starting a process; relative ones,
// including the bare name, are always tried. The first whose "adb version" exits 0 wins. When none
// does, the bare name comes back marked as fallback, which lets a later start failure trigger a
// fresh resolution.
asio::awaitable<Adb::Resolved> Adb::resolve() {
  const auto search_path = env_("PATH").value_or(std::string(default_search_path));
  for (const auto& candidate : candidates()) {
    struct stat info;
    if (candidate.is_absolute() && ::stat(candidate.c_str(), &info) != 0) continue;
    const auto code = co_await AdbCommand(candidate, search_path).arg("version").status();
    if (code && *code == 0) co_return Resolved{candidate, false};
  }
  co_return Resolved{fs::path(std::string(adb_program_name)), true};
}

asio::awaitable<fs::path> Adb::path() {
  // The cache is checked before and after taking resolve_lock_, so concurrent callers share one
  // resolution: the first resolves while the others wait on the lock and then find the cache
  // filled.
  if (auto hit = cached()) co_return hit->path;
  auto guard = co_await resolve_lock_.lock();
  if (auto hit = cached()) co_return hit->path;
  auto found = co_await resolve();
  // resolve_lock_ is still held here, so no other resolution can overwrite the cache between
  // resolve and this store.
  std::lock_guard lock(mutex_);
  cache_ = found;
  co_return found.path;
}

asio::awaitable<std::string> Adb::path_text() { co_return path_display(co_await path()); }

asio::awaitable<AdbCommand> Adb::command() {
  auto program = co_await path();
  co_return AdbCommand(std::move(program), env_("PATH").value_or(std::string(default_search_path)));
}

asio::awaitable<AdbCommand> Adb::command_with(const AdbArgs& args) {
  auto command = co_await this->command();
  command.args(args);
  co_return command;
}

// Re-resolves only when the cache holds the fallback bare name and that exact program just failed
// to start; a resolved SDK or shipped path is kept. If the fresh resolution lands on the same
// program, nothing is returned, so the caller does not repeat an identical start.
asio::awaitable<std::optional<AdbCommand>> Adb::retry_after_failed_start(const AdbCommand& failed) {
  {
    std::lock_guard lock(mutex_);
    if (!cache_ || !cache_->fallback || cache_->path != failed.program()) co_return std::nullopt;
    cache_.reset();
  }
  auto again = co_await command_with(failed.arguments());
  if (again.program() == failed.program()) co_return std::nullopt;
  co_return again;
}

// A result that converts to false means the program could not be started, not that it exited
// non-zero; only then is the start tried once more with the re-resolved program.
template <class Result, class Start>
asio::awaitable<Result> Adb::start_with_recovery(AdbArgs args, Start start) {
  auto command = co_await command_with(args);
  Result result = co_await start(command);
  if (result) co_return result;
  auto again = co_await retry_after_failed_start(command);
  if (again) result = co_await start(*again);
  co_return result;
}

namespace {
using Output = std::expected<AdbOutput, std::error_code>;
constexpr auto by_output = [](const AdbCommand& c) { return c.output(); };
}  // namespace

// Success gives the raw bytes of stdout. A failed start gives cannot_start. A non-zero exit whose
// output names a daemon failure runs "adb start-server" and, if that exits 0, runs the command
// once more; a failure of that second run is explained by its own output. If the server start
// fails, or the second run cannot start, the error uses the first run's output.
asio::awaitable<AdbResult<std::string>> Adb::run(AdbArgs args) {
  const auto first = co_await start_with_recovery<Output>(args, by_output);
  if (!first) co_return std::unexpected(cannot_start(first.error()));
  if (first->exit_code == 0) co_return first->out;

  const auto out = utf8_lossy(first->out), err = utf8_lossy(first->err);
  if (is_adb_daemon_error(out) || is_adb_daemon_error(err)) {
    AdbArgs start_server{"start-server"};
    const auto server = co_await start_with_recovery<Output>(std::move(start_server), by_output);
    if (server && server->exit_code == 0) {
      const auto second = co_await start_with_recovery<Output>(args, by_output);
      if (second && second->exit_code == 0) co_return second->out;
      if (second) co_return std::unexpected(failure_of(args, *second));
    }
  }
  co_return std::unexpected(command_failed(args, out, err));
}

asio::awaitable<AdbResult<std::string>> Adb::run_text(AdbArgs args) {
  auto out = co_await run(std::move(args));
  if (out) *out = utf8_lossy(*out);
  co_return out;
}

// Unlike run, a non-zero exit here is not retried with start-server; the one retry happens only
// when the program could not be started.
asio::awaitable<AdbResult<void>> Adb::probe() {
  const AdbArgs version{"version"};
  auto command = co_await command_with(version);
  auto result = co_await command.output();
  if (!result) {
    auto again = co_await retry_after_failed_start(command);
    if (again) {
      command = std::move(*again);
      result = co_await command.output();
    }
  }

  const auto shown = path_display(command.program());
  if (!result) {
    const auto ec = result.error();
    // The bare name is what resolve falls back to when no candidate worked, so a start failure on
    // it means no adb was found anywhere; a failure on a concrete path is reported as cannot_run
    // with that path.
    if (command.program() == fs::path(std::string(adb_program_name)))
      co_return std::unexpected(AdbError{
          AdbError::Kind::not_found,
          "no adb found: looked for an Android SDK (platform-tools) install, the copy shipped with "
          "the app, and one on PATH (" + ec.message() + ")",
          ec});
    co_return std::unexpected(
        AdbError{AdbError::Kind::cannot_run, shown + " could not be run: " + ec.message(), ec});
  }
  if (result->exit_code != 0)
    co_return std::unexpected(AdbError{
        AdbError::Kind::would_not_run,
        shown + " is there but would not run: " + std::string(trim_unicode_space(utf8_lossy(result->err)))});
  co_return AdbResult<void>{};
}

asio::awaitable<std::expected<AdbChild, std::error_code>> Adb::spawn(AdbArgs args) {
  co_return co_await start_with_recovery<std::expected<AdbChild, std::error_code>>(
      args, [](const AdbCommand& c) { return c.spawn(); });
}

// Failures of any kind are dropped; only the start recovery runs.
asio::awaitable<void> Adb::run_ignoring(AdbArgs args) {
  co_await start_with_recovery<Output>(args, by_output);
}

// Free functions over the shared instance, for callers without an Adb of their own.
void set_core_resource_dir(fs::path dir) { Adb::shared().set_resource_dir(std::move(dir)); }
std::vector<fs::path> adb_candidates() { return Adb::shared().candidates(); }
asio::awaitable<fs::path> adb_path() { return Adb::shared().path(); }
asio::awaitable<std::string> adb_path_text() { return Adb::shared().path_text(); }
asio::awaitable<AdbCommand> adb_command() { return Adb::shared().command(); }
asio::awaitable<AdbResult<std::string>> run_adb(AdbArgs args) { return Adb::shared().run(std::move(args)); }
asio::awaitable<AdbResult<std::string>> run_adb_text(AdbArgs args) {
  return Adb::shared().run_text(std::move(args));
}
asio::awaitable<AdbResult<void>> probe_adb() { return Adb::shared().probe(); }

}  // namespace ombrisk::core
