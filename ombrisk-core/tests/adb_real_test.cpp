// The real adb of the machine, with no phone attached and a server on a private port: the command
// lines and readings that need no phone hold against it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "ombrisk/core/adb.hpp"
#include "ombrisk/core/adb_devices.hpp"
#include "run_task.hpp"

namespace ombrisk::core {
namespace {

namespace fs = std::filesystem;
using testing::run_task;

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Sets variables for the test's lifetime and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class RealAdb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/adb")) GTEST_SKIP() << "no adb installed";
    std::string pattern = (fs::temp_directory_path() / "real-adb-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    port_ = std::to_string(free_port());
    env_.set("HOME", home_.string());  // adb keeps its keys there
    env_.set("ANDROID_ADB_SERVER_PORT", port_);
  }
  void TearDown() override {
    if (home_.empty()) return;
    // Whatever the test did, the server it may have started goes.
    const std::string kill = "ANDROID_ADB_SERVER_PORT=" + port_ + " /usr/bin/adb kill-server >/dev/null 2>&1";
    [[maybe_unused]] int ignored = std::system(kill.c_str());
    fs::remove_all(home_);
  }

  // Resolution by the bare name through PATH, as on a machine with adb installed system-wide.
  Adb adb_{[](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "PATH") return "/usr/bin:/bin";
    return std::nullopt;
  }};
  fs::path home_;
  std::string port_;
  ScopedEnv env_;
};

TEST_F(RealAdb, VersionProbeServerAndEmptyDeviceList) {
  EXPECT_EQ(run_task(adb_.path()), fs::path("adb"));
  EXPECT_TRUE(run_task(adb_.probe()));
  const auto version = run_task(adb_.run_text({"version"}));
  ASSERT_TRUE(version) << version.error().text;
  EXPECT_NE(version->find("Android Debug Bridge"), std::string::npos);

  const auto started = run_task(adb_.run({"start-server"}));
  ASSERT_TRUE(started) << started.error().text;
  const auto listed = run_task(adb_.run_text({"devices", "-l"}));
  ASSERT_TRUE(listed) << listed.error().text;
  EXPECT_NE(listed->find("List of devices attached"), std::string::npos);
  EXPECT_TRUE(parse_adb_devices(*listed).empty());

  run_task(adb_.run_ignoring({"kill-server"}));
  // The server is gone: its port no longer takes connections.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port_)));
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

}  // namespace
}  // namespace ombrisk::core
