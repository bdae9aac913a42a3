/*
 * Prints a message to standard error and ends the process at once; it also demangles type names
 * through the C++ ABI, falling back to the raw name.
 */
#include "platform/shell/fatal.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace platform::shell {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  // _Exit skips atexit handlers and stream flushing, so every C stream is flushed first.
  std::fflush(nullptr);
  std::_Exit(101);
}

std::string demangled_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace platform::shell
