// The one grant of the application: what the main window's own page may call.
#pragma once

#include "platform/shell/acl.hpp"

namespace morvantel {

platform::shell::acl::Capability main_capability();

}  // namespace morvantel
