// Test side of the fake adb: an Android SDK folder whose platform-tools/adb is the fake, the
// fake's state folder (scenario and call log), and a home folder without an SDK.
//
//   fakes::FakeAdb fake;                 // temporary folders, removed with the object
//   fake.use_in_environment();           // ANDROID_HOME, FAKE_ADB_DIR, HOME
//   fake.set_scenario({{"rules", {{{"args", {"devices", "-l"}}, {"stdout", "..."}}}}});
//   ... run adb ...
//   EXPECT_EQ(fake.calls(), (fakes::Calls{{"devices", "-l"}}));
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef MORVANTEL_SOURCE_DIR
#error "MORVANTEL_SOURCE_DIR names the source tree that holds tests/fakes/adb/adb"
#endif

namespace fakes {

using Calls = std::vector<std::vector<std::string>>;

inline std::filesystem::path fake_adb_script() {
  return std::filesystem::path(MORVANTEL_SOURCE_DIR) / "tests/fakes/adb/adb";
}

class FakeAdb {
 public:
  FakeAdb() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fake-adb-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(sdk() / "platform-tools");
    std::filesystem::create_directories(state_dir());
    std::filesystem::create_directories(home());
    std::filesystem::create_symlink(fake_adb_script(), program());
    set_scenario(nlohmann::json::object());
  }
  ~FakeAdb() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FakeAdb(const FakeAdb&) = delete;
  FakeAdb& operator=(const FakeAdb&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path sdk() const { return root_ / "sdk"; }                 // ANDROID_HOME
  std::filesystem::path program() const { return sdk() / "platform-tools/adb"; }
  std::filesystem::path state_dir() const { return root_ / "state"; }         // FAKE_ADB_DIR
  std::filesystem::path home() const { return root_ / "home"; }

  // Points the process's environment at this fake; children inherit it.
  void use_in_environment() const {
    ::setenv("ANDROID_HOME", sdk().c_str(), 1);
    ::setenv("FAKE_ADB_DIR", state_dir().c_str(), 1);
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("LOCALAPPDATA");
  }

  // Replaces the scenario and forgets every call, rule count and server start.
  void set_scenario(const nlohmann::json& scenario) const {
    for (const char* name : {"calls.jsonl", "counts.json", "daemon_started"})
      std::filesystem::remove(state_dir() / name);
    std::ofstream(state_dir() / "scenario.json") << scenario.dump();
  }

  // A file in the state folder, for rules with "stdout_file".
  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(state_dir() / name, std::ios::binary) << bytes;
  }

  // Every argument list the fake saw, in order.
  Calls calls() const {
    Calls out;
    std::ifstream in(state_dir() / "calls.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
    return out;
  }

 private:
  std::filesystem::path root_;
};

// A rule answering `args` (exact; "*" matches one argument) with the given fields.
inline nlohmann::json rule(std::vector<std::string> args, nlohmann::json answer = nlohmann::json::object()) {
  answer["args"] = std::move(args);
  return answer;
}

}  // namespace fakes
