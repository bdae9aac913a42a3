/*
 * Page keeps one outbox of JSON text items per page, guarded by a single mutex, together with a
 * map from event names to handler ids. Producers call post or post_channel. push_locked appends
 * the item, closes the page once the queued bytes pass the limit, and calls the wake callback only
 * when no flush is already pending. The consumer then calls take_batch over and over, each time
 * getting a JSON array of whole items within a byte budget, until it returns nothing, which lets
 * the next push wake it again. After close, later posts and listens do nothing.
 */
#include "platform/shell/page.hpp"

#include <algorithm>
#include <charconv>

#include "log.hpp"

namespace platform::shell {

// A null wake is allowed, because push_locked checks it before calling it.
Page::Page(PageInfo info, std::function<void()> wake, std::size_t outbox_limit)
    : info_(std::move(info)), wake_(std::move(wake)), outbox_limit_(outbox_limit) {}

void Page::post(std::string item) {
  std::unique_lock lock(mutex_);
  push_locked(std::move(item), lock);
}

// message_json is inserted as is, so it must already be valid JSON text.
void Page::post_channel(std::uint32_t channel_id, std::atomic<std::uint64_t>& counter,
                        std::string_view message_json) {
  std::unique_lock lock(mutex_);
  // Checking before fetch_add means a closed page takes no number from the shared counter.
  if (closed_) return;
  // The number is taken under the outbox lock so that numbers follow the order of the queue.
  const std::uint64_t index = counter.fetch_add(1, std::memory_order_relaxed);
  std::string item;
  // The extra 64 bytes leave room for the fixed keys and the two decimal numbers.
  item.reserve(message_json.size() + 64);
  item += R"({"t":"channel","id":)";
  item += std::to_string(channel_id);
  item += R"(,"index":)";
  item += std::to_string(index);
  item += R"(,"message":)";
  item += message_json;
  item += '}';
  push_locked(std::move(item), lock);
}

// This may release the caller's lock, so wake_ and logging run outside the mutex: std::mutex is
// not recursive, and a wake that called take_batch on the same thread would otherwise deadlock.
void Page::push_locked(std::string item, std::unique_lock<std::mutex>& lock) {
  if (closed_) return;
  queued_bytes_ += item.size();
  items_.push_back(std::move(item));
  // The item that crosses the bound counts toward it: with a limit of 100, 90 bytes queued and a
  // 20-byte item, the total of 110 closes the page.
  if (queued_bytes_ > outbox_limit_) {
    // The page stopped reading; holding ever more would only exhaust memory.
    closed_ = true;
    items_.clear();
    queued_bytes_ = 0;
    lock.unlock();
    detail::log_line("a page stopped reading its messages; it is dropped");
    return;
  }
  // Only the first item after the outbox drains triggers wake_; later items join the flush already
  // pending.
  if (flush_pending_) return;
  flush_pending_ = true;
  lock.unlock();
  if (wake_) wake_();
}

// The first item is always taken, even when it is larger than max_bytes, so a batch is never
// empty. For example, with max 100 and items of 60, 30 and 20 bytes, the running sizes are 60,
// then 90, then 110 which is too much, so two items and 90 bytes go out.
std::optional<Batch> Page::take_batch(std::size_t max_bytes) {
  std::lock_guard lock(mutex_);
  if (items_.empty()) {
    // Clearing the flag here lets the next push call wake_ again.
    flush_pending_ = false;
    return std::nullopt;
  }
  Batch batch;
  std::size_t count = 0, bytes = 0;
  while (count < items_.size() && (count == 0 || bytes + items_[count].size() <= max_bytes))
    bytes += items_[count++].size();
  // The text needs the item bytes, count-1 commas and two brackets, so bytes+count+2 always covers
  // it.
  batch.text.reserve(bytes + count + 2);
  batch.text += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i) batch.text += ',';
    batch.text += items_[i];
  }
  batch.text += ']';
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count));
  queued_bytes_ -= bytes;
  batch.more = !items_.empty();
  // While more remains the backend keeps taking, so no wake is needed until the outbox empties.
  flush_pending_ = batch.more;
  return batch;
}

void Page::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
  queued_bytes_ = 0;
  listeners_.clear();
}

bool Page::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void Page::listen(std::string event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  auto& ids = listeners_[std::move(event)];
  // The same handler is stored only once per event.
  if (std::find(ids.begin(), ids.end(), handler) == ids.end()) ids.push_back(handler);
}

void Page::unlisten(std::string_view event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  std::erase(it->second, handler);
  // The key is erased once the last handler goes, so listens then reports false for that event.
  if (it->second.empty()) listeners_.erase(it);
}

bool Page::listens(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return !closed_ && listeners_.contains(event);
}

}  // namespace platform::shell
