// A value behind a plain std::mutex, for one short read or write at a time. The function given to
// with() must not wait or suspend.
//
//   Locked<bool> flag{false};
//   flag.with([](bool& b) { b = true; });
//   bool now = flag.get();
#pragma once
#include <mutex>
#include <utility>

namespace platform::rt {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard g(mu_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard g(mu_);
    return std::forward<F>(f)(value_);
  }
  T get() const {
    std::lock_guard g(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard g(mu_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace platform::rt
