// JSON-RPC 2.0 messages as MCP carries them: one message per HTTP body, no batches.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/value.hpp"

namespace platform::mcp {

// Objects keep their members in text order (parsed) or insertion order (built).
using Value = platform::json::Value;

namespace rpc_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
// Transport-level refusals (server-defined range).
inline constexpr int transport_error = -32000;
inline constexpr int session_not_found = -32001;
}  // namespace rpc_code

struct RpcError {
  int code = rpc_code::internal_error;
  std::string message;
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

// A request id is a string or an integer; it is echoed back exactly as it came.
using RequestId = Value;

struct Request {
  RequestId id;
  std::string method;
  Value params;  // null when the message has none
};

struct Notification {
  std::string method;
  Value params;
};

// A reply of the client to a request of ours (result or error). The server sends none,
// so these are accepted and dropped.
struct Response {
  RequestId id;
};

using Message = std::variant<Request, Notification, Response>;

struct DecodeFailure {
  RpcError error;
  RequestId id;  // the message's id when it could be read, else null
};

// Parses one HTTP body. Invalid JSON (or nesting deeper than the reader's limit) is a parse
// error; an array (batch), a non-object or a malformed envelope is an invalid request. A key
// repeated in one object counts with its last value.
std::expected<Message, DecodeFailure> decode_message(std::string_view body);

std::string encode_result(const RequestId& id, const Value& result);
// `result_json` is the result already written as JSON text.
std::string encode_result_text(const RequestId& id, std::string_view result_json);
std::string encode_error(const RequestId& id, const RpcError& error);

// Compact JSON text; invalid UTF-8 is replaced, never thrown.
std::string to_text(const Value& value);

}  // namespace platform::mcp
