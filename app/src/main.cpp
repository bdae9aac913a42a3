#include <exception>
#include <memory>
#include <string>

#include "lib.hpp"
#include "platform/rt/runtime.hpp"
#include "platform/shell/fatal.hpp"

int main() {
  // The main runtime; the main thread itself runs the main task, which is `run`.
  std::unique_ptr<platform::rt::Runtime> runtime;
  try {
    runtime = std::make_unique<platform::rt::Runtime>();
    runtime->start();
  } catch (const std::exception& e) {
    platform::shell::fatal(std::string("Failed building the Runtime: ") + e.what());
  }
  morvantel::run();
}
