/*
 * Tests that parse a uiautomator-style XML dump, then print it, flatten it and search it. Most
 * tests start from the settings-screen fixture, parsed against a 1080×2400 screen. The
 * parameterised render cases build small dumps with the node and dump helpers. They render against
 * a 1000×1000 screen, so pixel centres read directly as the printed fractions. Further cases check
 * malformed XML, over-deep nesting and the query matching rules.
 */
#include "ombrisk/core/ui_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ombrisk::core {
namespace {

// A missing fixture reads as no text, which parse_ui_tree refuses, so settings_screen's check
// reports it.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MORVANTEL_SOURCE_DIR) + "/ombrisk-core/tests/fixtures/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// EXPECT rather than ASSERT because ASSERT can only return from a void function. On failure an
// empty tree is returned, so callers fail their own checks instead of dereferencing a missing
// value.
std::vector<UiNode> settings_screen() {
  auto tree = parse_ui_tree(fixture("settings_screen.xml"), 1080, 2400);
  EXPECT_TRUE(tree) << tree.error().message();
  return tree ? *tree : std::vector<UiNode>{};
}

// Parse errors come back as text, so each render case compares one string whether parsing
// succeeded or not.
std::string render(std::string_view xml, std::uint32_t width = 1000, std::uint32_t height = 1000) {
  auto tree = parse_ui_tree(xml, width, height);
  return tree ? format_ui_tree(*tree) : "error: " + tree.error().message();
}

// Each element gets one line, indented two spaces per depth, with its short class and bracketed
// items. The items are the quoted text, desc=, the id after the slash and the flags that are set.
// The centre is printed as a fraction of the screen to three decimals.
TEST(UiTree, DumpRendersOneLinePerElement) {
  EXPECT_EQ(format_ui_tree(settings_screen()),
            "FrameLayout (0.500, 0.500)\n"
            "  RecyclerView [id:recycler_view, scrollable] (0.500, 0.500)\n"
            "    Button [\"OK\", id:ok, clickable] (0.500, 0.813)\n"
            "    TextView [\"Wi‑Fi\", id:title] (0.500, 0.150)\n"
            "    Switch [desc=\"Wi‑Fi switch\", id:switch_widget, clickable, checked, focused] (0.898, 0.150)\n"
            "    TextView [\"Настройки\", disabled] (0.500, 0.233)\n"
            "    TextView [\"Ρυθμίσεις\"] (0.500, 0.317)\n");
}

// The button is the RecyclerView's first child, and the RecyclerView is the root FrameLayout's
// only child. Unlike the dump, the node keeps the full class name and full resource id.
TEST(UiTree, NodesKeepEveryAttribute) {
  const auto tree = settings_screen();
  ASSERT_EQ(tree.size(), 1u);
  const UiNode& button = tree[0].children[0].children[0];
  EXPECT_EQ(button.class_name, "android.widget.Button");
  EXPECT_EQ(button.resource_id, "com.example:id/ok");
  EXPECT_EQ(button.package, "com.example");
  EXPECT_DOUBLE_EQ(button.y, 0.813);
  EXPECT_TRUE(button.clickable && button.enabled);
  EXPECT_FALSE(button.scrollable || button.checked || button.focused);
}

// Parents come before their children and siblings keep document order, the same order as the
// dump's lines.
TEST(UiTree, FlattenIsPreOrder) {
  const auto tree = settings_screen();
  std::vector<std::string> classes;
  for (const UiNode& node : flatten_ui_tree(tree)) classes.emplace_back(short_class(node.class_name));
  EXPECT_EQ(classes, (std::vector<std::string>{"FrameLayout", "RecyclerView", "Button", "TextView", "Switch",
                                               "TextView", "TextView"}));
}

struct RenderCase {
  const char* name;
  std::string xml;
  std::string expected;
};

// Makes gtest name a failing case by its name instead of printing the struct's bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class UiTreeRender : public testing::TestWithParam<RenderCase> {};

TEST_P(UiTreeRender, Renders) { EXPECT_EQ(render(GetParam().xml), GetParam().expected); }

std::string node(const std::string& attributes, const std::string& inner = "") {
  return "<node " + attributes + ">" + inner + "</node>";
}
std::string dump(const std::string& inner) { return "<hierarchy rotation=\"0\">" + inner + "</hierarchy>"; }

// In signed_and_odd_sums the centre x is (10+21)/2 = 15.5 px, which is 0.0155 of 1000 and prints
// as 0.016. Bounds that don't read as exactly two [x,y] pairs, or that leave 32 bits, fall back to
// (0,0). sum_past_32_bits prints 2147483.647, so the sum of the two edges is not kept in 32 bits.
// A missing or non-"true" enabled means disabled. Nodes under other elements are skipped with
// their subtree.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiTreeRender,
    testing::Values(
        RenderCase{"empty_root", dump(""), ""},
        RenderCase{"root_is_never_a_node", "<node class=\"a.Root\" enabled=\"true\"/>", ""},
        RenderCase{"whole_screen", dump(node("class=\"a.B\" enabled=\"true\" bounds=\"[0,0][1000,1000]\"")),
                   "B (0.500, 0.500)\n"},
        RenderCase{"signed_and_odd_sums", dump(node("class=\"B\" enabled=\"true\" bounds=\"[+10,-2][21,3]\"")),
                   "B (0.016, 0.001)\n"},
        RenderCase{"repeated_brackets", dump(node("class=\"B\" enabled=\"true\" bounds=\"[[0,0][10,10]]\"")),
                   "B (0.005, 0.005)\n"},
        RenderCase{"blank_after_comma", dump(node("class=\"B\" enabled=\"true\" bounds=\"[0, 0][10,10]\"")),
                   "B (0.000, 0.000)\n"},
        RenderCase{"missing_part", dump(node("class=\"B\" enabled=\"true\" bounds=\"[0,0][10]\"")),
                   "B (0.000, 0.000)\n"},
        RenderCase{"third_number", dump(node("class=\"B\" enabled=\"true\" bounds=\"[0,0,5][10,10]\"")),
                   "B (0.000, 0.000)\n"},
        RenderCase{"three_pieces", dump(node("class=\"B\" enabled=\"true\" bounds=\"[0,0][1,1][2,2]\"")),
                   "B (0.000, 0.000)\n"},
        RenderCase{"out_of_32_bits", dump(node("class=\"B\" enabled=\"true\" bounds=\"[0,0][2147483648,10]\"")),
                   "B (0.000, 0.000)\n"},
        RenderCase{"sum_past_32_bits",
                   dump(node("class=\"B\" enabled=\"true\" bounds=\"[2147483647,0][2147483647,0]\"")),
                   "B (2147483.647, 0.000)\n"},
        RenderCase{"no_enabled_attribute", dump(node("class=\"B\"")), "B [disabled] (0.000, 0.000)\n"},
        RenderCase{"flag_must_be_lower_case_true", dump(node("class=\"B\" enabled=\"True\" clickable=\"TRUE\"")),
                   "B [disabled] (0.000, 0.000)\n"},
        RenderCase{"empty_class_with_items", dump(node("text=\"hi\" enabled=\"true\"")), " [\"hi\"] (0.000, 0.000)\n"},
        RenderCase{"empty_class_without_items", dump(node("enabled=\"true\"")), " (0.000, 0.000)\n"},
        RenderCase{"id_without_slash", dump(node("resource-id=\"plain\" enabled=\"true\"")),
                   " [id:plain] (0.000, 0.000)\n"},
        RenderCase{"text_is_not_escaped", dump(node("class=\"B\" text=\"a&#10;&quot;b\" enabled=\"true\"")),
                   "B [\"a\n\"b\"] (0.000, 0.000)\n"},
        RenderCase{"node_below_other_element_is_skipped",
                   dump(node("class=\"A\" enabled=\"true\"", "<group>" + node("class=\"Hidden\"") + "</group>") +
                        "<!-- note -->text" + node("class=\"C\" enabled=\"true\"")),
                   "A (0.000, 0.000)\nC (0.000, 0.000)\n"}));

// A zero width and height put the centre at the origin instead of dividing by zero.
TEST(UiTree, ZeroScreenSizeGivesOrigin) {
  EXPECT_EQ(render(dump(node("class=\"B\" enabled=\"true\" bounds=\"[0,0][10,10]\"")), 0, 0), "B (0.000, 0.000)\n");
}

// Empty input, an unclosed element, plain text and a DTD declaring an entity all fail with the
// same message prefix.
TEST(UiTree, ReaderErrorsAreNamed) {
  for (const std::string xml :
       {"", "<hierarchy><node></hierarchy>", "not xml", "<!DOCTYPE hierarchy [<!ENTITY e \"x\">]><hierarchy/>"}) {
    const auto tree = parse_ui_tree(xml, 1080, 2400);
    ASSERT_FALSE(tree) << xml;
    EXPECT_TRUE(tree.error().message().starts_with("XML parse error: ")) << tree.error().message();
  }
}

// 100 000 nested nodes give a parse error rather than a tree.
TEST(UiTree, NestingDeeperThanAnyScreenIsRefused) {
  std::string xml = "<hierarchy>";
  for (int i = 0; i < 100'000; ++i) xml += "<node>";
  for (int i = 0; i < 100'000; ++i) xml += "</node>";
  xml += "</hierarchy>";
  const auto tree = parse_ui_tree(xml, 1080, 2400);
  ASSERT_FALSE(tree);
  EXPECT_TRUE(tree.error().message().starts_with("XML parse error: "));
}

struct FindCase {
  const char* name;
  UiQuery query;
  std::vector<std::string> texts_or_descs;  // of the matches, in order
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class UiTreeFind : public testing::TestWithParam<FindCase> {};

// Each match is labelled by its text, else its content description, else its short class name.
TEST_P(UiTreeFind, FindsInPreOrder) {
  std::vector<std::string> found;
  for (const auto& match : find_ui_elements(settings_screen(), GetParam().query))
    found.push_back(match.text.empty() ? match.content_desc.empty() ? match.class_name : match.content_desc
                                       : match.text);
  EXPECT_EQ(found, GetParam().texts_or_descs);
}

using V = std::vector<std::string>;

// An empty query and an empty text both match every node. Text matching is a case-insensitive
// substring match across scripts. "ΣΕΙΣ" therefore finds "Ρυθμίσεις", whose final letter is ς. A
// class query may include package parts. All given criteria must hold at once. In
// clickable_filters_text "wi" matches the Wi‑Fi title, but that title is not clickable, so nothing
// is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, UiTreeFind,
    testing::Values(
        FindCase{"nothing_asked_matches_all", {},
                 V{"FrameLayout", "RecyclerView", "OK", "Wi‑Fi", "Wi‑Fi switch", "Настройки", "Ρυθμίσεις"}},
        FindCase{"empty_text_matches_all", {.text = ""},
                 V{"FrameLayout", "RecyclerView", "OK", "Wi‑Fi", "Wi‑Fi switch", "Настройки", "Ρυθμίσεις"}},
        FindCase{"clickable_only", {.clickable_only = true}, V{"OK", "Wi‑Fi switch"}},
        FindCase{"clickable_with_empty_text", {.clickable_only = true, .text = ""}, V{"OK", "Wi‑Fi switch"}},
        FindCase{"text_any_case", {.text = "wI‑fI"}, V{"Wi‑Fi"}},
        FindCase{"cyrillic_upper_case", {.text = "НАСТРОЙКИ"}, V{"Настройки"}},
        FindCase{"cyrillic_substring", {.text = "СТРОЙ"}, V{"Настройки"}},
        FindCase{"greek_upper_case_with_final_sigma", {.text = "ΡΥΘΜΊΣΕΙΣ"}, V{"Ρυθμίσεις"}},
        FindCase{"greek_word_end", {.text = "ΣΕΙΣ"}, V{"Ρυθμίσεις"}},
        FindCase{"description", {.content_desc = "SWITCH"}, V{"Wi‑Fi switch"}},
        FindCase{"full_resource_id", {.resource_id = "com.example:id/"}, V{"OK"}},
        FindCase{"id_after_slash", {.resource_id = "title"}, V{"Wi‑Fi"}},
        FindCase{"class_short", {.class_name = "button"}, V{"OK"}},
        FindCase{"class_with_package_part", {.class_name = "Widget.Button"}, V{"OK"}},
        FindCase{"all_criteria_must_hold", {.text = "ok", .class_name = "textview"}, V{}},
        FindCase{"clickable_filters_text", {.clickable_only = true, .text = "wi"}, V{}},
        FindCase{"no_match", {.text = "absent"}, V{}}));

// The JSON carries the short class, the clickable flag and the centre fractions. ui_node_matches
// applies one query to a single node, also case-insensitively.
TEST(UiTree, MatchCarriesShortClassAndCentre) {
  const auto matches = find_ui_elements(settings_screen(), {.text = "OK"});
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(to_json(matches[0]).dump(),
            R"({"text":"OK","content_desc":"","resource_id":"com.example:id/ok","class":"Button",)"
            R"("clickable":true,"center_x":0.5,"center_y":0.813})");
  EXPECT_TRUE(ui_node_matches(settings_screen()[0], {.class_name = "FRAMELAYOUT"}));
}

}  // namespace
}  // namespace ombrisk::core
