/*
 * Tests with_timeout, which runs a task against a time limit and gives std::expected holding the
 * value or TimedOut. When the limit hits it cancels the task and waits for it to end. The socket
 * test shows the cancelled read's handler has already run when with_timeout returns. The other
 * tests cover a value in time, an exception passing through, nested limits where the outer one
 * cancels the inner, and sleep_for waiting at least its duration.
 */
#include "platform/rt/timeout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <stdexcept>

#include "platform/rt/runtime.hpp"
#include "run_for_test.hpp"

namespace platform::rt {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using testing::run_for_test;

TEST(WithTimeout, CancelsAPendingSocketReadAndWaitsForItsHandler) {
  Runtime rt(4);
  rt.start();
  run_for_test(rt.executor(), [&]() -> Task<void> {
    auto ex = co_await asio::this_coro::executor;
    // Port 0 lets the system pick a free loopback port.
    tcp::acceptor acceptor(ex, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(ex);
    co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
    tcp::socket server = co_await acceptor.async_accept(asio::use_awaitable);  // never writes

    std::atomic<bool> read_finished{false};
    boost::system::error_code read_error;
    std::array<char, 16> buf{};
    auto read = [&]() -> Task<std::size_t> {
      // as_tuple returns the abort as an error code instead of an exception, so the lambda records
      // it.
      auto [ec, n] = co_await client.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
      read_error = ec;
      read_finished = true;
      co_return n;
    };
    auto r = co_await with_timeout(50ms, read());
    EXPECT_EQ(r, std::unexpected(TimedOut{}));
    // The read's completion must have run before with_timeout returns, so nothing still refers to
    // buf or the socket afterwards.
    EXPECT_TRUE(read_finished) << "the read completed before with_timeout returned";
    EXPECT_EQ(read_error, asio::error::operation_aborted);
  }());
}

TEST(WithTimeout, GivesTheValueWhenInTime) {
  Runtime rt(2);
  rt.start();
  auto quick = []() -> Task<int> {
    co_await sleep_for(1ms);
    co_return 42;
  };
  EXPECT_EQ(run_for_test(rt.executor(), with_timeout(10s, quick())), 42);
  // For a void task the result is an empty expected, which is truthy on success.
  EXPECT_TRUE(run_for_test(rt.executor(), with_timeout(10s, sleep_for(1ms))));
}

TEST(WithTimeout, AnExceptionFromTheOperationPropagates) {
  Runtime rt(2);
  rt.start();
  auto failing = []() -> Task<int> {
    // The body throws on its first resume, before any suspension.
    throw std::runtime_error("boom");
    co_return 0;
  };
  EXPECT_THROW(run_for_test(rt.executor(), with_timeout(10s, failing())), std::runtime_error);
}

TEST(WithTimeout, CancellingTheCallerCancelsBothSides) {
  Runtime rt(2);
  rt.start();
  std::atomic<bool> inner_finished{false};
  auto forever = [&]() -> Task<void> {
    try {
      co_await sleep_for(1h);
    } catch (...) {
      inner_finished = true;
      throw;
    }
  };
  // The outer limit cancels a with_timeout whose own limit is far away.
  auto r = run_for_test(rt.executor(), with_timeout(20ms, with_timeout(1h, forever())));
  EXPECT_EQ(r, std::unexpected(TimedOut{}));
  // The outer 20ms limit cancelled the inner with_timeout, and that cancellation reached the
  // sleeping task inside.
  EXPECT_TRUE(inner_finished);
}

TEST(SleepFor, WaitsAtLeastTheDuration) {
  Runtime rt(1);
  rt.start();
  auto start = std::chrono::steady_clock::now();
  run_for_test(rt.executor(), sleep_for(20ms));
  // Only a lower bound is checked, since timers may fire late but not early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

}  // namespace
}  // namespace platform::rt
