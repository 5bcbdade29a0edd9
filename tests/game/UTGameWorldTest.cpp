// The world side of the mode machine: the world managers' order, the world
// frame under the overlay's pause, the sky dome, the time scale and the
// "world" script class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "entity/PersistenceMgr.h"
#include "game/Highscore.h"
#include "game/Skydome.h"
#include "game/UTGame.h"
#include "platform/HavokPhysics.h"
#include "render/LightMgr.h"
#include "render/Movie.h"
#include "render/RenderMgr.h"
#include "save/GameState.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/StandInMovie.h"
#include "tests/game/UTGameRig.h"

namespace utgame_world_test {

using namespace utgame_rig;
using Steps = std::vector<std::string>;

Steps gSteps;
void RecordStep(const char* name) { gSteps.push_back(name); }

class UTGameWorld : public UTGameRig {
 protected:
  void SetUp() override {
    UTGameRig::SetUp();
    gSteps.clear();
    UTGame::spStepCB = RecordStep;
  }
  Steps Taken() {
    Steps steps;
    steps.swap(gSteps);
    return steps;
  }
  // The script's answer to world:<call>.
  VM::VarType World(const std::string& call, std::initializer_list<VM::VarType> args = {}) {
    const std::string source = "function utgame_world_call(a, b) return world:" + call + " end";
    EXPECT_EQ(DScriptMgr::LoadScript(source.c_str(), int(source.size()), "utgame_world_call"), 1);
    std::string error;
    VM::VarType result = scriptcalls::Call(Id("utgame_world_call"), args, &error);
    lastError = error;
    return result;
  }
  std::string lastError;
};

const Steps kCreateSteps = {
    "HavokPhysics::Create",      "SkelAnimCache::Create", "AnimTableMgr::Create",
    "DecalMgr::Create",          "HaloMgr::Create",       "ComponentContainerMgr::Create",
    "TreeMgr::Create",           "MapCellMgr::Create",    "LightMgr::Create",
    "SubtitleMgr::Create",       "SeekerFumeMgr::Create", "MissionMgr::Create",
    "PathMgr::Create",           "AiManager::Create",     "PersonSimMgr::Create",
    "CutSceneInGameMgr::Create", "Highscore::Create",     "DebugObjMenu::Create",
    "AiDbgVisual_Register",
};
const Steps kDestroySteps = {
    "DebugObjMenu::Destroy",
    "AiManager::Flush",
    "CutSceneInGameMgr::Destroy",
    "PersonSimMgr::Destroy",
    "AiManager::Destroy",
    "PathMgr::Destroy",
    "MissionMgr::Destroy",
    "SeekerFumeMgr::Destroy",
    "SubtitleMgr::Stop",
    "LightMgr::Flush",
    "MapCellMgr::Destroy",
    "TreeMgr::Destroy",
    "ComponentContainerMgr::Destroy",
    "HaloMgr::Destroy",
    "DecalMgr::Destroy",
    "AnimTableMgr::Destroy",
    "SkelAnimCache::Destroy",
    "HavokPhysics::Destroy",
    "DScriptMgr::Flush",
    "DScriptMgr::PrintStats",
};
const Steps kFullWorldFrame = {
    "DebugObjMenu::Update",
    "MissionMgr::Update",
    "CutSceneInGameMgr::Update",
    "SubtitleMgr::Update",
    "HavokPhysics::Update",
    "PersonSimMgr::Update",
    "SoundListener::SetPosition",
    "ComponentFactoryMgr::Update",
    "ComponentContainerMgr::Update",
    "MapCellMgr::Update",
    "AiManager::Update",
    "SeekerFumeMgr::Update",
    "DecalMgr::Update",
    "HaloMgr::Update",
    "TreeMgr::Update",
    "TriggerMgr::Update",
    "PathMgr::Update",
    "TexAnimMgr::Update",
};

// The game record names the mission; its world gives the physics world.
TEST_F(UTGameWorld, TheMissionsWorldMakesThePhysicsWorldAndTheManagersComeAndGoInOrder) {
  be_u32 mission;
  mission = Id("m20");
  ASSERT_NE(GameState::GetGamePersistence(), nullptr);
  void* record = GameState::GetGamePersistence()->Save(Id("mission"), 4);
  ASSERT_NE(record, nullptr);
  std::memcpy(record, &mission, 4);
  game.mnMissionMode = 1;
  game.CreateGameManagers(1);
  EXPECT_EQ(Taken(), kCreateSteps);
  EXPECT_EQ(game.mnWorldIndex, 1);
  ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
  const hkpWorldCinfo& info = HavokPhysics::GetWorld()->getCinfo();
  EXPECT_FLOAT_EQ(info.m_gravity(1), -20.0f);
  EXPECT_FLOAT_EQ(info.m_broadPhaseWorldAabb.m_max(0) - info.m_broadPhaseWorldAabb.m_min(0), 2000.0f);
  game.DestroyGameManagers(1);
  EXPECT_EQ(Taken(), kDestroySteps);
  EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
}

// A game that ends in a world (at its frame budget, by power) takes it down
// as leaving it does: its play stopped, its managers in their order; then the
// managers that last to the game's end. Once down, a second end finds
// nothing to take.
TEST_F(UTGameWorld, TheEndOfTheGameTakesDownTheWorldItIsIn) {
  game.CreateGameManagers(0);
  ASSERT_NE(LightMgr::spLightMgr, nullptr);
  ASSERT_NE(Highscore::mpMgr, nullptr);
  Taken();
  game.Destroy();
  Steps expected = {"ObjectLockComponent_ForceUnlockAll", "CutSceneInGameMgr::Stop", "AiManager::Flush",
                    "DestroyStartMarker"};
  expected.insert(expected.end(), kDestroySteps.begin(), kDestroySteps.end());
  const Steps taken = Taken();
  EXPECT_EQ(Steps(taken.begin(), taken.begin() + std::min(taken.size(), expected.size())), expected);
  EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
  EXPECT_EQ(LightMgr::spLightMgr, nullptr);
  EXPECT_EQ(Highscore::mpMgr, nullptr);
  ASSERT_EQ(game.Create(), &game);
  game.Destroy();
  EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), std::string("HavokPhysics::Destroy")), 0);
  ASSERT_EQ(game.Create(), &game);
}

// With no world of the mission (or none selected at all) the physics world
// takes the title world's values, and says why.
TEST_F(UTGameWorld, WithoutAWorldOfTheMissionThePhysicsWorldTakesTheTitleValues) {
  for (const char* mission : {"", "nowhere"}) {
    SCOPED_TRACE(mission);
    game.mnWorldIndex = -1;
    game.mnMissionMode = 1;
    game.mnWorldStartMission = Id(mission);
    OutputCapture out;
    game.CreateGameManagers(1);
    EXPECT_NE(out.Take().find("title world's size and gravity"), std::string::npos);
    EXPECT_EQ(game.mnWorldIndex, -1);
    ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
    EXPECT_FLOAT_EQ(HavokPhysics::GetWorld()->getCinfo().m_gravity(1), -9.8f);
    game.DestroyGameManagers(1);
  }
}

TEST_F(UTGameWorld, AMenuFreezesTheWorldButTheGameLockAndTheTitleWorld) {
  const Steps menu = {"DebugObjMenu::Update", "MissionMgr::Update"};
  Steps lock = menu;
  lock.insert(lock.end(),
              {"SubtitleMgr::Update", "ComponentContainerMgr::UpdateInternalForCreateContainer", "AiManager::Update"});
  const struct {
    const char* name;
    int overlayState;
    u32 state;
    const Steps& steps;
  } cases[] = {
      {"no menu", 1, UTGame::STATE_RUN, kFullWorldFrame},
      {"a script menu", 2, UTGame::STATE_RUN, menu},
      {"the game lock", 9, UTGame::STATE_PAUSE, lock},
      {"the title menu", 2, UTGame::STATE_TITLE_RUN_MISSION, kFullWorldFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Overlay::mpOverlay->miState = c.overlayState;
    Overlay::mpOverlay->mnPauseGame = 1;
    game.mnState = c.state;
    game.UpdateWorld(1.0f / 60);
    EXPECT_EQ(Taken(), c.steps);
  }
}

TEST_F(UTGameWorld, TheSkyDomeIsQueuedFirstInBinOneAndAFullScreenMovieHidesTheWorld) {
  RenderMgr_New();
  // No sky holds anything, and says so into the caller's buffer as an empty
  // text, whatever the buffer held.
  const OverlayLeftHolder sky = game.SkyHolder();
  char said[64];
  std::memset(said, 'x', sizeof said);
  EXPECT_FALSE(sky.say(sky.user, said, sizeof said));
  EXPECT_EQ(said[0], 0);
  game.mpSkydome = new Skydome(Id("sky"));
  game.RenderGameRunning();
  const Steps steps = Taken();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "Skydome::Render");
  const ObjBin* bin = RenderMgr_pSingleton->bins[Skydome::RENDER_BIN];
  ASSERT_GE(bin->count, 1);
  EXPECT_EQ(bin->list[0]->fn, &Skydome::RenderCB);
  EXPECT_EQ(bin->list[0]->cb.arg, game.mpSkydome);

  StandInMovie movie;
  Overlay::mpOverlay->mpMovie = &movie;
  game.RenderGameRunning();
  EXPECT_TRUE(Taken().empty());
  Overlay::mpOverlay->mnMovieWindowed = 1;  // a windowed movie leaves the world drawn
  game.RenderGameRunning();
  EXPECT_FALSE(Taken().empty());
  Overlay::mpOverlay->mpMovie = nullptr;
  Overlay::mpOverlay->mnMovieWindowed = 0;
  delete game.mpSkydome;
  game.mpSkydome = nullptr;
  RenderMgr_Delete();
}

TEST_F(UTGameWorld, TimescaleSetTakesNumbersOnly) {
  const struct {
    VM::VarType value;
    f32 multiplier;
  } cases[] = {
      {scriptcalls::Num(3), 3},  {scriptcalls::Num(0), 1}, {scriptcalls::Num(-1), 0},
      {scriptcalls::Num(-2), 1}, {scriptcalls::Ud(5), 1},
  };
  for (const auto& c : cases) {
    std::string error;
    scriptcalls::Call(Id("timescale_set"), {c.value}, &error);
    EXPECT_EQ(TimeScale::mvMultiplier, c.multiplier) << Text(c.value);
    EXPECT_EQ(TimeScale::IsTimeFrozen(), c.multiplier == 0);
    EXPECT_EQ(error.find("syntax is timescale:set(number)") != std::string::npos, c.value.type != VM::TYPE_NUMBER);
  }
}

TEST_F(UTGameWorld, TheWorldClassNamesSelectableWorldsAndRefusesWhatIsNotThere) {
  using scriptcalls::Num;
  using scriptcalls::Ud;
  EXPECT_EQ(Text(World("getselworldcount()")), "2");
  const struct {
    const char* call;
    f32 n;
    std::string answer;
  } cases[] = {
      {"getselmission(a)", 1, Text(Ud(Id("m20")))},
      {"getselmissiontxt(a)", 2, Text(Ud(Id("cap30")))},
      {"getselmissionthumb(a)", 1.9f, Text(Ud(Id("th20")))},
      {"getselmissionimage(a)", 2, Text(Ud(Id("im30")))},
      {"getselmission(a)", 0, "nil"},
      {"getselmission(a)", -3, "nil"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(World(c.call, {Num(c.n)})), c.answer) << c.call << " " << c.n;
  }
  // Objects that are not there give nil.
  EXPECT_EQ(World("obj(a)", {Ud(Id("nobody"))}).type, VM::TYPE_NIL);
  EXPECT_EQ(World("objpos(a)", {Ud(Id("nobody"))}).type, VM::TYPE_NIL);
  // "worldstart" needs a world of the mission.
  World("worldstart(a)", {Ud(Id("nowhere"))});
  EXPECT_NE(lastError.find("no world names mission"), std::string::npos);
  EXPECT_EQ(game.mnWorldIndex, -1);
  EXPECT_EQ(game.mnRequests, 0u);
  World("worldstart(a)", {Ud(Id("m30"))});
  EXPECT_EQ(game.mnWorldIndex, 2);
  EXPECT_EQ(game.mnWorldStartMission, Id("m30"));
  EXPECT_EQ(game.mnRequests, u32(UTGame::REQUEST_NEW_GAME));
  // Each request replaces the word; "endcredits" steps the sub-step.
  const struct {
    const char* call;
    u32 word;
  } requests[] = {
      {"doresumegame()", 2}, {"donewgame()", 1}, {"doabandongame()", 4}, {"docredits()", 8}, {"doquittitle()", 16}};
  for (const auto& r : requests) {
    World(r.call);
    EXPECT_EQ(game.mnRequests, r.word) << r.call;
  }
  const u32 subStep = game.mnSubStep;
  World("endcredits()");
  EXPECT_EQ(game.mnSubStep, subStep + 1);
}

// A request said wrong is not made: a transition handed no marker, and a
// transition to a marker the world's stream files lack (a world's name where
// a start marker goes), which would leave the city nowhere to start. The game
// stays where it was.
TEST_F(UTGameWorld, ARequestSaidWrongIsNotMade) {
  using scriptcalls::Ud;
  const std::string doneSource = "function utgame_world_done() end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(doneSource.c_str(), int(doneSource.size()), "utgame_world_done"), 1);
  const VM::VarType done = *VM::GetVar(Id("utgame_world_done"));
  const struct {
    const char* call;
    std::initializer_list<VM::VarType> args;
    const char* said;
  } cases[] = {
      {"dotransition()", {}, "world:dotransition is handed no argument where it takes at least 2 arguments"},
      {"dotransition(a, b)", {Ud(Id("title")), done}, "hold no marker 0x"},
  };
  for (const auto& c : cases) {
    game.mnRequests = 0;
    game.mnTransitionTarget = 7;
    EXPECT_EQ(World(c.call, c.args).type, VM::TYPE_NIL) << c.call;
    EXPECT_NE(lastError.find(c.said), std::string::npos) << c.call << ": " << lastError;
    EXPECT_EQ(game.mnRequests, 0u) << c.call;
    EXPECT_EQ(game.mnTransitionTarget, 7u) << c.call;
    EXPECT_EQ(game.mpTransitionCallback, nullptr) << c.call;
  }
}

// A message to an object no stream file of the world holds an instance of
// is said once at the call, by the name the script wrote; one to an object
// the world holds but has not made (not streamed in yet) is not, nor is any
// while a stream file is still being read.
TEST_F(UTGameWorld, AMessageToAnObjectNoStreamFileHoldsIsSaidOnceAtTheCall) {
  PropInstanceStream world;
  world.Serve(PropInstance(Id("title_cam"), Id("camera"), {0, 0, 0}, {0, 0, 0, 1}, {}));
  world.Start();
  // The names as a script writes them, so that they are said so.
  const auto said = [](const char* name) {
    const std::string source =
        std::string("function utgame_world_msg()\n  world:objmessage('") + name + "', 'start')\nend\n";
    EXPECT_EQ(DScriptMgr::LoadScript(source.c_str(), int(source.size()), "utgame_world_msg"), 1);
    DScriptMgr::ForgetFaultsSaid();
    OutputCapture out;
    for (int i = 0; i < 2; ++i) DScriptMgr::Call(Id("utgame_world_msg"), 0, VM::GetSafeStackIndex());
    return out.Take();
  };
  const char* const line =
      "utgame_world_msg:2: in function 'utgame_world_msg': world:objmessage - no stream file of the world (its "
      "instances' file: \"inst_r.wii\") holds an instance 'title_cma'; the message 'start' reaches nothing.";
  const struct {
    const char* name;
    bool ready;  // every stream file read
    bool said;
  } cases[] = {
      {"title_cma", true, true},
      {"title_cam", true, false},
      {"title_cma", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.ready ? "" : ", a file still being read"));
    // A file asked for and not yet read may hold any name.
    if (!c.ready) StreamMgr::AddStreamFile(STREAM_TYPE_INSTANCE, "inst_r", 90);
    ASSERT_EQ(bool(StreamMgr::isReady()), c.ready);
    const std::string out = said(c.name);
    const size_t at = out.find(line);
    EXPECT_EQ(at != std::string::npos, c.said) << out;
    EXPECT_EQ(out.find("world:objmessage", at == std::string::npos ? 0 : at + std::strlen(line)), std::string::npos)
        << "once: " << out;
  }
  world.Stop();
}

// What a request's call hands besides what it reads changes nothing: a new
// game's one argument, whatever it is, and a quit's arguments past its
// function. The request is made, and the quit's function runs first.
TEST_F(UTGameWorld, ARequestsArgumentsPastWhatItReadsAreIgnored) {
  using scriptcalls::Ud;
  const std::string doneSource = "function utgame_world_count() utgame_world_runs = utgame_world_runs + 1 end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(doneSource.c_str(), int(doneSource.size()), "utgame_world_count"), 1);
  const VM::VarType count = *VM::GetVar(Id("utgame_world_count"));
  const struct {
    const char* call;
    std::initializer_list<VM::VarType> args;
    u32 request;
    int runs;  // of utgame_world_count
  } cases[] = {
      {"donewgame(a)", {Ud(Id("m30"))}, UTGame::REQUEST_NEW_GAME, 0},
      {"donewgame(1)", {}, UTGame::REQUEST_NEW_GAME, 0},
      {"donewgame(a)", {count}, UTGame::REQUEST_NEW_GAME, 0},
      {"doquittitle(a, b, 3)", {count, count}, UTGame::REQUEST_QUIT_TITLE, 1},
      {"doquittitle(a)", {count}, UTGame::REQUEST_QUIT_TITLE, 1},
      {"doquittitle()", {}, UTGame::REQUEST_QUIT_TITLE, 0},
  };
  for (const auto& c : cases) {
    game.mnRequests = 0;
    VM::VarType zero;
    VM::SetNumber(&zero, 0);
    VM::SetVar(Id("utgame_world_runs"), &zero);
    EXPECT_EQ(World(c.call, c.args).type, VM::TYPE_NIL) << c.call;
    EXPECT_EQ(lastError, "") << c.call;
    EXPECT_EQ(game.mnRequests, c.request) << c.call;
    const VM::VarType* runs = VM::GetVar(Id("utgame_world_runs"));
    ASSERT_TRUE(runs && VM::IsNumber(runs)) << c.call;
    EXPECT_EQ(VM::GetNumber(runs), f32(c.runs)) << c.call;
  }
}

TEST_F(UTGameWorld, FindStartPosWithoutAMarkerLeavesTheListenerWhereItWas) {
  game.mvListenerPos = {1, 2, 3};
  game.FindStartPos();
  EXPECT_EQ(game.mvListenerPos.x, 1.0f);
  EXPECT_EQ(game.mvListenerPos.y, 2.0f);
  EXPECT_EQ(game.mvListenerPos.z, 3.0f);
}

}  // namespace utgame_world_test
