// Tool-call arguments from arbitrary text, decoded into every parameter record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ombrisk/mcp/params.hpp"
#include "platform/json/parse.hpp"

namespace {
using namespace ombrisk::mcp;

// Decodes one record type. On failure the error message is also built, so message formatting runs
// for every failing input.
template <class R>
void decode_one(const Value& arguments) {
  auto record = decode_params<R>(arguments);
  if (!record) (void)params_error_message(record.error());
}

// The comma fold decodes each listed record in order against the same arguments.
template <class... R>
void decode_all(const Value& arguments) {
  (decode_one<R>(arguments), ...);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // With duplicate keys, the last value wins rather than rejecting the input.
  auto arguments = json::parse(text, {.duplicates = json::DuplicateKeys::last_wins});
  // Only an object or null reaches the decoders. Parse failures and other JSON values end the run
  // with 0.
  if (!arguments || !(arguments->is_object() || arguments->is_null())) return 0;
  decode_all<ConnectParams, ButtonParams, TextParams, UnicodeTextParams, TouchParams, TapParams, LongTapParams,
             ScrollParams, WifiEnableParams, AddressParams, SerialParams, ShellParams, SwipeParams, OpenUrlParams,
             LaunchAppParams, FindOnScreenParams, MacroNameParams, MacroPlayParams>(*arguments);
  return 0;
}
