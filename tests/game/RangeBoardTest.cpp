// The range's high-score board as the sample disc's hit script keeps it: one
// entry a visit, which each hit raises to the visit's total, past the
// entries the total beats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Crc32.h"
#include "game/Highscore.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/SourceTree.h"

namespace range_board_test {

namespace {

const int kRangeKey = int(Ostvale::Crc32("range").GetValue());

class RangeBoard : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    Highscore::Create();
    const std::string source = ReadSourceFile("disc/global/scripts/range.ds");
    ASSERT_EQ(DScriptMgr::LoadScript(source.data(), int(source.size()), "range.ds"), 1);
  }
  void TearDown() override {
    DScriptMgr::UnloadScript("range.ds", 1);
    Highscore::Destroy();
    ComponentRig_Down();
  }

  // An entry of an earlier visit.
  static void Past(float score) {
    static const unsigned short kPast[] = {'p', 'a', 's', 't', 0};
    Highscore::mpMgr->AddEntry(kRangeKey, kPast, score);
  }
  // One hit of this visit, which brought its total from last to total.
  static void Hit(float last, float total) {
    std::string error;
    scriptcalls::Call(Ostvale::Crc32("range_board_raise").GetValue(), {scriptcalls::Num(last), scriptcalls::Num(total)},
                      &error);
    EXPECT_EQ(error, "") << last << " to " << total;
  }
  // The board's entries that hold a score, "SCORE NAME" each.
  static std::string Board() {
    std::string text;
    const HighscoreBoard* board = Highscore::mpMgr->Find(kRangeKey);
    if (!board) return "no board";
    for (const HighscoreEntry& e : board->entries) {
      if (e.score == 0) continue;
      if (!text.empty()) text += ", ";
      text += std::to_string(int(e.score)) + " ";
      for (const unsigned short* c = e.name; *c; ++c) text += char(*c);
    }
    return text;
  }
};

TEST_F(RangeBoard, AVisitIsOneEntryThatEachHitRaises) {
  const struct {
    const char* what;
    std::vector<float> past;
    std::vector<float> totals;  // after each hit of the visit
    std::string board;
  } kCases[] = {
      {"five hits on an empty board", {}, {100, 200, 300, 400, 500}, "500 range"},
      {"past the entries it beats", {450, 250, 50}, {100, 200, 300}, "450 past, 300 range, 250 past, 50 past"},
      {"below a full board, then onto it",
       {500, 400, 300, 200, 150},
       {100, 200, 300},
       "500 past, 400 past, 300 past, 300 range, 200 past"},
      {"tied with earlier visits", {200, 100}, {100, 200}, "200 past, 200 range, 100 past"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Highscore::Destroy();
    Highscore::Create();
    for (float score : c.past) Past(score);
    float last = 0;
    for (float total : c.totals) {
      Hit(last, total);
      last = total;
    }
    EXPECT_EQ(Board(), c.board);
  }
}

}  // namespace

}  // namespace range_board_test
