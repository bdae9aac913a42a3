// Agreement with Python's plistlib in both directions, for both formats.
#include <gtest/gtest.h>

#include "golden_cases.hpp"
#include "platform/plist/plist.hpp"
#include "support.hpp"

namespace platform::plist {
namespace {

using testing::golden_cases;
using testing::read_file;
using testing::TempDir;

// File extensions to check for a case. binary_only cases have no XML file.
std::vector<std::string> formats(const testing::GoldenCase& c) {
  if (c.binary_only) return {"bin"};
  return {"bin", "xml"};
}

// Skips every test in the fixture when python3 with plistlib is missing. Each test gets its own
// TempDir, so files from one test are not seen by another.
class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_python()) GTEST_SKIP() << "python3 with plistlib is not available";
    ASSERT_FALSE(dir_.path().empty());
  }
  TempDir dir_;
};

TEST_F(GoldenTest, ReadsWhatPlistlibWrites) {
  std::string log;
  // The emit step must leave <name>.plistlib.<ext> in the directory. A nonzero exit fails the test
  // with the script's output.
  ASSERT_EQ(testing::run_golden("emit", dir_.path(), log), 0) << log;
  for (const auto& c : golden_cases()) {
    for (const auto& ext : formats(c)) {
      Data bytes = read_file(dir_.path() / (c.name + ".plistlib." + ext));
      // An empty read means the script did not produce that file.
      ASSERT_FALSE(bytes.empty()) << c.name << "." << ext;
      auto value = parse(bytes);
      ASSERT_TRUE(value) << c.name << "." << ext << ": " << value.error().message();
      EXPECT_EQ(*value, c.value) << c.name << "." << ext << ":\n" << describe(*value);
    }
  }
}

// Ours -> plistlib (checked there against the same case) -> plistlib's bytes -> ours.
TEST_F(GoldenTest, PlistlibReadsWhatWeWriteAndWeReadItsCopy) {
  for (const auto& c : golden_cases()) {
    auto bin = to_binary(c.value);
    ASSERT_TRUE(bin) << c.name << ": " << bin.error().message();
    // Only ours.bin is written for binary_only cases. The check step is then expected to skip
    // their XML.
    testing::write_file(dir_.path() / (c.name + ".ours.bin"), *bin);
    if (c.binary_only) continue;
    auto xml = to_xml(c.value);
    ASSERT_TRUE(xml) << c.name << ": " << xml.error().message();
    testing::write_file(dir_.path() / (c.name + ".ours.xml"), *xml);
  }
  std::string log;
  // check reads the .ours files and must write the .back files that the loop below parses.
  ASSERT_EQ(testing::run_golden("check", dir_.path(), log), 0) << log;
  for (const auto& c : golden_cases()) {
    for (const auto& ext : formats(c)) {
      auto value = parse(read_file(dir_.path() / (c.name + ".back." + ext)));
      ASSERT_TRUE(value) << c.name << "." << ext << ": " << value.error().message();
      EXPECT_EQ(*value, c.value) << c.name << "." << ext;
    }
  }
}

// Needs no Python and covers every case in both formats, including uids, which get the CF$UID form
// in XML.
TEST(RoundTrip, OursToOursInBothFormats) {
  for (const auto& c : golden_cases()) {
    auto bin = to_binary(c.value);
    ASSERT_TRUE(bin) << c.name;
    auto from_bin = parse(*bin);
    ASSERT_TRUE(from_bin) << c.name << ": " << from_bin.error().message();
    EXPECT_EQ(*from_bin, c.value) << c.name;
    // UIDs survive XML too, as {"CF$UID": n}.
    auto xml = to_xml(c.value);
    ASSERT_TRUE(xml) << c.name;
    auto from_xml = parse(*xml);
    ASSERT_TRUE(from_xml) << c.name << ": " << from_xml.error().message();
    EXPECT_EQ(*from_xml, c.value) << c.name;
  }
}

}  // namespace
}  // namespace platform::plist
