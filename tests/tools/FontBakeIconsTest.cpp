// The button icons' font descriptor, found in a descriptor file as the game's
// descriptor manager finds it.
#include <gtest/gtest.h>

#include <string>

#include "tools/kit/FontBake.h"

namespace font_bake_icons_test {

namespace {

// A font descriptor "font_button" of one row, its texture named `texture`.
std::string Font(const std::string& texture, const char* name = "font_button") {
  return std::string("<font name=\"") + name + "\" texture=\"" + texture +
         "\">\n  <char id=\"1\" st=\"0 23 0 23\" label=\"A\" colour=\"0x2F6FD0\"/>\n</font>\n";
}

// Which descriptor is baked: the one the game keeps, whatever stands around
// it; none where the game would find none.
TEST(FontBakeIcons, TheDescriptorBakedIsTheOneTheGameKeeps) {
  struct Case {
    const char* what;
    std::string text;
    const char* texture;  // of the descriptor baked; null: none is found
  } cases[] = {
      {"a draft in a comment before it", "<!-- " + Font("draft") + " -->\n" + Font("real"), "real"},
      {"a draft in a comment after it", Font("real") + "<!--\n" + Font("draft") + "-->\n", "real"},
      {"a font inside another element, then it",
       "<descriptors>\n<freetype name=\"font_button\">\n" + Font("inner") + "</freetype>\n" + Font("real") +
           "</descriptors>\n",
       "real"},
      {"a font inside another element alone", "<freetype name=\"f\">\n" + Font("inner") + "</freetype>\n", nullptr},
      {"two of the name: the later replaces the earlier", Font("first") + Font("second"), "second"},
      {"its name in capitals (names are identifiers, which fold case)", Font("real", "FONT_Button"), "real"},
      {"another font's name alone", Font("other", "font_other"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FontBakeIcons icons;
    std::string error;
    const bool found = FontBake_ParseIcons(c.text, "font_button", &icons, &error);
    EXPECT_EQ(found, c.texture != nullptr) << error;
    if (!c.texture) {
      EXPECT_EQ(error, "no font descriptor named \"font_button\"");
      continue;
    }
    EXPECT_EQ(icons.texture, c.texture);
    ASSERT_EQ(icons.icons.size(), 1u);
    EXPECT_EQ(icons.icons[0].code, 1u);
    EXPECT_EQ(icons.icons[0].right, 23);
  }
}

// Within the descriptor, rows the game passes over (comments, elements other
// than "char", with what they hold) are no icons, and a comment that names a
// row is no row.
TEST(FontBakeIcons, OnlyTheCharRowsOfTheDescriptorAreIcons) {
  const std::string text =
      "<descriptors>\n"
      "<font name='font_button' texture='font_buttons'>\n"
      "  <!-- <char id=\"9\" st=\"0 63 0 63\"/> was the first icon -->\n"
      "  <!-- a comment that mentions <char> rows -->\n"
      "  <char id='1' st='0 23 0 23' label='A' colour='0x2F6FD0'></char>\n"
      "  <note text=\"not an icon\"><char id=\"7\" st=\"0 1 0 1\"/></note>\n"
      "  <char id=\"2\" st=\"24 47 0 23\" label=\"B\" colour=\"0xC83232\"/>\n"
      "</font>\n"
      "</descriptors>\n";
  FontBakeIcons icons;
  std::string error;
  ASSERT_TRUE(FontBake_ParseIcons(text, "font_button", &icons, &error)) << error;
  EXPECT_EQ(icons.texture, "font_buttons");
  ASSERT_EQ(icons.icons.size(), 2u);
  EXPECT_EQ(icons.icons[0].code, 1u);
  EXPECT_EQ(icons.icons[0].colour, 0x2F6FD0u);
  EXPECT_EQ(icons.icons[0].label, U"A");
  EXPECT_EQ(icons.icons[1].code, 2u);
  EXPECT_EQ(icons.icons[1].left, 24);
}

}  // namespace

}  // namespace font_bake_icons_test
