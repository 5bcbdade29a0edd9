// The save-game state machine: the messages it sends the status script for
// each operation, driven by the script's answers and the file completions,
// and what the script reaches of it through "savegame".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Mem.h"
#include "core/Singleton.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "sdk/nand/NAND.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/HostMount.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/save/StatusScript.h"

namespace {

class SaveGameTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    StatusScript_Up();
    GameState::Create(nullptr, 64, "test", 1);
    sg = GameState::mpInstance->saveGame;
    // The saved games read, as the boot's check reads them: a save writes at once.
    sg->mGameKnown = 1;
    mc = McMgr_Wii::mpInstance;
    StatusScript_Load();
    std::memset(&input, 0, sizeof input);
  }
  void TearDown() override {
    EXPECT_TRUE(SaveGame_Check(sg)) << "the save machine";
    GameState::Destroy();
    McMgr_Wii::Destroy();
    // The game state's audio defaults made the sound manager, which holds its
    // class table in this script machine: it goes before the machine does.
    Ostvale::Sound::Sounds::DestroySingleton();
    StatusScript_Down();
  }
  void Step() { sg->Update(&input, 1.0f / 60); }
  // Ends the file operation the machine started, as the manager's update would.
  void Complete(int code) {
    ASSERT_NE(mc->mState, McMgr_Wii::STATE_IDLE) << "no file operation was started";
    mc->mState = McMgr_Wii::STATE_IDLE;
    mc->mpCallback(code, mc->mpUser);
  }
  // Runs frames until the machine is idle. Each file operation it starts
  // gets the next group of completion codes, one a frame; fill, when set,
  // writes the data of operation n before its last code.
  void Drive(std::vector<std::vector<int>> codes, void (*fill)(int op, void* data) = nullptr) {
    int op = 0;
    for (int frame = 0; frame < 100 && !(frame > 0 && sg->isIdle()); ++frame) {
      Step();
      if (mc->mState == McMgr_Wii::STATE_IDLE || codes.empty()) continue;
      std::vector<int>& group = codes.front();
      const int code = group.front();
      group.erase(group.begin());
      if (!group.empty()) {
        mc->mpCallback(code, mc->mpUser);
        continue;
      }
      // Each transfer the machine started, whole, before it lands.
      EXPECT_TRUE(SaveGame_Check(sg)) << "operation " << op;
      if (fill) fill(op, mc->mpData);
      ++op;
      codes.erase(codes.begin());
      Complete(code);
    }
    EXPECT_TRUE(sg->isIdle()) << "the operation did not end";
    EXPECT_TRUE(codes.empty()) << "file operations expected but not started";
  }
  VM::VarType CallScript(const char* source) {
    const std::string text = std::string("function sgtest_probe() ") + source + " end\n";
    EXPECT_EQ(DScriptMgr::LoadScript(text.c_str(), int(text.size()), "probe.ds"), 1);
    VM::SetNil(&VM::maFullStack[100]);
    DScriptMgr::Call(StatusScript_Id("sgtest_probe"), 0, 100);
    return VM::maFullStack[100];
  }

  OutputCapture quiet;
  Input input;
  SaveGame* sg = nullptr;
  McMgr_Wii* mc = nullptr;
};

void FillGame(int, void* data) { GameState::GetSaveData(data); }
void FillLastTable(int op, void* data) {
  if (op == 2) GameState::GetTableData(data);
}

TEST_F(SaveGameTest, MessageSequencesOfEachOperation) {
  struct Case {
    const char* name;
    int (*start)(SaveGame*, McMgr_Wii*);
    std::vector<int> answers;
    std::vector<std::vector<int>> codes;
    void (*fill)(int, void*);
    std::vector<Msg> messages;
    std::vector<std::string> called;
    u32 statusNotOk;
  };
  const std::vector<int> kCreation = {11, 12, 13, 14, 14, 14, 14, 14, 0};
  const Case cases[] = {
      {"save, new file",
       [](SaveGame* sg, McMgr_Wii* mc) {
         mc->GetHeaders()[0].used = 0;
         return sg->Save(0, 0, 0, 0);
       },
       {0, 0},
       {{0}},
       nullptr,
       {{T_SAVE, A_SAVE, A_SAVE, A_SAVE}, {T_SAVE, A_RESULT, 0, X_DONE}},
       {"save 1"},
       0},
      {"overwrite",
       [](SaveGame* sg, McMgr_Wii* mc) {
         mc->GetHeaders()[0].used = 1;
         return sg->Save(0, 0, 0, 0);
       },
       {0, 0},
       {{0}},
       nullptr,
       {{T_SAVE, A_SAVE, B_OVERWRITE, A_SAVE}, {T_SAVE, A_RESULT, 0, X_DONE}},
       {"save 1"},
       0},
      {"autosave over a used slot",
       [](SaveGame* sg, McMgr_Wii* mc) {
         mc->GetHeaders()[0].used = 1;
         return sg->Save(0, 1, 0, 0);
       },
       {0, 0},
       {{0}},
       nullptr,
       {{T_SAVE, A_SAVE, B_AUTOSAVE, A_SAVE}, {T_SAVE, A_RESULT, B_AUTOSAVE, X_DONE}},
       {"save 1"},
       0},
      {"save declined",
       [](SaveGame* sg, McMgr_Wii*) { return sg->Save(0, 0, 0, 1); },
       {2},
       {},
       nullptr,
       {{T_SAVE, A_SAVE, A_SAVE, A_SAVE}},
       {"save 0"},
       1},
      {"a failed write is never reported as saved",
       [](SaveGame* sg, McMgr_Wii*) { return sg->Save(0, 0, 0, 1); },
       {0, 0},
       {{2}},
       nullptr,
       {{T_SAVE, A_SAVE, A_SAVE, A_SAVE}, {T_SAVE, A_RESULT, 0, X_DAMAGED}},
       {"save 0"},
       1},
      {"load",
       [](SaveGame* sg, McMgr_Wii*) { return sg->Load(0, 1); },
       {0, 0, 0},
       {{0}},
       FillGame,
       {{T_LOAD, A_LOAD, B_OVERWRITE, A_LOAD}, {T_LOAD, A_RESULT, 0, X_DONE}, {T_LOAD, A_LOADED, 0, X_LOADED}},
       {},
       0},
      {"load going on after a failed read hands over the filler, which is refused",
       [](SaveGame* sg, McMgr_Wii*) { return sg->Load(0, 1); },
       {0, 0, 0},
       {{1}},
       nullptr,
       {{T_LOAD, A_LOAD, B_OVERWRITE, A_LOAD}, {T_LOAD, A_RESULT, 0, X_SHORT}, {T_LOAD, A_RESULT, 0, X_SHORT}},
       {},
       1},
      {"three table files: only the last is checked",
       [](SaveGame* sg, McMgr_Wii*) {
         for (int i = 0; i < 3; ++i) sg->SetLoadFileName(3, i, i == 0 ? "one" : i == 1 ? "two" : "three");
         return sg->LoadBuffer(0, 3);
       },
       {0, 0, 0, 0, 0},
       {{0}, {0}, {0}},
       FillLastTable,
       {{T_LOAD, A_LOAD, 0, A_LOAD},
        {T_LOAD, A_RESULT, 0, X_DONE},
        {T_LOAD, A_RESULT, 0, X_DONE},
        {T_LOAD, A_RESULT, 0, X_DONE},
        {T_LOAD, A_LOADED, 0, X_LOADED}},
       {},
       0},
      {"a silent table load of a damaged file",
       [](SaveGame* sg, McMgr_Wii*) { return sg->LoadBuffer(0, 1); },
       {0, 0, 0},
       {{0}},
       nullptr,
       {{T_LOAD, A_LOAD, 0, A_LOAD}, {T_LOAD, A_RESULT, 0, X_DONE}, {T_LOAD, A_LOADED, 0, X_NO_TABLE}},
       {},
       1},
      {"delete leaves the status not OK even when it works",
       [](SaveGame* sg, McMgr_Wii*) { return sg->Delete(0); },
       {0, 0},
       {{0}},
       nullptr,
       {{T_DELETE, A_DELETING, B_DELETE_ASK, A_DELETING}, {T_DELETE, A_RESULT, B_DELETED, X_DONE}},
       {"delete true"},
       1},
      {"boot check finding the title",
       [](SaveGame* sg, McMgr_Wii*) { return sg->BootCheck(); },
       {0, 0},
       {{9}},
       nullptr,
       {{T_BOOT, A_RESULT, 0, X_TITLE_FOUND}, {T_BOOT, A_RESULT, 0, X_DONE}},
       {},
       0},
      {"boot check creating the missing title",
       [](SaveGame* sg, McMgr_Wii*) {
         for (int i = 0; i < 5; ++i) sg->SetLoadFileName(5, i, "t");
         return sg->BootCheck();
       },
       {0, 3, 0, kWait, 0},
       {{10}, kCreation},
       nullptr,
       {{T_BOOT, A_RESULT, 0, X_TITLE_FOUND},
        {T_BOOT, A_RESULT, 0, X_MISSING},
        {T_BOOT, A_CREATE, B_MESSAGE, X_CREATE},
        {T_BOOT, A_CREATE, B_MESSAGE, A_SAVE},
        {T_BOOT, A_CREATE, A_RESULT, X_DONE}},
       {},
       0},
      {"a check for saving that finds no game file is a new game",
       [](SaveGame* sg, McMgr_Wii*) { return sg->CheckGames(1, 1); },
       {0, 0},
       {{9}, {10}},
       nullptr,
       {{T_CHECK, A_RESULT, B_CHECK, X_DONE}, {T_CHECK, A_RESULT, A_SAVE, X_MISSING}},
       {"profiles 9e8ba377", "profiles f4a5b020"},  // the second start was refused
       0},
      // The flash could not read the header of a game file the run has not
      // read (it named the file and keeps it): the save is refused, and the
      // script hears that nothing was saved.
      {"a save whose look at an unread game file the flash could not read",
       [](SaveGame* sg, McMgr_Wii*) {
         sg->mGameKnown = 0;
         return sg->Save(0, 0, 0, 1);
       },
       {0},
       {{McMgr_Wii::MC_FAILED}},
       [](int, void*) { McMgr_Wii::mpInstance->mUnreadNow = 1; },
       {{T_SAVE, A_SAVE, A_SAVE, A_SAVE}},
       {"save 0"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gMessages.clear();
    gCalled.clear();
    gAnswers.assign(c.answers.begin(), c.answers.end());
    sg->mStatusNotOk = 0;
    ASSERT_EQ(c.start(sg, mc), 1);
    EXPECT_EQ(c.start(sg, mc), 0) << "refused while one runs";
    Drive(c.codes, c.fill);
    EXPECT_EQ(gMessages, c.messages);
    EXPECT_EQ(gCalled, c.called);
    EXPECT_EQ(sg->mStatusNotOk, c.statusNotOk);
    EXPECT_EQ(sg->isSaving(), 0);
    sg->mLoaded = sg->mHeaderLoaded = 0;
    sg->mGameKnown = 1;
  }
}

TEST_F(SaveGameTest, ABootCheckWaitsForTheScriptToCompile) {
  GameState::Destroy();
  GameState::Create(nullptr, 64, "test", 1);
  sg = GameState::mpInstance->saveGame;
  mc = McMgr_Wii::mpInstance;  // the flash manager went with the state
  ASSERT_EQ(sg->BootCheck(), 1);
  Step();
  Step();
  EXPECT_EQ(gTicks, 0);
  EXPECT_TRUE(gMessages.empty());
  StatusScript_Load();
  Step();
  EXPECT_EQ(gTicks, 1);
  EXPECT_TRUE(gTickInputNil) << "no input manager keeps script tables yet";
  EXPECT_EQ(gMessages, (std::vector<Msg>{{T_BOOT, A_RESULT, 0, X_TITLE_FOUND}}));
}

TEST_F(SaveGameTest, ALoadReadsTheProfileOnlyFromAGameFileHeader) {
  gAnswers.assign({0, 0, 0});
  ASSERT_EQ(sg->Load(0, 1), 1);
  Drive({{0}}, FillGame);
  EXPECT_EQ(sg->mLoaded, 1);
  EXPECT_EQ(sg->mHeaderLoaded, 1);

  sg->mLoaded = sg->mHeaderLoaded = 0;
  gAnswers.assign({0, 0, 0});
  ASSERT_EQ(sg->LoadBuffer(1, 1), 1);
  Drive({{0}}, [](int, void* data) { GameState::GetTableData(data); });
  EXPECT_EQ(sg->mLoaded, 1);
  EXPECT_EQ(sg->mHeaderLoaded, 0) << "a table file does not name the profile";
  EXPECT_EQ(sg->mpLoadNames, nullptr);
}

TEST_F(SaveGameTest, ACreationAskingPastTheNamesSetFails) {
  ASSERT_EQ(sg->SetLoadFileName(2, 0, "t0"), 1);
  ASSERT_EQ(sg->SetLoadFileName(2, 1, "t1"), 1);
  EXPECT_EQ(sg->SetLoadFileName(2, 2, "t2"), 0) << "index past the count";
  EXPECT_EQ(sg->SetLoadFileName(2, -1, "t2"), 0);
  EXPECT_EQ(sg->SetLoadFileName(2, 0, "a-name-of-16-chr"), 0) << "too long";
  gAnswers.assign({3, 0, kWait});
  ASSERT_EQ(sg->BootCheck(), 1);
  // The third name is left empty, which the manager refuses: it ends the
  // creation with the failure.
  Drive({{11, 14, 14, 14, 15}});
  EXPECT_STREQ(mc->mTableName, "") << "the third table file is never named";
  EXPECT_EQ(sg->mStatusNotOk, 1u);
}

// A save is due, for reset, power or the console's menu to wait on, from
// the request that asks for it until its write has ended, whatever notice
// stands after it; a write that finds no title stays due while the title is
// made for it.
TEST_F(SaveGameTest, ASaveIsDueFromItsRequestUntilItsWriteEnds) {
  auto steps = [this](int n) {
    for (int i = 0; i < n; ++i) Step();
  };
  EXPECT_EQ(GameState::isSaveDue(), 0);
  ASSERT_EQ(GameState::McAutoSave(), 1);
  EXPECT_EQ(GameState::isSaveDue(), 1) << "asked for";
  GameState::Update(&input, 0);
  ASSERT_EQ(sg->mState, u32(SaveGame::SAVE_FILE));
  EXPECT_EQ(GameState::isSaveDue(), 1) << "taken up, its question not yet answered";
  gAnswers.assign({0, kWait});  // the question answered; the notice of its result stands
  steps(3);
  ASSERT_NE(mc->mState, McMgr_Wii::STATE_IDLE) << "the write did not start";
  EXPECT_EQ(GameState::isSaveDue(), 1) << "writing";
  Complete(McMgr_Wii::MC_DONE);
  steps(3);
  EXPECT_FALSE(sg->isIdle()) << "the notice stands";
  EXPECT_EQ(GameState::isSaveDue(), 0) << "written";
  sg->DoAction(0, 0);
  Step();
  ASSERT_TRUE(sg->isIdle());

  gAnswers.assign({0, 2});  // the question answered, the title's creation given up
  ASSERT_EQ(sg->Save(0, 1, 0, 0), 1);
  steps(3);
  Complete(McMgr_Wii::MC_NO_FILE);
  ASSERT_EQ(sg->mState, u32(SaveGame::CREATE_TITLE));
  EXPECT_EQ(GameState::isSaveDue(), 1) << "its title is being made";
  steps(3);
  EXPECT_TRUE(sg->isIdle());
  EXPECT_EQ(GameState::isSaveDue(), 0) << "given up";
  EXPECT_EQ(gCalled.back(), "save 0");
}

// A save whose title could not be made is no longer due while its notice
// waits, as nothing of it is written unless the player asks again; asked
// again (the notice's retry), it is due again.
TEST_F(SaveGameTest, ASaveWhoseTitleFailedIsDueAgainOnlyOnceThePlayerRetries) {
  gAnswers.assign({0, 0, kWait});  // the question answered, the title made; the failure's notice stands
  ASSERT_EQ(sg->Save(0, 1, 0, 0), 1);
  for (int i = 0; i < 3; ++i) Step();
  Complete(McMgr_Wii::MC_NO_FILE);
  ASSERT_EQ(sg->mState, u32(SaveGame::CREATE_TITLE));
  for (int i = 0; i < 3; ++i) Step();
  Complete(McMgr_Wii::MC_NO_TITLE_BLOCKS);
  Step();
  EXPECT_FALSE(sg->isIdle()) << "the notice stands";
  EXPECT_EQ(GameState::isSaveDue(), 0) << "declined, its notice standing";
  sg->DoAction(1, 0);  // retry
  Step();
  EXPECT_EQ(GameState::isSaveDue(), 1) << "asked again";
  Complete(McMgr_Wii::MC_FAILED);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(sg->isIdle());
  EXPECT_EQ(GameState::isSaveDue(), 0) << "ended";
}

// On a flash folder too full for the title, the boot's creation reaches the
// dialogue as the flash's answer that the system has no room.
TEST_F(SaveGameTest, AFullFlashAnswersTheBootsCreationWithNoRoom) {
  TempDisc host;
  HostMount disk = HostMount::Tmpfs(host.Path() + "/disk", 64 * 1024);
  if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(NAND_SetRoot(disk.Path().c_str()));
  gAnswers.assign({0, 3, 0, 0});  // look, create the title, go on, and the result
  ASSERT_EQ(sg->BootCheck(), 1);
  for (int frame = 0; frame < 200 && !(frame > 0 && sg->isIdle()); ++frame) {
    mc->Update();
    Step();
  }
  EXPECT_TRUE(sg->isIdle());
  ASSERT_FALSE(gMessages.empty());
  EXPECT_EQ(gMessages.back(), (Msg{T_BOOT, A_CREATE, A_RESULT, 0x67C60E1A}));
  EXPECT_EQ(sg->mStatusNotOk, 1u);
  NAND_SetRoot("");
}

TEST_F(SaveGameTest, ACachedProfileNameIsAlwaysTerminated) {
  for (auto& unit : mc->GetHeaders()[0].profile) unit = u16('x');
  const unsigned short* name = sg->GetSaveNameString(0);
  EXPECT_EQ(name[10], 'x');
  EXPECT_EQ(name[11], 0);
}

// The walk names each kind of damage to the machine and to the transfer
// the flash manager runs for it; the machine is put back after each.
TEST_F(SaveGameTest, TheCheckWalkNamesDamageToStatesAndBuffers) {
  quiet.Take();  // each case reads its own report
  void* spare = _Mem_Alloc(64);
  SaveGame::Choice foreign{};
  const struct {
    const char* what;
    std::function<void()> damage;
    const char* fault;
  } kCases[] = {
      {"a state past the last", [&] { sg->mState = SaveGame::STATES; }, "save game is in state 10"},
      {"a choice leading nowhere", [&] { sg->mChoices[2].state = 40; }, "save game choice 2 leads to state 40"},
      {"an offer of no choice of its own", [&] { sg->mpOffered[1] = &foreign; },
       "save game offer 1 is no choice of the machine's"},
      {"a buffer kept while idle", [&] { sg->mpLoadBuffer = spare; }, "save game holds a buffer while idle"},
      {"one block as both buffers",
       [&] {
         sg->mState = SaveGame::LOAD_FILE;
         sg->mpSaveBuffer = sg->mpLoadBuffer = spare;
       },
       "save game holds one block as both its buffers"},
      {"load names not counted", [&] { sg->mLoadNameCount = 2; }, "save game has 2 load names in"},
      {"a load name not ended",
       [&] {
         ASSERT_EQ(sg->SetLoadFileName(1, 0, "table"), 1);
         std::memset(sg->mpLoadNames[0], 'x', SaveGame::NAME_SIZE);
       },
       "save game load name 0 is missing or not ended"},
      {"a transfer into a buffer the machine let go",
       [&] {
         sg->mState = SaveGame::SAVE_FILE;
         sg->mpSaveBuffer = spare;
         ASSERT_EQ(mc->Save(0, GameState::mpInstance, 64, SaveGame::SaveCB, sg), 1);
       },
       "save game flash manager's transfer in state 4 uses"},
      {"a manager state past the last", [&] { mc->mState = McMgr_Wii::STATES; },
       "save game flash manager is in state 14"},
      {"a manager buffer kept while idle", [&] { mc->mpBuffer = spare; },
       "save game flash manager holds a buffer while idle"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.damage();
    OutputCapture out;
    EXPECT_FALSE(SaveGame_Check(sg));
    EXPECT_THAT(out.Take(), testing::HasSubstr(std::string("SaveGame_Check - Error: ") + c.fault));
    // Put back: nothing held, idle, the choices as made.
    sg->mState = SaveGame::IDLE;
    sg->mChoices[2].state = 0;
    sg->mpOffered[1] = nullptr;
    sg->mpSaveBuffer = sg->mpLoadBuffer = nullptr;
    if (!sg->mpLoadNames) sg->mLoadNameCount = 0;
    if (sg->mpLoadNames) sg->mpLoadNames[0][0] = 0;
    mc->mState = McMgr_Wii::STATE_IDLE;
    mc->mpBuffer = nullptr;
    EXPECT_TRUE(SaveGame_Check(sg)) << "put back";
  }
  // A transfer into the buffer the machine holds for it is sound.
  sg->mState = SaveGame::SAVE_FILE;
  sg->mpSaveBuffer = spare;
  ASSERT_EQ(mc->Save(0, spare, 64, SaveGame::SaveCB, sg), 1);
  EXPECT_TRUE(SaveGame_Check(sg));
  mc->mState = McMgr_Wii::STATE_IDLE;
  sg->mState = SaveGame::IDLE;
  sg->mpSaveBuffer = nullptr;
  Mem_Free(spare);
}

// ---- the script's side

TEST_F(SaveGameTest, DoActionTruncatesItsChoiceAndReadsItsFlag) {
  ASSERT_EQ(sg->Save(0, 0, 0, 1), 1);
  Step();
  ASSERT_EQ(sg->mStep, 24u);
  for (const char* bad :
       {"savegame:doaction(6)", "savegame:doaction(-1)", "savegame:doaction('two')", "savegame:doaction()"}) {
    SCOPED_TRACE(bad);
    CallScript(bad);
    EXPECT_EQ(sg->mState, SaveGame::SAVE_FILE);
    EXPECT_EQ(sg->mStep, 24u);
  }
  struct Flag {
    const char* call;
    u8 flag;
  };
  for (const Flag& f :
       {Flag{"savegame:doaction(1, true)", 1}, Flag{"savegame:doaction(1, false)", 0},
        Flag{"savegame:doaction(1, 'x')", 1}, Flag{"savegame:doaction(1, {})", 1}, Flag{"savegame:doaction(1, 0)", 1},
        Flag{"savegame:doaction(1, nil)", 0}, Flag{"savegame:doaction(1.5)", 0}}) {
    SCOPED_TRACE(f.call);
    sg->mActionFlag = 7;
    CallScript(f.call);
    EXPECT_EQ(sg->mActionFlag, f.flag);
  }
  CallScript("savegame:doaction(2.9)");
  EXPECT_EQ(sg->mStep, 25u) << "acts as 2";
  EXPECT_EQ(sg->mStatusNotOk, 1u);
  Step();
  EXPECT_TRUE(sg->isIdle());
  EXPECT_EQ(gCalled, (std::vector<std::string>{"save 0"}));
}

// The status script's code faulting where the machine waits for the
// player's choice leaves the choice missing for good: the message that asks
// at once, the tick that is to answer (called every frame, it may answer in
// a later one) once it has faulted at every call for the wait's 10 s. The
// fault goes to the load-failure callback with the script, the function and
// the line at fault. A fault while nothing is asked, in a call that answers
// all the same, or in a tick that answers later, is only said; a tick that
// runs clean and does not answer is said once past the 10 s, and the machine
// waits on, as a question may wait for the player.
TEST_F(SaveGameTest, TheStatusScriptFaultingWhereAChoiceIsAwaitedStopsTheGame) {
  static DScriptFailure failed;
  static int failures;
  failures = 0;
  DScriptMgr::SetLoadFailedCB([](const DScriptFailure& f) {
    failed = f;
    ++failures;
  });
  const std::string kMessage =
      "function savegame_message_eamemkcmegaeaaaa(title, a, b, text)\n  sgtest_answer = 0\nend\n";
  const struct {
    const char* what;
    std::string script;
    const char* function;  // at fault, null for no stop
    int line;
    int frames;    // for which the machine is stepped at most
    bool waitsOn;  // the question is still open after those frames, said
  } kCases[] = {
      {"the message faults",
       "function savegame_message_eamemkcmegaeaaaa(title, a, b, text)\n  sgtest_answer = "
       "sgtest_gone.x\nend\nfunction savegame_tick_ackigagmiaeeaaaa(dt, input)\nend\n",
       "savegame_message_eamemkcmegaeaaaa", 2, 3, false},
      {"the tick faults at every call before it answers",
       kMessage + "function savegame_tick_ackigagmiaeeaaaa(dt, input)\n  if sgtest_answer then\n    "
                  "savegame.gone:doaction(sgtest_answer)\n  end\nend\n",
       "savegame_tick_ackigagmiaeeaaaa", 6, 620, false},
      {"the tick faults every frame but answers",
       kMessage + "function savegame_tick_ackigagmiaeeaaaa(dt, input)\n  local x = sgtest_gone.x\n  if "
                  "sgtest_answer then\n    savegame:doaction(sgtest_answer)\n    sgtest_answer = nil\n  end\nend\n",
       nullptr, 0, 3, false},
      {"the tick faults in one frame and answers in the next",
       kMessage + "function savegame_tick_ackigagmiaeeaaaa(dt, input)\n  if not sgtest_faulted then\n    "
                  "sgtest_faulted = sgtest_gone.x or true\n  elseif sgtest_answer then\n    "
                  "savegame:doaction(sgtest_answer)\n    sgtest_answer = nil\n  end\nend\n",
       nullptr, 0, 3, false},
      {"the tick never answers", kMessage + "function savegame_tick_ackigagmiaeeaaaa(dt, input)\nend\n", nullptr, 0,
       660, true},
  };
  quiet.Take();  // each case reads its own report
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputCapture said;
    SaveGame::StaticDataReady(nullptr, const_cast<char*>(c.script.c_str()), unsigned(c.script.size()), nullptr, 1);
    CallScript("sgtest_answer = nil sgtest_faulted = nil");
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(failures, 0) << "nothing is asked while the machine is idle";
    ASSERT_EQ(sg->Save(0, 0, 0, 1), 1);
    int frames = 0;
    for (; frames < c.frames && !failures; ++frames) Step();
    const std::string text = said.Take();
    const std::string waited =
        "Game: the game has waited 10 s for function \"savegame_tick_ackigagmiaeeaaaa\" of script "
        "\"global/scripts/sgiistat.ds\" to call savegame:doaction; ";
    EXPECT_EQ(text.find(waited) != std::string::npos, c.frames >= 600) << text;
    if (c.waitsOn) {
      EXPECT_EQ(failures, 0);
      EXPECT_NE(text.find(waited + "it waits on, as a question may wait for the player\n"), std::string::npos);
      EXPECT_EQ(text.find(waited), text.rfind(waited)) << "once";
      EXPECT_EQ(sg->mStep, 24u) << "the machine still waits";
      CallScript("savegame:doaction(2)");
      Step();
      continue;
    }
    if (!c.function) {
      EXPECT_EQ(failures, 0);
      ASSERT_NE(mc->mState, McMgr_Wii::STATE_IDLE) << "answered: the save writes";
      Complete(McMgr_Wii::MC_DONE);
      for (int i = 0; i < 3; ++i) Step();
      EXPECT_TRUE(sg->isIdle());
      EXPECT_EQ(failures, 0);
      continue;
    }
    ASSERT_EQ(failures, 1);
    if (c.frames >= 600) {
      EXPECT_GE(frames, 600) << "the tick may still answer until then";
    }
    EXPECT_TRUE(failed.faulted);
    EXPECT_STREQ(failed.file, "global/scripts/sgiistat.ds");
    EXPECT_STREQ(failed.function, c.function);
    EXPECT_EQ(failed.line, c.line);
    EXPECT_STREQ(failed.native, "savegame:doaction");
    EXPECT_EQ(sg->mStep, 24u) << "the machine still waits";
    CallScript("savegame:doaction(2)");
    Step();
    failures = 0;
  }
  DScriptMgr::SetLoadFailedCB(nullptr);
}

TEST_F(SaveGameTest, SetSaveCBClearsWithNoArgumentAndIgnoresOtherForms) {
  VM::VMObject* cb = sg->mpSaveCB;
  ASSERT_NE(cb, nullptr);
  CallScript("savegame:setsavecb(sgtest_savecb, sgtest_savecb)");
  EXPECT_EQ(sg->mpSaveCB, cb);
  CallScript("savegame:setsavecb(1)");
  EXPECT_EQ(sg->mpSaveCB, cb);
  CallScript("savegame:setsavecb()");
  EXPECT_EQ(sg->mpSaveCB, nullptr);
  ASSERT_EQ(sg->Save(0, 0, 0, 1), 1);
  CallScript("savegame:doaction(2)");
  Step();
  EXPECT_TRUE(gCalled.empty());
}

TEST_F(SaveGameTest, QueriesAndSwitches) {
  auto number = [](VM::VarType v) { return VM::IsNumber(&v) ? VM::GetNumber(&v) : -1.0f; };
  auto boolean = [](VM::VarType v) { return VM::IsBool(&v) ? VM::GetBool(&v) : -1; };
  EXPECT_EQ(number(CallScript("return savegame:getprogress()")), 0.0f);
  EXPECT_EQ(number(CallScript("return savegame:getsavesize()")),
            float(McMgr_Wii::GetNeededUserBlockSize(GameState::SavedataSizeof(), GameState::GlobalSavedataSizeof(),
                                                    GameState::TableDataSizeof())));
  EXPECT_EQ(boolean(CallScript("return savegame:useingameprofiles()")), 1);
  EXPECT_EQ(CallScript("return savegame:allowupdates(true)").type, VM::TYPE_NIL) << "no result: nil";

  // Autosave off refuses a save, telling the script; a check turns it on.
  CallScript("savegame:setautosave(false)");
  EXPECT_EQ(boolean(CallScript("return savegame:isautosaveon()")), 0);
  EXPECT_EQ(sg->Save(0, 1, 0, 0), 0);
  EXPECT_TRUE(sg->isIdle());
  EXPECT_EQ(gCalled, (std::vector<std::string>{"save 0"}));
  ASSERT_EQ(sg->CheckGames(0, 1), 1);
  EXPECT_EQ(boolean(CallScript("return savegame:isautosaveon()")), 1);
  EXPECT_EQ(sg->CheckGames(0, 1), 0);
  EXPECT_EQ(gCalled.back(), "profiles 9e8ba377") << "a refused check tells the script";

  // Updates held: the machine neither ticks the script nor steps.
  CallScript("savegame:allowupdates(false)");
  const int ticks = gTicks;
  Step();
  EXPECT_EQ(gTicks, ticks);
  EXPECT_EQ(mc->mState, McMgr_Wii::STATE_IDLE);
  CallScript("savegame:allowupdates(true)");
  Step();
  EXPECT_EQ(mc->mState, McMgr_Wii::STATE_CHECK_TITLE);

  // Each switch is on unless it is nil, false or 0 (a number by its value).
  const struct {
    const char* value;
    int on;
  } values[] = {{"1", 1}, {"2", 1}, {"'x'", 1}, {"0", 0}, {"false", 0}, {"nil", 0}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.value);
    for (const char* method : {"allowupdates", "setautosave"}) {
      char call[96];
      std::snprintf(call, sizeof call, "savegame:%s(%s) savegame:%s(%s)", method, v.on ? "false" : "true", method,
                    v.value);
      CallScript(call);
    }
    EXPECT_EQ(sg->mAllowUpdates, v.on);
    EXPECT_EQ(sg->mAutoSaveOn, v.on);
  }
  CallScript("savegame:allowupdates(true)");
}

TEST_F(SaveGameTest, TheDeleteCallbackIsClearedOnceCalled) {
  gAnswers.assign({2});
  ASSERT_EQ(sg->Delete(0), 1);
  Drive({});
  EXPECT_EQ(gCalled, (std::vector<std::string>{"delete false"}));
  EXPECT_EQ(sg->mpDeleteCB, nullptr);
}

}  // namespace
