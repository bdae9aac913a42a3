/*
 * Decodes one JSON-RPC 2.0 message body into a request, a notification or a response, and encodes
 * results and errors. A decode failure carries its JSON-RPC code and, when it could be read, the
 * id, so the caller can address the error reply. encode_result_text splices an already serialized
 * result into the envelope without parsing it again.
 */
#include "platform/mcp/jsonrpc.hpp"

#include "platform/json/parse.hpp"

namespace platform::mcp {
namespace {

// Only strings and integers are ids, so null, fractional numbers, objects and arrays are not.
bool valid_id(const Value& id) { return id.is_string() || id.is_number_integer(); }

DecodeFailure invalid(std::string message, RequestId id = nullptr) {
  return {{rpc_code::invalid_request, std::move(message)}, std::move(id)};
}

}  // namespace

std::expected<Message, DecodeFailure> decode_message(std::string_view body) {
  // With repeated keys the last one wins, so {"id":1,"id":2} has id 2.
  auto parsed = json::parse(body, {.duplicates = json::DuplicateKeys::last_wins});
  if (!parsed) {
    return std::unexpected(DecodeFailure{{rpc_code::parse_error, "Parse error: " + parsed.error().message()}, nullptr});
  }
  Value doc = std::move(*parsed);
  if (doc.is_array()) return std::unexpected(invalid("Invalid Request: batches are not supported"));
  if (!doc.is_object()) return std::unexpected(invalid("Invalid Request: a message must be a JSON object"));

  const auto id_it = doc.find("id");
  const bool has_id = id_it != doc.end();
  // The id is kept for error replies only when valid; an invalid id is replaced by null.
  RequestId id = has_id && valid_id(*id_it) ? *id_it : RequestId(nullptr);

  const auto version = doc.find("jsonrpc");
  if (version == doc.end() || *version != "2.0") {
    return std::unexpected(invalid("Invalid Request: \"jsonrpc\" must be \"2.0\"", id));
  }
  // Checked after the version, so a wrong version is reported with a usable id. This error carries
  // a null id because the id itself is bad.
  if (has_id && !valid_id(*id_it)) {
    return std::unexpected(invalid("Invalid Request: \"id\" must be a string or an integer"));
  }

  Value params = nullptr;
  if (auto p = doc.find("params"); p != doc.end()) params = std::move(*p);

  if (auto method = doc.find("method"); method != doc.end()) {
    if (!method->is_string()) return std::unexpected(invalid("Invalid Request: \"method\" must be a string", id));
    // The presence of "id" decides request versus notification. params stays null when absent.
    if (has_id) return Request{std::move(id), method->get<std::string>(), std::move(params)};
    return Notification{method->get<std::string>(), std::move(params)};
  }
  // A response's result or error content is discarded; only its id is kept.
  if (has_id && (doc.contains("result") || doc.contains("error"))) return Response{std::move(id)};
  return std::unexpected(invalid("Invalid Request: neither a request, a notification nor a response", id));
}

std::string to_text(const Value& value) { return json::dump(value); }

std::string encode_result_text(const RequestId& id, std::string_view result_json) {
  std::string out;
  // The 48 extra bytes cover the fixed envelope text plus a short id.
  out.reserve(result_json.size() + 48);
  out += R"({"jsonrpc":"2.0","id":)";
  out += to_text(id);
  out += R"(,"result":)";
  out += result_json;
  out += '}';
  return out;
}

std::string encode_result(const RequestId& id, const Value& result) {
  return encode_result_text(id, to_text(result));
}

std::string encode_error(const RequestId& id, const RpcError& error) {
  Value out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = Value{{"code", error.code}, {"message", error.message}};
  return to_text(out);
}

}  // namespace platform::mcp
