// Test doubles for the shell core: a page whose batches a test can wait for, and a backend whose
// loop runs on a thread of the test.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/shell/app.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/ipc.hpp"

namespace platform::shell::testing {

using json = nlohmann::ordered_json;

// Collects what the app sends to one page.
class TestPage {
 public:
  // open_page registers a page for the app and returns it. The wake callback sets woken_ under the
  // mutex, so a wake cannot be lost between wait_items checking the flag and starting to wait.
  TestPage(const App& app, PageInfo info = {"main", "main", true}) {
    page = app.open_page(std::move(info), [this] {
      std::lock_guard lock(mutex_);
      woken_ = true;
      cv_.notify_all();
    });
  }

  // Waits until `count` items have arrived (or 10 s) and returns everything received so far.
  std::vector<json> wait_items(std::size_t count) {
    // A single deadline covers the whole wait, so a slow trickle of items cannot stretch it past
    // 10 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (items_.size() < count) {
      {
        std::unique_lock lock(mutex_);
        // wait_until returns false only when the deadline passes with woken_ still false; the loop
        // then returns whatever has arrived, which may be fewer than count.
        if (!cv_.wait_until(lock, deadline, [&] { return woken_; })) break;
        // The flag is cleared before draining, so a wake that arrives during the drain sets it
        // again and that item is picked up in the next round.
        woken_ = false;
      }
      while (auto batch = page->take_batch()) {
        ++batches;
        for (auto& item : json::parse(batch->text)) items_.push_back(std::move(item));
        // A batch with more false ends the drain; per the page tests, the next post after the
        // outbox empties wakes again.
        if (!batch->more) break;
      }
    }
    return items_;
  }

  // Sends one call and waits for its reply.
  json call(const App& app, const std::string& cmd, json args = json::object()) {
    // Callbacks count up from 1 per TestPage, so each reply can be matched to its call.
    const auto callback = next_callback_++;
    app.receive(page, json{{"cmd", cmd}, {"callback", callback}, {"args", std::move(args)}}.dump());
    // seen counts the items already scanned, including replies to earlier calls. Each round waits
    // for one more item than that, and a round that brings nothing new means the deadline passed,
    // answered as {"timeout":true}.
    for (std::size_t seen = 0;; ) {
      auto items = wait_items(seen + 1);
      if (items.size() <= seen) return json{{"timeout", true}};
      for (; seen < items.size(); ++seen)
        if (items[seen]["t"] == "reply" && items[seen]["callback"] == callback) return items[seen];
    }
  }

  std::shared_ptr<Page> page;
  int batches = 0;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::vector<json> items_;
  std::uint64_t next_callback_ = 1;
};

// Stores a logical size and a scale of 2; inner_size multiplies and truncates, so 380x750 reads as
// 760x1500. set_size takes only a logical size, so a physical request must be converted before it
// reaches the window.
class FakeWindow final : public Window {
 public:
  std::string_view label() const override { return "main"; }
  WindowResult<void> set_size(LogicalSize s) override { size = s; return {}; }
  WindowResult<void> set_min_size(std::optional<LogicalSize> s) override { min_size = s; return {}; }
  WindowResult<PhysicalSize> inner_size() override {
    return PhysicalSize{static_cast<std::uint32_t>(size.width * scale), static_cast<std::uint32_t>(size.height * scale)};
  }
  WindowResult<PhysicalSize> outer_size() override { return inner_size(); }
  WindowResult<double> scale_factor() override { return scale; }
  WindowResult<void> set_always_on_top(bool on) override { on_top = on; return {}; }
  WindowResult<bool> is_always_on_top() override { return on_top; }
  WindowResult<bool> is_maximized() override { return false; }
  WindowResult<bool> is_visible() override { return true; }
  WindowResult<bool> is_focused() override { return true; }
  WindowResult<std::string> title() override { return std::string("Morvantel"); }
  WindowResult<void> show() override { return {}; }
  WindowResult<void> unminimize() override { return {}; }
  WindowResult<void> set_focus() override { return {}; }
  // Always fails, so a test can see a window error carried back to the page as the call's error.
  WindowResult<void> start_dragging() override { return std::unexpected(std::string("no button is down")); }
  WindowResult<void> start_resize_dragging(ResizeDirection) override { return {}; }
  WindowResult<void> toggle_maximize() override { return {}; }

  LogicalSize size{380, 750};
  std::optional<LogicalSize> min_size;
  double scale = 2;
  bool on_top = false;
};

// A loop that runs posted functions in order on the thread that calls run().
class FakeBackend final : public Backend {
 public:
  // Records the calling thread as the loop thread and queues on_ready first, so it runs before
  // anything posted later. The lock is released while each function runs, so that function may
  // post or stop. Functions still queued when stop is seen are left unrun.
  std::expected<void, std::string> run(std::function<void()> on_ready) override {
    loop_thread = std::this_thread::get_id();
    post(std::move(on_ready));
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      while (!queue_.empty() && !stopped_) {
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
      }
    }
    // Set under the lock once the loop has ended; from then on, post refuses new functions.
    ended_ = true;
    return {};
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
  }
  // Returns false after run has ended, telling the caller the function will never run.
  bool post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(fn));
    cv_.notify_all();
    return true;
  }
  // Only the label "main" resolves to a window; any other label gets nullptr.
  Window* window(std::string_view label) override { return label == "main" ? &main : nullptr; }

  FakeWindow main;
  std::thread::id loop_thread;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  bool ended_ = false;
};

// Hands out one FakeBackend and keeps a pointer to it for the test.
inline BackendFactory fake_backend(FakeBackend** out) {
  // The raw pointer stored for the test stays valid only while the caller of the factory keeps the
  // returned unique_ptr.
  return [out](const App&) -> std::expected<std::unique_ptr<Backend>, std::string> {
    auto backend = std::make_unique<FakeBackend>();
    *out = backend.get();
    return backend;
  };
}

// Every call allowed for local pages; plug-in commands "plugin:window|close" and "plugin:x|y" refused.
inline AccessCheck test_access() {
  return [](std::string_view command, const CallerInfo& caller) {
    if (!caller.local) return false;
    return command != "plugin:window|close" && command != "plugin:x|y";
  };
}

}  // namespace platform::shell::testing
