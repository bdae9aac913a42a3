// Diagnostics: single lines on standard error, each written whole (lines of two threads never mix).
//
//   log::line("[adb] ", "starting server at {}", path);        // always written: "[adb] starting ..."
//   log::debug("corvane::lockdown", "sent {}", request);       // only when MORVANTEL_LOG enables it:
//                                                              // "[corvane::lockdown] debug: sent ..."
//
// MORVANTEL_LOG is a comma-separated list of `target=level`, a bare `level` (the default for every
// target) or a bare `target` (everything for it), e.g. "corvane=debug,ombrisk=info". A rule's target
// matches that target and its children ("corvane" matches "corvane::lockdown", not "corvanex"); the
// longest matching rule wins. Levels: trace, debug, info, warn, error, off. Without a rule: warn.
#pragma once

#include <expected>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace platform::log {

enum class Level { trace, debug, info, warn, error, off };

std::string_view level_name(Level level);

class Filter {
 public:
  Filter() = default;  // warn and above everywhere

  // A malformed entry (unknown level, empty target) is an error naming the entry.
  static std::expected<Filter, std::string> parse(std::string_view spec);

  // The least severe level written for target.
  Level threshold(std::string_view target) const;
  // The least severe level any target may write: a cheap first test.
  Level most_verbose() const;

 private:
  Level fallback_ = Level::warn;
  std::vector<std::pair<std::string, Level>> rules_;
};

// Replaces the filter (by default read once from MORVANTEL_LOG; a malformed value is reported in one
// "[log] " line and the default is used).
void set_filter(Filter filter);

bool enabled(Level level, std::string_view target);

// One line: text and a line feed, in a single write. The one way every line leaves the process.
void write_line(std::string_view text);

template <class... A>
void line(std::string_view tag, fmt::format_string<A...> format, A&&... args) {
  std::string text(tag);
  fmt::format_to(std::back_inserter(text), format, std::forward<A>(args)...);
  write_line(text);
}

template <class... A>
void at(Level level, std::string_view target, fmt::format_string<A...> format, A&&... args) {
  if (!enabled(level, target)) return;
  std::string text = fmt::format("[{}] {}: ", target, level_name(level));
  fmt::format_to(std::back_inserter(text), format, std::forward<A>(args)...);
  write_line(text);
}

template <class... A>
void trace(std::string_view target, fmt::format_string<A...> format, A&&... args) {
  at(Level::trace, target, format, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> format, A&&... args) {
  at(Level::debug, target, format, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> format, A&&... args) {
  at(Level::info, target, format, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> format, A&&... args) {
  at(Level::warn, target, format, std::forward<A>(args)...);
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> format, A&&... args) {
  at(Level::error, target, format, std::forward<A>(args)...);
}

// For tests: while alive, every line goes here instead of standard error (the newest capture wins;
// destroying it restores the previous destination). Thread-safe.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  // Lines without their line feed, in the order written.
  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  friend void write_line(std::string_view text);
  void push(std::string_view text);

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  CaptureSink* previous_ = nullptr;
};

}  // namespace platform::log
