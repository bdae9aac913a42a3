/*
 * Checks filter parsing and threshold lookup, that log calls reach a capture sink only when the
 * filter allows them, that capture sinks nest with the inner one taking lines while it lives, and
 * that lines written concurrently to the real standard error never interleave. The capture-based
 * tests rely on the process-wide sink state, so each test's sink sees only lines written while it
 * exists. Filters installed by one test stay in force for the next, so a test that changes the
 * filter puts the default back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/log/log.hpp"

namespace plog = platform::log;

namespace {

TEST(Filter, ParsesTargetsAndLevels) {
  // The trailing bare "error" sets the fallback that targets matching no rule receive; the trace
  // rule makes most_verbose trace.
  auto f = plog::Filter::parse("corvane=debug, ombrisk=info,corvane::tunnel=trace,error");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->threshold("corvane"), plog::Level::debug);
  EXPECT_EQ(f->threshold("corvane::lockdown"), plog::Level::debug);
  EXPECT_EQ(f->threshold("corvane::tunnel::tcp"), plog::Level::trace);  // the longest rule wins
  EXPECT_EQ(f->threshold("ombrisk::mcp"), plog::Level::info);
  EXPECT_EQ(f->threshold("corvanex"), plog::Level::error);  // only whole path steps match
  EXPECT_EQ(f->threshold("app"), plog::Level::error);
  EXPECT_EQ(f->most_verbose(), plog::Level::trace);
}

TEST(Filter, DefaultsAndBareTargets) {
  plog::Filter none;
  EXPECT_EQ(none.threshold("anything"), plog::Level::warn);
  // The bare word gets a trace rule, the empty entry between the commas is skipped, and upper-case
  // DEBUG is taken as the fallback.
  auto bare = plog::Filter::parse("corvane,,DEBUG");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->threshold("corvane::x"), plog::Level::trace);
  EXPECT_EQ(bare->threshold("ombrisk"), plog::Level::debug);
  auto off = plog::Filter::parse("off,ombrisk=warn,ombrisk=off");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->threshold("ombrisk"), plog::Level::off);  // of two equal rules, the later
  // off ranks above warn and the fallback is off, so the lowest level present is the warn rule.
  EXPECT_EQ(off->most_verbose(), plog::Level::warn);
}

TEST(Filter, RefusesMalformedEntries) {
  EXPECT_EQ(plog::Filter::parse("corvane=loud").error(), "unknown level `loud` in `corvane=loud`");
  // Each malformed entry stops the parse, and the message quotes the entry as written.
  EXPECT_EQ(plog::Filter::parse("=debug").error(), "no target in `=debug`");
}

TEST(Log, TargetLinesFollowTheFilter) {
  plog::CaptureSink capture;
  // This filter outlives the test in the process-wide state, hence the default is put back at the
  // end.
  plog::set_filter(*plog::Filter::parse("corvane=debug"));
  plog::debug("corvane::lockdown", "sent {} bytes", 42);
  plog::trace("corvane::lockdown", "hidden");
  plog::info("ombrisk::adb", "hidden too");
  plog::warn("ombrisk::adb", "shown: {}", "warn");
  // The captured format is "[target] level: message" with the format arguments filled in; trace
  // and info fall below the debug and warn thresholds.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[corvane::lockdown] debug: sent 42 bytes",
                                                       "[ombrisk::adb] warn: shown: warn"}));
  plog::set_filter(plog::Filter{});
  EXPECT_FALSE(plog::enabled(plog::Level::debug, "corvane"));
  EXPECT_FALSE(plog::enabled(plog::Level::off, "corvane"));
}

TEST(Log, TaggedLinesAndNestedCaptures) {
  plog::CaptureSink outer;
  // line writes the tag followed by the formatted text, with no target or level.
  plog::line("[adb] ", "starting {}", "server");
  {
    // While inner exists it alone receives lines; outer receives again once inner is destroyed.
    plog::CaptureSink inner;
    plog::line("[mcp] ", "listening on 127.0.0.1:{}", 8787);
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"[mcp] listening on 127.0.0.1:8787"});
  }
  // write_line stores the text unchanged, trailing space included.
  plog::write_line("[scrcpy-server] ");
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[adb] starting server", "[scrcpy-server] "}));
  EXPECT_TRUE(outer.contains("starting"));
  outer.clear();
  EXPECT_TRUE(outer.lines().empty());
}

// Standard error itself, redirected to a file: lines written by many threads at once stay whole.
TEST(Log, LinesOfManyThreadsStayWhole) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The real stderr is saved and restored so later tests write to the terminal again.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Each line ends in 3000 copies of a letter unique to its thread, so a line mixed with
      // another thread's output would show two letters.
      for (int i = 0; i < 200; ++i) plog::line("[t] ", "{}:{}:{}", t, i, std::string(3000, 'a' + t));
    });
  for (auto& th : threads) th.join();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);

  std::rewind(file);
  std::string all;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) all.append(buf, n);
  std::fclose(file);

  std::size_t count = 0;
  for (std::size_t pos = 0; pos < all.size();) {
    auto end = all.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string_view l(all.data() + pos, end - pos);
    // A line broken by another thread's write would fail the prefix, the uniform tail of its
    // thread's letter, or hold a second '['.
    ASSERT_TRUE(l.starts_with("[t] "));
    const char fill = l.back();
    EXPECT_EQ(l.substr(l.size() - 3000), std::string(3000, fill));
    EXPECT_EQ(l.find_first_of("[", 1), std::string_view::npos);
    pos = end + 1;
    ++count;
  }
  // 8 threads times 200 lines each.
  EXPECT_EQ(count, 1600u);
}

}  // namespace
