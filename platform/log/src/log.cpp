/*
 * Routes log lines either to the newest capture sink or, as whole newline-terminated writes, to
 * standard error, and decides per target whether a level is shown. A filter is parsed from
 * comma-separated entries into a fallback level plus prefix rules, and the longest matching rule
 * gives a target's threshold. All state lives in one function-local Sinks object: the installed
 * filter under its mutex, an atomic copy of the filter's most verbose level for a lock-free early
 * refusal in enabled, and a stack of capture sinks linked through previous_. The environment
 * variable is read once, on the first call of enabled or set_filter, so a set_filter call wins
 * over it.
 */
#include "platform/log/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace platform::log {
namespace {

// Strips only spaces and tabs from both ends; any other whitespace stays part of the entry.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Compares case-insensitively against the six level names, so "DEBUG" gives Level::debug; anything
// else, an empty name included, gives nullopt.
std::optional<Level> level_from(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (Level l : {Level::trace, Level::debug, Level::info, Level::warn, Level::error, Level::off})
    if (lower == level_name(l)) return l;
  return std::nullopt;
}

// A rule matches the target itself or a target that continues with "::" after it: rule "a" matches
// "a" and "a::b" but not "ab".
bool rule_matches(std::string_view rule, std::string_view target) {
  if (!target.starts_with(rule)) return false;
  auto rest = target.substr(rule.size());
  return rest.empty() || rest.starts_with("::");
}

// Process-wide state shared by every function below; each group of fields has its own mutex, so
// capturing, filtering and writing to stderr do not wait on one another.
struct Sinks {
  std::mutex stderr_mutex;  // one line at a time, so lines of two threads never mix
  std::mutex capture_mutex;
  CaptureSink* capture = nullptr;

  std::mutex filter_mutex;
  Filter filter;
  // Numeric copy of filter.most_verbose(); levels below it are refused in enabled without taking
  // filter_mutex. It starts at warn, which is also what a default Filter gives every target.
  std::atomic<int> most_verbose{static_cast<int>(Level::warn)};
  std::once_flag from_env;
};

// A function-local static is built on first use, so the state exists before the first logging call
// whatever the order of static initialisation.
Sinks& sinks() {
  static Sinks s;
  return s;
}

// The shortcut and the filter are both stored under filter_mutex, so two concurrent installs
// cannot leave them taken from different calls.
void install(Filter filter) {
  Sinks& s = sinks();
  std::lock_guard lock(s.filter_mutex);
  s.most_verbose.store(static_cast<int>(filter.most_verbose()), std::memory_order_relaxed);
  s.filter = std::move(filter);
}

// Runs at most once per process; an unset variable keeps the default filter, and one that fails to
// parse is reported as a log line and otherwise ignored.
void read_env_once() {
  std::call_once(sinks().from_env, [] {
    const char* setting = std::getenv("MORVANTEL_LOG");
    if (!setting) return;
    auto parsed = Filter::parse(setting);
    if (parsed) install(std::move(*parsed));
    else write_line("[log] ignoring MORVANTEL_LOG: " + parsed.error());
  });
}

// Loops because write may accept only part of the buffer; EINTR retries, and any other error drops
// the rest of the line.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing stderr
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// These names are also the only spellings level_from accepts, so the two stay in step.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "trace";
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
    case Level::off: return "off";
  }
  // Reached only for a value outside the listed enumerators.
  return "off";
}

// Entries are split on commas and trimmed, and empty ones are skipped. A bare level name sets the
// fallback, any other bare word becomes a rule at trace, and target=level adds a rule:
// "a=debug,error" gives rule a at debug and fallback error. The first malformed entry aborts the
// whole parse with a message quoting that entry.
std::expected<Filter, std::string> Filter::parse(std::string_view text) {
  Filter f;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view entry = trim(text.substr(0, comma));
    // After the last entry text becomes empty, which ends the loop.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (entry.empty()) continue;

    auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = level_from(entry)) f.fallback_ = *level;
      else f.rules_.emplace_back(std::string(entry), Level::trace);
      continue;
    }
    std::string_view target = trim(entry.substr(0, eq));
    std::string_view level_text = trim(entry.substr(eq + 1));
    if (target.empty()) return std::unexpected("no target in `" + std::string(entry) + "`");
    auto level = level_from(level_text);
    if (!level) return std::unexpected("unknown level `" + std::string(level_text) + "` in `" + std::string(entry) + "`");
    f.rules_.emplace_back(std::string(target), *level);
  }
  return f;
}

// With no matching rule the fallback is returned; rules "a=info,a::b=trace" give "a::b::c" trace,
// because the longer rule matches as well.
Level Filter::threshold(std::string_view target) const {
  Level best = fallback_;
  std::size_t best_len = 0;
  bool found = false;
  for (const auto& [rule, level] : rules_) {
    if (!rule_matches(rule, target)) continue;
    if (!found || rule.size() >= best_len) {  // longest wins; of equals, the later
      best = level;
      best_len = rule.size();
      found = true;
    }
  }
  return best;
}

// Minimum over the fallback and every rule's level, with trace lowest; enabled uses it as a lower
// bound valid for any target.
Level Filter::most_verbose() const {
  Level v = fallback_;
  for (const auto& [rule, level] : rules_) v = std::min(v, level);
  return v;
}

// The environment is read first so that a later first call of enabled cannot replace this filter
// with the environment's.
void set_filter(Filter filter) {
  read_env_once();
  install(std::move(filter));
}

// off is never loggable. A level below the most verbose threshold anywhere is refused without
// locking; only the rest pays for the locked per-target lookup.
bool enabled(Level level, std::string_view target) {
  if (level == Level::off) return false;
  read_env_once();
  Sinks& s = sinks();
  if (static_cast<int>(level) < s.most_verbose.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(s.filter_mutex);
  return level >= s.filter.threshold(target);
}

// With a capture sink installed the text goes only there, without a newline; otherwise text plus
// newline is built first so it reaches stderr in one write_all under stderr_mutex.
void write_line(std::string_view text) {
  Sinks& s = sinks();
  {
    std::lock_guard lock(s.capture_mutex);
    if (s.capture) {
      s.capture->push(text);
      return;
    }
  }
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  std::lock_guard lock(s.stderr_mutex);
  write_all(STDERR_FILENO, line);
}

// Pushes this sink on top of the process-wide stack; only the newest sink receives lines.
CaptureSink::CaptureSink() {
  Sinks& s = sinks();
  std::lock_guard lock(s.capture_mutex);
  previous_ = s.capture;
  s.capture = this;
}

// Restores the previous sink only when this one is still on top; otherwise the current pointer is
// left as it is.
CaptureSink::~CaptureSink() {
  Sinks& s = sinks();
  std::lock_guard lock(s.capture_mutex);
  if (s.capture == this) s.capture = previous_;
}

// Returns a copy so the caller can read it while other threads keep pushing.
std::vector<std::string> CaptureSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CaptureSink::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void CaptureSink::push(std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(text);
}

}  // namespace platform::log
