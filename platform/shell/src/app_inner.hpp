// The shared state behind App handles.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/rt/runtime.hpp"

namespace platform::shell::detail {

struct AppInner {
  // The runtime stops first: its tasks may still use the rest.
  ~AppInner();

  Context context;
  std::unique_ptr<rt::Runtime> runtime;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  std::vector<Plugin> plugins;
  SetupHook setup;
  CommandHandler handler;

  std::mutex pages_mutex;
  std::vector<std::weak_ptr<Page>> pages;

  // Set while the loop runs; guarded by loop_mutex for posts from other threads.
  std::mutex loop_mutex;
  Backend* backend = nullptr;
  bool loop_running = false;
  RunEventHandler on_event;  // loop thread only
  int exit_code = 0;         // loop thread only
};

// The shell's own plug-ins: window, event, app.
std::vector<Plugin> core_plugins();

}  // namespace platform::shell::detail
