// Leaving the phones and the computer clean when the application exits: sessions ended, the MCP
// server cancelled, adb's server shut down; then the last usage event.
#pragma once

#include <chrono>

#include "platform/rt/asio.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/events.hpp"
#include "state.hpp"

namespace morvantel {

inline constexpr std::chrono::milliseconds EXIT_CLEANUP_TIMEOUT{10'000};
// The final usage events get this long to leave; an unreachable endpoint must not hold the exit.
inline constexpr std::chrono::milliseconds EXIT_FLUSH_TIMEOUT{3'000};

// Each step waits for the slot it needs; nothing here fails or logs.
platform::rt::Task<void> exit_cleanup(AppState state);

// Runs exit_cleanup on the shell runtime and blocks the calling thread until it ends or `limit`
// passes; the clean-up goes on in the background after a time-out.
void run_exit_cleanup(const platform::shell::App& app, std::chrono::milliseconds limit = EXIT_CLEANUP_TIMEOUT);

void on_run_event(const platform::shell::App& app, platform::shell::RunEvent event);

}  // namespace morvantel
