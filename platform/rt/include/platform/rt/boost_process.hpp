// Include Boost.Process v2 through this header only: with std::filesystem selected, Boost 1.81's
// process headers use boost::optional, asio's throw_error and <type_traits> names unqualified
// without including or importing them.
#pragma once
#include <type_traits>
#include <boost/optional.hpp>
#include <boost/asio/detail/throw_error.hpp>
namespace boost::process::v2 {
using std::decay_t;
using std::enable_if_t;
using std::is_constructible;
using std::is_convertible;
using std::remove_pointer;
}  // namespace boost::process::v2
#include <boost/process/v2.hpp>
