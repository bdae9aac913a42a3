// The memory bound every decoder charges as it builds a tree.
#pragma once

#include <cstddef>

#include "platform/plist/plist.hpp"

namespace platform::plist::detail {

class DecodeBudget {
 public:
  // What one node costs apart from its payload bytes.
  static constexpr std::size_t kNodeCost = sizeof(Value);

  DecodeBudget(const ParseLimits& limits, std::size_t input_size) : left_(limits.max_decoded_bytes) {
    if (left_ == 0) {
      constexpr std::size_t kBase = std::size_t{1} << 20, kPerByte = 64, kCap = std::size_t{1} << 32;
      left_ = input_size > (kCap - kBase) / kPerByte ? kCap : kBase + kPerByte * input_size;
    }
  }

  // False (and nothing charged) when the bytes do not fit in what is left.
  bool charge(std::size_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  bool charge_nodes(std::size_t count, std::size_t payload = 0) {
    if (count > left_ / kNodeCost) return false;
    std::size_t nodes = count * kNodeCost;
    if (payload > left_ - nodes) return false;
    left_ -= nodes + payload;
    return true;
  }

 private:
  std::size_t left_;
};

}  // namespace platform::plist::detail
