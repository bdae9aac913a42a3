/*
 * Tests the XML plist writer and reader. Writer output is compared byte for byte against doc(),
 * which wraps a body in the fixed header and closing tag. Values XML cannot carry must fail as
 * Unrepresentable, and written text is fed back through parse to check round trips. The reader is
 * probed at integer range edges, on forms other writers emit, on UTF-16 input with a byte order
 * mark, on duplicate keys, on the CF$UID form and on strict dates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/plist/plist.hpp"

namespace platform::plist {
namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Concatenates n copies of s; n of zero or below gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// The writer's output is expected to end with the closing tag followed by a newline.
std::string doc(std::string_view body) { return std::string(kHead) + std::string(body) + "</plist>\n"; }

TEST(XmlWriter, AppleLayoutWithTabsAndInsertionOrder) {
  Value request = Dictionary{{"Label", "morvantel"},    {"Request", "GetValue"},
                             {"Key", "ProductVersion"}, {"Nested", Dictionary{{"On", true}, {"List", Array{1, -2.5}}}},
                             {"Empty", Array{}},        {"None", Dictionary{}}};
  // Each nesting level adds one tab, and keys keep insertion order rather than being sorted. Empty
  // collections are written self-closing, and the real -2.5 is written in its shortest form.
  EXPECT_EQ(*to_xml(request), doc("<dict>\n"
                                  "\t<key>Label</key>\n"
                                  "\t<string>morvantel</string>\n"
                                  "\t<key>Request</key>\n"
                                  "\t<string>GetValue</string>\n"
                                  "\t<key>Key</key>\n"
                                  "\t<string>ProductVersion</string>\n"
                                  "\t<key>Nested</key>\n"
                                  "\t<dict>\n"
                                  "\t\t<key>On</key>\n"
                                  "\t\t<true/>\n"
                                  "\t\t<key>List</key>\n"
                                  "\t\t<array>\n"
                                  "\t\t\t<integer>1</integer>\n"
                                  "\t\t\t<real>-2.5</real>\n"
                                  "\t\t</array>\n"
                                  "\t</dict>\n"
                                  "\t<key>Empty</key>\n"
                                  "\t<array/>\n"
                                  "\t<key>None</key>\n"
                                  "\t<dict/>\n"
                                  "</dict>\n"));
}

TEST(XmlWriter, ScalarsDataDatesAndUids) {
  // 60 bytes make 60/3*4 = 80 Base64 characters. The expected output puts 76 of them (19 groups of
  // four) on the first line and the last 4 on the next, each line tab-indented at the data
  // element's level.
  Data blob(60, 0xAB);  // 80 Base64 characters: two lines
  // The date's fractional .75 seconds are dropped in the written text. A Uid is written as a
  // one-key dictionary under CF$UID, and 2^64-1 is written unsigned.
  Value v = Array{Data{1, 2, 3}, blob, Date{730902896.75}, Uid{7}, std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(*to_xml(v), doc("<array>\n"
                            "\t<data>\n\tAQID\n\t</data>\n"
                            "\t<data>\n\t" +
                            repeat("q6ur", 19) +
                            "\n\tq6ur\n\t</data>\n"
                            "\t<date>2024-02-29T12:34:56Z</date>\n"
                            "\t<dict>\n\t\t<key>CF$UID</key>\n\t\t<integer>7</integer>\n\t</dict>\n"
                            "\t<integer>18446744073709551615</integer>\n"
                            "</array>\n"));
}

TEST(XmlWriter, EscapesMarkupAndCarriageReturnsSurvive) {
  Value v("a<b>&c\r\nd");
  auto xml = to_xml(v);
  ASSERT_TRUE(xml);
  // The carriage return is written as &#13;, because an XML reader's line-end normalization would
  // otherwise turn CR LF into LF; the equality after parse checks this.
  EXPECT_NE(xml->find("a&lt;b&gt;&amp;c&#13;\nd"), std::string::npos);
  EXPECT_EQ(*parse(*xml), v);
}

TEST(XmlWriter, RefusesWhatXmlCannotHold) {
  // Null has no XML element. Control characters such as 0x07 and 0x01 are not allowed in XML 1.0
  // text, whether in a value or in a key. 1e300 seconds is far outside the range a date can be
  // written in.
  EXPECT_EQ(to_xml(Value(Null{})).error().kind, PlistErrorKind::Unrepresentable);
  EXPECT_EQ(to_xml(Value("bell\x07")).error().kind, PlistErrorKind::Unrepresentable);
  EXPECT_EQ(to_xml(Dictionary{{"k\x01", 1}}).error().kind, PlistErrorKind::Unrepresentable);
  EXPECT_EQ(to_xml(Value(Date{1e300})).error().kind, PlistErrorKind::Unrepresentable);
}

TEST(XmlWriter, PassesNonUtf8BytesThroughForTheCallerToCheck) {
  // The writer copies string bytes without checking UTF-8, and parse is what rejects them as
  // BadEncoding.
  auto xml = to_xml(Value(std::string("\xff\xfe")));
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find("<string>\xff\xfe</string>"), std::string::npos);
  EXPECT_EQ(parse(*xml).error().kind, PlistErrorKind::BadEncoding);
}

TEST(XmlWriter, RealsReadBack) {
  // Covers negative zero, a subnormal value and both infinities. Infinity is written as +infinity,
  // and NaN is checked with isnan because NaN never compares equal to itself.
  for (double d : std::initializer_list<double>{0.1, -0.0, 1e-310, 123456789.125, INFINITY, -INFINITY}) {
    auto back = parse(*to_xml(Value(d)));
    ASSERT_TRUE(back) << d;
    EXPECT_EQ(back->as_real(), d);
  }
  EXPECT_NE(to_xml(Value(INFINITY))->find("<real>+infinity</real>"), std::string::npos);
  EXPECT_TRUE(std::isnan(*parse(*to_xml(Value(NAN)))->as_real()));
}

TEST(XmlReader, IntegersAtTheRangeEdges) {
  struct Case {
    std::string_view text;
    std::optional<Integer> expected;
  };
  // Accepted: surrounding whitespace, a plus sign, -0, a 0x prefix, and exactly 2^64-1 and int64
  // minimum. Rejected as Malformed: one past either edge, empty text, a fraction, a bare prefix, a
  // doubled sign and trailing letters.
  const Case cases[] = {
      {" 42\n", Integer(42)},
      {"+5", Integer(5)},
      {"-0", Integer(0)},
      {"0x1F", Integer(31)},
      {"18446744073709551615", Integer(std::numeric_limits<std::uint64_t>::max())},
      {"-9223372036854775808", Integer(std::numeric_limits<std::int64_t>::min())},
      {"18446744073709551616", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"0x", std::nullopt},
      {"--1", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse(doc("<integer>" + std::string(c.text) + "</integer>\n"));
    if (c.expected) {
      ASSERT_TRUE(v) << c.text << ": " << v.error().message();
      EXPECT_EQ(v->as_integer(), c.expected) << c.text;
    } else {
      ASSERT_FALSE(v) << c.text;
      EXPECT_EQ(v.error().kind, PlistErrorKind::Malformed) << c.text;
    }
  }
}

TEST(XmlReader, ToleratesWhatOtherWritersProduce) {
  // No DOCTYPE, comments, CDATA, wrapped Base64 without padding, a real written as "inf".
  auto v =
      parse(std::string_view("<?xml version=\"1.0\"?><plist version=\"1.0\"><!-- c --><dict>\n"
                             "  <key>S</key><string><![CDATA[<raw>]]></string>\n"
                             "  <key>D</key><data>\n    AQ\n    ID\n  </data>\n"
                             "  <key>R</key><real>inf</real>\n"
                             "  <key>W</key><string>  </string>\n"
                             "  <key>E</key><string/>\n"
                             "</dict></plist>"));
  ASSERT_TRUE(v) << v.error().message();
  // Whitespace inside data is skipped, so AQ and ID join into one Base64 run, while a
  // whitespace-only string keeps its two spaces and an empty string element gives "".
  EXPECT_EQ(*v, Value(Dictionary{{"S", "<raw>"}, {"D", Data{1, 2, 3}}, {"R", INFINITY}, {"W", "  "}, {"E", ""}}));
}

TEST(XmlReader, ReadsUtf16Documents) {
  std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
      u"<plist version=\"1.0\"><string>caf\u00e9 \U0001F600</string></plist>";
  // Builds UTF-16 big-endian bytes: the FE FF mark, then each code unit high byte first. The emoji
  // occupies two surrogate units, which the reader must join to produce the UTF-8 result.
  std::string bytes = "\xFE\xFF";
  for (char16_t c : text) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  auto v = parse(bytes);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->as_string(), "caf\u00e9 \U0001F600");
}

TEST(XmlReader, DuplicateKeysStayVisible) {
  auto v = parse(doc("<dict><key>HostID</key><string>a</string><key>HostID</key><string>b</string></dict>"));
  ASSERT_TRUE(v);
  const Dictionary& d = *v->as_dict();
  // Both entries survive parsing, so the size is 2, while lookup sees the later value "b".
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d.get_string("HostID"), "b");
  EXPECT_EQ(d.duplicate_keys(), (std::vector<std::string_view>{"HostID"}));
}

TEST(XmlReader, CfUidDictionaryIsAUidOnlyInItsExactForm) {
  // Only a dictionary whose single key is CF$UID with an integer value becomes a Uid; a string
  // value or an extra key leaves it a plain Dictionary.
  EXPECT_EQ(*parse(doc("<dict><key>CF$UID</key><integer>3</integer></dict>")), Value(Uid{3}));
  auto other = parse(doc("<dict><key>CF$UID</key><string>3</string></dict>"));
  EXPECT_EQ(other->type(), Type::Dictionary);
  auto more = parse(doc("<dict><key>CF$UID</key><integer>3</integer><key>x</key><true/></dict>"));
  EXPECT_EQ(more->type(), Type::Dictionary);
}

TEST(XmlReader, DatesMustBeComplete) {
  EXPECT_EQ(parse(doc("<date>2024-02-29T12:34:56Z</date>"))->as_date(), Date{730902896});
  // Each is rejected: 2023 is not a leap year, month 13, hour 24, a date without a time, a time
  // without Z, and a numeric offset.
  for (std::string_view bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01",
                               "2024-01-01T00:00:00", "2024-01-01T00:00:00+01:00"})
    EXPECT_EQ(parse(doc("<date>" + std::string(bad) + "</date>")).error().kind, PlistErrorKind::Malformed) << bad;
}

}  // namespace
}  // namespace platform::plist
