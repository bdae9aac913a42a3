// One page the native side talks to: a web view (gtk) or a WebSocket connection (browser). The page
// owns an outbox: replies, channel messages and events are queued here from any thread and the
// backend takes them out in batches on its own thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

struct PageInfo {
  std::string window_label = "main";
  std::string webview_label = "main";
  bool local = false;  // decided by the backend from what it knows (the view's URI, the socket)
};

struct Batch {
  std::string text;   // a JSON array of items (see protocol.hpp)
  bool more = false;  // items remain queued: take another batch after delivering this one
};

class Page {
 public:
  static constexpr std::size_t default_outbox_limit = 256u << 20;

  // `wake` is called (from any thread, never under the outbox lock) when items are queued and no
  // flush is pending; the backend then calls take_batch() on its own thread, again while `more`.
  // `wake` may still be called shortly after close(), so it must stay safe to call for the life of
  // the Page (capture shared or weak state, not a raw backend pointer).
  Page(PageInfo info, std::function<void()> wake, std::size_t outbox_limit = default_outbox_limit);

  const PageInfo& info() const { return info_; }

  // Queues one item, a JSON object text. Never blocks. Dropped when the page is gone. A page whose
  // outbox passes the size limit (it stopped reading) is closed.
  void post(std::string item);
  // Queues message number `counter++` of channel `channel_id`; numbers follow queue order.
  void post_channel(std::uint32_t channel_id, std::atomic<std::uint64_t>& counter,
                    std::string_view message_json);

  // Backend side. Takes queued items up to about `max_bytes` (at least one item); nullopt when the
  // outbox is empty, after which the next post wakes the backend again.
  std::optional<Batch> take_batch(std::size_t max_bytes = 4 << 20);

  // The page went away (view destroyed or navigated, socket closed): later posts are dropped.
  void close();
  bool closed() const;

  // Event names this page listens to, with the page's handler ids.
  void listen(std::string event, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint64_t handler);
  bool listens(std::string_view event) const;

 private:
  void push_locked(std::string item, std::unique_lock<std::mutex>& lock);

  const PageInfo info_;
  const std::function<void()> wake_;
  const std::size_t outbox_limit_;
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
  std::size_t queued_bytes_ = 0;
  bool flush_pending_ = false;
  bool closed_ = false;
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace platform::shell
