/*
 * Picks a uniform index from 0 to n-1 with a per-thread generator.
 */
#include "platform/rt/race.hpp"

#include <random>

namespace platform::rt::detail {

std::size_t random_start(std::size_t n) {
  thread_local std::minstd_rand rng(std::random_device{}());
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

}  // namespace platform::rt::detail
