// The names the script manager keeps for its messages while it is up.
#include <string>

#include "script/ScriptSites.h"
#include "tests/script/ScriptMgrFixture.h"

namespace script_sites_test {

namespace {

using ScriptSites = ScriptMgrFixture;

// Each quoted name kept is found by its identifier, the first text kept for
// it, up to the table's 4096 names with the rows' index full to half; one past
// them is not kept, and none outlives the close of the sites.
TEST_F(ScriptSites, EveryQuotedNameKeptIsFoundByItsIdentifierUntilTheSitesClose) {
  ScriptSites_Close();
  ScriptSites_Open();
  constexpr int kKept = 4096;
  // Identifiers close together and far apart: neighbours, and a stride that
  // lands on the same rows of a plain modulo.
  const auto id = [](int i) { return i % 2 ? u32(i) : u32(i + 1) << 16; };
  for (int i = 0; i < kKept; ++i) {
    const std::string name = "q" + std::to_string(i);
    ScriptSites_KeepQuoted(id(i), name.c_str(), int(name.size()));
  }
  ScriptSites_KeepQuoted(id(7), "again", 5);
  ScriptSites_KeepQuoted(0xFFFFFFF1u, "past", 4);
  for (int i = 0; i < kKept; ++i) {
    const char* found = ScriptSites_QuotedName(id(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(std::string(found), "q" + std::to_string(i));
  }
  EXPECT_EQ(ScriptSites_QuotedName(0xFFFFFFF1u), nullptr) << "the table is full";
  EXPECT_EQ(ScriptSites_QuotedName(0xFFFFFFF3u), nullptr);
  ScriptSites_Close();
  ScriptSites_Open();
  EXPECT_EQ(ScriptSites_QuotedName(id(5)), nullptr);
  ScriptSites_KeepQuoted(id(5), "fresh", 5);
  ASSERT_NE(ScriptSites_QuotedName(id(5)), nullptr);
  EXPECT_EQ(std::string(ScriptSites_QuotedName(id(5))), "fresh");
}

}  // namespace

}  // namespace script_sites_test
