// Arbitrary bytes through the strict reader, the writer and the decoders: nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace json = platform::json;

namespace {
// A record with one field of each decoder shape: string, integer with a default, optional,
// floating point and array, so decode_record meets each of these paths on the fuzzed value.
struct Probe {
  std::string name;
  std::uint64_t count = 0;
  std::optional<std::uint32_t> small;
  double x = 0;
  std::vector<std::string> tags;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each input is read twice, once refusing repeated keys and once keeping the last.
  for (auto duplicates : {json::DuplicateKeys::refuse, json::DuplicateKeys::last_wins}) {
    auto value = json::parse(text, {.duplicates = duplicates});
    if (!value) {
      (void)value.error().message();
      continue;
    }
    // dump output must parse back, with default options, to an equal value; any mismatch traps so
    // the fuzzer keeps the input.
    auto again = json::parse(json::dump(*value));
    if (!again || *again != *value) __builtin_trap();  // what we write we must read back
    (void)json::dump_pretty(*value);

    // Static, so the descriptor is built once and reused for every input.
    static const auto probe = json::record("Probe", json::field("name", &Probe::name),
                                           json::field("count", &Probe::count, std::uint64_t{0}),
                                           json::field("small", &Probe::small), json::field("x", &Probe::x),
                                           json::field("tags", &Probe::tags));
    for (auto order : {json::MemberOrder::as_given, json::MemberOrder::by_key}) {
      auto r = json::decode_record(*value, probe, {.accept_array = true, .order = order});
      if (!r) (void)r.error().message();
    }
    // Whatever value was parsed is fed in as command arguments; the results are discarded because
    // only crashes and hangs count.
    json::CommandArgs args("fuzz", *value);
    (void)args.required<std::uint16_t>("port");
    (void)args.optional<std::vector<double>>("list");
  }
  return 0;
}
