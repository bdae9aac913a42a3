// The generated context: everything the shell knows about this application, fixed at build time.
#pragma once

#include <span>

#include "platform/shell/assets.hpp"
#include "platform/shell/context.hpp"

namespace morvantel {

platform::shell::Context generated_context();

// The web UI files, generated at build time from the UI build's output.
std::span<const platform::shell::EmbeddedAsset> embedded_assets();

// The 32 x 32 RGBA picture shown for the application's windows and its tray icon.
platform::shell::Icon default_window_icon();

}  // namespace morvantel
