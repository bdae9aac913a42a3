// Start-up failures of the shell end the process at once with one line on standard error.
#pragma once
#include <string>
#include <string_view>
#include <typeinfo>

namespace platform::shell {

// Writes `message` and a newline to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// The readable, namespace-qualified name of a type ("morvantel::AppState").
std::string demangled_name(const std::type_info& type);

template <class T>
std::string type_name() { return demangled_name(typeid(T)); }

}  // namespace platform::shell
