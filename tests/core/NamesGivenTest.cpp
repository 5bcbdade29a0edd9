#include <gtest/gtest.h>

#include <string>

#include "core/NamesGiven.h"

namespace {

class NamesGiven : public testing::Test {
 protected:
  void SetUp() override { NamesGiven_Reset(); }
  void TearDown() override {
    NamesGiven_SetQuoted(nullptr);
    NamesGiven_Reset();
  }
};

const char* Quoted(u32 id) { return id == 0x51 ? "hero_strat" : nullptr; }

// A name is shown as the first file that wrote it has it, with the place the
// reader knew; one only a script quotes as the script wrote it; else by its
// identifier. Bytes a damaged file holds reach the log escaped.
TEST_F(NamesGiven, ANameIsShownAsTheFirstFileWroteIt) {
  NamesGiven_SetQuoted(Quoted);
  NamesGiven_Keep(0x11, "Sky_Dya", "global/scripts/universe.ddf", 12);
  NamesGiven_Keep(0x11, "sky_dya", "global/scripts/other.ddf", 3);
  NamesGiven_Keep(0x12, "title_cma", nullptr, 0);
  NamesGiven_Keep(0x13, "gaurd", "guard.at", 0);
  NamesGiven_Keep(0x14, "a\x01z", "d.ddf", 2);
  NamesGiven_Keep(0x15, "", "d.ddf", 2);
  NamesGiven_Keep(0, "none", "d.ddf", 2);
  const struct {
    u32 id;
    const char* shown;
  } cases[] = {
      {0x11, "\"Sky_Dya\" (\"global/scripts/universe.ddf\" line 12)"},
      {0x12, "\"title_cma\""},
      {0x13, "\"gaurd\" (\"guard.at\")"},
      {0x14, "\"a\\x01z\" (\"d.ddf\" line 2)"},
      {0x15, "0x00000015"},
      {0x51, "'hero_strat'"},
      {0xDEADBEEF, "0xDEADBEEF"},
      {0, "0x00000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(NamesGiven_Show(c.id).text), c.shown) << std::hex << c.id;
  EXPECT_STREQ(NamesGiven_Text(0x11), "Sky_Dya");
  EXPECT_EQ(NamesGiven_Text(0x15), nullptr);
}

// A name a file keeps wins over the same identifier a script quotes; a name
// past the text's room is shown by its identifier, and the table is whole
// again after a reset.
TEST_F(NamesGiven, AFilesNameWinsAndALongNameIsCut) {
  NamesGiven_SetQuoted(Quoted);
  NamesGiven_Keep(0x51, "hero_start", "range.ds", 14);
  EXPECT_EQ(std::string(NamesGiven_Show(0x51).text), "\"hero_start\" (\"range.ds\" line 14)");
  const std::string longName(1000, 'n');
  NamesGiven_Keep(0x52, longName.c_str(), std::string(1000, 'f').c_str(), 1);
  const std::string shown = NamesGiven_Show(0x52).text;
  EXPECT_EQ(shown.size(), sizeof(NamesGivenShown::text) - 1) << "cut to the buffer, terminated";
  NamesGiven_Reset();
  NamesGiven_SetQuoted(nullptr);
  EXPECT_EQ(std::string(NamesGiven_Show(0x51).text), "0x00000051");
}

// Each site says an identifier once, whatever another site said of it; the
// stream manager's end forgets what was said, not the names.
TEST_F(NamesGiven, ASiteSaysAnIdentifierOnce) {
  NamesGiven_Keep(0x11, "sky_dya", "u.ddf", 1);
  const char* const sky = "Skydome";
  const char* const camera = "UTGame";
  EXPECT_TRUE(NamesGiven_FirstSaid(sky, 0x11));
  EXPECT_FALSE(NamesGiven_FirstSaid(sky, 0x11));
  EXPECT_FALSE(NamesGiven_FirstSaid(std::string("Skydome").c_str(), 0x11)) << "by the site's text, not its address";
  EXPECT_TRUE(NamesGiven_FirstSaid(camera, 0x11));
  EXPECT_TRUE(NamesGiven_FirstSaid(sky, 0x12));
  NamesGiven_ForgetSaid();
  EXPECT_TRUE(NamesGiven_FirstSaid(sky, 0x11));
  EXPECT_STREQ(NamesGiven_Text(0x11), "sky_dya");
}

}  // namespace
