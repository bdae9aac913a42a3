// Runs the MCP server on its own, for the end-to-end tests and the load benchmark.
//
//   mcp_test_host [--port N] [--keep-alive-ms N] [--retry-ms N] [--fake-tools]
//
// Prints the bound port on standard output once it listens; SIGINT or SIGTERM stop it (exit 0).
// With --fake-tools, morvantel_shell is a stand-in: "sleep <ms>" waits that long and answers
// "slept <ms>", "cancelled" answers how many of those waits were cancelled, anything else
// answers "ran: <command>".
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "ombrisk/mcp/server.hpp"
#include "platform/rt/timeout.hpp"

namespace {

using namespace ombrisk::mcp;
namespace rt = platform::rt;

std::atomic<int> cancelled_sleeps{0};

rt::Task<std::string> fake_shell(McpServer&, ShellParams p) {
  if (p.command.starts_with("sleep ")) {
    int ms = std::atoi(p.command.c_str() + 6);
    try {
      co_await rt::sleep_for(std::chrono::milliseconds(ms));
    } catch (...) {
      ++cancelled_sleeps;
      throw;
    }
    co_return "slept " + std::to_string(ms);
  }
  if (p.command == "cancelled") co_return std::to_string(cancelled_sleeps.load());
  co_return "ran: " + p.command;
}

std::shared_ptr<const ToolHandlers> fake_handlers() {
  auto h = std::make_shared<ToolHandlers>(*default_tool_handlers());
  h->shell = fake_shell;
  return h;
}

bool read_number(std::string_view text, long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= 0;
}

int usage() {
  std::fprintf(stderr, "usage: mcp_test_host [--port N] [--keep-alive-ms N] [--retry-ms N] [--fake-tools]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  ServeOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    long value = 0;
    auto number = [&](long max) { return i + 1 < argc && read_number(argv[++i], value) && value <= max; };
    if (arg == "--port") {
      if (!number(65535)) return usage();
      port = value;
    } else if (arg == "--keep-alive-ms") {
      if (!number(86'400'000)) return usage();
      options.transport.timing.keep_alive = std::chrono::milliseconds(value);
    } else if (arg == "--retry-ms") {
      if (!number(86'400'000)) return usage();
      options.transport.timing.retry_hint = std::chrono::milliseconds(value);
    } else if (arg == "--fake-tools") {
      options.handlers = fake_handlers();
    } else {
      return usage();
    }
  }

  // Signals are taken by sigwait below, in this thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::atomic<bool> listening{false};
  options.on_listening = [&](std::uint16_t bound) {
    listening = true;
    std::printf("%u\n", static_cast<unsigned>(bound));
    std::fflush(stdout);
  };

  McpServerConfig config;
  const pthread_t main_thread = pthread_self();
  std::thread server([&] {
    run_mcp_server(config, static_cast<std::uint16_t>(port), options);
    pthread_kill(main_thread, SIGUSR1);  // ended by itself (bind failure) or after the stop
  });

  int signal = 0;
  sigwait(&signals, &signal);
  if (signal != SIGUSR1) config.stop_token.cancel();
  server.join();
  return listening ? 0 : 1;
}
