// A counting semaphore for coroutines: FIFO waiters, permits returned by RAII.
//
//   Semaphore sem{4};
//   auto permit = co_await sem.acquire();   // released when `permit` goes
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/permits.hpp"

namespace platform::rt {

class Semaphore {
 public:
  class [[nodiscard]] Permit {
   public:
    Permit() = default;  // holds nothing
    Permit(Permit&& other) noexcept : permits_(std::move(other.permits_)) {}
    Permit& operator=(Permit&& other) noexcept;
    ~Permit() { release(); }
    void release();
    // Keeps the permit out of the semaphore for good (until someone calls Semaphore::release).
    void forget() { permits_.reset(); }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<detail::Permits> p) : permits_(std::move(p)) {}
    std::shared_ptr<detail::Permits> permits_;
  };

  explicit Semaphore(std::size_t permits);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Throws system_error(operation_aborted) if the coroutine is cancelled first.
  Task<Permit> acquire();
  std::optional<Permit> try_acquire();
  void release(std::size_t n = 1);  // adds permits
  std::size_t available() const;

 private:
  std::shared_ptr<detail::Permits> permits_;
};

}  // namespace platform::rt
