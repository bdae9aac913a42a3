// Finding adb and running it: candidates, resolution, the server restart, failure texts, the probe.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "ombrisk/core/adb.hpp"
#include "run_task.hpp"
#include "shared_fake.hpp"

namespace ombrisk::core {
namespace {

namespace fs = std::filesystem;
using fakes::Calls;
using fakes::rule;
using nlohmann::json;
using testing::run_task;
using testing::shared_fake;

// An environment of its own for an Adb under test; changes show in later resolutions.
struct Env {
  // The map sits behind a shared pointer, so lookups made earlier see later assignments.
  // FallbackIsLookedForAgain relies on this to install an SDK mid-test.
  std::shared_ptr<std::map<std::string, std::string>> vars = std::make_shared<std::map<std::string, std::string>>();
  EnvLookup lookup() const {
    return [vars = vars](const char* name) -> std::optional<std::string> {
      auto it = vars->find(name);
      if (it == vars->end()) return std::nullopt;
      return it->second;
    };
  }
  std::string& operator[](const std::string& name) { return (*vars)[name]; }
};

// The owner permission bits are added, because candidates are only tried if they can be executed.
void write_script(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

TEST(AdbDiscovery, CandidatesInOrder) {
  Env env;
  env["HOME"] = "/home/u";
  env["LOCALAPPDATA"] = "/local";
  env["ANDROID_HOME"] = "/sdk";
  Adb adb(env.lookup());
  adb.set_resource_dir("/app");
  adb.set_resource_dir("/other");  // dropped: the first folder stays
  // The order is the HOME SDK, the LOCALAPPDATA SDK, ANDROID_HOME, the bare name to be found on
  // PATH, and last the resources folder of the app directory.
  const std::vector<fs::path> expected = {
      "/home/u/Android/Sdk/platform-tools/adb", "/local/Android/Sdk/platform-tools/adb",
      "/sdk/platform-tools/adb", "adb", "/app/resources/adb"};
  EXPECT_EQ(adb.candidates(), expected);
}

TEST(AdbDiscovery, UnsetAndInvalidVariablesAreLeftOutEmptyOnesCount) {
  Env env;
  // An empty HOME still yields a relative candidate. A value that is not valid UTF-8 is dropped
  // like an unset one, and unset LOCALAPPDATA adds nothing.
  env["HOME"] = "";
  env["ANDROID_HOME"] = "/sdk\xFF";
  Adb adb(env.lookup());
  const std::vector<fs::path> expected = {"Android/Sdk/platform-tools/adb", "adb"};
  EXPECT_EQ(adb.candidates(), expected);
}

TEST(AdbDiscovery, SkipsMissingAndBrokenCandidates) {
  const auto& fake = shared_fake();
  fake.set_scenario(json::object());
  const fs::path broken = fake.root() / "broken-home/Android/Sdk/platform-tools/adb";
  // This script is not the fake, so its failing "version" run is not recorded. Only the fake's own
  // run under ANDROID_HOME appears in the calls.
  write_script(broken, "exit 1");

  Env env;
  env["HOME"] = (fake.root() / "broken-home").string();  // exists, "version" exits 1
  env["LOCALAPPDATA"] = (fake.root() / "no-such").string();  // absolute and missing: not started
  env["ANDROID_HOME"] = fake.sdk().string();
  Adb adb(env.lookup());
  EXPECT_EQ(run_task(adb.path()), fake.program());
  EXPECT_EQ(fake.calls(), (Calls{{"version"}}));
}

TEST(AdbDiscovery, ConcurrentFirstCallersShareOneResolution) {
  const auto& fake = shared_fake();
  // The fake's 0.2-second "version" keeps the first resolution pending while the other two callers
  // arrive. All three must wait for it rather than start their own.
  fake.set_scenario({{"rules", {rule({"version"}, {{"sleep", 0.2}})}}});
  Env env;
  env["ANDROID_HOME"] = fake.sdk().string();
  Adb adb(env.lookup());

  boost::asio::io_context ctx;
  std::vector<fs::path> seen;
  for (int i = 0; i < 3; ++i)
    boost::asio::co_spawn(ctx, [&]() -> boost::asio::awaitable<void> { seen.push_back(co_await adb.path()); },
                          boost::asio::detached);
  ctx.run();
  EXPECT_EQ(seen, std::vector<fs::path>(3, fake.program()));
  EXPECT_EQ(fake.calls(), (Calls{{"version"}}));
}

TEST(AdbDiscovery, NothingFoundFallsBackToTheBareName) {
  Env env;
  env["PATH"] = "/nonexistent";
  Adb adb(env.lookup());
  // With no candidate that works, the bare name is returned without error.
  EXPECT_EQ(run_task(adb.path()), fs::path("adb"));
  EXPECT_EQ(run_task(adb.path_text()), "adb");

  const auto run = run_task(adb.run({"devices"}));
  ASSERT_FALSE(run);
  // Running the bare name fails with cannot_start, and the detail is the system error text.
  EXPECT_EQ(run.error().kind, AdbError::Kind::cannot_start);
  EXPECT_EQ(run.error().text, "Failed to run adb: No such file or directory");

  const auto probe = run_task(adb.probe());
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().kind, AdbError::Kind::not_found);
  EXPECT_EQ(probe.error().text,
            "no adb found: looked for an Android SDK (platform-tools) install, the copy shipped with the "
            "app, and one on PATH (No such file or directory)");
}

// An SDK installed while the program runs is found by the next run, without a restart.
TEST(AdbDiscovery, FallbackIsLookedForAgainAfterItFailsToStart) {
  const auto& fake = shared_fake();
  fake.set_scenario({{"rules", {rule({"devices"}, {{"stdout", "listed\n"}})}}});
  Env env;
  env["PATH"] = "/nonexistent";
  Adb adb(env.lookup());
  // The bare-name fallback is not kept. The next run looks again and now finds the ANDROID_HOME
  // copy.
  ASSERT_EQ(run_task(adb.path()), fs::path("adb"));

  env["ANDROID_HOME"] = fake.sdk().string();
  const auto run = run_task(adb.run({"devices"}));
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_EQ(*run, "listed\n");
  EXPECT_EQ(run_task(adb.path()), fake.program());
  EXPECT_TRUE(run_task(adb.probe()));

  // A found path stays, whatever the environment says later.
  env["ANDROID_HOME"] = "/elsewhere";
  EXPECT_EQ(run_task(adb.path()), fake.program());
}

TEST(AdbDiscovery, ProbeOfAFoundAdbThatBroke) {
  const auto& fake = shared_fake();
  fake.set_scenario(json::object());
  const fs::path sdk = fake.root() / "doomed-sdk";
  fs::create_directories(sdk / "platform-tools");
  // A copy of the fake at its own path, so it can be deleted without affecting other tests.
  fs::copy_file(fake.program(), sdk / "platform-tools/adb");
  Env env;
  env["ANDROID_HOME"] = sdk.string();
  Adb adb(env.lookup());
  const auto found = run_task(adb.path());
  ASSERT_EQ(found, sdk / "platform-tools/adb");

  fake.set_scenario({{"rules", {rule({"version"}, {{"exit", 1}, {"stderr", "  libc too old \n"}})}}});
  auto probe = run_task(adb.probe());
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().kind, AdbError::Kind::would_not_run);
  // The stderr of a failing "version" is trimmed and appended after the path.
  EXPECT_EQ(probe.error().text, found.string() + " is there but would not run: libc too old");

  fs::remove(found);
  probe = run_task(adb.probe());
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().kind, AdbError::Kind::cannot_run);
  // Once the file is gone, the probe reports cannot_run and runs fail to start, but the resolved
  // path is kept.
  EXPECT_EQ(probe.error().text, found.string() + " could not be run: No such file or directory");
  const auto run = run_task(adb.run({"devices"}));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text, "Failed to run adb: No such file or directory");
  EXPECT_EQ(run_task(adb.path()), found);  // a found path is not resolved again
}

// Exactly one of out and error is set. calls is the full argv list the fake must have received,
// including any start-server.
struct RunCase {
  std::string name;
  json scenario;
  AdbArgs args;
  std::optional<std::string> out;    // success
  std::optional<std::string> error;  // failure text
  Calls calls;
};

// Makes gtest print the case name instead of a byte dump.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class AdbRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AdbRun, Outcome) {
  const auto& c = GetParam();
  const auto& fake = shared_fake();
  fake.set_scenario(c.scenario);
  const auto result = run_task(run_adb(c.args));
  if (c.out) {
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(*result, *c.out);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, *c.error);
  }
  EXPECT_EQ(fake.calls(), c.calls);
}

const json daemon_message = "* cannot connect to daemon at tcp:5037: Connection refused\n";

// stdout is returned on success. A failure shows trimmed stderr with trimmed stdout in
// parentheses, or a fixed text when both are empty. A daemon phrase in either stream, matched
// ignoring case and only on a non-zero exit, triggers one start-server and one retry. If the
// restart fails, the first run's text stands, and the retry's own failure is final.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdbRun,
    ::testing::Values(
        RunCase{"StdoutOnSuccessStderrDropped",
                {{"rules", {rule({"devices", "-l"}, {{"stdout", "List\n"}, {"stderr", "noise"}})}}},
                {"devices", "-l"}, "List\n", std::nullopt, {{"devices", "-l"}}},
        RunCase{"SilentFailure",
                {{"rules", {rule({"devices", "-l"}, {{"exit", 1}})}}},
                {"devices", "-l"}, std::nullopt, "adb devices -l failed: adb said nothing and exited with an error",
                {{"devices", "-l"}}},
        RunCase{"BothStreamsInTheDetail",
                {{"rules", {rule({"-s", "X", "tcpip", "5555"}, {{"exit", 1}, {"stdout", " out\n"}, {"stderr", "error: device 'X' not found\n"}})}}},
                {"-s", "X", "tcpip", "5555"}, std::nullopt,
                "adb -s X tcpip 5555 failed: error: device 'X' not found (out)", {{"-s", "X", "tcpip", "5555"}}},
        RunCase{"ArgumentWithBlanksStandsVerbatim",
                {{"rules", {rule({"-s", "X", "shell", "pkill -f a b"}, {{"exit", 1}, {"stderr", "no"}})}}},
                {"-s", "X", "shell", "pkill -f a b"}, std::nullopt, "adb -s X shell pkill -f a b failed: no",
                {{"-s", "X", "shell", "pkill -f a b"}}},
        RunCase{"DaemonDownRestartsAndRetries",
                {{"daemon_down", true}, {"rules", {rule({"devices", "-l"}, {{"stdout", "List\n"}})}}},
                {"devices", "-l"}, "List\n", std::nullopt, {{"devices", "-l"}, {"start-server"}, {"devices", "-l"}}},
        RunCase{"DaemonPhraseInCapitalsOnStderr",
                {{"rules", {rule({"devices"}, {{"fail_first", 1}, {"fail", {{"exit", 1}, {"stderr", "CANNOT CONNECT TO DAEMON"}}}, {"stdout", "ok"}})}}},
                {"devices"}, "ok", std::nullopt, {{"devices"}, {"start-server"}, {"devices"}}},
        RunCase{"DaemonPhraseOnStdout",
                {{"rules", {rule({"devices"}, {{"fail_first", 1}, {"fail", {{"exit", 1}, {"stdout", "failed to check server version"}}}, {"stdout", "ok"}})}}},
                {"devices"}, "ok", std::nullopt, {{"devices"}, {"start-server"}, {"devices"}}},
        RunCase{"DaemonPhraseWithExitZeroIsSuccess",
                {{"rules", {rule({"devices"}, {{"stdout", "ok"}, {"stderr", "* failed to start daemon"}})}}},
                {"devices"}, "ok", std::nullopt, {{"devices"}}},
        RunCase{"RestartFailsFirstRunsTextStands",
                {{"daemon_down", true}, {"rules", {rule({"start-server"}, {{"exit", 1}, {"stderr", "port taken"}})}}},
                {"devices", "-l"}, std::nullopt,
                "adb devices -l failed: * cannot connect to daemon at tcp:5037: Connection refused",
                {{"devices", "-l"}, {"start-server"}}},
        RunCase{"RetryFailsItsOwnTextStandsAndIsNotRetriedAgain",
                {{"rules", {rule({"devices"}, {{"fail_first", 1}, {"fail", {{"exit", 1}, {"stderr", "cannot connect to daemon"}}}, {"exit", 1}, {"stderr", "cannot connect to daemon, still"}})}}},
                {"devices"}, std::nullopt, "adb devices failed: cannot connect to daemon, still",
                {{"devices"}, {"start-server"}, {"devices"}}}),
    [](const auto& info) { return info.param.name; });

TEST(AdbRun, TextRunReplacesInvalidUtf8) {
  const auto& fake = shared_fake();
  fake.write_file("bytes", "a\xFF" "b");
  fake.set_scenario({{"rules", {rule({"devices"}, {{"stdout_file", "bytes"}})}}});
  // run_adb returns the raw bytes, while the text variant replaces the invalid byte with EF BF BD.
  EXPECT_EQ(run_task(run_adb({"devices"})), "a\xFF" "b");
  EXPECT_EQ(run_task(run_adb_text({"devices"})), "a\xEF\xBF\xBD" "b");
}

// The shared free functions resolve to the fake's program, the same as the shared instance the
// other tests use.
TEST(AdbRun, SharedProbeAndPathText) {
  const auto& fake = shared_fake();
  fake.set_scenario(json::object());
  const auto probe = run_task(probe_adb());
  EXPECT_TRUE(probe) << probe.error().text;
  EXPECT_EQ(run_task(adb_path_text()), fake.program().string());
}

}  // namespace
}  // namespace ombrisk::core
