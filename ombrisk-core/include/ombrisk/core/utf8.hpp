// UTF-8 helpers for text that comes from child processes, the environment and file names.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrisk::core {

// One decoded scalar value and the bytes it took; nullopt for an ill-formed sequence, of
// which `length` bytes (at least one) form the maximal invalid subpart.
struct Utf8Step {
  std::optional<char32_t> scalar;
  std::size_t length;
};
Utf8Step utf8_next(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Every maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_unicode_space(char32_t c);
std::string_view trim_unicode_space(std::string_view text);
std::vector<std::string_view> split_unicode_space(std::string_view text);

}  // namespace ombrisk::core
