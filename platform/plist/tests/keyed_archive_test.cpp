/*
 * Tests of keyed archiving. They round-trip the value kinds, check the archived layout, decode
 * class-tagged objects (mutable classes, nil, unknown classes), refuse broken archives with
 * specific error kinds, stop exponential sharing, and keep the inner plist error. class_info and
 * archive_of build raw archive dictionaries by hand, so each test sets the exact $objects contents
 * and UID references.
 */
#include "platform/plist/keyed_archive.hpp"

#include <gtest/gtest.h>

namespace platform::plist {
namespace {

using K = ArchiveErrorKind;

// $classes lists the class itself first, then its parents, NSObject by default.
Value class_info(std::string name, std::vector<std::string> parents = {"NSObject"}) {
  Array classes{Value(name)};
  for (auto& p : parents) classes.push_back(Value(p));
  return Dictionary{{"$classname", Value(name)}, {"$classes", Value(std::move(classes))}};
}

// $top's root UID indexes $objects. The default 1 names the first object after "$null" at index 0.
Value archive_of(Array objects, std::uint64_t root = 1) {
  return Dictionary{{"$version", 100000},
                    {"$archiver", "NSKeyedArchiver"},
                    {"$top", Dictionary{{"root", Uid{root}}}},
                    {"$objects", std::move(objects)}};
}

TEST(KeyedArchive, RoundTripsTheValuesDvtCarries) {
  const Value values[] = {
      Value("_requestChannelWithCode:identifier:"),
      Value(Dictionary{{"com.apple.instruments.server.services.screenshot", 2}, {"flag", true}, {"x", 1.5}}),
      Value(Array{"a", Array{}, Dictionary{}, Data{1, 2}, Date{12.5}, Null{}, -7}),
      Value(Data{0x89, 'P', 'N', 'G'}),
  };
  for (const Value& v : values) {
    auto bytes = archive(v);
    ASSERT_TRUE(bytes) << describe(v);
    auto back = unarchive(*bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, v);
  }
}

// A string archives as $objects ["$null", string] with root UID 1, the same shape archive_of
// gives.
TEST(KeyedArchive, ArchivedTextHasTheUsualShape) {
  auto plain = parse(*archive(Value("takeScreenshot")));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, archive_of(Array{"$null", "takeScreenshot"}));
}

TEST(KeyedArchive, DecodesMutableClassesAndNil) {
  // Object 1 is a mutable dictionary with keys at UIDs 2 and 3 and values at UIDs 4 and 0. UID 0
  // ("$null") decodes to Null, and object 4, a mutable string, decodes to its NS.string, giving
  // {"name": "mutable", "gone": null}.
  Value a = archive_of(Array{
      "$null",
      Dictionary{{"NS.keys", Array{Uid{2}, Uid{3}}}, {"NS.objects", Array{Uid{4}, Uid{0}}}, {"$class", Uid{5}}},
      "name",
      "gone",
      Dictionary{{"NS.string", "mutable"}, {"$class", Uid{6}}},
      class_info("NSMutableDictionary", {"NSDictionary", "NSObject"}),
      class_info("NSMutableString", {"NSString", "NSObject"}),
  });
  auto v = unarchive_value(a);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, Value(Dictionary{{"name", "mutable"}, {"gone", Null{}}}));
}

TEST(KeyedArchive, UnknownClassesBecomeDictionariesOfTheirFields) {
  // NSError has no dedicated decoding, so its fields are kept, the UID in domain is resolved to
  // "DTXError", and $class becomes the class name.
  Value a = archive_of(Array{
      "$null",
      Dictionary{{"code", 5}, {"domain", Uid{2}}, {"$class", Uid{3}}},
      "DTXError",
      class_info("NSError"),
  });
  auto v = unarchive_value(a);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, Value(Dictionary{{"code", 5}, {"domain", "DTXError"}, {"$class", "NSError"}}));
}

TEST(KeyedArchive, RefusesBrokenArchives) {
  struct Case {
    std::string name;
    Value archive;
    ArchiveErrorKind kind;
  };
  const Value array_class = class_info("NSArray");
  // Each case breaks one rule. Root 4 is past a one-object list. A root of plain 1 is not a UID.
  // An array lists itself. A $class UID is 0. A class dictionary has no name. NS.objects is
  // missing. Key and object counts differ. A key resolves to the integer 5. An element is 7 rather
  // than a UID.
  const Case cases[] = {
      {"not a dictionary", Value(Array{}), K::NotArchive},
      {"no $top", Value(Dictionary{{"$objects", Array{"$null"}}}), K::NotArchive},
      {"root beyond $objects", archive_of(Array{"$null"}, 4), K::BadReference},
      {"root is not a UID", Value(Dictionary{{"$top", Dictionary{{"root", 1}}}, {"$objects", Array{"$null", 1}}}),
       K::BadReference},
      {"array holds itself",
       archive_of(Array{"$null", Dictionary{{"NS.objects", Array{Uid{1}}}, {"$class", Uid{2}}}, array_class}),
       K::Cycle},
      {"class reference is nil", archive_of(Array{"$null", Dictionary{{"$class", Uid{0}}}}), K::BadReference},
      {"class without name", archive_of(Array{"$null", Dictionary{{"$class", Uid{2}}}, Dictionary{}}), K::BadObject},
      {"array without NS.objects", archive_of(Array{"$null", Dictionary{{"$class", Uid{2}}}, array_class}),
       K::BadObject},
      {"keys and objects differ in length",
       archive_of(Array{"$null", Dictionary{{"NS.keys", Array{Uid{0}}}, {"NS.objects", Array{}}, {"$class", Uid{2}}},
                        class_info("NSDictionary")}),
       K::BadObject},
      {"key is not a string",
       archive_of(Array{"$null",
                        Dictionary{{"NS.keys", Array{Uid{3}}}, {"NS.objects", Array{Uid{3}}}, {"$class", Uid{2}}},
                        class_info("NSDictionary"), 5}),
       K::BadObject},
      {"element is not a UID",
       archive_of(Array{"$null", Dictionary{{"NS.objects", Array{7}}, {"$class", Uid{2}}}, array_class}),
       K::BadReference},
  };
  for (const Case& c : cases) {
    auto v = unarchive_value(c.archive);
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error().kind, c.kind) << c.name << ": " << v.error().message();
  }
}

TEST(KeyedArchive, SharedObjectsCannotExplode) {
  // Object i is an NSArray of [i+1, i+1]: 2^40 leaves in a few hundred bytes.
  Array objects{"$null"};
  // Indexes: 0 is "$null", 1 to 40 are the arrays, 41 is "leaf" and 42 is the class info, hence
  // cls = levels + 2.
  const std::uint64_t levels = 40, cls = levels + 2;
  for (std::uint64_t i = 1; i <= levels; ++i)
    objects.push_back(Dictionary{{"NS.objects", Array{Uid{i + 1}, Uid{i + 1}}}, {"$class", Uid{cls}}});
  objects.push_back("leaf");
  objects.push_back(class_info("NSArray"));
  auto v = unarchive_value(archive_of(std::move(objects)));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, K::TooLarge);
}

TEST(KeyedArchive, KeepsTheInnerPlistError) {
  // The magic plus two bytes is too short for a trailer, so the inner parse reports Truncated and
  // the archive error carries it.
  Data garbage{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2};
  auto v = unarchive(garbage);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, K::Plist);
  ASSERT_TRUE(v.error().plist);
  EXPECT_EQ(v.error().plist->kind, PlistErrorKind::Truncated);
  // A bare UID at the top is refused by archive as Unrepresentable.
  EXPECT_EQ(archive(Value(Uid{1})).error().kind, K::Unrepresentable);
}

}  // namespace
}  // namespace platform::plist
