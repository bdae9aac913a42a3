/*
 * Runs the process plugin, which answers the "exit" and "restart" commands by asking the app to
 * stop its loop rather than replying. "restart" also sets a shared flag. When the Exit run event
 * arrives, on_event wakes every pending never_answered task and, if the flag is set, calls the
 * given relauncher once. relaunch_self re-executes the running binary with the arguments it was
 * started with.
 */
#include "platform/shell/plugins/process.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rt/stop_signal.hpp"

namespace platform::shell::plugins {
namespace {

using json = nlohmann::ordered_json;

// A call that succeeds ends the process before it answers; its task ends with the loop.
CommandTask never_answered(rt::StopHandle loop_ended) {
  co_await loop_ended->wait();
  co_return std::unexpected(std::string("the process is ending"));
}

// Splits the NUL-separated command line, so "app\0--x\0" gives {"app", "--x"}; the final NUL ends
// the loop without adding an empty argument, and an unreadable file gives an empty vector.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

void relaunch_self() {
  auto args = own_arguments();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // execv needs at least a program name, so a fixed one is used when no arguments could be read.
  if (argv.empty()) argv.push_back(const_cast<char*>("morvantel"));
  argv.push_back(nullptr);
  // Flushes every stdio stream, because execv replaces the process image without flushing buffered
  // output.
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  // Reached only if execv failed; the function then returns and the process keeps running.
  std::perror("[process] restart failed");
}

Plugin process(Relauncher relaunch) {
  auto restart_pending = std::make_shared<std::atomic<bool>>(false);
  auto loop_ended = rt::make_stop();
  Plugin plugin;
  plugin.name = "process";
  plugin.commands = [restart_pending, loop_ended](std::string name, json args, InvokeContext ctx) -> std::optional<CommandTask> {
    if (name == "exit") {
      int code = 0;
      // A missing or non-integer "code" leaves the exit code at 0.
      if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = it->get<int>();
      ctx.app.exit(code);
      return never_answered(loop_ended);
    }
    if (name == "restart") {
      restart_pending->store(true);
      ctx.app.exit(0);
      return never_answered(loop_ended);
    }
    return std::nullopt;
  };
  plugin.on_event = [restart_pending, loop_ended, relaunch = std::move(relaunch)](const App&, const RunEvent& event) {
    if (!std::holds_alternative<run_event::Exit>(event)) return;
    loop_ended->notify();
    // exchange clears the flag as it reads it, so one restart request relaunches at most once.
    if (restart_pending->exchange(false)) relaunch();
  };
  return plugin;
}

}  // namespace platform::shell::plugins
