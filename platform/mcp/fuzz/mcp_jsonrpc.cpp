// JSON-RPC messages and the endpoint's header checks on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/mcp/http_checks.hpp"
#include "platform/mcp/jsonrpc.hpp"

// Feeds the same bytes to the decoder, to the encoder matching each decoded outcome, and to every
// header check, so all of them must cope with arbitrary input; their results are discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::mcp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = decode_message(text);
  if (!message) {
    (void)encode_error(message.error().id, message.error().error);
  } else if (auto* request = std::get_if<Request>(&*message)) {
    (void)encode_result(request->id, request->params);
  } else if (auto* note = std::get_if<Notification>(&*message)) {
    (void)to_text(note->params);
  }
  (void)is_loopback_host(text, 7070);
  (void)is_loopback_origin(text);
  (void)accepts(text, "text/event-stream");
  (void)has_media_type(text, "application/json");
  (void)is_endpoint_path(text, "/mcp");
  // Zero is the value the fuzzer entry point returns.
  return 0;
}
