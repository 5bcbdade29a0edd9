// Note tracks: which notes a play head fires, forward, backward and across
// the loop seam, the script calls they queue and the note kind flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/Notetrack.h"
#include "core/Queue.h"
#include "script/ScriptMgr.h"
#include "tests/anim/TrackBuilders.h"
#include "tests/fixtures/Stage.h"

namespace notetrack_test {

namespace {

u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

class NotetrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.heaps = true, .scripts = {128, 16, 128}}));
    const char* source = "function onnote() calls = 1 end";
    ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "notes.ds"), 1);
  }
  void TearDown() override { Stage_Down(); }
};

// Notes at 0, 10, 20 and 30 of a 40-tick loop; each note's flags name it.
const ImageBuilder& Notes() {
  static const ImageBuilder notes = NoteTrack({{0, 1u << 7}, {10, 1u << 8}, {20, 1u << 10 | 1u << 12}, {30, 1u << 11}});
  return notes;
}
constexpr int k0 = 1 << 7, k10 = 1 << 8, k20 = 1 << 10 | 1 << 12, k30 = 1 << 11;

void Record(const KeyNote* note, void* user) {
  *static_cast<std::string*>(user) += std::to_string(int(f32(note->time))) + " ";
}

TEST_F(NotetrackTest, FiresWhatThePlayHeadCrossed) {
  struct Case {
    float time, prevTime;
    int reverse;
    std::string fired;
    int flags;
  };
  const Case cases[] = {
      {20, 10, 0, "10 ", k10},  // the note at the previous time fires, the one at the current time waits
      {10, 20, 1, "10 ", k10},  // backward: the one at the current time fires
      {35, 0, 0, "0 10 20 30 ", k0 | k10 | k20 | k30},  // several in one frame, in key order
      {5, 25, 0, "0 30 ", k0 | k30},                    // wrapped forward: both ends in one call
      {30, 5, 1, "0 30 ", k0 | k30},                    // wrapped backward
      {10, 10, 0, "", 0},                               // no time passed
      {10, 10, 1, "", 0},
      {19.5f, 10.5f, 0, "", 0},
  };
  for (const Case& c : cases) {
    std::string fired;
    int flags = -1;
    Notetrack_Interp(reinterpret_cast<const AnimTrack*>(Notes().Data()), c.time, c.prevTime, 40, &flags, Record, &fired,
                     c.reverse);
    const std::string where = std::to_string(c.prevTime) + " to " + std::to_string(c.time);
    EXPECT_EQ(fired, c.fired) << where;
    EXPECT_EQ(flags, c.flags) << where;
    // Without a callback or flags the same notes fire, unseen.
    Notetrack_Interp(reinterpret_cast<const AnimTrack*>(Notes().Data()), c.time, c.prevTime, 40, nullptr, nullptr,
                     nullptr, c.reverse);
  }
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 0);
}

TEST_F(NotetrackTest, ScriptNotesQueueOneDelayedCall) {
  const ImageBuilder notes = NoteTrack({{5, NOTE_SCRIPTCALL, Id("onnote")}, {15, 1u << 8, Id("onnote")}});
  int flags = 0;
  Notetrack_Interp(reinterpret_cast<const AnimTrack*>(notes.Data()), 20, 0, 40, &flags, nullptr, nullptr, 0);
  EXPECT_EQ(flags, int(NOTE_SCRIPTCALL | 1u << 8));
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, 1);
  DScriptMgr::ExecuteDelayedCalls();
  const VM::VarType* calls = VM::GetVar(Id("calls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(VM::GetNumber(calls), 1.0f);
}

TEST_F(NotetrackTest, KeysTooSmallForNotesFireNothing) {
  const ImageBuilder image = PointTrack(ANIMKEY_LINV, {0, 10}, {{0, 0, 0}, {1, 1, 1}});
  int flags = -1;
  std::string fired;
  Notetrack_Interp(reinterpret_cast<const AnimTrack*>(image.Data()), 20, 0, 10, &flags, Record, &fired, 0);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(fired, "");
}

TEST(Notetrack, NoteKindFlags) {
  struct Case {
    u32 id;
    int flag;
  };
  const Case cases[] = {
      {0x1c81873a, 0x200},  {0x2b3d4bb0, 0x80}, {0x75992237, int(0x80000000u)},
      {0x1cde5cb2, 0x1000}, {0xdeadbeef, 0},    {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Notetrack_GetNoteFlag(int(c.id)), c.flag) << std::hex << c.id;
  // The named kinds are the identifiers of their names.
  EXPECT_EQ(Notetrack_GetNoteFlag(int(Id("sfx"))), 0x100);
  EXPECT_EQ(Notetrack_GetNoteFlag(int(Id("script"))), int(NOTE_SCRIPTCALL));
  EXPECT_EQ(Notetrack_GetNoteFlag(int(Id("rumble"))), 0x800);
  EXPECT_EQ(Notetrack_GetNoteFlag(int(Id("timescale"))), 0x1000);
}

}  // namespace

}  // namespace notetrack_test
