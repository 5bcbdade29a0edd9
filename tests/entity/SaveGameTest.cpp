// The save-game state machine: the messages it sends the status script for
// each operation, driven by the player's choices and the file completions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Mem.h"
#include "entity/GameState.h"
#include "entity/McMgrWii.h"
#include "entity/SaveGame.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Drives the save-game state machine by hand and checks what it tells the status script. Recorder
// stands in for the script call and appends each message to gMessages, Step runs one update,
// DoAction gives the player's choice, and Complete plays the file manager's part by calling back
// with a result code. A typical test steps to the question, chooses, steps so that the file
// operation starts, completes it, and then dismisses the result. Messages and ticks are globals,
// so SetUp clears them for each test.
struct Msg {
  u32 title, a, b, text;
  bool operator==(const Msg& o) const { return title == o.title && a == o.a && b == o.b && text == o.text; }
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the four words
// in hex, in the form the tests write them.
void PrintTo(const Msg& m, std::ostream* os) {
  *os << std::hex << "(" << m.title << "," << m.a << "," << m.b << "," << m.text << ")";
}

std::vector<Msg> gMessages;
int gTicks = 0;

// Stands for the status script: notes every message and counts the ticks.
void Recorder(unsigned name, const VM::VarType* args, int nargs) {
  if (name == SaveGame::SCRIPT_TICK) ++gTicks;
  if (name != SaveGame::SCRIPT_MESSAGE || nargs != 4) return;
  u32 id[4];
  // An argument that is not userdata is noted as 0xFFFFFFFF, which no expected message contains,
  // so a wrong type shows up as a mismatch instead of a lost message.
  for (int i = 0; i < 4; ++i) id[i] = args[i].type == VM::TYPE_USERDATA ? VM::GetUserdata(&args[i]) : 0xFFFFFFFF;
  gMessages.push_back({id[0], id[1], id[2], id[3]});
}

class SaveGameTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    GameState::Create(nullptr, 64, "test", 1);
    sg = GameState::mpInstance->saveGame;
    mc = McMgr_WiiSingleton::Instance();
    // The script call is a static pointer that outlives the fixture, so it is kept here and put
    // back in TearDown.
    scriptCall = SaveGame::mpfScriptCall;
    SaveGame::mpfScriptCall = Recorder;
    sg->mScriptLoaded = 1;
    gMessages.clear();
    gTicks = 0;
    std::memset(&input, 0, sizeof input);
  }
  void TearDown() override {
    GameState::Destroy();
    McMgr_WiiSingleton::DestroySingleton();
    SaveGame::mpfScriptCall = scriptCall;
  }
  void Step() { sg->Update(&input, 1.0f / 60); }
  // Ends the file operation the machine started, as the manager's update would.
  void Complete(int code) {
    ASSERT_NE(mc->mState, McMgr_Wii::STATE_IDLE) << "no file operation was started";
    // The manager goes idle before the callback runs, so whatever the callback does meets a
    // manager with no operation in progress.
    mc->mState = McMgr_Wii::STATE_IDLE;
    mc->mpCallback(code, mc->mpUser);
  }
  // Without messages this gives four zeros, so a comparison fails cleanly instead of reading the
  // back of an empty vector.
  Msg Last() { return gMessages.empty() ? Msg{0, 0, 0, 0} : gMessages.back(); }

  OutputCapture quiet;
  Input input;
  SaveGame* sg = nullptr;
  McMgr_Wii* mc = nullptr;
  void (*scriptCall)(unsigned, const VM::VarType*, int) = nullptr;
};

// These stand in a message's first word and tell which operation is speaking.
const u32 SAVE = 0x5CCB86E9, LOAD = 0x531D689E, BOOT = 0xA3DA554D, DEL = 0xC99E9CCA;
// RESULT stands in the second word; the other three are texts in the last word.
const u32 RESULT = 0xCBD4FDE3, DONE = 0x907F6D01, DAMAGED = 0x205036AC, SHORT = 0x442F1581;

TEST_F(SaveGameTest, SaveAndOverwriteSequences) {
  struct Case {
    const char* name;
    int used, autoSave, force;
    // The third word of the first message, the one word in it that differs between cases. A forced
    // save over a used slot expects the same word as a new file.
    u32 b;
  };
  const Case cases[] = {
      {"new file", 0, 0, 0, 0xB9DC3D0C},
      {"overwrite", 1, 0, 0, 0xDB89562E},
      {"autosave never asks to overwrite", 1, 1, 0, 0x3A61BE6B},
      {"forced save never asks to overwrite", 1, 0, 1, 0xB9DC3D0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gMessages.clear();
    // The slot's used flag is set in each case, also to 0, because all cases run on the same
    // machine and headers.
    mc->GetHeaders()[0].used = u32(c.used);
    ASSERT_EQ(sg->Save(0, c.autoSave, 0, c.force), 1);
    // This refused call passes 0 for both flags. In the autosave and forced cases the message
    // checked next shows that the first call's flags still hold.
    EXPECT_EQ(sg->Save(0, 0, 0, 0), 0) << "refused while running";
    Step();
    EXPECT_EQ(Last(), (Msg{SAVE, 0xB9DC3D0C, c.b, 0xB9DC3D0C}));
    sg->DoAction(0, 0);
    Step();
    EXPECT_EQ(mc->mState, McMgr_Wii::STATE_SAVE);
    EXPECT_EQ(mc->mGameSize, GameState::SavedataSizeof());
    EXPECT_EQ(sg->isSaving(), 1);
    Complete(McMgr_Wii::MC_DONE);
    // Saving ends with the file operation, while the result message is still waiting for the
    // player.
    EXPECT_EQ(sg->isSaving(), 0);
    EXPECT_EQ(Last(), (Msg{SAVE, RESULT, c.autoSave ? 0x3A61BE6Bu : 0u, DONE}));
    sg->DoAction(0, 0);
    Step();
    EXPECT_TRUE(sg->isIdle());
    EXPECT_EQ(sg->mStatusNotOk, 0u);
    // One question and one result; the last step to idle sends nothing.
    EXPECT_EQ(gMessages.size(), 2u);
  }
}

TEST_F(SaveGameTest, AFailedWriteOrGivingUpLeavesTheStatusNotOk) {
  ASSERT_EQ(sg->Save(0, 0, 0, 0), 1);
  Step();
  sg->DoAction(0, 0);
  Step();
  Complete(McMgr_Wii::MC_CORRUPT);
  EXPECT_EQ(Last(), (Msg{SAVE, RESULT, 0, DAMAGED}));
  EXPECT_EQ(sg->mWriteFailed, 1);
  sg->DoAction(0, 0);  // go on: still not reported as saved
  Step();
  EXPECT_TRUE(sg->isIdle());
  EXPECT_EQ(sg->mStatusNotOk, 1u);

  // Cleared by hand, so that the 1 expected below must come from the player's refusal and not from
  // the failed write above.
  sg->mStatusNotOk = 0;
  ASSERT_EQ(sg->Save(0, 0, 0, 0), 1);
  Step();
  sg->DoAction(2, 0);  // no
  Step();
  EXPECT_TRUE(sg->isIdle());
  EXPECT_EQ(sg->mStatusNotOk, 1u);

  // With mAutoSaveOn at 0 even a save whose own autoSave argument is 0 is refused, and the machine
  // stays idle.
  sg->mAutoSaveOn = 0;
  EXPECT_EQ(sg->Save(0, 0, 0, 0), 0);
  EXPECT_TRUE(sg->isIdle());
}

TEST_F(SaveGameTest, BootCheckWaitsForTheScript) {
  sg->mScriptLoaded = 0;
  ASSERT_EQ(sg->BootCheck(), 1);
  Step();
  Step();
  EXPECT_TRUE(gMessages.empty());
  sg->mScriptLoaded = 1;
  Step();
  // Ticks are counted from the start of the test, so 1 also shows that the two updates before the
  // script was loaded did not tick it.
  EXPECT_EQ(gTicks, 1);
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(Last(), (Msg{BOOT, RESULT, 0, 0xE9BEAB4D}));
  sg->DoAction(0, 0);
  Step();
  EXPECT_EQ(mc->mState, McMgr_Wii::STATE_CHECK_TITLE);
  Complete(McMgr_Wii::MC_TITLE_PRESENT);
  EXPECT_EQ(Last(), (Msg{BOOT, RESULT, 0, DONE}));
  sg->DoAction(0, 0);
  Step();
  EXPECT_TRUE(sg->isIdle());
  EXPECT_EQ(sg->mStatusNotOk, 0u);
}

TEST_F(SaveGameTest, LoadHandsOverOnlyAfterTheChoiceAndChecksTheData) {
  // A good file: the bytes the game state would write.
  ASSERT_EQ(sg->Load(0, 1), 1);
  Step();
  Step();
  EXPECT_EQ(Last(), (Msg{LOAD, 0xA7A56467, 0xDB89562E, 0xA7A56467}));
  sg->DoAction(0, 0);
  Step();
  ASSERT_EQ(mc->mState, McMgr_Wii::STATE_LOAD);
  // Puts valid save data into the manager's buffer while the load is pending, as a real read
  // would, so that the check after the choice accepts it.
  GameState::GetSaveData(mc->mpData);
  Complete(McMgr_Wii::MC_DONE);
  EXPECT_EQ(Last(), (Msg{LOAD, RESULT, 0, DONE}));
  EXPECT_EQ(sg->mLoaded, 0) << "nothing handed over before the choice";
  sg->DoAction(0, 0);
  Step();
  EXPECT_EQ(Last(), (Msg{LOAD, 0x576038B4, 0, 0xD461DB58}));
  EXPECT_EQ(sg->mLoaded, 1);
  EXPECT_EQ(sg->mHeaderLoaded, 1);
  sg->DoAction(0, 0);
  Step();
  EXPECT_TRUE(sg->isIdle());

  // A failed read, then "go on": the filler is refused by the setter.
  sg->mLoaded = 0;
  ASSERT_EQ(sg->Load(0, 1), 1);
  Step();
  Step();
  sg->DoAction(0, 0);
  Step();
  Complete(McMgr_Wii::MC_SHORT_TRANSFER);
  EXPECT_EQ(Last(), (Msg{LOAD, RESULT, 0, SHORT}));
  sg->DoAction(0, 0);
  Step();
  EXPECT_EQ(Last(), (Msg{LOAD, RESULT, 0, SHORT}));
  EXPECT_EQ(sg->mLoaded, 0);
  EXPECT_EQ(sg->mStatusNotOk, 1u);
}

TEST_F(SaveGameTest, ATableLoadOfThreeFilesChecksOnlyTheLast) {
  const char* names[3] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sg->SetLoadFileName(3, i, names[i]), 1);
  EXPECT_EQ(sg->SetLoadFileName(3, 3, "four"), 0) << "index past the count";
  // The text has 16 characters before its terminator. The refusal must leave the earlier name at
  // index 0 alone: the loop below still expects "one".
  EXPECT_EQ(sg->SetLoadFileName(3, 0, "a-name-of-16-chr"), 0) << "too long";
  ASSERT_EQ(sg->LoadBuffer(0, 3), 1);
  Step();
  Step();
  EXPECT_EQ(Last(), (Msg{LOAD, 0xA7A56467, 0, 0xA7A56467}));
  sg->DoAction(0, 0);
  // Each file takes a step to name it, a step to start the read, a completion and a choice. The
  // third file's handover is the Step after the loop, where the final message is checked.
  for (int file = 0; file < 3; ++file) {
    SCOPED_TRACE(file);
    Step();  // names the file
    EXPECT_STREQ(mc->mTableName, names[file]);
    Step();  // starts the read
    ASSERT_EQ(mc->mState, McMgr_Wii::STATE_LOAD_TABLE);
    // The first two are filler: only the last one is looked at.
    if (file == 2) GameState::GetTableData(mc->mpData);
    Complete(McMgr_Wii::MC_DONE);
    sg->DoAction(0, 0);
    if (file < 2) Step();  // hands the file over and goes to the next name
  }
  Step();
  EXPECT_EQ(Last(), (Msg{LOAD, 0x576038B4, 0, 0xD461DB58}));
  EXPECT_EQ(sg->mLoaded, 1);
  EXPECT_EQ(sg->mHeaderLoaded, 0) << "a table file does not name the profile";
  sg->DoAction(0, 0);
  Step();
  EXPECT_TRUE(sg->isIdle());
  // The list of names is dropped once the load has ended.
  EXPECT_EQ(sg->mpLoadNames, nullptr);
}

TEST_F(SaveGameTest, DeleteLeavesTheStatusNotOkEvenWhenItWorks) {
  ASSERT_EQ(sg->Delete(0), 1);
  Step();
  EXPECT_EQ(Last(), (Msg{DEL, 0x4D1A50C0, 0x345C4C5B, 0x4D1A50C0}));
  sg->DoAction(0, 0);
  Step();
  EXPECT_EQ(mc->mState, McMgr_Wii::STATE_REFORMAT_GAME);
  Complete(McMgr_Wii::MC_DONE);
  EXPECT_EQ(Last(), (Msg{DEL, RESULT, 0x0A3098E2, DONE}));
  sg->DoAction(0, 0);
  Step();
  EXPECT_TRUE(sg->isIdle());
  // A status of 1 does not by itself mean failure: the message just before it was DONE.
  EXPECT_EQ(sg->mStatusNotOk, 1u);
}

TEST_F(SaveGameTest, TitleCreationNamesTheTableFilesFromTheLoadNames) {
  ASSERT_EQ(sg->BootCheck(), 1);
  Step();
  sg->DoAction(3, 0);  // create the title
  Step();
  Step();
  EXPECT_EQ(Last(), (Msg{BOOT, 0x1FD9000A, 0xB6BD307F, 0x2E126CD5}));
  // Creating the title counts as saving already while the question is on screen, before the
  // manager has started.
  EXPECT_EQ(sg->isSaving(), 1);
  sg->DoAction(0, 0);
  Step();
  ASSERT_EQ(mc->mState, McMgr_Wii::STATE_CREATE_TITLE);
  // Called directly and not through Complete, because these codes are reports from the middle of
  // the creation and the manager stays in its state.
  sg->CreationCB(McMgr_Wii::MC_SPACE_OK, sg);
  EXPECT_EQ(Last(), (Msg{BOOT, 0x1FD9000A, 0xB6BD307F, 0xB9DC3D0C}));
  // Only two names were set: the third table file cannot be named.
  ASSERT_EQ(sg->SetLoadFileName(2, 0, "t0"), 1);
  ASSERT_EQ(sg->SetLoadFileName(2, 1, "t1"), 1);
  sg->CreationCB(McMgr_Wii::MC_NEXT_TABLE, sg);
  EXPECT_STREQ(mc->mTableName, "t0");
  sg->CreationCB(McMgr_Wii::MC_NEXT_TABLE, sg);
  EXPECT_STREQ(mc->mTableName, "t1");
  EXPECT_EQ(sg->mStatusNotOk, 0u);
  // Each MC_NEXT_TABLE takes the next name: t0, then t1. The third finds none, so the manager
  // keeps t1, the status becomes not ok and the machine goes idle.
  sg->CreationCB(McMgr_Wii::MC_NEXT_TABLE, sg);
  EXPECT_STREQ(mc->mTableName, "t1");
  EXPECT_EQ(sg->mStatusNotOk, 1u);
  EXPECT_TRUE(sg->isIdle());
}

TEST_F(SaveGameTest, ChoicesOutOfRangeAreIgnored) {
  ASSERT_EQ(sg->Save(0, 0, 0, 0), 1);
  Step();
  for (int bad : {-1, 6, 100}) {
    EXPECT_EQ(sg->DoAction(bad, 0), 0);
    EXPECT_EQ(sg->mState, SaveGame::SAVE_FILE);
    // State and step are those the first update reached, so the question is still open after a
    // refused choice.
    EXPECT_EQ(sg->mStep, 24u);
  }
}

TEST_F(SaveGameTest, ASilentTableLoadOfADamagedFileIsNotOk) {
  // No load names are set here, so there is no naming step: one Step after the choice the read is
  // already running, where the three-file test needs two.
  ASSERT_EQ(sg->LoadBuffer(0, 1), 1);
  Step();
  Step();
  sg->DoAction(0, 0);
  Step();
  Complete(McMgr_Wii::MC_DONE);  // the buffer still holds only filler
  sg->DoAction(0, 0);
  Step();
  // The read itself reported MC_DONE; the damage comes to light at the handover, which changes the
  // last word from the 0xD461DB58 of a good load.
  EXPECT_EQ(Last(), (Msg{LOAD, 0x576038B4, 0, 0x9CFBB65C}));
  EXPECT_EQ(sg->mLoaded, 0);
  EXPECT_EQ(sg->mStatusNotOk, 1u);
}

TEST_F(SaveGameTest, ACachedProfileNameIsAlwaysTerminated) {
  // Fills each unit of the stored name, leaving no terminator in the source. The string handed out
  // keeps 11 characters, indices 0 to 10, and ends with a zero at index 11.
  for (auto& unit : mc->GetHeaders()[0].profile) unit = u16('x');
  const unsigned short* name = sg->GetSaveNameString(0);
  EXPECT_EQ(name[10], 'x');
  EXPECT_EQ(name[11], 0);
}

}  // namespace
