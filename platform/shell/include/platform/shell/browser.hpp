// The browser backend: the same UI and IPC served on 127.0.0.1 over HTTP and a WebSocket, for a
// machine without a display and for the end-to-end tests. Its pages count as local content of the
// window "main".
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"

namespace platform::shell {

struct BrowserOptions {
  std::string address = "127.0.0.1";
  // 0: the port remembered in `port_file` when it is free, else a random one. A page's origin, and
  // with it its localStorage, includes the port, so keeping the port keeps the page's storage.
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> port_file;
};

// MORVANTEL_BROWSER_PORT (a fixed port) and MORVANTEL_DATA_DIR (the folder of the port file,
// default the app's data folder) set the options.
BrowserOptions browser_options_from_env(const Context& context);

// Prints "<product name> is running at http://127.0.0.1:<port>/?token=<token>" on standard output.
BackendFactory browser_backend(BrowserOptions options);

}  // namespace platform::shell
