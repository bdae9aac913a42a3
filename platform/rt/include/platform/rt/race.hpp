// Waits for the first of several operations. The others are cancelled, and have finished, by the time
// the call returns; the variant's index says which one won. A void operation yields std::monostate.
// An exception from the winner is rethrown; the losers' (usually operation_aborted) are dropped.
//
//   auto r = co_await race(rx.receive(), stop->wait());    // ties go to the earlier argument
//   auto e = co_await select(rx.receive(), tick.tick(), stop->wait());  // ties go to a random one
//
// race() launches the operations in argument order, so under load the first can starve the rest;
// select() starts from a random one each call. All of them run on one strand, so a cancellation
// never crosses a completion on another thread (awaitable_operators' || on a multi-threaded
// io_context gives no such promise). The rt primitives give back what a cancelled loser had been
// handed (an item, a permit, a lock), so nothing is lost to the losing branches.
#pragma once
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstddef>
#include <memory>
#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/rt/asio.hpp"
#include "platform/rt/detail/wait_queue.hpp"

namespace platform::rt {

namespace detail {

std::size_t random_start(std::size_t n);

// The shared state of one race; everything in it is touched only on the race's strand.
template <class... Ts>
struct Contest {
  static constexpr std::size_t n = sizeof...(Ts);
  std::tuple<std::optional<Value<Ts>>...> slots;
  std::array<asio::cancellation_signal, n> signals;
  std::optional<std::size_t> winner;
  std::exception_ptr error;  // the winner's
  std::size_t running = n;
  std::optional<asio::any_completion_handler<void()>> on_done;  // optional: see WaitNode::handler
  asio::any_io_executor done_ex;

  // The first operation to finish wins and cancels the others at once, before any of them can run
  // again on the strand, so their cancellation checks see it.
  bool claim(std::size_t i) {
    if (winner) return false;
    winner = i;
    for (std::size_t j = 0; j < n; ++j) {
      if (j != i) signals[j].emit(asio::cancellation_type::terminal);
    }
    return true;
  }
  void cancel_all(asio::cancellation_type type) {
    for (auto& s : signals) s.emit(type);
  }
  void finished() {
    if (--running == 0 && on_done) {
      post_with_work(std::move(done_ex), [h = std::move(*on_done)]() mutable { std::move(h)(); });
      on_done.reset();
    }
  }
};

template <std::size_t I, class T, class C>
Task<void> contend(Task<T> op, std::shared_ptr<C> c) {
  if (c->winner) co_return;  // decided before this one started: leave it unstarted
  std::optional<Value<T>> value;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      value.emplace();
    } else {
      value.emplace(co_await std::move(op));
    }
  } catch (...) {
    if (c->claim(I)) c->error = std::current_exception();
    co_return;
  }
  if (c->claim(I)) std::get<I>(c->slots) = std::move(value);
}

// Runs on the strand it was spawned on. The result is optional only because co_spawn wants a
// default-constructible one.
// The operations travel as one tuple: GCC 12 does not copy a coroutine's parameter pack into its
// frame, so a pack would dangle once the caller's frame is gone.
template <class... Ts>
Task<std::optional<std::variant<Value<Ts>...>>> first_of_here(bool fair, std::tuple<Task<Ts>...> pending) {
  using C = Contest<Ts...>;
  constexpr std::size_t n = C::n;
  // This coroutine must outlive its operations even when its caller is cancelled.
  co_await asio::this_coro::throw_if_cancelled(false);
  auto ex = co_await asio::this_coro::executor;
  auto caller = co_await asio::this_coro::cancellation_state;
  auto c = std::make_shared<C>();

  auto launch = [&]<std::size_t I>() {
    asio::co_spawn(ex, contend<I>(std::move(std::get<I>(pending)), c),
                   asio::bind_cancellation_slot(c->signals[I].slot(), [c](std::exception_ptr) { c->finished(); }));
  };
  // Operations that are ready at once finish while being launched, so the first launched wins ties.
  const std::size_t start = fair ? random_start(n) : 0;
  for (std::size_t k = 0; k < n; ++k) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((I == (start + k) % n ? launch.template operator()<I>() : void()), ...);
    }(std::index_sequence_for<Ts...>{});
  }

  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&](auto handler) {
        if (c->running == 0) {
          asio::post(std::move(handler));
          return;
        }
        c->done_ex = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        c->on_done.emplace(std::move(handler));
        auto slot = asio::get_associated_cancellation_slot(*c->on_done);
        if (slot.is_connected()) slot.assign([c](asio::cancellation_type t) { c->cancel_all(t); });
        if (caller.cancelled() != asio::cancellation_type::none) c->cancel_all(asio::cancellation_type::terminal);
      },
      asio::use_awaitable);

  if (c->error) std::rethrow_exception(c->error);
  std::optional<std::variant<Value<Ts>...>> result;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((I == *c->winner ? (result.emplace(std::in_place_index<I>, std::move(*std::get<I>(c->slots))), 0) : 0), ...);
  }(std::index_sequence_for<Ts...>{});
  co_return result;
}

// The caller's cancellation reaches the race through a signal owned here and emitted only on the
// race's strand. Bound straight to co_spawn, Asio would post the emit to the strand holding a raw
// pointer into the caller's frame, which is gone when the race has finished first (a nested race
// cancelled from another strand crashed that way).
struct CancelRelay {
  asio::cancellation_signal signal;
  std::atomic<bool> done{false};
};

template <class... Ts>
Task<std::variant<Value<Ts>...>> first_of(bool fair, std::tuple<Task<Ts>...> ops) {
  auto ex = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(ex);
  auto relay = std::make_shared<CancelRelay>();
  auto caller = co_await asio::this_coro::cancellation_state;
  auto caller_slot = caller.slot();
  if (caller_slot.is_connected()) {
    caller_slot.assign([relay, strand](asio::cancellation_type type) {
      asio::dispatch(strand, [relay, type] {
        if (!relay->done) relay->signal.emit(type);
      });
    });
  }
  auto spawned = asio::co_spawn(strand, first_of_here(fair, std::move(ops)),
                                asio::bind_cancellation_slot(relay->signal.slot(), asio::use_awaitable));
  std::exception_ptr failure;
  std::optional<std::variant<Value<Ts>...>> r;
  try {
    r = co_await std::move(spawned);
  } catch (...) {
    failure = std::current_exception();
  }
  relay->done = true;
  if (caller_slot.is_connected()) caller_slot.clear();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*r);
}

}  // namespace detail

template <class... Ts>
  requires(sizeof...(Ts) >= 2)
Task<std::variant<Value<Ts>...>> race(Task<Ts>... ops) {
  return detail::first_of(false, std::tuple<Task<Ts>...>(std::move(ops)...));
}

template <class... Ts>
  requires(sizeof...(Ts) >= 2)
Task<std::variant<Value<Ts>...>> select(Task<Ts>... ops) {
  return detail::first_of(true, std::tuple<Task<Ts>...>(std::move(ops)...));
}

}  // namespace platform::rt
