// The mission states of the mode machine: loading with the pre-movies,
// starting, running, pausing, restarting, ending with the post-movie, and the
// lost-controller and disc-error states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "entity/ArchetypeMgr.h"
#include "entity/PersistenceMgr.h"
#include "game/CutSceneInGameMgr.h"
#include "game/GameOverlayServices.h"
#include "game/InputMgr.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "game/UTGame.h"
#include "game/types/CutsceneComponent.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayElement.h"
#include "overlay/OverlayServices.h"
#include "platform/ContentMgr.h"
#include "platform/Input.h"
#include "render/Movie.h"
#include "save/GameState.h"
#include "save/SaveGame.h"
#include "sdk/dvd/DVD.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/game/UTGameRig.h"

namespace utgame_mission_test {

using namespace utgame_rig;
using Trace = std::vector<std::string>;

// m20 has two pre-movies (the second with a subtitle) and a post-movie; m30
// has none and fades at its end; m40's script is its own. The credits world
// names m10 to play after them.
const char kMissions[] = R"(<descriptors>
  <mission name="m20">
    <settings citypath="city/w20" cityfile="w20"/>
    <main premovie="premovie" premovieb="premovieb" premoviebsubtitle="sub_b" postmovie="postmovie"/>
  </mission>
  <mission name="m30"><settings citypath="city/w30" cityfile="w30" fadeatend="yes"/></mission>
  <mission name="m40"><settings citypath="city/w40" cityfile="w40"/><file name="utm40.ds"/></mission>
  <creditsscreenworld name="credits"><settings path="city/cr" file="cr" endmission="m10"/></creditsscreenworld>
</descriptors>)";

Trace gSteps;

std::string Hex(u32 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}
void RecordStep(const char* name) { gSteps.push_back(name); }

// A movie that ends after a number of updates.
class EndingMovie : public CMovie {
 public:
  explicit EndingMovie(int frames) : left_(frames) {}
  void Update(Input*, float, int) override { --left_; }
  void SetVolume(float) override {}
  int isDone() override { return left_ <= 0; }
  void Render() override {}
  void Abort() override {}
  int BranchTo(const char*) override { return 0; }

 private:
  int left_;
};

// A movie that ends once it has been given its length in steps, as a movie
// plays on only while its step is above 0.
class TimedMovie : public CMovie {
 public:
  explicit TimedMovie(float length) : length_(length) {}
  void Update(Input*, float dt, int) override { played_ += dt; }
  void SetVolume(float) override {}
  int isDone() override { return played_ >= length_; }
  void Render() override {}
  void Abort() override {}
  int BranchTo(const char*) override { return 0; }

 private:
  float length_, played_ = 0;
};

// A menu's element whose texture never comes: the overlay keeps it waiting.
class UnreadyElement : public OverlayElement {
 public:
  UnreadyElement() : OverlayElement(nullptr, 0, 0, 10, 10, 0, 1.0f, 1, 0) {}
  VM::VMObject* GetTarnikClass() override { return nullptr; }
  void RenderElement() override {}
  bool IsReady() override { return false; }
};

class UTGameMission : public UTGameRig {
 protected:
  void SetUp() override {
    UTGameRig::SetUp();
    {
      OutputCapture quiet;
      DescMgr::AddXML(kMissions, int(sizeof kMissions - 1), 1);
    }
    gSteps.clear();
    UTGame::spStepCB = RecordStep;
    DVD_SetDriveStatus(0);
  }
  void TearDown() override {
    {
      OutputCapture quiet;
      if (launcher_ || InputMgr::mpInstance) LauncherDown();
      DropMovie();
      CutsceneOff();
      if (MissionMgr::mpMgr) game.DestroyGameManagers(1);
      MissionMgr::sisPreviousMissionFinished = 0;
      ControllerMgr::mpInstance->playerInput[0] = ControllerMgr::mpInstance->playerInput[1] = nullptr;
      ControllerMgr::mpInstance->channelInput[0] = nullptr;
      ControllerMgr::mpInstance->mainInput = nullptr;
    }
    DVD_SetDriveStatus(0);
    ContentMgr::mErrorCode = 0;
    UTGameRig::TearDown();
  }

  void DropMovie() {
    if (Overlay::mpOverlay && Overlay::mpOverlay->mpMovie2 == game.mpMovie) Overlay::mpOverlay->mpMovie2 = nullptr;
    delete game.mpMovie;
    game.mpMovie = nullptr;
  }
  // The world managers up with the mission current, in mission mode.
  Mission* MissionUp(const char* name) {
    OutputCapture quiet;
    game.mnMissionMode = 1;
    game.CreateGameManagers(1);
    MissionMgr::CreateMission(int(Id(name)));
    gSteps.clear();
    return MissionMgr::GetMission();
  }
  std::string Where() const { return std::to_string(game.mnState) + "/" + std::to_string(game.mnSubStep); }
  // Frames until the test says stop (or a limit); each new state and
  // sub-step noted once.
  Trace FramesUntil(const std::function<bool()>& stop, int limit = 600) {
    Trace trace = {Where()};
    OutputCapture quiet;
    for (int i = 0; i < limit && !stop(); ++i) {
      game.Update(1.0f / 60);
      if (trace.back() != Where()) trace.push_back(Where());
    }
    printed = quiet.Take();
    return trace;
  }
  void Frame(float dt = 1.0f / 60) {
    OutputCapture quiet;
    game.Update(dt);
    printed += quiet.Take();
  }
  bool At(u32 state, u32 subStep) const { return game.mnState == state && game.mnSubStep == subStep; }
  Trace Steps(const std::string& prefix) const {
    Trace out;
    for (const std::string& s : gSteps)
      if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    return out;
  }
  // The movie the state made stands in for a movie that ends after frames.
  void EndMovieAfter(int frames) {
    ASSERT_NE(game.mpMovie, nullptr);
    DropMovie();
    game.mpMovie = new EndingMovie(frames);
    Overlay::mpOverlay->mpMovie2 = game.mpMovie;
  }
  static bool Seen(const char* movie) {
    u32 size = 0;
    const void* record = GameState::GetGamePersistence()->Load(Id(movie), &size);
    return record && size == 4 && BE_Read<u32>(record) == 1;
  }

  // A menu that stays up until its function is cleared, as the script's
  // menus do.
  void MenuUp() {
    // Loaded once: each load holds on to script memory until the machine goes.
    if (!VM::GetVar(Id("utmenu_open"))) {
      int loaded = 0;
      std::string said;
      {
        OutputCapture quiet;
        loaded = DScriptMgr::LoadScript(kMenuScript, int(sizeof kMenuScript - 1), "utmenu.ds");
        said = quiet.Take();
      }
      ASSERT_EQ(loaded, 1) << said;
    }
    ASSERT_EQ(Overlay::mpOverlay->RunUser(int(Id("utmenu_open")), 1, 1, 1, 0), 1);
  }
  static void MenuDown() {
    Overlay* o = Overlay::mpOverlay;
    o->ClearFunctions();
    o->ExitRunUser(nullptr);
    o->miState = OVERLAY_STATE_NORMAL;
    o->miRequestedState = -1;
  }

  // A cutscene through its active camera, until it is stopped. Each is
  // new: a stopped cutscene turns its cameras off.
  void CutsceneOn() {
    if (!ArchetypeMgr::Find(int(Id("utcutscene")))) {
      OutputCapture quiet;
      ComponentRig_Archetypes(kCutscene);
    }
    CutsceneOff();
    cutscene_ = ComponentRig_Make("utcutscene", 0);
    ASSERT_NE(cutscene_, nullptr);
    CutSceneInGameMgr::Start(
        static_cast<CutsceneComponent*>(cutscene_->GetComponentByType(int(CutsceneComponent::TYPE_ID))));
    CutSceneInGameMgr::Update(0);
    ASSERT_EQ(CutSceneInGameMgr::mpMgr->mnState, CutSceneInGameMgr::STATE_RUNNING);
    ASSERT_TRUE(CutSceneInGameMgr::IsPlaying());
  }
  void CutsceneOff() {
    if (!cutscene_) return;
    CutSceneInGameMgr::Stop(1, nullptr);
    cutscene_->Release();
    cutscene_ = nullptr;
  }

  // The launcher on player 1's remote (channel 0) in mission m30, with the
  // pause's script, and the remote's script tables handed to the overlay as
  // the boot hands them; the teardown takes them away.
  void LauncherUp() {
    MissionUp("m30");
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kLauncher);
      ASSERT_EQ(DScriptMgr::LoadScript(kPauseScript, int(sizeof kPauseScript - 1), "utpause.ds"), 1);
    }
    InputMgr::Create();
    OverlayServices_Set(Game_OverlayServices());
    ControllerMgr* c = ControllerMgr::mpInstance;
    c->AssignPlayerToChannel(1, 0);
    remote_ = c->channelInput[0];
    ASSERT_NE(remote_, nullptr);
    launcher_ = ComponentRig_Make("utlauncher", 0);
    ASSERT_NE(launcher_, nullptr);
    Overlay::mpOverlay->mfFadeRate = 0;
  }
  void LauncherDown() {
    if (launcher_) launcher_->Release();
    launcher_ = nullptr;
    OverlayServices_Set(nullptr);
    InputMgr::Destroy();
  }
  // Frames with the remote's buttons read as the controller manager reads
  // them and its table filled, then the script's input callback named run
  // with it, as the player input does, before the game's frame.
  void Hold(u32 buttons, int frames, const char* callback = nullptr) {
    for (int i = 0; i < frames; ++i) {
      Input_Update(remote_, 1, 1.0f / 60, nullptr, nullptr, buttons, nullptr, 0, 0, 0, 0);
      InputMgr::UpdateScriptInput(0);
      if (callback) {
        VM::VarType table;
        VM::SetTable(&table, InputMgr::GetScriptInput(remote_));
        std::string error;
        scriptcalls::Call(Id(callback), {table}, &error);
        EXPECT_EQ(error, "");
      }
      Frame();
    }
  }
  static int Shots() {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages()) n += m.msg == Id("fire");
    return n;
  }

  static constexpr char kCutscene[] = R"(<archetypes name="utcutscenes">
  <archetype name="utcutscene"><component name="cs" type="cutscene"/>
    <component name="cam" type="camera"><int name="isactive" value="1"/></component></archetype>
</archetypes>)";
  static constexpr char kLauncher[] = R"(<archetypes name="utlaunchers">
  <archetype name="utlauncher"><component name="aim" type="projectileinput">
    <int name="isactivestartup" value="1"/><crc32 name="firemessage" value="fire"/>
    <crc32 name="inputchannel" value="1"/><float name="minrefiretime" value="0.3"/></component>
    <component name="p" type="messageprobe"/></archetype>
</archetypes>)";
  // The pause menu as the game calls it ("dir_up" in Run): B closes it.
  static constexpr char kPauseScript[] =
      "function utpause_step(input, dt) if input.btn_b then overlay:exitrunuser() end end\n"
      "function pause_menu_iaeomgkiaeeeaaaa() overlay:pushfunction(utpause_step) end\n";
  static constexpr char kMenuScript[] =
      "function utmenu_step(i, dt) end\n"
      "function utmenu_open() overlay:pushfunction(utmenu_step) end\n";
  std::string printed;
  ComponentContainer* cutscene_ = nullptr;
  ComponentContainer* launcher_ = nullptr;
  Input* remote_ = nullptr;
};

TEST_F(UTGameMission, ALoadRunsTheLoadingScreenAndRunsOnceTheStartFunctionLetsGo) {
  game.mnMissionMode = 1;
  game.mnWorldStartMission = Id("m30");
  Enter(UTGame::STATE_LOAD_MISSION);
  const Trace trace = FramesUntil([&] { return At(UTGame::STATE_PRE_RUN, 7); });
  EXPECT_EQ(trace,
            (Trace{"4/0", "4/1", "4/2",   "4/3", "4/1111", "4/1112", "4/1113", "4/1114", "5/0", "5/1", "5/2", "5/3",
                   "5/4", "5/5", "5/999", "6/0", "6/1",    "6/2",    "6/3",    "6/4",    "6/5", "6/6", "6/7"}));
  EXPECT_EQ(std::string(game.macCityFile), "w30");
  EXPECT_EQ(game.mnWorldIndex, 2);
  EXPECT_EQ(Steps("Overlay::RunUser"), (Trace{"Overlay::RunUser 0x04546BB6 1 0", "Overlay::RunUser 0x95B12E77 1 0"}));
  Mission* mission = MissionMgr::GetMission();
  ASSERT_NE(mission, nullptr);
  EXPECT_EQ(mission->mnLoadingScreenLocked, 1);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(At(UTGame::STATE_PRE_RUN, 7));
  EXPECT_EQ(game.mnControllerCheck, 1);
  // The start function's lockloadingscreen(false).
  mission->mnLoadingScreenLocked = 0;
  mission->mnLoadingScreenReleased = 1;
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
}

TEST_F(UTGameMission, PreMoviesPlayOnTheFirstLoadOnly) {
  MissionUp("m20");
  Enter(UTGame::STATE_LOAD_MISSION, 3);
  Frame();
  ASSERT_TRUE(At(UTGame::STATE_LOAD_MISSION, 4));
  EXPECT_EQ(game.mnControllerCheck, 1);
  EndMovieAfter(2);
  FramesUntil([&] { return game.mnSubStep != 4; });
  ASSERT_TRUE(At(UTGame::STATE_LOAD_MISSION, 3));
  EXPECT_FALSE(Seen("premovie"));  // not before the last one
  Frame();
  EndMovieAfter(1);
  FramesUntil([&] { return game.mnSubStep != 4; });
  EXPECT_TRUE(At(UTGame::STATE_LOAD_MISSION, 1111));
  const std::string language = std::to_string(int(GameState::Language()));
  EXPECT_EQ(Steps("Movie_New"), (Trace{"Movie_New premovie 0", "Movie_New premovieb " + language}));
  EXPECT_EQ(game.mnPreMovieIndex, 0);
  EXPECT_EQ(game.mpMovie, nullptr);
  EXPECT_EQ(Overlay::mpOverlay->mpMovie2, nullptr);
  // Committed: a cancel of the game's changes keeps the mark.
  GameState::CancelGame(0);
  EXPECT_TRUE(Seen("premovie"));
  gSteps.clear();
  Enter(UTGame::STATE_LOAD_MISSION, 3);
  Frame();
  EXPECT_TRUE(At(UTGame::STATE_LOAD_MISSION, 1111));
  EXPECT_TRUE(Steps("Movie_New").empty());
}

// A world without a mission (its record lost the attribute) never gets one:
// the load says so once, naming the worlds' file, and the disc-error screen
// comes up rather than the loading screen for good.
TEST_F(UTGameMission, WithoutPreMoviesTheLoadGoesOnAndWithoutAMissionTheDiscCannotBePlayed) {
  MissionUp("m30");
  Enter(UTGame::STATE_LOAD_MISSION, 3);
  Frame();
  EXPECT_TRUE(At(UTGame::STATE_LOAD_MISSION, 1111));
  game.mnMissionMode = 0;
  MissionMgr::DestroyMission();
  Enter(UTGame::STATE_LOAD_MISSION, 3);
  printed.clear();
  gBootCalls.clear();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(At(UTGame::STATE_LOAD_MISSION, 3));
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_NE(printed.find("names no mission"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"global/scripts/universe.ddf\"); it cannot load"), std::string::npos) << printed;
  EXPECT_EQ(std::count(gBootCalls.begin(), gBootCalls.end(), "disc unreadable"), 1);
  EXPECT_TRUE(Steps("Movie_New").empty());
}

// A movie that cannot open is skipped only while the drive is well: a disc
// error holds it for its own state to handle.
TEST_F(UTGameMission, AMovieThatCannotOpenCountsAsPlayedWhileTheDriveIsReady) {
  MissionUp("m20");
  for (const s32 drive : {DVD_STATE_NO_DISK, DVD_STATE_END}) {
    SCOPED_TRACE(drive);
    DVD_SetDriveStatus(drive);
    Enter(UTGame::STATE_LOAD_MISSION, 3);
    Frame();
    ASSERT_TRUE(At(UTGame::STATE_LOAD_MISSION, 4));
    auto* wii = dynamic_cast<MovieWII*>(game.mpMovie);
    ASSERT_NE(wii, nullptr);
    wii->openFailed = 1;  // the disc has no such movie
    Frame();
    EXPECT_EQ(game.mnSubStep, drive == DVD_STATE_END ? 3u : 4u);
    if (drive == DVD_STATE_END) {
      EXPECT_NE(printed.find("did not open"), std::string::npos);
    }
    DropMovie();
    game.mnPreMovieIndex = 0;
  }
}

TEST_F(UTGameMission, RunActsOnTheFirstOutcomeThatHolds) {
  Mission* mission = MissionUp("m30");
  ASSERT_NE(mission, nullptr);
  MissionMgr* mgr = MissionMgr::mpMgr;
  const struct {
    const char* name;
    std::function<void()> set;
    u32 state;
  } cases[] = {
      {"quit to title", [&] { game.mnRequests = UTGame::REQUEST_QUIT_TITLE; }, UTGame::STATE_PRE_END_MISSION},
      {"restarting", [&] { mgr->mnRestarting = 1; }, UTGame::STATE_RESTART_MISSION},
      {"restart now", [&] { mission->mnRestart = 1; }, UTGame::STATE_RESTART_MISSION_NOW},
      {"next mission", [&] { mgr->mnNextMission = 1; }, UTGame::STATE_PRE_END_MISSION},
      {"game over", [&] { mgr->mnGameOver = 1; }, UTGame::STATE_PRE_END_MISSION},
      {"transition", [&] { game.mnRequests = UTGame::REQUEST_TRANSITION; }, UTGame::STATE_TRANSITION},
      {"a menu pauses", [&] { MenuUp(); }, UTGame::STATE_PAUSE},
      {"restart and game over: the restart wins",
       [&] {
         mgr->mnRestarting = 1;
         mgr->mnGameOver = 1;
       },
       UTGame::STATE_RESTART_MISSION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game.mnWorldIndex = 1;
    game.mnQuitToTitle = game.mnGameOver = 0;
    Overlay::mpOverlay->mfFadeRate = 0;
    Enter(UTGame::STATE_RUN);
    c.set();
    Frame();
    EXPECT_EQ(game.mnState, c.state);
    EXPECT_EQ(game.mnQuitToTitle, std::string(c.name) == "quit to title" ? 1 : 0);
    EXPECT_EQ(game.mnGameOver, std::string(c.name) == "game over" ? 1 : 0);
    EXPECT_EQ(game.mnWorldIndex, std::string(c.name) == "next mission" ? 2 : 1);
    EXPECT_EQ(Overlay::mpOverlay->mfFadeRate, c.state == UTGame::STATE_RESTART_MISSION ? 2.0f : 0.0f);
    MenuDown();
    mgr->mnGameOver = 0;
  }
  // At the last world the next mission keeps the index, and says so.
  game.mnWorldIndex = 2;
  Enter(UTGame::STATE_RUN);
  mgr->mnNextMission = 1;
  printed.clear();
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_PRE_END_MISSION);
  EXPECT_EQ(game.mnWorldIndex, 2);
  EXPECT_NE(printed.find("the last of 3"), std::string::npos);
}

// The world is made ready behind the loading screen's black and fades in
// over half a second once Run has it in place; a fade the mission started
// itself is left alone.
TEST_F(UTGameMission, TheWorldFadesInFromTheLoadingScreenOnceRunHasIt) {
  Mission* mission = MissionUp("m30");
  ASSERT_NE(mission, nullptr);
  Overlay* o = Overlay::mpOverlay;
  const struct {
    const char* name;
    float rate;  // the fade's speed as the pre-run starts
  } cases[] = {{"the loading screen's black", 0.0f}, {"a fade-in of the mission's own", -0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    o->SetFadeAmount(c.rate ? 1.0f : 0.0f, 0, 0, 0);
    o->mfFadeRate = c.rate;
    Enter(UTGame::STATE_PRE_RUN, 0);
    Frame();
    if (!c.rate) {
      EXPECT_EQ(o->mfFadeAlpha, 1.0f) << "black while the world gets ready";
      EXPECT_EQ(o->mfFadeRate, 0.0f);
    }
    Enter(UTGame::STATE_PRE_RUN, 7);
    mission->mnLoadingScreenReleased = 1;
    Frame();
    ASSERT_EQ(game.mnState, UTGame::STATE_RUN);
    Frame();
    EXPECT_EQ(o->mfFadeRate, c.rate ? c.rate : -2.0f);
    FramesUntil([&] { return o->mfFadeAlpha <= 0.0f; }, 200);
    EXPECT_EQ(game.mnRunFadeInPending, 0);
    EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
  }
}

// The HUD is the running mission's: a cutscene that ends on the title (no
// mission) or as a finished mission is torn down leaves it off.
TEST_F(UTGameMission, ACutsceneGivesTheHudBackOnlyWhileAMissionRuns) {
  const struct {
    const char* name;
    s32 mission;  // the mission's state, -1 for none
    int hud;
  } cases[] = {{"a running mission", Mission::STATE_RUNNING, 1},
               {"a finished one", Mission::STATE_READY, 0},
               {"no mission", -1, 0}};
  ASSERT_NE(MissionUp("m30"), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mission >= 0)
      MissionMgr::GetMission()->mnState = c.mission;
    else
      MissionMgr::DestroyMission();
    Overlay::mpOverlay->miHUDMode = 0;
    CutsceneOn();
    CutsceneOff();
    EXPECT_EQ(Overlay::mpOverlay->miHUDMode, c.hud);
    EXPECT_EQ(Overlay::mpOverlay->mnElementsEnabled, 1);
  }
}

TEST_F(UTGameMission, ARestartFadesOutForThreeSecondsAndStartsTheMissionAgain) {
  MissionUp("m30");
  Enter(UTGame::STATE_RESTART_MISSION);
  game.mvTimer = 0;
  const Trace trace = FramesUntil([&] { return game.mnState == UTGame::STATE_START_MISSION; });
  EXPECT_EQ(trace, (Trace{"13/0", "13/1", "14/0", "5/0"}));
  EXPECT_GE(game.mvTimer, 3.0f);
  EXPECT_LT(game.mvTimer, 3.0f + 1.5f / 60);
  EXPECT_EQ(Steps("Overlay::RunUser"), Trace{"Overlay::RunUser 0x04546BB6 1 0"});
  EXPECT_EQ(Steps("CutSceneInGameMgr::Stop"), Trace{"CutSceneInGameMgr::Stop"});
}

// Each timed wait of a change of state, with time frozen by a script and
// slowed: frozen, it counts the frames' unscaled time (the world stays still,
// and the change comes in its time); slowed, it counts the scaled time, so
// it lasts twice as long at half speed.
TEST_F(UTGameMission, EachTimedWaitGoesOnWithTimeFrozenAndCountsScaledTimeWhenSlowed) {
  const struct {
    const char* name;
    std::function<void()> enter;
    std::function<bool()> done;
    f32 seconds;  // of the wait's own time
  } cases[] = {
      {"a restart's fade (13 to 14)",
       [&] {
         Enter(UTGame::STATE_RESTART_MISSION);
         game.mvTimer = 0;
       },
       [&] { return game.mnState == UTGame::STATE_RESTART_MISSION_NOW; }, 3.0f},
      {"a mission's end and its fade to black (15 to 16)",
       [&] {
         Overlay::mpOverlay->SetFadeAmount(0, 0, 0, 0);
         Overlay::mpOverlay->mfFadeRate = 0;
         Enter(UTGame::STATE_PRE_END_MISSION);
       },
       [&] { return game.mnState == UTGame::STATE_END_MISSION; }, 3.0f},
      {"a mission's start settling (5, sub-step 4)",
       [&] {
         Enter(UTGame::STATE_START_MISSION, 4);
         game.mvTimer = 0;
       },
       [&] { return game.mnSubStep == 5; }, 0.5f},
      {"the title's start settling (21, sub-step 5)",
       [&] {
         Enter(UTGame::STATE_TITLE_START_MISSION, 5);
         game.mvTimer = 0;
       },
       [&] { return game.mnSubStep == 6; }, 0.5f},
      {"the end's wait for the continue (16)",
       [&] {
         Overlay::mpOverlay->mnContinueRequested = 0;
         Enter(UTGame::STATE_END_MISSION, 2223);
       },
       [&] { return Overlay::mpOverlay->mnContinueRequested == 1; }, 30.0f},
  };
  const struct {
    f32 set;    // as a script gives it
    f32 speed;  // the waits' time to the frames'
  } scales[] = {{-1.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    for (const auto& scale : scales) {
      SCOPED_TRACE(std::string(c.name) + ", time scale " + std::to_string(scale.set));
      MissionUp("m30");
      TimeScale::SetDeltaMultiplier(1);
      c.enter();
      TimeScale::SetDeltaMultiplier(scale.set);
      const int expected = int(std::lround(c.seconds * 60 / scale.speed));
      int frames = 0;
      while (frames < expected + 10 && !c.done()) {
        Frame();
        ++frames;
      }
      TimeScale::SetDeltaMultiplier(1);
      EXPECT_TRUE(c.done()) << "after " << frames << " frames: " << Where() << "\n" << printed;
      EXPECT_NEAR(frames, expected, 4);  // and a frame for each sub-step
      game.DestroyGameManagers(1);
    }
  }
}

// Each step of the screen that a script's callback or a change of state
// waits on, with time frozen by a script and slowed: frozen, it moves on the
// frames' unscaled time as at normal speed; slowed, it counts the scaled
// time, twice as long at half speed. (The iris, which draws as it moves, is
// held in the overlay's tests.)
TEST_F(UTGameMission, EachScreenStepAWaitHangsOnGoesOnWithTimeFrozenAndCountsScaledTimeWhenSlowed) {
  Overlay* o = Overlay::mpOverlay;
  OverlayDesc desc;
  OverlayDesc_Defaults(&desc);
  {
    OutputCapture quiet;
    const char kScript[] =
        "function ut_movie_ended() utgame_rec(2, 7) end\n"
        "function ut_special() missionmgr:startspecialscene('scene', 1) end\n"
        "function ut_menu_step(input, dt) end\n"
        "function ut_menu() overlay:pushfunction(ut_menu_step) end\n"
        "function savegame_tick_ackigagmiaeeaaaa(dt, input)\n"
        "  ut_ticked = ut_ticked + dt\n"
        "  if ut_ticked >= 1 and ut_ticked - dt < 1 then utgame_rec(2, 7) end\n"
        "end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "utscreen.ds"), 1);
  }
  const auto movie = [&](u8 windowed) {
    o->mpMovie = new TimedMovie(1.0f);
    o->mnMovieWindowed = windowed;
    o->SetMovieEndCallback(VM::GetFunction(VM::GetVar(Id("ut_movie_ended"))));
  };
  bool heard = false;
  const auto ended = [&] {
    if (!o->mpMovie && !heard) heard = StatusCalls() == std::vector<std::string>{"leave 7"};
    return heard;
  };
  CutsceneParams* cutscene = nullptr;
  Input pad = {};
  const struct {
    const char* name;
    std::function<void()> enter;
    std::function<bool()> done;
  } cases[] = {
      {"a placed movie, to its end callback", [&] { movie(1); }, ended},
      {"a full-screen movie, to its end callback", [&] { movie(0); }, ended},
      {"a special scene's fade to black",
       [&] {
         std::string error;
         scriptcalls::Call(Id("ut_special"), {}, &error);
         ASSERT_EQ(error, "");
       },
       [&] { return o->mfFadeAlpha >= 1.0f; }},
      {"a cutscene's fade at its end, to its stop",
       [&] {
         CutsceneOn();
         auto* c = static_cast<CutsceneComponent*>(cutscene_->GetComponentByType(int(CutsceneComponent::TYPE_ID)));
         cutscene = const_cast<CutsceneParams*>(&c->GetParams());
         cutscene->fadeOutAtEnd = 1;
         cutscene->endFadeTime = 1.0f;
         CutSceneInGameMgr::Stop(0, nullptr);
         ASSERT_EQ(CutSceneInGameMgr::mpMgr->mnState, CutSceneInGameMgr::STATE_FADING_OUT);
       },
       [&] { return CutSceneInGameMgr::mpMgr->mnState != CutSceneInGameMgr::STATE_FADING_OUT; }},
      {"the wait for a menu's pictures under a held fade-in (10)",
       [&] {
         ASSERT_EQ(o->RunUser(int(Id("ut_menu")), 1, 1, 1, 0), 1);
         Enter(UTGame::STATE_PAUSE);
         game.mnFadeHeld = 1;
         game.mvFadeHeldTime = 0;
         game.mnRunFadeInPending = 0;
         game.mfHeldFadeRate = -1;
         o->mapPreload[0] = new UnreadyElement;
         o->mnPreloadCount = 1;
       },
       [&] { return game.mnFadeHeld == 0; }},
      {"a save dialogue's notice, shown for 1 s of its ticks",
       [&] {
         ASSERT_EQ(SaveGame::mpInstance, GameState::mpInstance->saveGame);
         SaveGame::mpInstance->mScriptLoaded = 1;
         ControllerMgr::mpInstance->mainInput = &pad;
         VM::VarType none;
         VM::SetNumber(&none, 0);
         VM::SetVar(Id("ut_ticked"), &none);
       },
       [&] { return heard || (heard = StatusCalls() == std::vector<std::string>{"leave 7"}); }},
      {"a mission's movie (4, the movie's sub-step)",
       [&] {
         Enter(UTGame::STATE_LOAD_MISSION, 4);
         game.mpMovie = new TimedMovie(1.0f);
         o->mpMovie2 = game.mpMovie;
       },
       [&] { return game.mpMovie == nullptr; }},
  };
  const f32 kScales[] = {1.0f, -1.0f, 0.5f};
  for (const auto& c : cases) {
    int frames[3] = {};
    for (int s = 0; s < 3; ++s) {
      SCOPED_TRACE(std::string(c.name) + ", time scale " + std::to_string(kScales[s]));
      MissionUp("m30");
      Enter(UTGame::STATE_RUN, 1);
      o->mpOverlayDesc = &desc;
      o->mnEffectCount = 1;
      o->mfFadeRate = o->mfFadeAlpha = 0;
      o->mIris = {};
      StatusCalls();
      heard = false;
      c.enter();
      TimeScale::SetDeltaMultiplier(kScales[s]);
      while (frames[s] < 600 && !c.done()) {
        Frame();
        ++frames[s];
      }
      TimeScale::SetDeltaMultiplier(1);
      EXPECT_TRUE(c.done()) << "after " << frames[s] << " frames: " << Where() << "\n" << printed;
      CutsceneOff();
      SaveGame::mpInstance->mScriptLoaded = 0;
      ControllerMgr::mpInstance->mainInput = nullptr;
      if (o->miState == OVERLAY_STATE_MENU) MenuDown();
      if (o->mnPreloadCount) delete o->mapPreload[0];
      o->mnPreloadCount = 0;
      delete o->mpMovie;
      o->mpMovie = nullptr;
      o->SetMovieEndCallback(nullptr);
      DropMovie();
      o->mpOverlayDesc = nullptr;
      o->mnEffectCount = 0;
      game.DestroyGameManagers(1);
    }
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(frames[1], frames[0], 1) << "frozen, as at normal speed";
    EXPECT_NEAR(frames[2], 2 * frames[0], 3) << "slowed, by the scaled time";
  }
}

TEST_F(UTGameMission, UpOnAPlayersRemoteOpensThePauseMenuOnlyWhenPausingIsAllowed) {
  Mission* mission = MissionUp("m30");
  Input remote = {};
  remote.state = 1;
  ControllerMgr::mpInstance->playerInput[1] = &remote;
  SaveGame* save = GameState::mpInstance->saveGame;
  const struct {
    const char* name;
    std::function<void(bool)> set;  // true sets, false undoes
    bool menu, paused;
  } cases[] = {
      {"allowed", [](bool) {}, true, true},
      {"fading out", [](bool on) { Overlay::mpOverlay->mfFadeRate = on ? 1.0f : 0.0f; }, false, false},
      {"black", [](bool on) { Overlay::mpOverlay->mfFadeAlpha = on ? 1.0f : 0.0f; }, false, false},
      {"fading in",
       [](bool on) {
         Overlay::mpOverlay->mfFadeAlpha = on ? 0.5f : 0.0f;
         Overlay::mpOverlay->mfFadeRate = on ? -2.0f : 0.0f;
       },
       true, true},
      {"black until the world fades in",
       [this](bool on) {
         Overlay::mpOverlay->mfFadeAlpha = on ? 1.0f : 0.0f;
         Overlay::mpOverlay->mfFadeRate = 0;  // the state may have started the fade
         game.mnRunFadeInPending = on ? 1 : 0;
       },
       true, true},
      {"iris moving", [](bool on) { Overlay::mpOverlay->mIris.state = on ? 1 : 0; }, false, false},
      {"pausing disabled", [](bool on) { Overlay::mpOverlay->mnPauseEnabled = on ? 0 : 1; }, false, false},
      {"start-up pending", [&](bool on) { mission->mnLoadingScreenLocked = on ? 1 : 0; }, false, false},
      {"auto-saving outside a cutscene",
       [&](bool on) {
         save->mState = on ? u32(SaveGame::SAVE_FILE) : u32(SaveGame::IDLE);
         save->mAutoSave = on ? 1 : 0;
       },
       true, true},
      // The game's own save goes on under play while it shows nothing; a
      // save the player asked for, or one with its screen up, holds the game.
      {"the game state carrying an autosave out",
       [&](bool on) {
         save->mState = on ? u32(SaveGame::SAVE_FILE) : u32(SaveGame::IDLE);
         save->mAutoSave = on ? 1 : 0;
         GameState::mpInstance->busy = on ? 1 : 0;
       },
       true, true},
      {"an autosave with its screen up",
       [&](bool on) {
         save->mState = on ? u32(SaveGame::SAVE_FILE) : u32(SaveGame::IDLE);
         save->mAutoSave = on ? 1 : 0;
         GameState::mpInstance->busy = on ? 1 : 0;
         Overlay::mpOverlay->mnSaveState = on ? 1 : 0;
       },
       false, false},
      {"a save the player asked for",
       [&](bool on) {
         save->mState = on ? u32(SaveGame::SAVE_FILE) : u32(SaveGame::IDLE);
         GameState::mpInstance->busy = on ? 1 : 0;
       },
       false, false},
      {"auto-saving during a cutscene",
       [&](bool on) {
         save->mState = on ? u32(SaveGame::SAVE_FILE) : u32(SaveGame::IDLE);
         save->mAutoSave = on ? 1 : 0;
         if (on)
           CutsceneOn();
         else
           CutsceneOff();
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(UTGame::STATE_RUN, 1);
    gSteps.clear();
    c.set(true);
    remote.pressed = INPUT_DIR_UP;
    {
      // The state alone: a frame would run the save it stands in for.
      OutputCapture quiet;
      game.UpdateStateRun(1.0f / 60);
    }
    c.set(false);
    EXPECT_EQ(game.mnState, c.paused ? UTGame::STATE_PAUSE : UTGame::STATE_RUN);
    EXPECT_EQ(Steps("Overlay::RunUser"), c.menu ? Trace{"Overlay::RunUser 0xDE879A82 2 1"} : Trace{});
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, c.paused ? 1 : 0);
    EXPECT_EQ(SoundPauses(), c.paused ? 1 : 0);
    if (c.paused) {
      Frame();  // no menu holds the overlay: back to Run
      EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
      EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
      EXPECT_EQ(SoundPauses(), 0);
    }
  }
}

// A script's menu may open while the world still fades in, or while it waits
// in black to: the fade-in ends as the game pauses, with nothing left to
// stream in, so the menu stands whole over the world; a fade out, or one that
// stands still, is left as it is.
TEST_F(UTGameMission, AMenuOpenedAsTheWorldFadesInEndsTheFade) {
  MissionUp("m30");
  Overlay* o = Overlay::mpOverlay;
  const struct {
    const char* name;
    f32 from, rate;
    u8 pending;
    f32 alpha;
  } cases[] = {{"fading in", 0.5f, -2.0f, 0, 0.0f},
               {"black until the world fades in", 1.0f, 0.0f, 1, 0.0f},
               {"fading out", 0.5f, 1.0f, 0, 0.5f},
               {"standing still", 0.5f, 0.0f, 0, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(UTGame::STATE_RUN, 1);
    game.mnRunFadeInPending = c.pending;
    o->mfFadeAlpha = c.from;
    o->mfFadeRate = c.rate;
    MenuUp();
    {
      OutputCapture quiet;
      game.UpdateStateRun(1.0f / 60);
    }
    EXPECT_EQ(game.mnState, UTGame::STATE_PAUSE);
    EXPECT_EQ(o->mfFadeAlpha, c.alpha);
    EXPECT_EQ(game.mnRunFadeInPending, 0);
    MenuDown();
  }
  o->mfFadeAlpha = 0;
  o->mfFadeRate = 0;
}

// An element the overlay streams in, as a menu's dim: it waits in the
// overlay's preload list until the test has it drawn.
class StreamedElement : public OverlayElement {
 public:
  StreamedElement() : OverlayElement(nullptr, 0, 0, 10, 10, 1, 1.0f, 1, ANCHOR_NONE) {}
  VM::VMObject* GetTarnikClass() override { return nullptr; }
  void RenderElement() override {}
  bool IsReady() override { return ready; }
  bool ready = false;
};

// A menu opened while the world fades in, or waits in black to, whose dim
// still streams in holds the fade where it stood, over the world and the
// menu alike, until the overlay draws it: the fade then ends with the menu
// whole. Behind the black the world readies itself under the menu. A menu
// that goes first lets the fade go on as it was; one never drawn ends the
// hold after a second.
TEST_F(UTGameMission, AMenuOpenedAsTheWorldFadesInHoldsTheFadeUntilItIsDrawn) {
  MissionUp("m30");
  Overlay* o = Overlay::mpOverlay;
  enum End { DRAWN, CLOSED, NEVER };
  const struct {
    const char* name;
    f32 from, rate;
    u8 pending;
    End end;
  } cases[] = {{"fading in, then drawn", 0.5f, -2.0f, 0, DRAWN},
               {"black until the world fades in, then drawn", 1.0f, 0.0f, 1, DRAWN},
               {"fading in, closed first", 0.5f, -2.0f, 0, CLOSED},
               {"black until the world fades in, closed first", 1.0f, 0.0f, 1, CLOSED},
               {"fading in, never drawn", 0.5f, -2.0f, 0, NEVER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enter(UTGame::STATE_RUN, 1);
    game.mnRunFadeInPending = c.pending;
    o->mfFadeAlpha = c.from;
    o->mfFadeRate = c.rate;
    auto* dim = new StreamedElement;
    ASSERT_EQ(o->AddPreloadElement(dim), 1);
    MenuUp();
    Frame();  // the fade takes its step, then the menu holds it
    ASSERT_EQ(game.mnState, UTGame::STATE_PAUSE);
    const f32 held = o->mfFadeAlpha;
    EXPECT_GT(held, 0.0f);
    gSteps.clear();
    Frame();
    EXPECT_EQ(o->mfFadeAlpha, held) << "the fade moved";
    EXPECT_EQ(o->mfFadeRate, 0.0f);
    EXPECT_EQ(Steps("CutSceneInGameMgr::Update").size(), c.pending ? 1u : 0u) << "the world readies only in black";
    switch (c.end) {
      case DRAWN:
        dim->ready = true;
        Frame();
        EXPECT_EQ(o->mfFadeAlpha, 0.0f);
        EXPECT_EQ(game.mnRunFadeInPending, 0);
        Frame();
        EXPECT_EQ(o->mfFadeRate, 0.0f) << "the fade did not end";
        EXPECT_EQ(game.mnState, UTGame::STATE_PAUSE);
        MenuDown();
        break;
      case CLOSED:
        MenuDown();
        Frame();
        EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
        Frame();
        EXPECT_LT(o->mfFadeRate, 0.0f) << "the fade does not go on";
        EXPECT_LT(o->mfFadeAlpha, held);
        break;
      case NEVER: {
        int frames = 1;
        for (; frames < 120 && o->mfFadeAlpha != 0; ++frames) Frame();
        EXPECT_NEAR(frames, 60, 2) << "the hold did not end after a second";
        MenuDown();
        break;
      }
    }
    Frame();
    if (o->RemovePreloadElement(dim) == 0) {
      Overlay::UnloadedStreamCB(dim);
      o->RemoveElement(dim);
    }
  }
  o->mfFadeAlpha = 0;
  o->mfFadeRate = 0;
}

// Up on a player's remote or minus on the main one, pressed while the
// mission loads or waits for its start-up, opens the pause on Run's first
// frame, minus the minus menu whatever cutscene plays by then. A press a
// load's movie takes asks for nothing, and one the mission could not be
// paused for lapses once its world has shown.
TEST_F(UTGameMission, APauseAskedForWhileTheMissionLoadsOpensOnceItMay) {
  Mission* mission = MissionUp("m30");
  Overlay* o = Overlay::mpOverlay;
  Input remote = {};
  remote.state = 1;
  ControllerMgr::mpInstance->playerInput[1] = &remote;
  ControllerMgr::mpInstance->mainInput = &remote;
  const struct {
    const char* name;
    u32 state, subStep, pressed;
    bool movie, cutscene, disabled;
    Trace opened;
  } cases[] = {
      {"up as the mission loads",
       UTGame::STATE_LOAD_MISSION,
       1,
       INPUT_DIR_UP,
       false,
       false,
       false,
       {"Overlay::RunUser 0xDE879A82 2 1"}},
      {"minus as it waits for its start-up",
       UTGame::STATE_PRE_RUN,
       7,
       INPUT_BTN_MINUS,
       false,
       true,
       false,
       {"Overlay::RunUser 0x5AABF344 0 0"}},
      {"up as a load's movie plays", UTGame::STATE_LOAD_MISSION, 1, INPUT_DIR_UP, true, false, false, {}},
      {"up while pausing is disabled", UTGame::STATE_PRE_RUN, 7, INPUT_DIR_UP, false, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mission->mnLoadingScreenReleased = 0;
    if (c.movie) game.mpMovie = new EndingMovie(100);
    Enter(c.state, c.subStep);
    remote.pressed = c.pressed;
    {
      OutputCapture quiet;
      (game.*(c.state == UTGame::STATE_PRE_RUN ? &UTGame::UpdateStatePreRun : &UTGame::UpdateStateLoadMission))(1.0f /
                                                                                                                60);
    }
    remote.pressed = 0;
    DropMovie();
    // Run takes over from the loading screen's black.
    Enter(UTGame::STATE_RUN, 0);
    game.mnRunFadeInPending = 1;
    o->mfFadeAlpha = 1;
    o->mfFadeRate = 0;
    if (c.cutscene) CutsceneOn();
    o->mnPauseEnabled = c.disabled ? 0 : 1;
    gSteps.clear();
    {
      OutputCapture quiet;
      game.UpdateStateRun(1.0f / 60);
      if (c.disabled) {
        // The world shows, then pausing is allowed.
        game.mnRunFadeInPending = 0;
        o->mfFadeAlpha = 0;
        o->mfFadeRate = 0;
        game.UpdateStateRun(1.0f / 60);
        o->mnPauseEnabled = 1;
        game.UpdateStateRun(1.0f / 60);
      }
    }
    EXPECT_EQ(Steps("Overlay::RunUser"), c.opened);
    EXPECT_EQ(game.mnState, c.opened.empty() ? UTGame::STATE_RUN : UTGame::STATE_PAUSE);
    CutsceneOff();
    MenuDown();
    Frame();
    EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
    EXPECT_EQ(SoundPauses(), 0);
    EXPECT_EQ(game.mnPauseAsked, 0);
  }
  o->mfFadeAlpha = 0;
}

TEST_F(UTGameMission, PauseEndsTheMissionOnARequestAndHoldsInTheGameLock) {
  MissionUp("m30");
  PersistenceMgr* store = GameState::GetGamePersistence();
  Overlay* o = Overlay::mpOverlay;
  const struct {
    u32 request;
    u8 abandon, quit;
    bool cancelled;
  } cases[] = {
      {UTGame::REQUEST_RESUME_GAME, 0, 0, true},
      {UTGame::REQUEST_ABANDON_GAME, 1, 0, false},
      {UTGame::REQUEST_QUIT_TITLE, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    game.mnAbandon = game.mnQuitToTitle = 0;
    GameState::CommitGame(0);
    ASSERT_NE(store->Save(Id("unsaved"), 4), nullptr);
    Enter(UTGame::STATE_PAUSE);
    MenuDown();
    MenuUp();
    game.mnRequests = c.request;
    Frame();
    EXPECT_EQ(game.mnState, UTGame::STATE_PRE_END_MISSION);
    EXPECT_EQ(game.mnAbandon, c.abandon);
    EXPECT_EQ(game.mnQuitToTitle, c.quit);
    EXPECT_EQ(store->Load(Id("unsaved")) == nullptr, c.cancelled);
  }
  // The game lock: the world runs its lock work only and requests wait.
  Enter(UTGame::STATE_PAUSE);
  MenuDown();
  o->miState = OVERLAY_STATE_GAME_LOCK;
  game.mnRequests = UTGame::REQUEST_ABANDON_GAME;
  gSteps.clear();
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_PAUSE);
  EXPECT_EQ(gSteps, (Trace{"DebugObjMenu::Update", "MissionMgr::Update", "SubtitleMgr::Update",
                           "ComponentContainerMgr::UpdateInternalForCreateContainer", "AiManager::Update"}));
  // While the menu stays, minus resumes only during a cutscene, and with the
  // script and the sounds.
  Input pad = {};
  pad.state = 1;
  ControllerMgr::mpInstance->channelInput[0] = &pad;
  game.mnRequests = 0;
  const struct {
    bool cutscene;
    u32 pressed;
    bool resumes;
  } minus[] = {
      {false, INPUT_BTN_MINUS, false},
      {true, INPUT_BTN_A, false},
      {true, INPUT_BTN_MINUS, true},
  };
  for (const auto& m : minus) {
    SCOPED_TRACE(testing::Message() << m.cutscene << " " << m.pressed);
    Enter(UTGame::STATE_PAUSE);
    MenuDown();
    MenuUp();
    if (m.cutscene) CutsceneOn();
    DScriptMgr::Pause(1);  // as the pause began
    Sounds::Instance()->PauseAllSounds(0);
    pad.pressed = m.pressed;
    Frame();
    EXPECT_EQ(game.mnState, m.resumes ? UTGame::STATE_RUN : UTGame::STATE_PAUSE);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, m.resumes ? 0 : 1);
    EXPECT_EQ(SoundPauses(), m.resumes ? 0 : 1);
    CutsceneOff();
    if (!m.resumes) {
      DScriptMgr::Pause(0);
      Sounds::Instance()->ResumeAllSounds();
    }
  }
  // The menu, once gone, resumes.
  Enter(UTGame::STATE_PAUSE);
  MenuDown();
  MenuUp();
  pad.pressed = INPUT_BTN_MINUS;
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_PAUSE);
  o->ClearFunctions();
  pad.held = INPUT_BTN_A;
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
  EXPECT_EQ(pad.held, 0u) << "the closing menu clears the channels";
}

// The press that closes the pause menu is the menu's: the launcher, held in
// the same remote's hand, never fires from it, however long it is held, but
// fires on the next press.
TEST_F(UTGameMission, ThePressThatClosesThePauseMenuNeverReachesTheLauncher) {
  LauncherUp();
  Enter(UTGame::STATE_RUN, 1);
  Hold(0, 60);  // long past the refire time, so a held button would fire at once
  Hold(INPUT_DIR_UP, 1);
  Hold(0, 2);
  ASSERT_EQ(game.mnState, UTGame::STATE_PAUSE);
  ComponentRig_Messages().clear();
  Hold(INPUT_BTN_B, 1);
  EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
  Hold(INPUT_BTN_B, 90);
  EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
  EXPECT_EQ(remote_->held, 0u);
  Hold(0, 2);
  EXPECT_EQ(Shots(), 0);
  Hold(INPUT_BTN_B, 1);
  EXPECT_EQ(Shots(), 1);
}

// A press that pauses is the pause's whole: up with A or B, or minus with A
// or B where an input callback opens the menu before the game's frame (as the
// range's does), opens the menu, which stays, and the launcher fires nothing,
// in that frame or while the buttons stay down; the menu takes presses from
// the next frame on, and B, pressed again, plays on.
TEST_F(UTGameMission, APressThatPausesIsThePausesWhole) {
  LauncherUp();
  static const char kMinusScript[] =
      "function utminus_watch(input) if input.btn_minus then overlay:runuser(utminus_menu) end end\n"
      "function utminus_menu() overlay:pushfunction(utpause_step) end\n";
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kMinusScript, int(sizeof kMinusScript - 1), "utminus.ds"), 1);
  }
  const struct {
    const char* name;
    u32 buttons;
  } cases[] = {{"up with A", INPUT_DIR_UP | INPUT_BTN_A},
               {"up with B", INPUT_DIR_UP | INPUT_BTN_B},
               {"minus with B", INPUT_BTN_MINUS | INPUT_BTN_B},
               {"minus with A", INPUT_BTN_MINUS | INPUT_BTN_A}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Enter(UTGame::STATE_RUN, 1);
    Hold(0, 60, "utminus_watch");  // long past the refire time, so a held button would fire at once
    ComponentRig_Messages().clear();
    Hold(k.buttons, 1, "utminus_watch");
    EXPECT_EQ(game.mnState, UTGame::STATE_PAUSE);
    Hold(k.buttons, 30, "utminus_watch");
    EXPECT_EQ(game.mnState, UTGame::STATE_PAUSE) << "the menu took the press that opened it";
    Hold(0, 2, "utminus_watch");
    Hold(INPUT_BTN_B, 1, "utminus_watch");
    EXPECT_EQ(game.mnState, UTGame::STATE_RUN);
    Hold(0, 2, "utminus_watch");
    EXPECT_EQ(Shots(), 0);
  }
}

// A press belongs to the state it began in: a trigger held as the game's
// state changes (the loading screen's into play) fires nothing in the new
// one until let go and pressed again, while one pressed in play and held
// refires as it always has.
TEST_F(UTGameMission, ATriggerHeldAsTheStateChangesFiresOnlyOncePressedAgain) {
  LauncherUp();
  Enter(UTGame::STATE_PRE_RUN, 7);
  Input_Update(remote_, 1, 1.0f / 60, nullptr, nullptr, INPUT_BTN_A, nullptr, 0, 0, 0, 0);
  Enter(UTGame::STATE_RUN, 1);
  ComponentRig_Messages().clear();
  Hold(INPUT_BTN_A, 90);
  EXPECT_EQ(Shots(), 0) << "held from before the change";
  Hold(0, 1);
  Hold(INPUT_BTN_A, 90);
  EXPECT_GT(Shots(), 1) << "pressed in play and held, it refires";
}

// The end of a mission: the teardown in its order, the post-movie after a
// success and once, the post-mission function once per end.
TEST_F(UTGameMission, AnEndTearsTheWorldDownAndPlaysThePostMovieOnce) {
  const Trace teardown = {"MissionMgr::FinishMission", "ObjectLockComponent_ForceUnlockAll",
                          "CutSceneInGameMgr::Stop",   "AiManager::Flush",
                          "DestroyStartMarker",        "MissionMgr::DestroyMission",
                          "CityMgrPub::Destroy",       "DebugObjMenu::Destroy"};
  const struct {
    bool succeeded;
    bool movie;
  } ends[] = {{false, false}, {true, true}, {true, false}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.succeeded);
    MissionUp("m20");
    MissionMgr::mpMgr->mnSucceeded = e.succeeded ? 1 : 0;
    Overlay::mpOverlay->mnContinueRequested = 0;
    Enter(UTGame::STATE_END_MISSION);
    FramesUntil([&] { return game.mnSubStep >= 5; });
    Trace head(gSteps.begin(), gSteps.begin() + std::min<size_t>(gSteps.size(), teardown.size()));
    EXPECT_EQ(head, teardown);
    EXPECT_EQ(gSteps.back(), "GameState::FlushMission");
    EXPECT_EQ(MissionMgr::mpMgr, nullptr);
    Frame();
    EXPECT_EQ(game.mpMovie != nullptr, e.movie);
    if (e.movie) EndMovieAfter(1);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(game.mnState, UTGame::STATE_END_MISSION);
    EXPECT_EQ(game.mpMovie, nullptr);
    EXPECT_EQ(Steps("Movie_New"), e.movie ? Trace{"Movie_New postmovie 0"} : Trace{});
    EXPECT_EQ(Steps("post mission").size(), 1u);
    EXPECT_EQ(Seen("postmovie"), e.succeeded);
    EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
  }
}

// An end-of-mission function the mission's own script defines goes with
// that script: it is called once, before the mission lets its scripts go,
// and its continue ends the mission.
TEST_F(UTGameMission, AnEndFunctionOfTheMissionsOwnScriptIsCalledBeforeTheScriptGoes) {
  static constexpr char kScript[] = "function post_mission_meoakcgaagaeaaaa() overlay:requestcontinue(true) end\n";
  MissionUp("m40");
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "utm40.ds"), 1);
  }
  ASSERT_TRUE(MissionMgr::GetMission()->DefinesFunction(UTGame::kPostMission.id));
  Overlay::mpOverlay->mnContinueRequested = 0;
  game.mnQuitToTitle = 1;
  Enter(UTGame::STATE_END_MISSION);
  FramesUntil([&] { return game.mnState != UTGame::STATE_END_MISSION; });
  EXPECT_EQ(game.mnState, UTGame::STATE_TITLE_LOAD_TITLE) << printed;
  const auto at = [](const char* step) { return std::find(gSteps.begin(), gSteps.end(), step) - gSteps.begin(); };
  EXPECT_LT(at("post mission"), at("MissionMgr::DestroyMission"));
  EXPECT_EQ(Steps("post mission").size(), 1u);
  EXPECT_EQ(printed.find("post_mission"), std::string::npos) << printed;
  EXPECT_EQ(VM::GetVar(UTGame::kPostMission.id) && VM::IsFunction(VM::GetVar(UTGame::kPostMission.id)), false)
      << "the function went with its script";
}

// The game waits for the start function to let the loading screen go, and
// for the end-of-mission function to ask for the continue: either's code
// faulting before it has goes to the load-failure callback with the script,
// the function and the line at fault, as the game would wait there for good.
// One that faults after it has plays on.
TEST_F(UTGameMission, AStartOrEndFunctionFaultingBeforeTheGameHasItsAnswerStopsTheGame) {
  static DScriptFailure failed;
  static int failures;
  DScriptMgr::SetLoadFailedCB([](const DScriptFailure& f) {
    failed = f;
    ++failures;
  });
  const char* const kStart = "mission_start_iiockigaimaaaaaa";
  const char* const kEnd = "post_mission_meoakcgaagaeaaaa";
  const struct {
    const char* what;
    const char* function;
    const char* body;     // from line 2
    const char* awaited;  // null: it plays on
  } kCases[] = {
      {"the start faults before it lets go", kStart, "  local m = utgone.mission\n  m:lockloadingscreen(false)\n",
       "mission:lockloadingscreen"},
      {"the start faults after it lets go", kStart,
       "  missionmgr:getcurrentmission():lockloadingscreen(false)\n  local x = utgone.x\n", nullptr},
      {"the end faults before its continue", kEnd, "  local o = utgone.overlay\n  o:requestcontinue(true)\n",
       "overlay:requestcontinue"},
      {"the end faults after its continue", kEnd, "  overlay:requestcontinue(true)\n  local x = utgone.x\n", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string script = std::string("function ") + c.function + "()\n" + c.body + "end\n";
    {
      OutputCapture quiet;
      ASSERT_EQ(DScriptMgr::LoadScript(script.c_str(), int(script.size()), "utawait.ds"), 1);
    }
    ASSERT_NE(MissionUp("m30"), nullptr);
    failures = 0;
    Overlay::mpOverlay->mnContinueRequested = 0;
    const u32 state = c.function == kStart ? UTGame::STATE_PRE_RUN : UTGame::STATE_END_MISSION;
    Enter(state, state == UTGame::STATE_PRE_RUN ? 5 : 0);
    FramesUntil([&] { return failures > 0 || game.mnState != state; });
    if (!c.awaited) {
      EXPECT_EQ(failures, 0);
      EXPECT_NE(game.mnState, state) << "the game goes on";
    } else {
      ASSERT_EQ(failures, 1) << printed;
      EXPECT_TRUE(failed.faulted);
      EXPECT_STREQ(failed.file, "utawait.ds");
      EXPECT_STREQ(failed.function, c.function);
      EXPECT_EQ(failed.line, 2) << "where it first faults";
      EXPECT_STREQ(failed.native, c.awaited);
    }
    OutputCapture quiet;
    DScriptMgr::UnloadScript("utawait.ds", 0);
    if (MissionMgr::mpMgr) game.DestroyGameManagers(1);
  }
  DScriptMgr::SetLoadFailedCB(nullptr);
}

// A mission's start that never lets the loading screen go is let go after
// 30 s, and the line names what held the wait: the start itself when it ran,
// or, when a menu a script left up kept the game from calling it, the menu's
// step still pushed or the texture-ready callback it waits on.
TEST_F(UTGameMission, TheStartsWaitNamesWhatHeldItAfterThirtySeconds) {
  const char kScript[] =
      "function mission_start_iiockigaimaaaaaa() end\n"
      "function ut_step(input, dt) end\n"
      "function ut_ready(element) end\n"
      "function ut_pushes() overlay:pushfunction(ut_step) end\n"
      "function ut_waits() overlay:registertexturestrreadycb(ut_ready) end\n";
  const std::string kWaited =
      "Game: the game has waited 30 s for function \"mission_start_iiockigaimaaaaaa\" of script \"utstart.ds\" to "
      "call mission:lockloadingscreen(false)";
  const std::string kThen = "; the loading screen lets go without it\n";
  const struct {
    const char* what;
    const char* menu;  // the user function up before the start, or null
    std::string said;  // after kWaited, before kThen
  } kCases[] = {
      {"the start ran", nullptr, ""},
      {"a menu's step left pushed", "ut_pushes",
       ", but could not call it: the overlay's menu was up, its step function \"ut_step\" of script \"utstart.ds\" "
       "(overlay:pushfunction) still running"},
      {"a menu waiting for its textures", "ut_waits",
       ", but could not call it: the overlay's menu was up, waiting with its texture-ready callback function "
       "\"ut_ready\" of script \"utstart.ds\" (overlay:registertexturestrreadycb)"},
  };
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "utstart.ds"), 1);
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(MissionUp("m30"), nullptr);
    Overlay* o = Overlay::mpOverlay;
    if (c.menu) {
      ASSERT_EQ(o->RunUser(int(Id(c.menu)), 1, 1, 1, 0), 1);
      Frame();  // the menu's step runs, or it waits for its textures
    }
    Enter(UTGame::STATE_PRE_RUN, 5);
    FramesUntil([&] { return game.mnState != UTGame::STATE_PRE_RUN; }, 60 * 31);
    EXPECT_EQ(game.mnState, UTGame::STATE_RUN) << "the mission runs without it";
    const size_t at = printed.find(kWaited);
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.substr(at + kWaited.size(), c.said.size() + kThen.size()), c.said + kThen);
    OutputCapture quiet;
    o->ClearFunctions();
    VM::ReleaseObject(&o->mpTextureReadyCB);
    o->ExitRunUser(nullptr);
    game.DestroyGameManagers(1);
  }
  OutputCapture quiet;
  DScriptMgr::UnloadScript("utstart.ds", 0);
}

TEST_F(UTGameMission, AContinueLeadsToTheTitleTheCreditsOrTheNextMission) {
  const struct {
    const char* name;
    u8 quit;
    s8 gameOver;
    u32 state;
    s8 creditsMode, creditsEnd;
  } cases[] = {
      {"quit", 1, 0, UTGame::STATE_TITLE_LOAD_TITLE, 0, 0},
      {"game over", 0, 1, UTGame::STATE_TITLE_LOAD_TITLE, 1, 1},
      {"next", 0, 0, UTGame::STATE_LOAD_MISSION, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game.mnQuitToTitle = c.quit;
    game.mnGameOver = c.gameOver;
    game.mnCreditsMode = game.mnCreditsEndMission = 0;
    Overlay::mpOverlay->mnContinueRequested = 1;
    Enter(UTGame::STATE_END_MISSION, 2223);
    Frame();
    EXPECT_EQ(game.mnState, c.state);
    EXPECT_EQ(game.mnQuitToTitle, 0);
    EXPECT_EQ(game.mnCreditsMode, c.creditsMode);
    EXPECT_EQ(game.mnCreditsEndMission, c.creditsEnd);
    EXPECT_TRUE(Steps("post mission").empty());  // asked for before the end
  }
}

TEST_F(UTGameMission, ADiscErrorTellsTheScriptOfEachNewErrorAndResumesWhenTheDriveIsReady) {
  Enter(UTGame::STATE_RUN, 5);
  UTGame::OnDVDErrorCB(4, &game);
  ContentMgr::mErrorCode = 4;
  for (const s32 drive : {DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK, DVD_STATE_BUSY}) {
    DVD_SetDriveStatus(drive);
    Frame();
    EXPECT_EQ(game.mnState, UTGame::STATE_DVD_ERROR);
    EXPECT_EQ(game.mnDiscDriveStatus, drive);
  }
  DVD_SetDriveStatus(DVD_STATE_END);
  Frame();
  EXPECT_TRUE(At(UTGame::STATE_RUN, 5));
  EXPECT_EQ(ContentMgr::mErrorCode.load(), 0);
  EXPECT_EQ(StatusCalls(),
            (Trace{"enter 0x21295E92 4 nil", "leave 0x21295E92", "enter 0x21295E92 6 nil", "leave 0x21295E92"}));
}

// Once the machine handles disc errors, a fault is noticed in the frame it
// comes, with nothing reading, in play and in the pause; each brings the boot
// layer's screen up for it and the state resumes once the drive reads. A busy
// drive is no fault.
TEST_F(UTGameMission, ADriveFaultWithNothingReadingStopsTheStateUntilTheDriveReads) {
  game.mnStatusScriptLoaded = 1;
  for (const u32 state : {UTGame::STATE_RUN, UTGame::STATE_PAUSE}) {
    for (const s32 drive : {DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK, DVD_STATE_RETRY, DVD_STATE_FATAL_ERROR}) {
      SCOPED_TRACE(std::to_string(state) + ", drive status " + std::to_string(drive));
      Enter(state, 5);
      gBootCalls.clear();
      DVD_SetDriveStatus(drive);
      Frame();
      EXPECT_EQ(game.mnState, UTGame::STATE_DVD_ERROR);
      EXPECT_EQ(std::count(gBootCalls.begin(), gBootCalls.end(), "disc error " + std::to_string(drive)), 1);
      DVD_SetDriveStatus(DVD_STATE_END);
      Frame();
      EXPECT_TRUE(At(state, 5)) << Where();
    }
    Enter(state, 5);
    DVD_SetDriveStatus(DVD_STATE_BUSY);
    Frame();
    EXPECT_NE(game.mnState, UTGame::STATE_DVD_ERROR);
    DVD_SetDriveStatus(DVD_STATE_END);
  }
}

TEST_F(UTGameMission, ALostControllerResumesOnAOnlyWhenEveryRemoteWillDo) {
  Input first = {}, second = {};  // not connected
  second.state = 1;
  ControllerMgr::mpInstance->playerInput[0] = &first;
  ControllerMgr::mpInstance->playerInput[1] = &second;
  Enter(UTGame::STATE_RUN, 3);
  game.mnControllerCheck = 1;
  Frame();
  ASSERT_EQ(game.mnState, UTGame::STATE_CONTROLLER_LOST);
  StatusCalls();
  first.pressed = INPUT_BTN_A;  // the same failure: nothing
  Frame();
  EXPECT_TRUE(StatusCalls().empty());
  first.state = 1;  // player 1 back, player 2 gone: told again
  second.state = 0;
  Frame();
  EXPECT_EQ(game.mnState, UTGame::STATE_CONTROLLER_LOST);
  EXPECT_EQ(game.mpLostInput, &second);
  EXPECT_EQ(StatusCalls(), (Trace{"leave 0x3F2D86E1", "enter 0x3F2D86E1 0x7217C468 0"}));
  second.state = 1;
  first.pressed = 0;
  Frame();  // A only counts on the lost player's remote
  EXPECT_EQ(game.mnState, UTGame::STATE_CONTROLLER_LOST);
  second.pressed = INPUT_BTN_A;
  Frame();
  EXPECT_TRUE(At(UTGame::STATE_RUN, 3));
  EXPECT_EQ(game.mpLostInput, nullptr);
}

int gTransitionCalls = 0;
void TransitionCalled(int, int retSlot) {
  ++gTransitionCalls;
  VM::ReturnNil(retSlot);
}

TEST_F(UTGameMission, ATransitionCallsItsFunctionOnceWithoutTheWorld) {
  gTransitionCalls = 0;
  DScriptMgr::AddFunction("utgame_transition_note", 0, TransitionCalled, nullptr);
  const char script[] = "function utgame_transition() utgame_transition_note() end";
  ASSERT_EQ(DScriptMgr::LoadScript(script, int(sizeof script - 1), "utgame_transition"), 1);
  const VM::VarType* fn = VM::GetVar(Id("utgame_transition"));
  ASSERT_TRUE(fn && VM::IsFunction(fn));
  VM::VMObject* function = VM::GetFunction(fn);
  VM::LockObject(function);
  game.mpTransitionCallback = function;
  game.mnTransitionTarget = Id("m30_start");
  Enter(UTGame::STATE_TRANSITION);
  gSteps.clear();
  const Trace trace = FramesUntil([&] { return game.mnState != UTGame::STATE_TRANSITION; });
  EXPECT_EQ(trace, (Trace{"12/0", "12/1", "12/2", "12/3", "7/0"}));
  EXPECT_EQ(game.mpTransitionCallback, nullptr);
  EXPECT_EQ(gTransitionCalls, 1);
  // A marker for the target, and no world frame.
  EXPECT_EQ(gSteps, (Trace{"RomInstanceStr::Create 0x" + Hex(Id("m30_start"))}));
}

}  // namespace utgame_mission_test
