// Hostile and broken documents: each gives its error kind, none crashes or hangs.
#include <gtest/gtest.h>

#include "bplist_builder.hpp"
#include "platform/plist/plist.hpp"
#include "support.hpp"

namespace platform::plist {
namespace {

using testing::Bplist;
using testing::bytes_of;
using K = PlistErrorKind;

// One-byte offsets and refs, top object 0, with every trailer field taken from the objects.
Data bplist(std::vector<Data> objects) {
  Bplist p;
  p.objects = std::move(objects);
  return p.build();
}

// Replaces the computed offset of one object with the given offset.
Data with_offset(std::vector<Data> objects, std::size_t index, std::uint64_t offset) {
  Bplist p;
  p.objects = std::move(objects);
  p.offset_overrides = {{index, offset}};
  return p.build();
}

// Patches a big-endian field in the last 32 bytes of a valid writer document. By the builder's
// layout, trailer offset 6 is offset size, 7 is ref size, 8 is object count, 16 is top and 24 is
// table offset.
Data with_trailer_field(std::size_t offset_in_trailer, std::uint64_t value, std::size_t size) {
  Data d = *to_binary(Value(Array{1, "a"}));
  std::size_t at = d.size() - 32 + offset_in_trailer;
  for (std::size_t i = 0; i < size; ++i) d[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
  return d;
}

// Arrays nested n deep around an empty array: object i holds a ref to object i+1.
Data nested_arrays(int n) {
  // Two-byte refs and offsets, because 300 arrays plus the empty one exceed 255 objects. Each 0xA1
  // object is a one-element array whose ref is written high byte first.
  Bplist p;
  p.ref_size = 2;
  p.offset_size = 2;
  for (int i = 0; i < n; ++i)
    p.objects.push_back({0xA1, static_cast<std::uint8_t>((i + 1) >> 8), static_cast<std::uint8_t>(i + 1)});
  p.objects.push_back({0xA0});
  return p.build();
}

// Level i is [level i+1, level i+1]: 2^n leaves from a few hundred bytes.
Data doubling_arrays(int n) {
  Bplist p;
  // One-byte refs, so n must stay below 255. Each 0xA2 array lists object i+1 twice, and the last
  // object is the ASCII string "x".
  for (int i = 0; i < n; ++i)
    p.objects.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
  p.objects.push_back({0x51, 'x'});
  return p.build();
}

std::string nested_xml(int n) {
  // A bare <plist> with no declaration or doctype, which the reader accepts.
  std::string s = "<plist>";
  for (int i = 0; i < n; ++i) s += "<array>";
  for (int i = 0; i < n; ++i) s += "</array>";
  return s + "</plist>";
}

struct Case {
  std::string name;
  Data input;
  PlistErrorKind kind;
};

std::vector<Case> cases() {
  // A few traces. {0x09} at offset 8 and its one-byte table end at 10, where the trailer starts,
  // so offsets 11 and 3 land in the trailer and the header. "array of 2^60" gives its count as an
  // 8-byte integer object. The five-unit UTF-16 string needs ten bytes but has two. "ref beyond
  // the objects" names object 5 of one. "key is an integer" uses object 1, the integer, as both
  // key and value.
  std::vector<Case> c = {
      // binary: header and trailer
      {"only the magic", bytes_of("bplist00"), K::Truncated},
      {"other version", bytes_of("bplist15 and more than forty bytes of content here...."), K::NotPlist},
      {"offset size 3", with_trailer_field(6, 3, 1), K::Malformed},
      {"ref size 0", with_trailer_field(7, 0, 1), K::Malformed},
      {"no objects", with_trailer_field(8, 0, 8), K::Malformed},
      {"top out of range", with_trailer_field(16, 99, 8), K::Malformed},
      {"table past the end", with_trailer_field(24, 1u << 20, 8), K::Truncated},
      {"table in the header", with_trailer_field(24, 2, 8), K::Truncated},
      {"2^60 objects", with_trailer_field(8, std::uint64_t{1} << 60, 8), K::Truncated},
      {"offset into the trailer", with_offset({{0x09}}, 0, 11), K::Truncated},
      {"offset into the header", with_offset({{0x09}}, 0, 3), K::Truncated},
      // binary: objects
      {"array of 2^60", bplist({{0xAF, 0x13, 0x10, 0, 0, 0, 0, 0, 0, 0}}), K::Truncated},
      {"data longer than the file", bplist({{0x4F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF}}), K::Truncated},
      {"utf-16 longer than the file", bplist({{0x65, 0, 'a'}}), K::Truncated},
      {"integer cut short", bplist({{0x13, 1, 2}}), K::Truncated},
      {"ref beyond the objects", bplist({{0xA1, 5}}), K::Malformed},
      {"array holds itself", bplist({{0xA1, 0}}), K::Cycle},
      {"a holds b holds a", bplist({{0xA1, 1}, {0xD1, 2, 0}, {0x51, 'k'}}), K::Cycle},
      {"key is an integer", bplist({{0xD1, 1, 1}, {0x10, 1}}), K::Malformed},
      {"unknown marker", bplist({{0x70}}), K::Malformed},
      {"fill byte", bplist({{0x0F}}), K::Malformed},
      {"integer of 32 bytes", bplist({{0x15}}), K::Malformed},
      {"integer beyond 64 bits", bplist({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}), K::Malformed},
      {"real of 2 bytes", bplist({{0x21, 0, 0}}), K::Malformed},
      {"date of 4 bytes", bplist({{0x32, 0, 0, 0, 0}}), K::Malformed},
      {"count is a string", bplist({{0x4F, 0x51, 'a'}}), K::Malformed},
      {"count of 16 bytes", bplist({{0x4F, 0x14}}), K::Malformed},
      {"UID beyond 64 bits", bplist({{0x88, 1, 0, 0, 0, 0, 0, 0, 0, 0}}), K::Malformed},
      {"non-ASCII ASCII string", bplist({{0x51, 0xC3}}), K::BadEncoding},
      {"lone high surrogate", bplist({{0x61, 0xD8, 0x00}}), K::BadEncoding},
      {"lone low surrogate", bplist({{0x62, 0xDC, 0x00, 0, 'a'}}), K::BadEncoding},
      {"nested 300 deep", nested_arrays(300), K::TooDeep},
      {"2^40 shared leaves", doubling_arrays(40), K::TooLarge},
      // XML
      {"empty", {}, K::NotPlist},
      {"plain text", bytes_of("hello"), K::NotPlist},
      {"no plist element", bytes_of("<dict/>"), K::NotPlist},
      {"unclosed", bytes_of("<plist><dict>"), K::Malformed},
      {"mismatched tags", bytes_of("<plist><array></dict></plist>"), K::Malformed},
      {"empty plist", bytes_of("<plist/>"), K::Malformed},
      {"two values", bytes_of("<plist><true/><false/></plist>"), K::Malformed},
      {"text in plist", bytes_of("<plist>x<true/></plist>"), K::Malformed},
      {"key without value", bytes_of("<plist><dict><key>a</key></dict></plist>"), K::Malformed},
      {"value without key", bytes_of("<plist><dict><true/></dict></plist>"), K::Malformed},
      {"key in an array", bytes_of("<plist><array><key>a</key></array></plist>"), K::Malformed},
      {"unknown element", bytes_of("<plist><foo/></plist>"), K::Malformed},
      {"text in an array", bytes_of("<plist><array>1</array></plist>"), K::Malformed},
      {"bad Base64", bytes_of("<plist><data>@@@@</data></plist>"), K::Malformed},
      {"Base64 after padding", bytes_of("<plist><data>AA==AA</data></plist>"), K::Malformed},
      {"content in true", bytes_of("<plist><true>yes</true></plist>"), K::Malformed},
      {"element in a string", bytes_of("<plist><string>a<b/></string></plist>"), K::Malformed},
      {"bad real", bytes_of("<plist><real>1.5x</real></plist>"), K::Malformed},
      {"text after the root", bytes_of("<plist><true/></plist>junk"), K::Malformed},
      {"second root", bytes_of("<plist><true/></plist><plist/>"), K::Malformed},
      {"invalid UTF-8 key", bytes_of("<plist><dict><key>\xC0\xAF</key><true/></dict></plist>"), K::BadEncoding},
      {"nested 300 deep", bytes_of(nested_xml(300)), K::TooDeep},
  };
  return c;
}

TEST(Malformed, EachInputGivesItsErrorKind) {
  for (const Case& c : cases()) {
    auto v = parse(c.input);
    // gtest streams the message only when the assertion fails, so describe(*v) runs only when v
    // unexpectedly holds a value.
    ASSERT_FALSE(v) << c.name << " parsed as " << describe(*v);
    EXPECT_EQ(v.error().kind, c.kind) << c.name << ": " << v.error().message();
    EXPECT_FALSE(v.error().detail.empty()) << c.name;
  }
}

// Every strict prefix must fail without crashing. n = 0 gives the empty-input error, and each
// binary length cuts the trailer, table or objects.
TEST(Malformed, EveryPrefixOfAValidDocumentFailsCleanly) {
  Value v = Dictionary{{"a", Array{1, "two", Data{3}, 4.5, Date{6}, true}}, {"b", Dictionary{{"c", "d\u00e9"}}}};
  Data binary = *to_binary(v), xml = testing::bytes_of(*to_xml(v));
  ASSERT_TRUE(parse(binary) && parse(xml));
  for (std::size_t n = 0; n < binary.size(); ++n)
    EXPECT_FALSE(parse(std::span(binary.data(), n))) << "binary prefix of " << n << " bytes";
  // Only the final line feed may go.
  for (std::size_t n = 0; n + 1 < xml.size(); ++n)
    EXPECT_FALSE(parse(std::span(xml.data(), n))) << "XML prefix of " << n << " bytes";
}

// Ten nested arrays pass with the default limits, but with max_depth 5 the sixth array fails. In
// the XML reader each of the 1000 ten-byte strings charges 10 bytes, so the 410th string passes
// 4096.
TEST(Limits, DepthAndSizeAreConfigurable) {
  Data ten = nested_arrays(10);
  EXPECT_TRUE(parse(ten));
  EXPECT_EQ(parse(ten, {.max_depth = 5}).error().kind, K::TooDeep);
  EXPECT_TRUE(parse(nested_xml(10)));
  EXPECT_EQ(parse(nested_xml(10), {.max_depth = 5}).error().kind, K::TooDeep);
  Value big = Array(1000, Value("0123456789"));
  EXPECT_EQ(parse(*to_binary(big), {.max_decoded_bytes = 4096}).error().kind, K::TooLarge);
  EXPECT_EQ(parse(*to_xml(big), {.max_decoded_bytes = 4096}).error().kind, K::TooLarge);
}

TEST(Limits, ModestSharingStaysWithinTheDefaultBudget) {
  // 2^12 leaves from 13 objects: what a writer that shares equal objects may produce.
  auto v = parse(doubling_arrays(12));
  ASSERT_TRUE(v) << v.error().message();
}

}  // namespace
}  // namespace platform::plist
