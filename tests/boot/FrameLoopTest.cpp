#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "boot/FrameLoop.h"
#include "boot/HBMmgr.h"
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "core/RealClock.h"
#include "core/Singleton.h"
#include "game/MissionMgr.h"
#include "game/PlayerInputMgr.h"
#include "host/HostConsole.h"
#include "platform/ContentMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/DebugClient.h"
#include "platform/SystemLayer.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "save/SaveServices.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sdk/ax/AX.h"
#include "sdk/nand/NAND.h"
#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"
#include "sound/SoundMgr.h"
#include "tests/boot/MenuManager.h"
#include "tests/fixtures/FakeRemotes.h"
#include "tests/fixtures/FlashHostFault.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace frame_loop_test {

namespace {

using Ostvale::Sound::Sounds;
using Client = Ostvale::Debug::DebugClientSingleton;

int gJobRuns = 0;
float gJobStep = -1;
void CountingJob(Job* job, void*) {
  ++gJobRuns;
  gJobStep = job->dt;
}

// The calls that leave the game come back here as an exception carrying
// their exit code, so a test sees the path that led there.
void ThrowingExit(int code) { throw code; }

// Singletons made here are tracked until exit, so this program never resets
// the heaps they came from.
class FrameLoop : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    OS_SetFixedStep(true);
    Brashwing_ClearButtons();
    gbWiiStartUpDVDErrorHandling = 0;
    Brashwing_vFPS = 0;
    HBMmgr::mpMgr = nullptr;
    HBMmgr::Create();
    VI_ResetRecord();
    AX_ResetRecord();
    gJobRuns = 0;
    OS_SetExitHook(ThrowingExit);
  }
  void TearDown() override {
    OS_SetExitHook(nullptr);
    OSSetResetCallback(nullptr);
    ForgetMenuManager();
    PlayerInputMgr::Destroy();
    JobLib_Flush();
    Sounds::DestroySingleton();
    Client::DestroySingleton();
    DVDContentMgr::mReadsInProgress = 0;
    OS_SetFixedStep(false);
  }
  // Runs passes until the game leaves; returns its exit code (0 if it stayed).
  int Passes(int n) {
    try {
      for (int i = 0; i < n; ++i) Brashwing_Pass(Brashwing_Mainloop);
    } catch (int code) {
      return code;
    }
    return 0;
  }
  int SoundPauses() { return Sounds::m_instance ? Sounds::m_instance->mPauseDepth : 0; }
  // The paths' calls to the console are debug lines, which these tests read.
  DebugLinesOn debugLines_;
};

TEST_F(FrameLoop, UpdateJobsGetTheStepAndRenderJobsZero) {
  Brashwing_vFPS = 30;
  Job__New(CountingJob, 0);
  ASSERT_EQ(Passes(1), 0);
  EXPECT_EQ(gJobRuns, 1);
  EXPECT_FLOAT_EQ(gJobStep, 1.0f / 30);
  EXPECT_NE(Client::m_instance, nullptr);
  Job__New(CountingJob, 0);  // after a frame, a new top-level job is a render job
  ASSERT_EQ(Passes(1), 0);
  EXPECT_EQ(gJobRuns, 3);
  EXPECT_EQ(gJobStep, 0.0f);
}

// The game file being written to a flash folder, the flash holding back the
// write for two attempts. Unless the save is frozen, a job stands for the mode
// machine that updates the game state each frame, so the save goes on and
// ends while the passes run.
class SaveInProgress {
 public:
  explicit SaveInProgress(bool frozen = false) {
    EXPECT_TRUE(NAND_SetRoot(flash.Path().c_str()));
    std::ofstream(flash.Path() + "/save/game1.dat", std::ios::binary) << kFiller;
    DScriptMgr::Create(256, 32, 256);
    GameState::Create(nullptr, 64, "test", 1);
    SaveGame* sg = GameState::mpInstance->saveGame;
    sg->mScriptLoaded = 1;  // a status script that shows nothing
    sg->mGameKnown = 1;     // the saved games read, as the boot reads them: the save writes at once
    EXPECT_EQ(sg->Save(0, 0, 0, 1), 1);
    sg->Update(&input_, 0);  // asks
    sg->DoAction(0, 0);      // the player agrees
    sg->Update(&input_, 0);  // the write starts
    NAND_InjectResult(NAND_CALL_WRITE, NAND_RESULT_BUSY, 2);
    EXPECT_EQ(GameState::isSaving(), 1);
    if (!frozen) Job__New([](Job* job, void*) { GameState::Update(&input_, job->dt); }, 0);
  }
  ~SaveInProgress() {
    JobLib_Flush();
    GameState::Destroy();
    McMgr_Wii::Destroy();
    DScriptMgr::Destroy();
    NativeRegistry_Reset();
    NAND_SetRoot("");
  }
  // The save reached the file: it no longer holds the filler.
  bool Written() {
    std::ifstream in(flash.Path() + "/save/game1.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.size() == kFiller.size() && bytes != kFiller;
  }

 private:
  static inline Input input_{};
  const std::string kFiller = std::string(70336, '\xDD');
  TempDisc flash;
};

u64 ClockTicks() {
  const RealClock& c = Sys_RealTime;
  return (u64(c.hour.get()) * 3600 + u64(c.minute.get()) * 60 + u64(c.second.get())) * OS_TIMER_CLOCK +
         u64(c.ticks.get());
}

// The remotes and a menu whose files are in, allowed and ready.
struct OpenableHomeMenu {
  OpenableHomeMenu() {
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->CreateInternal(nullptr);
    remotes.channel[0].connected = true;
    remotes.channel[0].sample = FakeRemotes::Resting();
    static u8 files[HBMmgr::FILES][16];
    for (uintptr_t which = 1; which <= HBMmgr::FILES; ++which)
      HBMmgr::HBMLoadFileCB(nullptr, files[which - 1], 16, reinterpret_cast<void*>(which), 1);
    HBMmgr::SetHomeMenuEnable(1);
    HBMmgr::SetHomeMenuReady(1, 0);
  }
  ~OpenableHomeMenu() {
    HBMDelete();
    ControllerMgr::mpInstance->DestroyInternal();
    ControllerMgr::DestroyInstance();
  }
  void Hold(u32 buttons) { remotes.channel[0].sample.held = buttons; }
  FakeRemotes remotes;
};

TEST_F(FrameLoop, WhileTheHomeMenuIsUpNoJobRunsButInputAndSwapsGoOn) {
  OpenableHomeMenu menu;
  PlayerInputMgr::Create();
  Job__New(CountingJob, 0);
  StartCapture(STDOUT_FILENO);
  ASSERT_EQ(Passes(2), 0);
  menu.Hold(KPAD_BUTTON_HOME);
  ASSERT_EQ(Passes(1), 0);
  ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
  menu.Hold(0);
  gJobRuns = 0;
  RealClock_Set(&Sys_RealTime, 2026, 12, 12, 9, 0, 0);
  u64 clock = ClockTicks();
  OSTick tick = OSGetTick();
  ASSERT_EQ(Passes(4), 0);
  EXPECT_EQ(gJobRuns, 0);
  EXPECT_EQ(OSGetTick() - tick, 4 * OS_FRAME_TICKS);    // one presented frame per pass
  EXPECT_EQ(ClockTicks() - clock, 4 * OS_FRAME_TICKS);  // the input polled the system layer
  menu.Hold(KPAD_BUTTON_B);                             // closes the menu, back to the game
  ASSERT_EQ(Passes(1), 0);
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  EXPECT_EQ(gJobRuns, 0);
  ASSERT_EQ(Passes(1), 0);
  EXPECT_EQ(gJobRuns, 1);
  TakeCapture(STDOUT_FILENO);
}

TEST_F(FrameLoop, AResetDuringASavePausesAtOnceAndRestartsOnceTheSaveEnds) {
  StartCapture(STDOUT_FILENO);
  SaveInProgress save;
  gbWiiResetButtonPressed = 1;
  EXPECT_EQ(Passes(2), 0);
  gbWiiResetButtonPressed = 1;  // pressed again
  EXPECT_EQ(Passes(2), 0);
  ASSERT_EQ(GameState::isSaving(), 1) << "the held write has not gone through yet";
  EXPECT_EQ(SoundPauses(), 1);
  EXPECT_EQ(gbWiiStartUpDVDErrorHandling, 1);
  EXPECT_EQ(gbWiiResetButtonPressed, 1);
  EXPECT_EQ(gbIsNotInResetPreProcess, 1);
  EXPECT_EQ(AX_GetRecord().axQuits, 0u);

  EXPECT_EQ(Passes(20), OS_EXIT_RESTART);
  EXPECT_EQ(GameState::isSaving(), 0);
  EXPECT_TRUE(save.Written()) << "restarted before the save reached the file";
  std::string out = TakeCapture(STDOUT_FILENO);
  EXPECT_NE(out.find("call -> OSRestart(0)\n"), std::string::npos);
  EXPECT_EQ(SoundPauses(), 1);
  EXPECT_EQ(DVDContentMgr::mReadsInProgress, -1);
  EXPECT_EQ(gbIsNotInResetPreProcess, 0);
  EXPECT_EQ(gbWiiDiscResetChecked, 0);
  EXPECT_TRUE(VI_GetRecord().black);
  AXRecord ax = AX_GetRecord();
  EXPECT_EQ(ax.axQuits + ax.mixQuits + ax.aiResets, 3u);
}

TEST_F(FrameLoop, PowerDuringStartUpLeavesTheSoundManagerAloneAndWaitsForTheSave) {
  StartCapture(STDOUT_FILENO);
  gbWiiStartUpDVDErrorHandling = 1;
  SaveInProgress save;
  Sounds::DestroySingleton();  // the game state's volume defaults made it
  gbWiiPowerButtonPressed = 1;
  EXPECT_EQ(Passes(2), 0);
  ASSERT_EQ(GameState::isSaving(), 1);
  EXPECT_EQ(gbWiiShutdown, 1);
  const OSTick start = OSGetTick();
  EXPECT_EQ(Sounds::m_instance, nullptr);
  // Power ends the run once the save is in the file; the game then goes down
  // before the console switches off.
  Brashwing_SetPassLimit(20);
  Brashwing_Run(Brashwing_Mainloop);
  Brashwing_SetPassLimit(-1);
  EXPECT_TRUE(Brashwing_PoweredOff());
  EXPECT_TRUE(save.Written()) << "switched off before the save reached the file";
  EXPECT_LT(OSGetTick() - start, 20 * OS_FRAME_TICKS) << "the run went on after power";
  int code = 0;
  try {
    Brashwing_ShutDown();
  } catch (int leftWith) {
    code = leftWith;
  }
  EXPECT_EQ(code, OS_EXIT_SHUTDOWN);
  std::string out = TakeCapture(STDOUT_FILENO);
  EXPECT_NE(out.find("call -> OSShutdownSystem()\n"), std::string::npos);
  EXPECT_EQ(Sounds::m_instance, nullptr);
  EXPECT_EQ(gbIsNotInResetPreProcess, 0);
  EXPECT_EQ(VI_GetRecord().retraceWaits, 1u);
}

// Power in the first frames, before the game makes its sound manager, pauses
// no sound and makes no manager to pause: one made then would come up before
// the script machine.
TEST_F(FrameLoop, PowerBeforeTheSoundManagerIsMadeMakesNone) {
  Sounds::DestroySingleton();
  OutputCapture out;
  gbWiiPowerButtonPressed = 1;
  EXPECT_EQ(Passes(1), 0);
  EXPECT_EQ(gbIsNotInResetPreProcess, 0) << "power was not acted on";
  EXPECT_EQ(Sounds::m_instance, nullptr);
  const std::string said = out.Take();
  EXPECT_EQ(said.find("SoundMgr"), std::string::npos) << said;
}

// The save game's own leave for the data management is taken in a save's
// dialogue: it goes at once, the save it leaves from unfinished.
TEST_F(FrameLoop, LeavingForTheDataManagementDoesNotWaitForASave) {
  SaveInProgress save(true);
  Sounds::DestroySingleton();
  Sounds::Instance();  // a manager none of whose sounds is paused yet
  OutputCapture out;
  const SaveServices leave = {.returnToMenu = ReturnToMenuCallback};
  SaveServices_Set(&leave);
  int code = Passes(1);
  try {
    SaveServices_Get().returnToMenu();
  } catch (int leftWith) {
    code = leftWith;
  }
  SaveServices_Set(nullptr);
  EXPECT_EQ(code, OS_EXIT_RETURN_TO_DATA_MANAGER) << out.Take();
  EXPECT_EQ(gbIsNotInResetPreProcess, 0);
  EXPECT_EQ(SoundPauses(), 1);
  EXPECT_TRUE(VI_GetRecord().black);
}

// The game's own save, as the range asks for one at a hit: a flash folder
// whose game file holds filler, the game state with the sample disc's
// status script, and the mission manager that owes a save asked for while
// another runs. A job stands for the mode machine, which updates both in
// each of the game's frames.
class GameSave {
 public:
  GameSave() {
    EXPECT_TRUE(NAND_SetRoot(flash_.Path().c_str()));
    std::ofstream(flash_.Path() + "/save/game1.dat", std::ios::binary) << std::string(70336, '\xDD');
    OutputCapture quiet;
    DScriptMgr::Create(256, 32, 256);
    GameState::Create(nullptr, 64, "test", 1);
    MissionMgr::Create();
    const std::string status = ReadSourceFile("disc/global/scripts/sgiistat.ds");
    EXPECT_EQ(DScriptMgr::LoadScript(status.c_str(), int(status.size()), "global/scripts/sgiistat.ds"), 1);
    SaveGame* sg = GameState::mpInstance->saveGame;
    sg->mScriptLoaded = 1;
    sg->mGameKnown = 1;  // the saved games read, as the boot reads them
    Job__New(
        [](Job* job, void*) {
          GameState::Update(&input_, job->dt);
          MissionMgr::UpdateOwedSave();
        },
        0);
  }
  ~GameSave() {
    OutputCapture quiet;
    JobLib_Flush();
    MissionMgr::Destroy();
    GameState::Destroy();
    McMgr_Wii::Destroy();
    DScriptMgr::Destroy();
    NativeRegistry_Reset();
    NAND_SetRoot("");
  }
  // The game's blocks hold mark, and a save of them is asked for.
  void Ask(char mark) {
    Mark(mark);
    EXPECT_EQ(GameState::McAutoSave(), 1);
  }
  // A save of mark is being written, and one of owed asked for meanwhile:
  // the game state drops it, and the mission manager owes it.
  void Owe(char mark, char owed) {
    Ask(mark);
    for (int i = 0; i < 8 && !GameState::isSaving(); ++i) GameState::Update(&input_, 0);
    EXPECT_EQ(GameState::isSaving(), 1);
    Mark(owed);
    MissionMgr::AutoSave();
    EXPECT_EQ(MissionMgr::IsSaveOwed(), 1);
  }
  // The game file holds a save of the blocks marked so.
  bool Holds(char mark) {
    std::ifstream in(flash_.Path() + "/save/game1.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.find(std::string(GameState::GAME_BLOCK, mark)) != std::string::npos;
  }

 private:
  static void Mark(char mark) { std::memset(GameState::mpInstance->gameBlock0, mark, GameState::GAME_BLOCK); }
  static inline Input input_{};
  TempDisc flash_;
};

// The console's three ways out of the game that a save must not be lost to.
struct Exit {
  const char* name;
  void (*press)();
  int code;
};
const Exit kExits[] = {
    {"reset", [] { gbWiiResetButtonPressed = 1; }, OS_EXIT_RESTART},
    {"power", [] { gbWiiPowerButtonPressed = 1; }, OS_EXIT_SHUTDOWN},
    {"the home menu's console menu", [] { gbWiiReturnToMenuRequest = 1; }, OS_EXIT_RETURN_TO_MENU},
};

// Runs the loop until the game leaves (power: the run ends), at most passes;
// its code, 0 if it stayed.
int RunUntilLeft(int passes) {
  Brashwing_SetPassLimit(passes);
  int code = 0;
  try {
    Brashwing_Run(Brashwing_Mainloop);
  } catch (int leftWith) {
    code = leftWith;
  }
  Brashwing_SetPassLimit(-1);
  return code ? code : Brashwing_PoweredOff() ? OS_EXIT_SHUTDOWN : 0;
}

// Presses the exit and runs the loop as RunUntilLeft does.
int Leave(const Exit& exit, int passes) {
  exit.press();
  return RunUntilLeft(passes);
}

// Reset, power and the console's menu each leave only once the game's save
// is in the file: one asked for at a hit and not yet started, and one owed
// because it was asked for while the last one wrote. Power may come with
// the home menu up, which holds the game: the save goes on without it.
TEST_F(FrameLoop, EveryExitWritesTheGamesSaveFirst) {
  struct Due {
    const char* name;
    void (*make)(GameSave&);
    char saved;
  };
  const Due dues[] = {
      {"asked for, not started", [](GameSave& g) { g.Ask('A'); }, 'A'},
      {"owed while the last one writes", [](GameSave& g) { g.Owe('A', 'B'); }, 'B'},
  };
  for (bool menuUp : {false, true}) {
    for (const Exit& exit : kExits) {
      if (menuUp && exit.code != OS_EXIT_SHUTDOWN) continue;  // the menu's own choices close it first
      for (const Due& due : dues) {
        SCOPED_TRACE(std::string(exit.name) + (menuUp ? " with the home menu up" : "") + ", a save " + due.name);
        Brashwing_ClearButtons();
        gbWiiStartUpDVDErrorHandling = 0;
        VI_ResetRecord();
        ForgetMenuManager();
        HBMmgr::Create();
        OpenableHomeMenu menu;
        PlayerInputMgr::Create();
        GameSave game;
        if (menuUp) {
          menu.Hold(KPAD_BUTTON_HOME);
          OutputCapture opening;
          ASSERT_EQ(Passes(1), 0);
          ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
          menu.Hold(0);
        }
        due.make(game);
        Sounds::DestroySingleton();
        Sounds::Instance();
        OutputCapture out;
        const OSTick start = OSGetTick();
        EXPECT_EQ(Leave(exit, 60), exit.code);
        const std::string said = out.Take();
        EXPECT_TRUE(game.Holds(due.saved)) << "left before the save reached the file\n" << said;
        EXPECT_LT(OSGetTick() - start, 30 * OS_FRAME_TICKS) << said;
        EXPECT_EQ(said.find("has not ended"), std::string::npos) << said;
        EXPECT_EQ(SoundPauses(), 1);
        EXPECT_TRUE(VI_GetRecord().black);
        PlayerInputMgr::Destroy();  // it reads the menu's remotes
        // Its class table is an object of this round's script machine, which
        // the game's save takes down with it.
        Sounds::DestroySingleton();
      }
    }
  }
}

// The console calls that leave the game are debug lines, which a run prints
// only under --verbose: the player is told of reset and power in lines of
// the program's own.
TEST_F(FrameLoop, TheCallsThatLeaveTheGameAreDebugLines) {
  for (const Exit& exit : kExits) {
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(std::string(exit.name) + (verbose ? ", verbose" : ""));
      Brashwing_ClearButtons();
      DebugPrint_SetOn(verbose);
      OutputCapture out;
      int code = Leave(exit, 5);
      if (code == OS_EXIT_SHUTDOWN) {
        try {
          Brashwing_ShutDown();
        } catch (int leftWith) {
          code = leftWith;
        }
      }
      const std::string said = out.Take();
      EXPECT_EQ(code, exit.code);
      EXPECT_EQ(said.find("call -> ") != std::string::npos, verbose) << said;
    }
  }
}

// A flash that never answers holds the exit 5 s, then the exit goes on and
// one line says the save was not made; the file keeps what it held.
TEST_F(FrameLoop, AnExitWaitsFiveSecondsForAFlashThatNeverAnswers) {
  const char* const lines[] = {
      "brashwing: reset: the game's save has not ended after 5 s; the console resets without it\n",
      "brashwing: power: the game's save has not ended after 5 s; the console switches off without it\n",
      ("brashwing: the console's menu: the game's save has not ended after 5 s; the game leaves for the console's "
       "menu without it\n"),
  };
  for (size_t i = 0; i < std::size(kExits); ++i) {
    const Exit& exit = kExits[i];
    SCOPED_TRACE(exit.name);
    Brashwing_ClearButtons();
    GameSave game;
    game.Ask('A');
    NAND_PowerCutAfter(1);  // its write goes off with the power and never completes
    OutputCapture out;
    const OSTick start = OSGetTick();
    EXPECT_EQ(Leave(exit, 400), exit.code);
    const OSTick waited = OSGetTick() - start;
    const std::string said = out.Take();
    EXPECT_GE(waited, 5 * OS_TIMER_CLOCK) << said;
    EXPECT_LE(waited, 5 * OS_TIMER_CLOCK + 2 * OS_FRAME_TICKS) << said;
    const size_t at = said.find(lines[i]);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("has not ended", at + std::strlen(lines[i])), std::string::npos) << "said twice\n" << said;
    EXPECT_FALSE(game.Holds('A'));
  }
}

// The game's save declined by the flash, as the sample disc's front end asks
// for its new save: again each frame until the save's callback says how it
// ended. The status script answers each question on the next frame and
// leaves every notice up, as a player does who cannot see it behind the
// black screen of a pending exit. The flash folder holds a title whose game
// file holds filler, and a table file.
class DeclinedSave {
 public:
  explicit DeclinedSave(bool table) {
    EXPECT_TRUE(NAND_SetRoot(flash_.Path().c_str()));
    flash_.Add("save/game1.dat", std::string(70336, '\xDD'));
    flash_.Add("save/table1.dat", std::string(128, '\xDD'));
    flash_.Add("save/banner.bin", std::string(61600, '\xDD'));
    OutputCapture quiet;
    DScriptMgr::Create(256, 32, 256);
    GameState::Create(nullptr, 64, "test", 1);
    const char kStatus[] = R"(
function savegame_message_eamemkcmegaeaaaa(title, a, b, text)
  held_answer = 0
  if a == 0xCBD4FDE3 or b == 0xCBD4FDE3 or (b == 'message' and text == 0xB9DC3D0C) then
    held_answer = nil
  end
end
function savegame_tick_ackigagmiaeeaaaa(dt, input)
  if held_answer ~= nil then
    local choice = held_answer
    held_answer = nil
    savegame:doaction(choice)
  end
end
function declined_ended(saved)
  declined_heard = true
end
)";
    EXPECT_EQ(DScriptMgr::LoadScript(kStatus, int(sizeof kStatus - 1), "declined.ds"), 1);
    SaveGame* sg = GameState::mpInstance->saveGame;
    sg->mScriptLoaded = 1;
    sg->mGameKnown = 1;
    const VM::VarType* ended = VM::GetVar(Ostvale::Crc32("declined_ended").GetValue());
    EXPECT_TRUE(ended && VM::IsFunction(ended));
    if (ended) SaveGame::KeepCallback(&sg->mpSaveCB, VM::GetFunction(ended));
    if (table) GameState::SetTableSaveGameName("table1");
    gTable = table;
    Job__New(
        [](Job* job, void*) {
          const VM::VarType* heard = VM::GetVar(Ostvale::Crc32("declined_heard").GetValue());
          const bool ended = heard && heard->type != VM::TYPE_NIL;
          // Asked for again until its callback comes, as the front end's new
          // save is: a save taken also answers false once one before it failed.
          if (!ended && gTable) GameState::McSaveTable();
          if (!ended && !gTable) GameState::McSave(0, 1);
          GameState::Update(&input_, job->dt);
        },
        0);
  }
  ~DeclinedSave() {
    OutputCapture quiet;
    JobLib_Flush();
    GameState::Destroy();
    McMgr_Wii::Destroy();
    DScriptMgr::Destroy();
    NativeRegistry_Reset();
    NAND_SetRoot("");
  }
  TempDisc& Flash() { return flash_; }
  // What the flash folder holds at a path, read as a file ("" for none).
  std::string Holds(const char* path) {
    std::ifstream in(flash_.Path() + "/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

 private:
  static inline Input input_{};
  static inline bool gTable = false;
  TempDisc flash_;
};

// A save the flash declines, or fails at once, is not waited for: once it
// has been declined, reset and power go on in the pass they are acted on,
// say no wait and leave the flash as the decline left it. Each way a save
// can be declined: a folder where its file goes (with the title or without
// it), the file closed to the user, the flash full (as the title is made, or
// as the file is written), a host error as the file is opened or stored;
// the table file's save as well as the game file's.
TEST_F(FrameLoop, AnExitWaitsForNoSaveTheFlashHasDeclined) {
  struct Way {
    const char* name;
    bool table;           // the table file's save, else the game file's
    const char* folder;   // a folder stands at this file, and is kept
    bool noTitle;         // no banner (and no game file): the save makes the title first
    bool full;            // the flash has no room for a title
    const char* faulted;  // a file whose host calls of a kind fail with err, and which stays as it was
    NANDHostCall call;
    int err;
  };
  const Way ways[] = {
      {"a folder at the game file, the title standing", false, "save/game1.dat", false, false, nullptr, {}, 0},
      {"a folder at the game file, no title", false, "save/game1.dat", true, false, nullptr, {}, 0},
      {"the game file closed to the user", false, nullptr, false, false, "save/game1.dat", NAND_HOST_OPEN, EACCES},
      {"the flash full as the title is made", false, nullptr, true, true, nullptr, {}, 0},
      {"the flash full as the game file is written", false, nullptr, false, false, "save/game1.dat", NAND_HOST_WRITE,
       ENOSPC},
      {"a host error as the game file is opened", false, nullptr, false, false, "save/game1.dat", NAND_HOST_OPEN, EIO},
      {"a host error as the game file is stored", false, nullptr, false, false, "save/game1.dat", NAND_HOST_RENAME,
       EIO},
      {"a folder at the table file", true, "save/table1.dat", false, false, nullptr, {}, 0},
      {"a host error as the table file is stored", true, nullptr, false, false, "save/table1.dat", NAND_HOST_RENAME,
       EIO},
  };
  OSSetResetCallback(ResetCallback);
  OSSetPowerCallback(PowerCallback);
  for (const Way& way : ways) {
    for (bool power : {true, false}) {
      SCOPED_TRACE(std::string(power ? "power" : "reset") + ", " + way.name);
      Brashwing_ClearButtons();
      gbWiiStartUpDVDErrorHandling = 0;
      DeclinedSave save(way.table);
      namespace fs = std::filesystem;
      const std::string flash = save.Flash().Path() + "/";
      if (way.noTitle) {
        fs::remove(flash + "save/banner.bin");
        fs::remove(flash + "save/game1.dat");
      }
      if (way.folder) {
        fs::remove(flash + way.folder);
        fs::create_directory(flash + way.folder);
      }
      NAND_SetCheckAnswer(way.full ? u32(NAND_CHECK_SYS_NO_BLOCKS) : 0u);
      std::optional<FlashHostFault> fault;
      if (way.faulted) fault.emplace(way.call, way.faulted, 1, way.err, 1000);
      const std::string before = way.faulted ? save.Holds(way.faulted) : "";
      OutputCapture out;
      ASSERT_EQ(Passes(60), 0) << "the game left before the exit\n" << out.Take();  // asked, and declined
      const OSTick start = OSGetTick();
      power ? OS_RaisePower() : OS_RaiseReset();
      const int code = RunUntilLeft(400);
      const std::string said = out.Take();
      EXPECT_EQ(code, power ? OS_EXIT_SHUTDOWN : OS_EXIT_RESTART) << said;
      EXPECT_LE(OSGetTick() - start, 2 * OS_FRAME_TICKS) << said;
      EXPECT_EQ(said.find("has not ended"), std::string::npos) << said;
      if (way.faulted) {
        EXPECT_EQ(save.Holds(way.faulted), before) << "the decline wrote " << way.faulted;
      }
      if (way.folder) {
        EXPECT_TRUE(fs::is_directory(flash + way.folder));
      }
      NAND_SetCheckAnswer(0);
    }
  }
  OSSetPowerCallback(nullptr);
}

TEST_F(FrameLoop, TheResetButtonReachesTheGameAtTheStartOfAPass) {
  OSSetResetCallback(ResetCallback);
  StartCapture(STDOUT_FILENO);
  OS_RaiseReset();
  EXPECT_EQ(Passes(1), OS_EXIT_RESTART);
  std::string out = TakeCapture(STDOUT_FILENO);
  EXPECT_NE(out.find("ResetCallback\n"), std::string::npos);
  EXPECT_LT(out.find("ResetCallback\n"), out.find("call -> OSRestart(0)\n"));
}

// Power pressed with reset, in its frame or while reset waits for a save,
// switches the console off: it never starts again.
TEST_F(FrameLoop, PowerWinsOverAResetNotYetActedOn) {
  OSSetResetCallback(ResetCallback);
  OSSetPowerCallback(PowerCallback);
  for (bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "reset waits for a save" : "reset and power in one frame");
    std::optional<SaveInProgress> save;
    if (saving) save.emplace();
    gbWiiResetButtonPressed = gbWiiPowerButtonPressed = 0;
    gbWiiShutdown = gbWiiDiscResetChecked = gbWiiStartUpDVDErrorHandling = 0;
    gbIsNotInResetPreProcess = 1;
    StartCapture(STDOUT_FILENO);
    OS_RaiseReset();
    if (saving) {
      EXPECT_EQ(Passes(2), 0);
    }
    OS_RaisePower();
    const int code = RunUntilLeft(20);
    const std::string out = TakeCapture(STDOUT_FILENO);
    EXPECT_EQ(code, OS_EXIT_SHUTDOWN) << out;
    EXPECT_TRUE(Brashwing_PoweredOff()) << out;
    EXPECT_EQ(out.find("OSRestart"), std::string::npos) << out;
    if (saving) {
      EXPECT_TRUE(save->Written()) << "switched off before the save reached the file";
    }
  }
  OSSetPowerCallback(nullptr);
}

TEST_F(FrameLoop, APassLimitEndsTheOuterLoop) {
  OSTick tick = OSGetTick();
  Brashwing_SetPassLimit(7);
  Brashwing_Run([] {});
  Brashwing_SetPassLimit(-1);
  EXPECT_EQ(OSGetTick() - tick, 7 * OS_FRAME_TICKS);
}

void ReportExit(int code) { std::fprintf(stderr, "left through the exit hook with %d\n", code); }

TEST(FrameLoopDeathTest, TheResetSignalTakesTheResetPathToARestart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OSInit();
        Host_InstallSignalHandlers();
        OSSetResetCallback(ResetCallback);
        OS_SetExitHook(ReportExit);
        std::raise(SIGUSR1);
        Brashwing_SetPassLimit(3);
        Brashwing_Run([] {});
        std::fprintf(stderr, "still running\n");
        std::exit(0);
      },
      testing::ExitedWithCode(OS_EXIT_RESTART), "left through the exit hook with 70");
}

}  // namespace

}  // namespace frame_loop_test
