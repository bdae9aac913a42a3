// Test pieces the app's command tests share: the one fake adb of the process, scoped environment
// variables, and the phone's end of a control connection.
#pragma once
#include <stdlib.h>

#include <array>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "../../tests/fakes/adb/fake_adb.hpp"
#include "ombrisk/core/control.hpp"

namespace morvantel::testing {

// The adb path resolves once per process, so every test of the process uses this one fake; each
// call points FAKE_ADB_DIR back at it.
inline const fakes::FakeAdb& process_fake_adb() {
  static const fakes::FakeAdb* const fake = [] {
    static fakes::FakeAdb instance;
    instance.use_in_environment();
    return &instance;
  }();
  ::setenv("FAKE_ADB_DIR", fake->state_dir().c_str(), 1);
  return *fake;
}

// Puts an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::string value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Everything the phone's end of the control connection receives, read on a thread of its own.
class PhoneEnd {
 public:
  using tcp = boost::asio::ip::tcp;
  explicit PhoneEnd(tcp::socket socket) : socket_(std::move(socket)), reader_([this] { read(); }) {}
  ~PhoneEnd() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    reader_.join();
  }
  ombrisk::core::ControlMessage bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  void read() {
    std::array<std::uint8_t, 4096> buffer;
    for (;;) {
      boost::system::error_code ec;
      const auto n = socket_.read_some(boost::asio::buffer(buffer), ec);
      if (ec) return;
      std::lock_guard lock(mutex_);
      bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  tcp::socket socket_;
  std::mutex mutex_;
  ombrisk::core::ControlMessage bytes_;
  std::thread reader_;
};

inline ombrisk::core::ControlMessage join(std::initializer_list<ombrisk::core::ControlMessage> parts) {
  ombrisk::core::ControlMessage all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace morvantel::testing
