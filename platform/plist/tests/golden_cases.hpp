// The values of golden.py's CASES, built with this library.
#pragma once

#include <string>
#include <vector>

#include "platform/plist/value.hpp"

namespace platform::plist::testing {

// name is the stem of the files exchanged with golden.py. binary_only cases are written and read
// only in binary form by the plistlib tests.
struct GoldenCase {
  std::string name;
  Value value;
  bool binary_only = false;
};

inline std::vector<GoldenCase> golden_cases() {
  // 512 bytes, two runs of 0 to 255, so every byte value appears and the Base64 form spans several
  // 76-character lines.
  Data long_data;
  for (int rep = 0; rep < 2; ++rep)
    for (int i = 0; i < 256; ++i) long_data.push_back(static_cast<std::uint8_t>(i));
  Array items;
  // 300 dictionaries with distinct strings give far more than 255 objects, so the binary form
  // needs refs wider than one byte.
  for (int i = 0; i < 300; ++i) items.push_back(Dictionary{{"i", i}, {"s", "item" + std::to_string(i)}});

  // The integers sit at each width boundary: 255/256, 65535/65536, 2^32-1/2^32, INT64_MAX and the
  // value past it, UINT64_MAX, and negatives down to INT64_MIN. The UIDs likewise cross the one-,
  // two- and four-byte limits.
  return {
      {"integers",
       Array{0, 1, 255, 256, 65535, 65536, 4294967295u, 4294967296ll, 9223372036854775807ll, 9223372036854775808ull,
             18446744073709551615ull, -1, -255, std::numeric_limits<std::int64_t>::min()}},
      {"reals", Array{0.0, 0.5, -1.25, 1e300, 3.141592653589793, 1e-300}},
      {"booleans", Array{true, false}},
      {"strings",
       Array{"", "ascii", "caf\u00e9", "\u65e5\u672c\u8a9e", "emoji \U0001F600", "<&> escapes", "tab\tnewline\n"}},
      {"data", Array{Data{}, Data{0x00, 0x01, 0x02, 0xff}, long_data}},
      {"dates", Array{Date{0}, Date{-978307200}, Date{730902896}, Date{-3187296000}}},
      {"nested",
       Dictionary{
           {"DeviceList", Array{Dictionary{{"DeviceID", 3},
                                           {"Properties", Dictionary{{"ConnectionType", "USB"},
                                                                     {"SerialNumber", "00008030-001A"}}}}}},
           {"Empty", Dictionary{}},
           {"EmptyArray", Array{}},
           {"Deep", Array{Value(Array{Value(Array{Value(Array{"x"})})})}},  // Value(): Array{Array{..}} would copy
       }},
      {"unicode_keys",
       Dictionary{{"\u043a\u043b\u044e\u0447", "\u0437\u043d\u0430\u0447\u0435\u043d\u0438\u0435"}, {"\U0001F600", 1}}},
      {"large", Dictionary{{"items", std::move(items)}}},
      {"uids", Array{Uid{0}, Uid{1}, Uid{255}, Uid{256}, Uid{70000}, Uid{std::uint64_t{1} << 32}}, true},
  };
}

}  // namespace platform::plist::testing
