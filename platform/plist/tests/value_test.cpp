/*
 * Checks the in-memory value model. Integers compare by numeric value, whichever integer type
 * built them. Value constructors pick the plist type from the C++ literal, and typed accessors
 * refuse other types by returning nullopt or nullptr. Dictionaries keep insertion order and keep
 * repeated keys, and lookups see the last one. describe renders a readable indented text that
 * shows Data only as a byte count.
 */
#include <gtest/gtest.h>

#include "platform/plist/plist.hpp"

namespace platform::plist {
namespace {

TEST(Integer, OneRepresentationPerNumber) {
  EXPECT_EQ(Integer(7), Integer(std::uint64_t{7}));
  EXPECT_EQ(Value(7), Value(std::uint8_t{7}));
  // -1 and 2^64-1 have the same 64-bit pattern, so equality must compare the number, not the bits.
  EXPECT_NE(Integer(-1), Integer(std::numeric_limits<std::uint64_t>::max()));  // same bits, other number
}

TEST(Integer, RangeAccessors) {
  Integer big(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(big.as_u64(), std::numeric_limits<std::uint64_t>::max());
  // 2^64-1 is above the int64 maximum, so only as_u64 can hold it; symmetrically, int64 minimum is
  // negative, so as_u64 refuses it.
  EXPECT_EQ(big.as_i64(), std::nullopt);
  EXPECT_EQ(big.to_string(), "18446744073709551615");
  Integer low(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(low.as_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(low.as_u64(), std::nullopt);
  EXPECT_EQ(low.to_string(), "-9223372036854775808");
  EXPECT_EQ(Integer(std::int64_t{1} << 62).as_i64(), std::int64_t{1} << 62);
}

TEST(Value, LiteralsPickTheRightType) {
  // A string literal would otherwise convert to bool through a standard pointer conversion; this
  // checks that the string overload wins.
  EXPECT_EQ(Value("text").type(), Type::String);  // not bool
  EXPECT_EQ(Value(true).type(), Type::Boolean);
  EXPECT_EQ(Value(3).type(), Type::Integer);
  EXPECT_EQ(Value(3.0).type(), Type::Real);
  EXPECT_EQ(Value(Data{1}).type(), Type::Data);
  EXPECT_EQ(Value().type(), Type::Null);
}

TEST(Value, AccessorsRefuseOtherTypes) {
  Value s("x");
  EXPECT_EQ(s.as_string(), "x");
  EXPECT_EQ(s.as_i64(), std::nullopt);
  EXPECT_EQ(s.as_bool(), std::nullopt);
  EXPECT_EQ(s.as_dict(), nullptr);
  // An integer is not widened to a real; the accessor only answers for a stored Real.
  EXPECT_EQ(Value(1).as_real(), std::nullopt);  // integers are not reals
  EXPECT_EQ(Value(-1).as_u64(), std::nullopt);
}

TEST(Dictionary, TypedGettersAndMissingKeys) {
  Dictionary d{
      {"Name", "phone"},    {"Port", 62078}, {"SSL", true}, {"Blob", Data{1, 2}}, {"Sub", Dictionary{{"k", 1}}},
      {"List", Array{1, 2}}};
  EXPECT_EQ(d.get_string("Name"), "phone");
  EXPECT_EQ(d.get_u64("Port"), 62078u);
  EXPECT_EQ(d.get_bool("SSL"), true);
  ASSERT_TRUE(d.get_data("Blob"));
  EXPECT_EQ(d.get_data("Blob")->size(), 2u);
  ASSERT_NE(d.get_dict("Sub"), nullptr);
  EXPECT_EQ(d.get_dict("Sub")->get_i64("k"), 1);
  ASSERT_NE(d.get_array("List"), nullptr);
  EXPECT_EQ(d.get_string("Port"), std::nullopt);
  EXPECT_EQ(d.get_string("Missing"), std::nullopt);
  EXPECT_EQ(d.find("name"), nullptr);  // keys are case-sensitive
}

TEST(Dictionary, RepeatedKeysAreKeptAndTheLastWins) {
  Dictionary d;
  d.append("A", 1);
  d.append("B", 2);
  d.append("A", 3);
  d.append("B", 4);
  d.append("A", 5);
  // Five appends give five entries. Three of them are "A", and lookup takes the last one, 5.
  // Erasing "A" removes all three, which leaves the two "B" entries, so "B" is still a duplicate
  // and now comes first.
  EXPECT_EQ(d.size(), 5u);
  EXPECT_EQ(d.get_i64("A"), 5);
  EXPECT_EQ(d.count("A"), 3u);
  EXPECT_TRUE(d.has_duplicates());
  EXPECT_EQ(d.duplicate_keys(), (std::vector<std::string_view>{"A", "B"}));
  EXPECT_EQ(d.erase("A"), 3u);
  EXPECT_EQ(d.duplicate_keys(), (std::vector<std::string_view>{"B"}));
  EXPECT_EQ(d.entries()[0].key, "B");
}

TEST(Dictionary, SetReplacesInPlaceAndAppendsNewKeys) {
  Dictionary d{{"Command", "ReceiveBytes"}, {"ImageType", "Developer"}};
  // set overwrites the value at the key's existing position, so "Command" stays at index 0. A key
  // not yet present is appended, so "ImageSignature" lands at index 2.
  d.set("Command", "MountImage");
  d.set("ImageSignature", Data{9});
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.entries()[0].key, "Command");
  EXPECT_EQ(d.get_string("Command"), "MountImage");
  EXPECT_EQ(d.entries()[2].key, "ImageSignature");
}

TEST(Describe, ReadableAndWithoutDataBytes) {
  Value v =
      Dictionary{{"Key", "va\"lue"}, {"N", -3}, {"Secret", Data{1, 2, 3}}, {"L", Array{true, Uid{2}}}, {"E", Array{}}};
  // Nesting indents by two spaces and embedded quotes are backslash-escaped. Data prints as its
  // byte count, a Uid as UID(n), and an empty array as [] on one line.
  EXPECT_EQ(describe(v),
            "{\n"
            "  \"Key\": \"va\\\"lue\",\n"
            "  \"N\": -3,\n"
            "  \"Secret\": <3 bytes>,\n"
            "  \"L\": [\n"
            "    true,\n"
            "    UID(2)\n"
            "  ],\n"
            "  \"E\": []\n"
            "}");
  // Date counts seconds from 2001-01-01T00:00:00Z, so zero prints that instant.
  EXPECT_EQ(describe(Value(Date{0})), "2001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace platform::plist
