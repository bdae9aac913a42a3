/*
 * Answers the JSON-RPC requests of one MCP session. Most methods are answered at once by
 * answer_at_once, and the reply is posted to the caller's executor. A tools/call is spawned as a
 * coroutine on that executor and tracked in in_flight_ under the text of its id. Each tracked call
 * has an InFlight record whose cancellation signal is bound to the coroutine; a cancel
 * notification or close() marks the record with a reason, and the completion handler turns that
 * reason into no reply or a session-ended error. mutex_ guards the protocol version, client info,
 * closed flag, in-flight map and stream callback.
 */
#include "platform/mcp/session.hpp"

#include <array>
#include <atomic>
#include <cstdio>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <openssl/rand.h>

namespace platform::mcp {
namespace asio = boost::asio;

namespace {

// Why a call ended early; none means it ran to its own end.
enum class EndReason { none, cancelled_by_client, session_ended };

// Reply for calls refused after close() or cut short by it.
const RpcError session_ended_error{rpc_code::internal_error, "The MCP session ended before the request finished"};

// Rethrows only to read the message; an exception not derived from std::exception gets fixed text.
std::string error_text(const std::exception_ptr& ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The handler is taken by value, so the coroutine frame holds its own shared_ptr and keeps the
// router alive while the call is suspended.
asio::awaitable<ToolOutcome> run_tool_call(std::shared_ptr<ServerHandler> handler, Value params) {
  co_return co_await handler->tool_router().call(std::move(params));
}

}  // namespace

// Shared by the session map, the completion handler and posted cancel lambdas; shared_from_this
// lets a posted lambda keep the record alive until it runs.
struct Session::InFlight : std::enable_shared_from_this<InFlight> {
  explicit InFlight(asio::any_io_executor ex) : executor(std::move(ex)) {}
  asio::any_io_executor executor;
  asio::cancellation_signal signal;  // used on `executor` only
  bool finished = false;             // likewise
  // Atomic because cancel is called from whichever thread runs cancel_request or close, not from
  // the executor.
  std::atomic<EndReason> reason{EndReason::none};

  // Asks the call's task to stop; a call that has finished is left alone.
  void cancel(EndReason why) {
    EndReason expected = EndReason::none;
    // The first reason wins, so a client cancel arriving after close (or a repeated cancel)
    // changes nothing.
    if (!reason.compare_exchange_strong(expected, why)) return;
    // The emit runs on the executor, where signal and finished live; if the call completed before
    // this lambda runs, finished stops the emit.
    asio::post(executor, [self = shared_from_this()] {
      if (!self->finished) self->signal.emit(asio::cancellation_type::terminal);
    });
  }
};

Session::Session(std::string id, std::shared_ptr<ServerHandler> handler)
    : id_(std::move(id)), handler_(std::move(handler)) {}

Session::~Session() = default;

std::string Session::protocol_version() const {
  std::lock_guard lock(mutex_);
  return protocol_version_;
}

bool Session::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t Session::requests_in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_.size();
}

void Session::answer(Request request, asio::any_io_executor executor, std::function<void(Reply)> done) {
  // Captures done by reference and moves it out, so each path below calls finish_now once and
  // returns; posting means done never runs inside answer itself.
  auto finish_now = [&](std::string reply) {
    asio::post(executor, [done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
  };

  if (request.method != "tools/call") {
    RpcError error;
    auto result = answer_at_once(request, error);
    // answer_at_once either returns the result text or fills error.
    finish_now(result ? encode_result_text(request.id, *result) : encode_error(request.id, error));
    return;
  }
  // Only the object shape is checked here; name, task and arguments are checked by the router.
  if (!request.params.is_object()) {
    finish_now(encode_error(request.id, {rpc_code::invalid_params, "Invalid params: tools/call needs an object"}));
    return;
  }

  auto flight = std::make_shared<InFlight>(executor);
  // The key is the id's serialized text, so integer 7 and string "7" get different keys and do not
  // cancel each other.
  const std::string key = to_text(request.id);
  {
    std::lock_guard lock(mutex_);
    // The check and the insert share one lock, so close() either finds this call in the map and
    // cancels it, or this branch refuses it.
    if (closed_) {
      finish_now(encode_error(request.id, session_ended_error));
      return;
    }
    in_flight_.emplace(key, flight);
  }

  // The completion handler holds the session alive until the call finishes.
  auto self = shared_from_this();
  auto on_done = [self, flight, key, id = std::move(request.id), done = std::move(done)](
                     std::exception_ptr failure, ToolOutcome outcome) mutable {
    // Runs as co_spawn's completion on the executor, the same place the posted cancel reads
    // finished.
    flight->finished = true;
    // Removed before replying, so requests_in_flight already excludes this call when done runs.
    self->forget(key, flight);
    // The reason is checked before the outcome, so a cancelled call sends nothing even if the tool
    // finished first.
    switch (flight->reason.load()) {
      case EndReason::cancelled_by_client: done(std::nullopt); return;
      case EndReason::session_ended: done(encode_error(id, session_ended_error)); return;
      case EndReason::none: break;
    }
    // An exception from the tool coroutine becomes an internal_error carrying its message.
    if (failure) {
      done(encode_error(id, {rpc_code::internal_error, "Internal error: " + error_text(failure)}));
    } else if (outcome) {
      done(encode_result(id, to_json(*outcome)));
    } else {
      // Router errors such as an unknown tool name come back as the outcome's RpcError.
      done(encode_error(id, outcome.error()));
    }
  };
  // Binding the slot lets the InFlight signal deliver terminal cancellation into the running
  // coroutine.
  asio::co_spawn(executor, run_tool_call(handler_, std::move(request.params)),
                 asio::bind_cancellation_slot(flight->signal.slot(), std::move(on_done)));
}

// Compares the pointer as well as the key, so only this call's entry goes when another call reuses
// the same id.
void Session::forget(const std::string& key, const std::shared_ptr<InFlight>& flight) {
  std::lock_guard lock(mutex_);
  auto [first, last] = in_flight_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second == flight) {
      in_flight_.erase(it);
      return;
    }
  }
}

std::optional<std::string> Session::answer_at_once(const Request& request, RpcError& error) {
  const std::string& m = request.method;
  if (m == "initialize") {
    const Value& p = request.params;
    auto version = p.is_object() ? p.find("protocolVersion") : p.end();
    if (!p.is_object() || version == p.end() || !version->is_string()) {
      error = {rpc_code::invalid_params, "Invalid params: initialize needs a \"protocolVersion\" string"};
      return std::nullopt;
    }
    // The negotiated version, not the one the client asked for, is stored and returned.
    std::string agreed = negotiate_protocol_version(version->get_ref<const std::string&>());
    {
      std::lock_guard lock(mutex_);
      protocol_version_ = agreed;
      // clientInfo is taken from the first initialize only; if it is absent, an empty object is
      // stored, so later initialize calls still leave it alone.
      if (!client_info_) {
        auto info = p.find("clientInfo");
        client_info_ = info != p.end() ? *info : Value::object();
      }
    }
    return to_text(initialize_result(handler_->server_info(), agreed));
  }
  // Fixed replies: prompts, resources, templates and completions are always empty.
  if (m == "ping") return "{}";
  if (m == "tools/list") return handler_->tool_router().list_result_text();
  if (m == "prompts/list") return R"({"prompts":[]})";
  if (m == "resources/list") return R"({"resources":[]})";
  if (m == "resources/templates/list") return R"({"resourceTemplates":[]})";
  if (m == "completion/complete") return R"({"completion":{"values":[],"total":0,"hasMore":false}})";
  error = {rpc_code::method_not_found, "Method not found: " + m};
  return std::nullopt;
}

void Session::on_notification(const Notification& notification) {
  if (notification.method != "notifications/cancelled") return;
  const Value& p = notification.params;
  if (!p.is_object()) return;
  // Only string or integer ids are accepted; any other type, or a missing requestId, is ignored.
  if (auto id = p.find("requestId"); id != p.end() && (id->is_string() || id->is_number_integer())) {
    cancel_request(*id);
  }
}

void Session::cancel_request(const RequestId& id) {
  const std::string key = to_text(id);
  std::lock_guard lock(mutex_);
  auto [first, last] = in_flight_.equal_range(key);
  // An unknown id gives an empty range and does nothing; cancel only posts, so no call's code runs
  // under mutex_.
  for (auto it = first; it != last; ++it) it->second->cancel(EndReason::cancelled_by_client);
}

// The stream callback is moved out under the lock and called after it is released, so the callback
// does not run while mutex_ is held.
void Session::close() {
  std::function<void()> stream_close;
  {
    std::lock_guard lock(mutex_);
    // A second close returns at once.
    if (closed_) return;
    closed_ = true;
    for (auto& [key, flight] : in_flight_) flight->cancel(EndReason::session_ended);
    stream_close = std::move(stream_on_close_);
    stream_on_close_ = nullptr;
  }
  if (stream_close) stream_close();
}

// Allows one stream at a time and none after close; the caller gets false otherwise.
bool Session::attach_stream(std::function<void()> on_close) {
  std::lock_guard lock(mutex_);
  if (closed_ || stream_attached_) return false;
  stream_attached_ = true;
  stream_on_close_ = std::move(on_close);
  return true;
}

// Leaves closed_ as it is, so a detached stream can be replaced later by attach_stream.
void Session::detach_stream() {
  std::lock_guard lock(mutex_);
  stream_attached_ = false;
  stream_on_close_ = nullptr;
}

std::string new_session_id() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // The CSPRNG cannot fail on a working system; an id we cannot make unguessable is no id.
    throw std::runtime_error("no random bytes for a session id");
  }
  // Sets the version nibble to 4 and the top variant bits to 10, giving the RFC 4122 random UUID
  // form the tests match.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits plus 4 dashes plus the terminating NUL make 37 bytes.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace platform::mcp
