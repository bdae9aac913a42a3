// Which way a text goes to an iPhone, and how bridge text is cut into lines.
#include <gtest/gtest.h>

#include "ios/ios_routing.hpp"

namespace morvantel::ios {
namespace {

constexpr const char* NO_INPUT_AT_ALL =
    "no input available: no USB tunnel, no Bluetooth bridge, no Kestrova. If the device was just connected, give it "
    "a moment and retry";
constexpr const char* NO_NON_ASCII =
    "cannot type non-ASCII text: the clipboard method needs the USB tunnel (iOS 17+) and Kestrova is not configured";

// Each row gives the text, the chosen method and the three availability flags, and expects a route
// and a note; the three calls after the loop check the refusals.
TEST(TextRoute, ChoiceByTextMethodAndSession) {
  using M = TextInputMethod;
  using R = TextRoute;
  struct Case {
    const char* text;
    M method;
    InputAvailability available;
    R route;
    const char* note;  // "" for none
  } cases[] = {
      {"", M::clipboard, {true, true, true}, R::tunnel_keys, ""},
      {"", M::kestrova, {false, true, true}, R::bluetooth_bridge, ""},
      {"", M::clipboard, {false, false, true}, R::kestrova, ""},
      {"a\tb", M::kestrova, {true, false, true}, R::tunnel_keys, ""},
      {"caf\xC3\xA9", M::clipboard, {true, false, true}, R::clipboard_paste, ""},
      {"caf\xC3\xA9", M::kestrova, {true, false, true}, R::kestrova, ""},
      {"caf\xC3\xA9", M::kestrova, {true, false, false}, R::clipboard_paste,
       "Kestrova is not configured - pasted via the clipboard instead"},
      {"hello world", M::kestrova, {false, false, true}, R::bluetooth_bridge, ""},
      {"line\nbreak", M::kestrova, {false, true, true}, R::kestrova, ""},
      {"caf\xC3\xA9", M::clipboard, {false, true, true}, R::kestrova,
       "the clipboard method needs the USB tunnel - used the Kestrova keyboard instead"},
  };
  for (const auto& c : cases) {
    const auto choice = choose_text_route(c.text, c.method, c.available);
    ASSERT_TRUE(choice) << c.text << ": " << choice.error();
    EXPECT_EQ(choice->route, c.route) << c.text;
    // An absent note reads as "", so a row expecting "" also passes when the function returns an
    // empty note.
    EXPECT_EQ(choice->note.value_or(""), c.note) << c.text;
  }
  // With nothing available, empty text gets the no-input error, while the text in the next two
  // calls gets the non-ASCII one.
  EXPECT_EQ(choose_text_route("", M::clipboard, {}).error(), NO_INPUT_AT_ALL);
  // With only the middle flag set and the method kestrova, the non-ASCII text is still refused.
  EXPECT_EQ(choose_text_route("\xC3\xA9", M::kestrova, {false, true, false}).error(), NO_NON_ASCII);
  // A tab alone is enough to draw the non-ASCII error rather than the no-input one.
  EXPECT_EQ(choose_text_route("tab\there", M::clipboard, {}).error(), NO_NON_ASCII);
}

TEST(TextRoute, Names) {
  EXPECT_EQ(text_route_name(TextRoute::tunnel_keys), "tunnel keys");
  EXPECT_EQ(text_route_name(TextRoute::clipboard_paste), "clipboard paste");
  EXPECT_EQ(text_route_name(TextRoute::bluetooth_bridge), "bluetooth bridge");
  EXPECT_EQ(text_route_name(TextRoute::kestrova), "Kestrova");
}

// 130 characters split into 58 + 58 + 14, each chunk behind a "TEXT " prefix, and empty text gives
// no lines at all.
TEST(BridgeText, CutIntoLinesOfFiftyEight) {
  const std::string text(130, 'x');
  const auto lines = split_bridge_text(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "TEXT " + std::string(58, 'x'));
  EXPECT_EQ(lines[1], "TEXT " + std::string(58, 'x'));
  EXPECT_EQ(lines[2], "TEXT " + std::string(14, 'x'));
  EXPECT_TRUE(split_bridge_text("").empty());
  // The tab and the non-ASCII bytes are dropped before cutting, while the space is kept.
  EXPECT_EQ(split_bridge_text("a\tb\xC3\xA9 c"), std::vector<std::string>{"TEXT ab c"});
}

}  // namespace
}  // namespace morvantel::ios
