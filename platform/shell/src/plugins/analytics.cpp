/*
 * Collects usage events in a bounded in-memory queue and posts them in JSON batches to the
 * configured endpoint. The queue is shared by the plug-in's setup, its "track" command and the
 * free functions. analytics() builds the queue with a random session id. setup stores the queue as
 * managed app state and, when an endpoint is set, spawns a loop that takes every queued event at
 * each flush interval and sends them, putting them back on failure. track and flush_blocking reach
 * the queue through that state, so they act only after setup and only when an endpoint is
 * configured.
 */
#include "platform/shell/plugins/analytics.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <mutex>
#include <random>
#include <vector>

#include "http_client.hpp"
#include "platform/rt/timeout.hpp"

namespace platform::shell::plugins {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// Shared between the flush loop and callers on other threads. The mutex guards only events; config
// and session are set before the queue is shared and are only read afterwards.
struct Queue {
  AnalyticsConfig config;
  std::string session;
  std::mutex mutex;
  std::vector<json> events;

  // An empty endpoint turns analytics off: setup starts no flush loop and track returns false.
  bool enabled() const { return !config.endpoint.empty(); }

  void push(json event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    // The oldest event is dropped when the queue is over its bound. With max_queued 3, [a,b,c]
    // plus d becomes [b,c,d].
    if (events.size() > config.max_queued) events.erase(events.begin());
  }
  std::vector<json> take() {
    std::lock_guard lock(mutex);
    // Leaves the queue empty, so events pushed while a send is in flight form the next batch.
    return std::exchange(events, {});
  }
  // Unsent events go back in front of newer ones, within the queue's bound.
  void put_back(std::vector<json> unsent) {
    std::lock_guard lock(mutex);
    unsent.insert(unsent.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    // Keeps the newest max_queued events of the combined list, so the oldest unsent ones go first.
    // With max 4, unsent [a,b,c] and queued [d,e], the result is [b,c,d,e].
    if (unsent.size() > config.max_queued) unsent.erase(unsent.begin(), unsent.end() - config.max_queued);
    events = std::move(unsent);
  }
};

// How the functions below find the plug-in's queue: managed state of the app.
struct AnalyticsState {
  std::shared_ptr<Queue> queue;
};

std::string random_session() {
  std::random_device device;
  std::mt19937_64 gen(device());
  char text[17];
  // 16 lowercase hex digits of one 64-bit value; the 17th byte holds the terminator.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(gen()));
  return text;
}

std::int64_t unix_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Succeeds only on a 2xx answer; an empty list counts as sent without any request.
asio::awaitable<bool> send(std::shared_ptr<Queue> queue, std::vector<json> events,
                           std::chrono::milliseconds timeout) {
  if (events.empty()) co_return true;
  json body{{"app_key", queue->config.app_key}, {"session", queue->session}, {"events", events}};
  http::Request request;
  request.method = "POST";
  request.url = queue->config.endpoint + "/events";
  request.content_type = "application/json";
  request.body = body.dump();
  request.timeout = timeout;
  // With no redirects allowed, a 3xx answer counts as a failure, and the batch goes only to the
  // configured endpoint.
  request.max_redirects = 0;
  // Tasks are made outside co_await expressions: GCC 12 destroys their temporaries twice.
  auto task = http::send(std::move(request));
  auto response = co_await std::move(task);
  co_return response && response->status >= 200 && response->status < 300;
}

asio::awaitable<void> flush_periodically(std::shared_ptr<Queue> queue) {
  for (;;) {
    co_await rt::sleep_for(queue->config.flush_interval);
    auto events = queue->take();
    auto task = send(queue, events, queue->config.request_timeout);
    const bool sent = co_await std::move(task);
    // Events taken for this round are absent from the queue while the request runs. On failure
    // they go back ahead of anything pushed meanwhile.
    if (!sent) queue->put_back(std::move(events));
  }
}

std::shared_ptr<Queue> queue_of(const App& app) {
  auto* state = app.try_state<AnalyticsState>();
  // Null when setup never ran or analytics is off; callers treat null as disabled.
  return state && state->queue->enabled() ? state->queue : nullptr;
}

}  // namespace

bool track(const App& app, std::string_view event, json props) {
  auto queue = queue_of(app);
  if (!queue) return false;
  // The timestamp is in Unix milliseconds from the system clock.
  queue->push(json{{"event", event}, {"props", std::move(props)}, {"timestamp", unix_millis()}});
  return true;
}

// Returns true when analytics is off or nothing is queued. It returns false when the wait runs
// out, the send fails or the task throws.
bool flush_blocking(const App& app, std::chrono::milliseconds limit) {
  auto queue = queue_of(app);
  if (!queue) return true;
  auto events = queue->take();
  if (events.empty()) return true;
  auto sent = asio::co_spawn(app.executor(), send(queue, std::move(events), limit), asio::use_future);
  // The request has the same limit; the extra moment covers its own clean-up.
  if (sent.wait_for(limit + std::chrono::milliseconds(200)) != std::future_status::ready) return false;
  try {
    return sent.get();
  } catch (...) {
    return false;
  }
}

Plugin analytics(AnalyticsConfig config) {
  auto queue = std::make_shared<Queue>();
  queue->config = std::move(config);
  queue->session = random_session();

  Plugin plugin;
  plugin.name = "analytics";
  plugin.setup = [queue](const App& app) -> std::expected<void, std::string> {
    app.manage(AnalyticsState{queue});
    if (queue->enabled()) app.spawn("analytics", flush_periodically(queue));
    return {};
  };
  plugin.commands = [](std::string name, json args, InvokeContext ctx) -> std::optional<CommandTask> {
    // A missing or empty event name answers false without queueing anything, and props default to
    // an empty object.
    if (name != "track") return std::nullopt;
    auto event = args.value("event", std::string());
    auto props = args.value("props", json::object());
    bool queued = !event.empty() && track(ctx.app, event, std::move(props));
    // queued is passed as a parameter rather than captured, because parameters are copied into the
    // coroutine frame, while captures live in the lambda object, which is gone once this
    // expression ends.
    return [](bool queued) -> CommandTask { co_return json(queued); }(queued);
  };
  return plugin;
}

}  // namespace platform::shell::plugins
