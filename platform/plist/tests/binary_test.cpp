/*
 * Tests of the binary format. They check the exact bytes of the smallest document, the integer
 * width chosen for each value, refusal of invalid UTF-8 and of deep nesting (XML too), reading
 * marker forms built by hand with Bplist, keeping duplicate keys, and agreement between a binary
 * and an XML parse of the same value.
 */
#include <gtest/gtest.h>

#include "bplist_builder.hpp"
#include "platform/plist/plist.hpp"

namespace platform::plist {
namespace {

using testing::Bplist;

TEST(BinaryWriter, SmallestDocumentByteForByte) {
  // The header, then the only object: marker 0x10 with one byte, the integer 1. It sits at offset
  // 8, so the offset table that follows holds 0x08.
  Data expected{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x10, 0x01, 0x08};
  // The six unused bytes that open the trailer.
  Bplist::put(expected, 0, 6);
  expected.push_back(1);  // offset size
  expected.push_back(1);  // ref size
  Bplist::put(expected, 1, 8);
  Bplist::put(expected, 0, 8);
  // Object count 1, top object 0, and the table offset 10: 8 header bytes plus 2 object bytes.
  Bplist::put(expected, 10, 8);
  EXPECT_EQ(*to_binary(Value(1)), expected);
}

TEST(BinaryWriter, PicksTheSmallestIntegerForm) {
  struct Case {
    Integer value;
    std::uint8_t marker;
  };
  // Marker 0x1n holds 2^n bytes. 255 fits one byte, 256 needs two, 65536 four and 2^32 eight. -1
  // takes eight because negatives use the full 64-bit form, and 2^63 exceeds int64, so it needs
  // the 16-byte 0x14 form.
  const Case cases[] = {
      {Integer(255), 0x10},   {Integer(256), 0x11},
      {Integer(65536), 0x12}, {Integer(std::int64_t{1} << 32), 0x13},
      {Integer(-1), 0x13},    {Integer(std::uint64_t{1} << 63), 0x14},
  };
  for (const auto& c : cases) {
    Data bytes = *to_binary(Value(c.value));
    // Byte 8 is the first object's marker because the writer puts the top object right after the
    // header.
    EXPECT_EQ(bytes[8], c.marker) << c.value.to_string();
    EXPECT_EQ(parse(bytes)->as_integer(), c.value) << c.value.to_string();
  }
}

TEST(BinaryWriter, RefusesInvalidUtf8) {
  EXPECT_EQ(to_binary(Value(std::string("\xc3("))).error().kind, PlistErrorKind::BadEncoding);
  EXPECT_EQ(to_binary(Dictionary{{"\xff", 1}}).error().kind, PlistErrorKind::BadEncoding);
}

TEST(BinaryWriter, RefusesExcessiveNesting) {
  Value v = Array{};
  // 301 nested arrays, deeper than the default limit, so both writers refuse.
  for (int i = 0; i < 300; ++i) v = Array{std::move(v), 1};
  EXPECT_EQ(to_binary(v).error().kind, PlistErrorKind::TooDeep);
  EXPECT_EQ(to_xml(v).error().kind, PlistErrorKind::TooDeep);
}

// One-byte refs 1 to 6 name the objects after the array. The set holds ref 5 twice, and the data
// object gives its length 2 as a separate integer object (0x10, 0x02) after the 0x4F marker.
TEST(BinaryReader, ReadsFormsOurWriterDoesNotUse) {
  Bplist p;
  p.objects = {
      {0xA6, 1, 2, 3, 4, 5, 6},                               // array of 6
      {0x00},                                                 // null
      {0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 128-bit -2
       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
      {0x22, 0x3F, 0xC0, 0x00, 0x00},  // float 1.5
      {0xC2, 5, 5},                    // set read as an array; a shared child
      {0x51, 'x'},
      {0x4F, 0x10, 0x02, 0xAA, 0xBB},  // data with its count as an int object
  };
  auto v = parse_binary(p.build());
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, Value(Array{Null{}, -2, 1.5, Array{"x", "x"}, "x", Data{0xAA, 0xBB}}));
}

TEST(BinaryReader, DuplicateKeysStayVisible) {
  Dictionary d;
  d.append("HostID", "first");
  d.append("HostID", "second");
  auto back = parse(*to_binary(Value(d)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->as_dict()->count("HostID"), 2u);
  // get_string yields the later of the two entries.
  EXPECT_EQ(back->as_dict()->get_string("HostID"), "second");
}

TEST(BinaryReader, SameDictionaryAsFromXml) {
  Value v = Dictionary{{"DeviceList", Array{Dictionary{{"DeviceID", 7}, {"Blob", Data{1}}, {"When", Date{86400}}}}}};
  auto from_binary = parse(*to_binary(v));
  auto from_xml = parse(*to_xml(v));
  ASSERT_TRUE(from_binary && from_xml);
  EXPECT_EQ(*from_binary, *from_xml);
}

}  // namespace
}  // namespace platform::plist
