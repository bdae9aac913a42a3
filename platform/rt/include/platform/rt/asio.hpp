// The Asio names every rt header uses, spelled once.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <variant>

namespace platform::rt {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

// What an operation yields, as a value: std::monostate for void.
template <class T>
using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

}  // namespace platform::rt
