// The mission manager: what each finish does to the outcome and the stores,
// the countdown, the bytes of both records, the scripts' game saves and
// loads, and which objects are active.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "overlay/Overlay.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/game/MissionRig.h"

namespace mission_mgr_test {

using namespace mission_rig;
using scriptcalls::Bool;
using scriptcalls::Num;
using scriptcalls::Ud;
using Strings = std::vector<std::string>;

class MissionMgrTest : public MissionRig {
 protected:
  static VM::VarType Fn(const char* name) { return *VM::GetVar(Id(name)); }
  static bool InStore(PersistenceMgr* store, u32 id) { return store->Load(id) != nullptr; }
  // A record nothing else writes, to tell whether a store was committed since.
  static void Mark(PersistenceMgr* store, u32 id = 0x77) { store->Save(id, 4); }
  // The notes of callbacks alone.
  std::vector<std::string> Callbacks() {
    std::vector<std::string> calls;
    for (const std::string& note : Notes())
      if (note.rfind("cb", 0) == 0) calls.push_back(note);
    return calls;
  }
  static std::vector<u8> Bytes(PersistenceMgr* store, u32 id) {
    u32 size = 0;
    const u8* p = static_cast<const u8*>(store->Load(id, &size));
    return p ? std::vector<u8>(p, p + size) : std::vector<u8>();
  }
  static void SetField(VM::VMObject* table, const char* key, VM::VarType value) {
    VM::SetTableVar(table, Id(key), &value);
  }
};

TEST_F(MissionMgrTest, EachFinishSetsItsOutcome) {
  struct Case {
    u32 next;
    bool committed;
    int gameOver, title, elsewhere, nextMission;
  } const cases[] = {
      {MissionMgr::FINISH_GAMEOVER, true, 1, 0, 0, 0},
      {MissionMgr::FINISH_TITLE, false, 0, 1, 0, 0},
      {MissionMgr::FINISH_ELSEWHERE, false, 0, 0, 1, 0},
      {Id("m2"), true, 0, 0, 0, 1},
  };
  u32 mark = 0x70;
  for (const Case& c : cases) {
    Mission* m = Started();
    ASSERT_NE(m, nullptr);
    PersistenceMgr* game = GameState::GetGamePersistence();
    Mark(game, ++mark);
    Method(m, "finish", {Ud(c.next)});
    Frame();
    MissionMgr* mgr = Mgr();
    EXPECT_EQ(mgr->mnSubState, MissionMgr::SUB_NONE) << std::hex << c.next;
    EXPECT_EQ(MissionMgr::IsMissionSucceeded(), 1);
    EXPECT_EQ(MissionMgr::IsGameOver(), c.gameOver);
    EXPECT_EQ(mgr->mnFinishedToTitle, c.title);
    EXPECT_EQ(mgr->mnFinishedElsewhere, c.elsewhere);
    EXPECT_EQ(MissionMgr::IsNextMission(), c.nextMission);
    EXPECT_EQ(MissionMgr::IsNextMission() + MissionMgr::IsGameOver(), 0) << "answered once";
    GameState::CancelGame(0);
    EXPECT_EQ(InStore(game, mark), c.committed) << std::hex << c.next;
    mgr->mnFinishedToTitle = mgr->mnFinishedElsewhere = 0;
  }
  // The last finish chose the next mission and emptied the mission store.
  EXPECT_EQ(u32(MissionMgr::GameRecord()->mission), Id("m2"));
  GameState::CancelMission(0);
  EXPECT_FALSE(InStore(GameState::GetMissionPersistence(), MISSION_RECORD_ID));
  EXPECT_EQ(MissionMgr::sisPreviousMissionFinished, 1);

  // The next start auto-saves, once.
  Gs()->request = GameState::REQ_NONE;
  Started("m2");
  EXPECT_EQ(Gs()->request, GameState::REQ_AUTOSAVE);
  EXPECT_EQ(MissionMgr::sisPreviousMissionFinished, 0);
  Gs()->request = GameState::REQ_NONE;
  Started("m2");
  EXPECT_EQ(Gs()->request, GameState::REQ_NONE);
}

TEST_F(MissionMgrTest, TheCountdownFiresOnceWhileTheMissionRuns) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  const VM::VarType self = Manager();
  MethodOf(self, "setcountdowncallback", {Fn("mt_cb")});
  MethodOf(self, "startcountdown", {Num(0.15f)});
  Callbacks();
  Frame(0.1f);
  EXPECT_TRUE(Callbacks().empty());
  Frame(0.1f);
  EXPECT_EQ(Callbacks(), Strings{"cb nil"});
  EXPECT_EQ(Mgr()->mnCountdownActive, 0);
  Frame(0.1f);
  EXPECT_TRUE(Callbacks().empty());

  // A fail restarts once and stops the countdown; outside a run it stands.
  MethodOf(self, "addcountdowntime", {Num(5)});
  Method(m, "fail", {});
  Frame(0.1f);
  EXPECT_EQ(MissionMgr::IsRestarting(), 1);
  EXPECT_EQ(MissionMgr::IsRestarting(), 0);
  EXPECT_EQ(Mgr()->mnCountdownActive, 0);
  MethodOf(self, "startcountdown", {Num(0.05f)});
  Frame(0.1f);
  EXPECT_FLOAT_EQ(Mgr()->mfCountdown, 0.05f);
  EXPECT_TRUE(Callbacks().empty());
}

// The saved table {a = 1}: key, number tag, payload, the list's end.
std::vector<u8> Golden(u32 head, u32 second, bool withSecond, const char* key, u32 tag, u32 payload, size_t size) {
  ImageBuilder b;
  b.U32(head);
  if (withSecond) b.U32(second);
  b.U32(Id(key)).U32(tag << 24).U32(payload).U32(0);
  std::vector<u8> bytes(b.Data(), b.Data() + b.Size());
  bytes.resize(size, 0);
  return bytes;
}

TEST_F(MissionMgrTest, BothRecordsHoldTheirGoldenBytesAndComeBackAtTheNextStart) {
  // Without a record the game record is made empty.
  EXPECT_EQ(Bytes(GameState::GetGamePersistence(), MISSION_RECORD_ID), std::vector<u8>(2052, 0));

  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  m->mnCheckpoint = 2;
  m->mnCheckpointMarker = 0x1234;
  SetField(SaveOf(m->GetTarnikTable()), "a", Num(1));
  const VM::VarType global = Manager();
  SetField(SaveOf(VM::GetTable(&global)), "b", Bool(true));
  m->mnCheckpointSave = 1;
  Frame();
  EXPECT_EQ(m->mnCheckpointSave, 0);
  EXPECT_EQ(Gs()->request, GameState::REQ_AUTOSAVE);
  EXPECT_EQ(Bytes(GameState::GetMissionPersistence(), MISSION_RECORD_ID),
            Golden(2, 0x1234, true, "a", 1, 0x3F800000, 1032));
  EXPECT_EQ(Bytes(GameState::GetGamePersistence(), MISSION_RECORD_ID), Golden(0, 0, false, "b", 0, 1, 2052));
  EXPECT_EQ(Gs()->saveGameName, Id("save2"));

  // A start reverts to what the checkpoint committed: both tables come back.
  SetField(SaveOf(m->GetTarnikTable()), "a", Num(7));
  Started();
  const VM::VarType* a = VM::GetTableVar(SaveOf(Current()->GetTarnikTable()), Id("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(VM::GetNumber(a), 1.0f);
  const VM::VarType* b = VM::GetTableVar(SaveOf(VM::GetTable(&global)), Id("b"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(VM::GetBool(b), 1);
  EXPECT_EQ(Gs()->saveGameName, Id("save2"));
  EXPECT_EQ(u32(Gs()->globalSaveId), Id("g1"));
  for (const char* sub : {"timers", "ai", "components", "Vehicles"})
    EXPECT_NE(Current()->SubTable(Id(sub)), nullptr) << sub;
}

TEST_F(MissionMgrTest, NewMissionGameStateNeedsNoManager) {
  MissionMgr::Destroy();
  GameState::GetMissionPersistence()->Save(0x55, 4);
  MissionMgr::NewMissionGameState(int(Id("m2")));
  GameState::CancelGame(0);
  GameState::CancelMission(0);
  EXPECT_EQ(u32(MissionMgr::GameRecord()->mission), Id("m2"));
  EXPECT_FALSE(InStore(GameState::GetMissionPersistence(), 0x55));
}

TEST_F(MissionMgrTest, ScriptSavesAutoSaveAtOnceOrWalkTheirSteps) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  Run("missionmgr:savegame(true)");
  EXPECT_EQ(Gs()->request, GameState::REQ_AUTOSAVE);
  EXPECT_EQ(Mgr()->mnSubState, MissionMgr::SUB_RUNNING);

  Gs()->request = GameState::REQ_NONE;
  Method(m, "setcheckpoint", {Num(1)});
  m->mnCheckpointSave = 0;
  Run("missionmgr:savegame(mt_cb)");
  EXPECT_EQ(Mgr()->mnSubState, MissionMgr::SUB_GAME_SAVE);
  EXPECT_EQ(m->mnCheckpointMarker, Id("c1"));
  EXPECT_EQ(m->mnCheckpointSet, 0);
  // The check is asked for again until it is queued.
  Gs()->busy = 1;
  Frame();
  Frame();
  EXPECT_EQ(Mgr()->mnStep, 0u);
  Gs()->busy = 0;
  Notes();
  std::vector<u32> steps;
  for (int i = 0; i < 6 && Mgr()->mnSubState == MissionMgr::SUB_GAME_SAVE; ++i) {
    Frame();
    steps.push_back(Mgr()->mnStep);
    if (Mgr()->mnStep == 3) {
      EXPECT_EQ(Gs()->request, GameState::REQ_SAVE);
    }
    // The game state takes each request at its next update: one still
    // waiting refuses the next.
    Gs()->request = GameState::REQ_NONE;
  }
  EXPECT_EQ(steps, (std::vector<u32>{1, 2, 3, 4, 5, 5}));
  EXPECT_EQ(Mgr()->mnSubState, MissionMgr::SUB_RUNNING);
  EXPECT_EQ(Callbacks(), Strings{"cb nil"});
}

// The game state drops an autosave asked for while another save runs (a hit
// scored as the last one's save writes): it is owed, and asked for once no
// save runs, whether the game state or only its save machine was busy.
TEST_F(MissionMgrTest, AnAutosaveAskedForWhileASaveRunsIsMadeOnceThatOneEnds) {
  ASSERT_NE(Started(), nullptr);
  const VM::VarType self = Manager();
  SaveGame* save = Gs()->saveGame;
  const struct {
    const char* name;
    void (*busy)(bool);
  } cases[] = {
      {"the game state carries a save out", [](bool on) { Gs()->busy = on ? 1 : 0; }},
      {"the save machine runs one not yet taken up",
       [](bool on) { Gs()->saveGame->mState = on ? u32(SaveGame::SAVE_FILE) : u32(SaveGame::IDLE); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gs()->request = GameState::REQ_NONE;
    c.busy(true);
    MethodOf(self, "savegame", {Bool(true)});
    for (int i = 0; i < 3; ++i) {
      Frame();
      MissionMgr::UpdateOwedSave();
    }
    EXPECT_EQ(Gs()->request, GameState::REQ_NONE) << "nothing asked of the game state while it saves";
    c.busy(false);
    ASSERT_EQ(save->mState, u32(SaveGame::IDLE));
    MissionMgr::UpdateOwedSave();
    EXPECT_EQ(Gs()->request, GameState::REQ_AUTOSAVE);
    Gs()->request = GameState::REQ_NONE;
    MissionMgr::UpdateOwedSave();
    EXPECT_EQ(Gs()->request, GameState::REQ_NONE) << "asked for once";
  }
}

TEST_F(MissionMgrTest, ScriptLoadsReadTheirSlotOrFailAndKeepTheStores) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  McMgr_Wii* mc = McMgr_Wii::mpInstance;
  struct Case {
    const char* name;
    float slot;
    bool used, ok;
    const char* heard;
  } const cases[] = {
      {"slot 1 loads", 1, true, true, "cb true"},  {"unused slot", 1, false, true, "cb false"},
      {"failed load", 1, true, false, "cb false"}, {"slot 2 of 1", 2, true, true, "cb false"},
      {"slot 0", 0, true, true, "cb false"},       {"slot 257", 257, true, true, "cb false"},
  };
  for (const Case& c : cases) {
    mc->GetHeaders()[0].used = c.used ? 1 : 0;
    GameState::mpInstance->saveGame->mStatusNotOk = c.ok ? 0 : 1;
    Gs()->request = GameState::REQ_NONE;
    // A live change the load would revert.
    Mark(GameState::GetGamePersistence());
    Notes();
    Run("missionmgr:loadgame(" + std::to_string(int(c.slot)) + ", 0, mt_cb)");
    for (int i = 0; i < 8 && Mgr()->mnSubState == MissionMgr::SUB_GAME_LOAD; ++i) Frame();
    EXPECT_EQ(Mgr()->mnSubState, MissionMgr::SUB_RUNNING) << c.name;
    EXPECT_EQ(Callbacks(), Strings{c.heard}) << c.name;
    const bool loaded = std::string(c.heard) == "cb true";
    EXPECT_EQ(Gs()->request, c.used && c.slot == 1 ? GameState::REQ_LOAD : GameState::REQ_NONE) << c.name;
    if (c.used && c.slot == 1) {
      EXPECT_EQ(Gs()->slot, 0) << c.name;
    }
    EXPECT_EQ(InStore(GameState::GetGamePersistence(), 0x77), !loaded) << c.name;
    GameState::CancelGame(0);
  }
}

// Every form of a save or a load a script may write is made, and the
// callback it hands, where it hands one, hears the answer: a save handed its
// callback alone, a save with nothing, a value that is no callback, or one
// callback too many; a load that leaves its callback, or its argument and
// callback, out.
TEST_F(MissionMgrTest, EveryFormOfASaveOrALoadAScriptWritesIsMade) {
  ASSERT_NE(Started(), nullptr);
  McMgr_Wii::mpInstance->GetHeaders()[0].used = 1;
  GameState::mpInstance->saveGame->mStatusNotOk = 0;
  const struct {
    const char* call;
    GameState::Request asked;  // of the game state, by the steps
    u32 subState;              // once the call is made
    Strings heard;
    const char* said = "";  // a part of what the call said, "" for nothing
  } cases[] = {
      {"missionmgr:savegame(mt_cb)", GameState::REQ_SAVE, MissionMgr::SUB_GAME_SAVE, {"cb nil"}},
      {"missionmgr:savegame()", GameState::REQ_SAVE, MissionMgr::SUB_GAME_SAVE, {}},
      {"missionmgr:savegame(false)", GameState::REQ_SAVE, MissionMgr::SUB_GAME_SAVE, {}},
      {"missionmgr:savegame(nil)", GameState::REQ_SAVE, MissionMgr::SUB_GAME_SAVE, {}},
      {"missionmgr:savegame(1)", GameState::REQ_SAVE, MissionMgr::SUB_GAME_SAVE, {}},
      {"missionmgr:savegame(false, mt_cb)", GameState::REQ_SAVE, MissionMgr::SUB_GAME_SAVE, {}},
      {"missionmgr:savegame(true, mt_cb)", GameState::REQ_AUTOSAVE, MissionMgr::SUB_RUNNING, {}},
      {"missionmgr:savegame(true, mt_cb, 1)", GameState::REQ_AUTOSAVE, MissionMgr::SUB_RUNNING, {}},
      {"missionmgr:loadgame(1)", GameState::REQ_LOAD, MissionMgr::SUB_GAME_LOAD, {}},
      {"missionmgr:loadgame(1, 0)", GameState::REQ_LOAD, MissionMgr::SUB_GAME_LOAD, {}},
      {"missionmgr:loadgame(1, 'x', mt_cb)", GameState::REQ_LOAD, MissionMgr::SUB_GAME_LOAD, {"cb true"}},
      {"missionmgr:loadgame(1, nil, mt_cb, 1)", GameState::REQ_LOAD, MissionMgr::SUB_GAME_LOAD, {"cb true"}},
      // A nil handed is counted: a save handed two arguments keeps no
      // callback; a load's callback nil is none.
      {"missionmgr:savegame(mt_cb, nil)", GameState::REQ_SAVE, MissionMgr::SUB_GAME_SAVE, {}},
      {"missionmgr:loadgame(1, 0, nil)", GameState::REQ_LOAD, MissionMgr::SUB_GAME_LOAD, {}},
      {"local f = nil missionmgr:loadgame(1, nil, f)", GameState::REQ_LOAD, MissionMgr::SUB_GAME_LOAD, {}},
      // The argument is only kept: one no integer holds is said, and the
      // load goes on.
      {"missionmgr:loadgame(1, 100000000000, mt_cb)",
       GameState::REQ_LOAD,
       MissionMgr::SUB_GAME_LOAD,
       {"cb true"},
       "missionmgr:loadgame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Gs()->request = GameState::REQ_NONE;
    Notes();
    std::string printed;
    Run(c.call, &printed);
    if (c.said[0])
      EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
    else
      EXPECT_EQ(printed, "");
    EXPECT_EQ(Mgr()->mnSubState, c.subState);
    s32 asked = Gs()->request;
    for (int i = 0; i < 8 && Mgr()->mnSubState != MissionMgr::SUB_RUNNING; ++i) {
      Frame();
      const s32 r = Gs()->request;
      if (r != GameState::REQ_NONE && r != GameState::REQ_STATUS_SAVING && r != GameState::REQ_STATUS_LOADING)
        asked = r;
      // The game state takes each request at its next update.
      Gs()->request = GameState::REQ_NONE;
    }
    EXPECT_EQ(asked, s32(c.asked));
    EXPECT_EQ(Mgr()->mnSubState, MissionMgr::SUB_RUNNING);
    EXPECT_EQ(Callbacks(), c.heard);
    GameState::CancelGame(0);
  }
}

TEST_F(MissionMgrTest, ObjectsAreActiveForTheirMission) {
  struct Case {
    bool mission;
    u32 id;
    int active;
  } const cases[] = {
      {false, 0, 1}, {false, MissionMgr::HUB_OBJECTS, 1}, {false, Id("m1"), 0},
      {true, 0, 1},  {true, MissionMgr::HUB_OBJECTS, 0},  {true, Id("m1"), 1},
  };
  for (const Case& c : cases) {
    if (c.mission && !Current()) Started();
    EXPECT_EQ(MissionMgr::IsObjectActive(c.id), c.active) << c.mission << " " << std::hex << c.id;
  }
}

TEST_F(MissionMgrTest, TheRecordAccessorsReadTheCurrentCheckpoint) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(MissionMgr::IsMissionFadeAtEnd());
  EXPECT_STREQ(MissionMgr::GetMissionPreMovie(1), "pre_b");
  EXPECT_EQ(MissionMgr::GetMissionPreMovie(2), nullptr);
  u32 marker, car, plane, spline;
  m->mnCheckpoint = 1;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ(marker, Id("c1"));
  EXPECT_EQ(car, Id("car1"));
  EXPECT_EQ(spline, Id("sp1"));
  // A marker saved with the checkpoint wins until the run sets one.
  m->mnCheckpointMarker = 0x99;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, nullptr);
  EXPECT_EQ(marker, 0x99u);
  m->mnCheckpointSet = 1;
  MissionMgr::GetMissionCheckpointMarker(&marker, &car, &plane, nullptr);
  EXPECT_EQ(marker, Id("c1"));
}

TEST_F(MissionMgrTest, ASpecialSceneFadesOverItsTime) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  Overlay::Create(nullptr);
  const VM::VarType self = Manager();
  std::string printed;
  MethodOf(self, "startspecialscene", {Ud(1)}, &printed);
  EXPECT_NE(printed.find("Number of the arguments is not correct"), std::string::npos);
  EXPECT_EQ(Mgr()->mnSubState, MissionMgr::SUB_RUNNING);
  MethodOf(self, "startspecialscene", {Ud(Id("dive")), Num(4), Fn("mt_cb")});
  EXPECT_EQ(Mgr()->mnSubState, MissionMgr::SUB_SPECIAL_SCENE);
  EXPECT_EQ(m->mnState, Mission::STATE_SPECIAL_SCENE);
  EXPECT_EQ(m->mnSpecialSceneType, Id("dive"));
  EXPECT_NE(m->mpSpecialSceneCB, nullptr);
  EXPECT_FLOAT_EQ(Overlay::mpOverlay->mfFadeRate, 0.25f);
  // A time of none, below none, or no number is black at once, never the
  // other way nor never.
  for (const float time : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(time);
    Overlay::mpOverlay->mfFadeRate = 0;
    MethodOf(self, "startspecialscene", {Ud(Id("dive")), Num(time), Fn("mt_cb")});
    EXPECT_EQ(Overlay::mpOverlay->mfFadeRate, std::numeric_limits<float>::infinity());
  }
  Overlay::Destroy();
}

}  // namespace mission_mgr_test
