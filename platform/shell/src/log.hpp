// The shell's diagnostic lines, tagged "[shell] ".
#pragma once
#include <string_view>

#include "platform/log/log.hpp"

namespace platform::shell::detail {

inline void log_line(std::string_view text) { log::line("[shell] ", "{}", text); }

}  // namespace platform::shell::detail
