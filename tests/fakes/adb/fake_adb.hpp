// Test side of the fake adb: an Android SDK folder whose platform-tools/adb is the fake, the
// fake's state folder (scenario and call log), and a home folder without an SDK.
//
//   fakes::FakeAdb fake;                 // temporary folders, removed with the object
//   fake.use_in_environment();           // ANDROID_HOME, FAKE_ADB_DIR, HOME
//   fake.set_scenario({{"rules", {{{"args", {"devices", "-l"}}, {"stdout", "..."}}}}});
//   ... run adb ...
//   EXPECT_EQ(fake.calls(), (fakes::Calls{{"devices", "-l"}}));
//
// A phone that runs the fake scrcpy server (tests/fakes/scrcpy/README.md lists the options):
//
//   fake.set_scenario(fakes::scrcpy_phone({{"frames", 4}, {"after", "hang"}}));
//   start_scrcpy("R58", fake.server_file(), fakes::free_local_port(), settings);
//   ... fake.control_bytes() after the server has ended ...
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include <filesystem>
#include <fstream>
#include <iterator>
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
    for (int pid : running_servers()) ::kill(pid, SIGKILL);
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

  // Replaces the scenario and forgets every call, rule count and server start, and the phone's
  // reverse tunnels, forwards, pushed files and recorded control bytes.
  void set_scenario(const nlohmann::json& scenario) const {
    for (const char* name : {"calls.jsonl", "counts.json", "daemon_started", "reverse.json", "forward.json",
                             "pushed.json", "control.bin"})
      std::filesystem::remove(state_dir() / name);
    std::ofstream(state_dir() / "scenario.json") << scenario.dump();
  }

  // A file in the state folder, for rules with "stdout_file".
  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(state_dir() / name, std::ios::binary) << bytes;
  }

  std::string read_file(const std::string& name) const {
    std::ifstream in(state_dir() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A stand-in for the server file the program pushes.
  std::string server_file() const {
    const auto path = root_ / "scrcpy-server-v2.7";
    if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << "PK fake server";
    return path.string();
  }

  // What the phone's last scrcpy server received on its control connection.
  std::string control_bytes() const { return read_file("control.bin"); }

  // The phone's reverse tunnels: {"localabstract:scrcpy": "tcp:<port>"}.
  nlohmann::json reverses() const {
    const auto text = read_file("reverse.json");
    return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
  }

  // Process ids of the fake scrcpy servers that still run (zombies count as ended).
  std::vector<int> running_servers() const {
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(state_dir() / "servers", ec)) {
      const int pid = std::stoi(entry.path().filename().string());
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.peek() != std::char_traits<char>::eof()) pids.push_back(pid);
    }
    return pids;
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

// A scenario whose phone runs the fake scrcpy server with these options, after `rules`.
inline nlohmann::json scrcpy_phone(nlohmann::json options = nlohmann::json::object(),
                                   nlohmann::json rules = nlohmann::json::array()) {
  return {{"scrcpy", std::move(options)}, {"rules", std::move(rules)}};
}

// A loopback port that was free a moment ago, for a listener of the program's own.
inline std::uint16_t free_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
  ::close(fd);
  return ntohs(at.sin_port);
}

}  // namespace fakes
