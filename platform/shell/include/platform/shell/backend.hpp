// What a backend (gtk, browser) gives the core. The core owns the run sequence: setup hooks, run
// events, the exit request and the final exit; a backend owns the loop, the windows and the pages.
//
// A backend, for each page it shows: App::open_page() with the page's facts (window label, view
// label, whether the content is the app's own), App::receive() for every message from it, and
// Page::take_batch() on its own thread after the page's wake call, delivering each batch as
// protocol.hpp says; Page::close() when the page goes (view destroyed, reloaded or navigated away:
// a reloaded page starts with new channel ids, so it must get a new Page).
#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/window.hpp"

namespace platform::shell {

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the context's windows and runs the loop on the calling thread. Calls `on_ready` once,
  // on the loop thread, when the loop runs; returns after stop().
  virtual std::expected<void, std::string> run(std::function<void()> on_ready) = 0;
  virtual void stop() = 0;  // loop thread
  // Runs `fn` on the loop thread; any thread. False (fn dropped) once the loop has ended.
  virtual bool post(std::function<void()> fn) = 0;
  virtual Window* window(std::string_view label) = 0;  // loop thread
};

}  // namespace platform::shell
