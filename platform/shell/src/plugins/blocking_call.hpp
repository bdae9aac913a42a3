// Runs a blocking function on the process-wide blocking pool and resumes the caller with its
// result. (rt::run_blocking wraps `fn` in a capturing coroutine lambda, whose captures GCC 12
// destroys twice; this form uses no coroutine lambda.) Make the task before co_await-ing it:
//   auto task = blocking_call([=] { ... });  auto result = co_await std::move(task);
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <type_traits>

#include "platform/rt/blocking.hpp"

namespace platform::shell::detail {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> blocking_call(F fn) {
  namespace asio = boost::asio;
  using R = std::invoke_result_t<F&>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [](auto handler, F fn) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        asio::post(rt::blocking_pool(), [shared, fn = std::move(fn)]() mutable {
          R result = fn();
          auto ex = asio::get_associated_executor(*shared);
          asio::post(ex, [shared, result = std::move(result)]() mutable { std::move(*shared)(std::move(result)); });
        });
      },
      asio::use_awaitable, std::move(fn));
}

}  // namespace platform::shell::detail
