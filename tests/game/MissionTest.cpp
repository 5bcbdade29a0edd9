// The mission: its states with the script functions each one calls, the
// "mission" class's methods, what finishing releases, and the checks of
// "aicreatetable".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "data/DB.h"
#include "tests/game/MissionRig.h"

namespace mission_test {

using namespace mission_rig;
using scriptcalls::Bool;
using scriptcalls::Num;
using scriptcalls::Ud;
using Strings = std::vector<std::string>;

// Drives one mission at a time through MissionMgr and through the methods scripts call on it. A
// test makes the mission itself where the early states matter, or takes a running one from
// Started(), and then checks the Mission's fields, the text printed and the notes left by script
// functions. Notes() hands over the notes gathered since it was last called, so a stray call to it
// changes what the next check sees. Frame() is what moves the mission from state to state.
class MissionTest : public MissionRig {};

// Takes the value by copy, so that a temporary can be passed although SetVar wants an address.
void SetGlobal(const char* name, VM::VarType value) { VM::SetVar(Id(name), &value); }
// A value of another kind becomes NAN, which equals nothing, so a float comparison on it fails
// instead of passing by chance.
f32 NumberOf(VM::VarType v) { return VM::IsNumber(&v) ? VM::GetNumber(&v) : NAN; }
// A value of another kind becomes 0, so this suits only checks that expect a nonzero id.
u32 UserdataOf(VM::VarType v) { return VM::IsUserdata(&v) ? VM::GetUserdata(&v) : 0; }
// Three answers: 0 and 1 for a boolean, -1 for any other kind, so that nil is not mistaken for
// false.
int BoolOf(VM::VarType v) { return VM::IsBool(&v) ? VM::GetBool(&v) : -1; }

TEST_F(MissionTest, StatesCallTheRecordsFunctionsInTurn) {
  {
    // The capture lives only in this block; the checks that follow print as usual.
    OutputCapture quiet;
    MissionMgr::CreateMission(int(Id("m1")));
  }
  Mission* m = Current();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mnState, Mission::STATE_CREATED);
  MissionMgr::LoadMission();
  EXPECT_EQ(m->mnState, Mission::STATE_LOADING);
  // A mission that is still loading is the case that answers false; with no mission at all the
  // answer is true.
  EXPECT_FALSE(MissionMgr::IsMissionLoaded());

  // Database, city and streams are idle here: preload runs at once.
  Frame();
  // Each Frame() makes one step: the first goes from loading to preloading and calls the script's
  // preload, the second reaches ready.
  EXPECT_EQ(m->mnState, Mission::STATE_PRELOADING);
  EXPECT_EQ(Notes(), Strings{"preload"});
  Frame();
  EXPECT_EQ(m->mnState, Mission::STATE_READY);
  EXPECT_TRUE(MissionMgr::IsMissionLoaded());

  // This calls the script at once, without waiting for a frame, and passes it a table.
  MissionMgr::MissionPreStartup();
  EXPECT_EQ(Notes(), Strings{"prestartup table"});
  EXPECT_EQ(m->mnState, Mission::STATE_PRESTARTUP);
  EXPECT_FALSE(MissionMgr::IsMissionPreStartupDone());
  // nil and false keep it polling; a table counts as true.
  for (VM::VarType answer : {VM::VarType{VM::TYPE_NIL, 0, 0}, Bool(false)}) {
    // The script's prestartupdone is polled once a frame, so two refusals leave exactly two notes
    // and the state stays put.
    SetGlobal("mt_answer", answer);
    Frame();
    EXPECT_EQ(m->mnState, Mission::STATE_PRESTARTUP);
  }
  EXPECT_EQ(Notes(), (Strings{"prestartupdone", "prestartupdone"}));
  // An empty table is enough to end the polling, since the answer is read for truth and not
  // compared with true.
  SetGlobal("mt_answer", scriptcalls::Object(VM::TYPE_TABLE, VM::NewTable(nullptr)));
  Frame();
  EXPECT_EQ(m->mnState, Mission::STATE_STARTUP);
  EXPECT_TRUE(MissionMgr::IsMissionPreStartupDone());

  // Start-up is queued for the frame's end; then update runs every frame.
  Notes();
  // The state is already running after this frame, yet the startup function has not been called:
  // it waits in the queue until ExecuteDelayedCalls.
  Frame(0.25f);
  EXPECT_EQ(m->mnState, Mission::STATE_RUNNING);
  EXPECT_TRUE(Notes().empty());
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Notes(), Strings{"startup table"});
  Frame();
  EXPECT_EQ(Notes(), Strings{"update table"});
  // getdelta answers for the latest frame, 0.1, and no longer for the 0.25 handed to the one
  // before.
  EXPECT_FLOAT_EQ(NumberOf(Method(m, "getdelta", {})), 0.1f);

  {
    OutputCapture quiet;
    MissionMgr::DestroyMission();
  }
  EXPECT_EQ(Current(), nullptr);
  // The script's unload runs inside DestroyMission, so no further frame is needed to see its note.
  EXPECT_EQ(Notes(), Strings{"unload"});
}

TEST_F(MissionTest, LoadingReadsTheSavedCheckpoint) {
  // Indices 0 to 31 are accepted: 31 is kept, while 32 and 0xFFFFFFFF fall back to checkpoint 0.
  // The marker is taken as it stands even then, as the third case shows with its 5.
  struct Case {
    u32 index, marker;
    s32 checkpoint;
  } const cases[] = {{2, 0x1234, 2}, {31, 5, 31}, {32, 5, 0}, {0xFFFFFFFF, 0, 0}};
  for (const Case& c : cases) {
    // The record is written before the mission is made, so that loading finds this round's values.
    auto* record = static_cast<MissionCheckpointRecord*>(
        GameState::GetMissionPersistence()->Save(MISSION_RECORD_ID, sizeof(MissionCheckpointRecord)));
    record->index = c.index;
    record->marker = c.marker;
    {
      OutputCapture quiet;
      // From the second round on this replaces a mission that is still current, which is why
      // Current() is asked again in each round.
      MissionMgr::CreateMission(int(Id("m1")));
    }
    MissionMgr::LoadMission();
    // One frame after LoadMission is enough for the record to have been read.
    Frame();
    Mission* m = Current();
    EXPECT_EQ(m->mnCheckpoint, c.checkpoint) << c.index;
    EXPECT_EQ(m->mnCheckpointMarker, c.marker) << c.index;
  }
}

TEST_F(MissionTest, AMissionWithoutARecordIsNotMade) {
  OutputCapture out;
  MissionMgr::CreateMission(int(Id("nothing")));
  EXPECT_EQ(Current(), nullptr);
  EXPECT_NE(out.Take().find("no mission record"), std::string::npos);
  // The queries answer as for no mission.
  char path[64] = "x", file[64] = "y";
  // The buffer starts out as "x", so an empty string afterwards shows that the call wrote to it.
  MissionMgr::GetMissionCityData(path, file);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(MissionMgr::GetMissionPreMovie(0), nullptr);
  // Having no mission counts as loaded, whereas a mission in STATE_LOADING does not.
  EXPECT_TRUE(MissionMgr::IsMissionLoaded());
}

// "unloadanim" flushes only a file "loadanim" queued: the empty name (the
// whole database, the world's data with it) and any other name are said and
// flush nothing.
TEST_F(MissionTest, UnloadAnimFlushesOnlyWhatLoadAnimQueued) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  // The test makes and deletes a database of its own, so there must be none that it would replace.
  ASSERT_EQ(DB_pDB, nullptr) << "the rig makes no database";
  DB_New(nullptr, nullptr);
  // Deletes the database on every way out, a failed ASSERT included, which returns from the test
  // early.
  struct Gone {
    ~Gone() { DB_Delete(); }
  } gone;
  // Builds a script string from C text. The size counts the closing zero: "range.dat" has 9
  // characters and takes 10 bytes.
  auto str = [](const char* text) {
    VM::VMObject* o = VM::NewString(int(std::strlen(text)) + 1);
    std::memcpy(o->text, text, std::strlen(text) + 1);
    return scriptcalls::Object(VM::TYPE_STRING, o);
  };
  Method(m, "loadanim", {str("range_anims.dat")});
  // The file stays pending because no frame runs in between, so the count of 1 can show whether a
  // refused unloadanim flushed anything.
  ASSERT_EQ(DB_Pending(), 1u);
  // Two of the names begin like the queued "range_anims.dat", so a match on part of a name would
  // show up here.
  for (const char* name : {"", "range.dat", "range_other.dat"}) {
    std::string printed;
    EXPECT_EQ(Method(m, "unloadanim", {str(name)}, &printed).type, VM::TYPE_NIL) << name;
    EXPECT_NE(printed.find(std::string("mission:unloadanim: \"") + name + "\" is no file loadanim loaded"),
              std::string::npos)
        << printed;
    EXPECT_EQ(DB_Pending(), 1u) << name;
  }
  // A flush that is accepted answers with a number, where a refused one answers nil.
  const VM::VarType count = Method(m, "unloadanim", {str("range_anims.dat")});
  EXPECT_TRUE(VM::IsNumber(&count));
  std::string printed;
  // The first unload took the name off the mission's list, so the same name is now as unknown as
  // one never loaded.
  Method(m, "unloadanim", {str("range_anims.dat")}, &printed);
  EXPECT_NE(printed.find("is no file loadanim loaded"), std::string::npos) << "unloaded once";
  Method(m, "loadanim", {str("")}, &printed);
  EXPECT_NE(printed.find("mission:loadanim: the empty name names no file"), std::string::npos) << printed;
}

// A script's loadanim queues every file it names, however many the mission
// has queued before (as many as the database takes at once here): unloadanim
// flushes each of them, and still no other.
TEST_F(MissionTest, LoadAnimQueuesEveryFileAScriptNames) {
  ASSERT_NE(Started(), nullptr);
  ASSERT_EQ(DB_pDB, nullptr) << "the rig makes no database";
  DB_New(nullptr, nullptr);
  struct Gone {
    ~Gone() { DB_Delete(); }
  } gone;
  constexpr int kFiles = 24;
  std::string printed;
  // The script names anims1.dat to anims24.dat and reaches the mission as m. Nothing may be
  // printed, since a refusal would be said there.
  Run("for i = 1, " + std::to_string(kFiles) + " do m:loadanim(\"anims\" .. i .. \".dat\") end", &printed);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(DB_Pending(), u32(kFiles));
  // The mission keeps one entry for each file, and unloadanim looks names up among these.
  EXPECT_EQ(Current()->manAnimGroups.size(), size_t(kFiles));
  // mt_counts counts the calls that answered something; a refusal answers nil and is not counted.
  // The last line unloads anims1.dat a second time and has to be refused.
  Run("mt_counts = 0\n"
      "for i = 1, " +
          std::to_string(kFiles) +
          " do\n"
          "  local n = m:unloadanim(\"anims\" .. i .. \".dat\")\n"
          "  if n then\n"
          "    mt_counts = mt_counts + 1\n"
          "  end\n"
          "end\n"
          "m:unloadanim(\"anims1.dat\")",
      &printed);
  const VM::VarType* counts = VM::GetVar(Id("mt_counts"));
  ASSERT_TRUE(counts && VM::IsNumber(counts));
  EXPECT_EQ(VM::GetNumber(counts), f32(kFiles)) << printed;
  const std::string once = "mission:unloadanim: \"anims1.dat\" is no file loadanim loaded";
  EXPECT_NE(printed.find(once), std::string::npos) << "unloaded once: " << printed;
  // The first and the last place of the text are the same, so it was printed exactly once: for the
  // repeated name and for none of the 24 in the loop.
  EXPECT_EQ(printed.find("is no file"), printed.rfind("is no file")) << printed;
  EXPECT_TRUE(Current()->manAnimGroups.empty());
}

// The loading screen's lock, as a script writes it, reads its argument for
// truth: false and nil let go, any other value holds it.
TEST_F(MissionTest, LockLoadingScreenReadsItsArgumentForTruth) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  const struct {
    const char* argument;
    u8 locked;
  } cases[] = {{"true", 1}, {"nil", 0}, {"0", 1}, {"false", 0}, {"{}", 1}, {"", 0}, {"'x'", 1}, {"true, 2", 1}};
  // Carries the lock's state from one case to the next, because the release expected depends on
  // both: after "true", "nil" gives 1 (locked, now let go), and "0" after that gives 0.
  u8 was = m->mnLoadingScreenLocked;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    // Cleared for each case, so that a 1 can come only from the call under test.
    m->mnLoadingScreenReleased = 0;
    std::string printed;
    Run(std::string("m:lockloadingscreen(") + c.argument + ")", &printed);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(m->mnLoadingScreenLocked, c.locked);
    EXPECT_EQ(m->mnLoadingScreenReleased, was && !c.locked ? 1 : 0);
    was = c.locked;
  }
}

TEST_F(MissionTest, MethodsSetTheRequestsTheManagerReads) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);

  // The loading screen is released only by unlocking a locked one.
  Method(m, "lockloadingscreen", {Bool(false)});
  // Nothing was locked yet, so this unlock is no release.
  EXPECT_EQ(m->mnLoadingScreenReleased, 0);
  Method(m, "lockloadingscreen", {Num(1)});
  EXPECT_EQ(m->mnLoadingScreenLocked, 1);
  Method(m, "lockloadingscreen", {Bool(false)});
  EXPECT_EQ(m->mnLoadingScreenLocked, 0);
  EXPECT_EQ(m->mnLoadingScreenReleased, 1);

  // The fraction is cut off, not rounded: 2.9 becomes checkpoint 2.
  Method(m, "setcheckpoint", {Num(2.9f)});
  EXPECT_EQ(m->mnCheckpoint, 2);
  EXPECT_EQ(m->mnCheckpointSet, 1);
  EXPECT_EQ(m->mnCheckpointSave, 1);
  EXPECT_FLOAT_EQ(NumberOf(Method(m, "getcheckpoint", {})), 2.0f);
  // Cleared by hand so that a refused call that still asked for a save would be noticed.
  m->mnCheckpointSave = 0;
  // Only a checkpoint the record can hold is taken.
  for (VM::VarType bad : {Num(32), Num(-1), Num(NAN), Bool(true)}) {
    // 32 is one past the last index, -1 one before the first; NAN is no index, and a boolean is
    // not turned into a number. Each leaves checkpoint 2 in place.
    std::string printed;
    Method(m, "setcheckpoint", {bad}, &printed);
    EXPECT_NE(printed.find("Error, syntax is mission_setcheckpoint(num)"), std::string::npos);
    EXPECT_EQ(m->mnCheckpoint, 2);
    EXPECT_EQ(m->mnCheckpointSave, 0);
  }

  std::string printed;
  // A number is no mission id: the call only prints, and neither the finish request nor the next
  // mission is set.
  Method(m, "finish", {Num(3)}, &printed);
  EXPECT_NE(printed.find("Error, syntax is mission:end('next_mission')"), std::string::npos);
  EXPECT_EQ(m->mnFinish, 0);
  EXPECT_EQ(m->mnNextMission, 0u);
  Method(m, "finish", {Ud(Id("m2"))});
  EXPECT_EQ(m->mnFinish, 1);
  EXPECT_EQ(m->mnNextMission, Id("m2"));

  Method(m, "failduetoblackout", {});
  EXPECT_EQ(m->mnFail, 1);
  EXPECT_EQ(m->mnBlackout, 1);
  // A plain fail takes back the blackout flag set just before, so the latest call decides the kind
  // of failure.
  Method(m, "fail", {});
  EXPECT_EQ(m->mnBlackout, 0);

  Method(m, "restartcheckpoint", {});
  // Asking clears the request: the first call answers 1, the second 0. A caller that needs the
  // answer twice must keep it.
  EXPECT_EQ(MissionMgr::IsRestart(), 1);
  EXPECT_EQ(MissionMgr::IsRestart(), 0);

  EXPECT_EQ(UserdataOf(Method(m, "getname", {})), Id("m1"));
  EXPECT_EQ(BoolOf(Method(m, "ishub", {})), 0);
  // This starts another mission, so the old pointer m is not used after this line.
  Mission* hub = Started("m2");
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(BoolOf(Method(hub, "ishub", {})), 1);
}

// The methods that answer nothing write nothing into the caller's result,
// on the mission's table as on a table that holds no mission (where they do
// nothing); the others answer, nil where they have nothing to give.
TEST_F(MissionTest, MethodsThatAnswerNothingLeaveTheResultAsItWas) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  // A plain table stands in as self, to reach the path where a method finds no mission behind it.
  const VM::VarType none = scriptcalls::Object(VM::TYPE_TABLE, VM::NewTable(nullptr));
  const struct {
    const char* method;
    std::vector<VM::VarType> args;
    // False where the result slot must come back untouched, true where the method has to write to
    // it.
    bool answers;
  } cases[] = {
      {"aicreatetable", {scriptcalls::Object(VM::TYPE_TABLE, VM::NewTable(nullptr))}, false},
      {"aicreatetable", {Num(1)}, false},
      {"restartcheckpoint", {}, false},
      {"lockloadingscreen", {Bool(true)}, false},
      {"lockloadingscreen", {Bool(false)}, false},
      {"loadanim", {Num(1)}, false},
      {"fail", {}, true},
      {"getcheckpoint", {}, true},
  };
  // Far above the slots for self and the arguments, at most two here, so that the result cannot
  // overlap them.
  constexpr int kResult = 100;
  for (const VM::VarType self : {Self(m), none}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.method);
      // Looked up on the mission's table for both kinds of self, since the plain table has no such
      // method.
      const VM::VarType* fn = scriptcalls::Method(m->GetTarnikTable(), Id(c.method));
      ASSERT_NE(fn, nullptr);
      int n = 0;
      // Self takes slot 0 and the arguments follow, so n counts self too.
      VM::maFullStack[n++] = self;
      for (const VM::VarType& a : c.args) VM::maFullStack[n++] = a;
      // A marker value no method here would answer with; any write to the slot, even of nil,
      // replaces it.
      VM::maFullStack[kResult] = Ud(0xDEADBEEF);
      OutputCapture quiet;
      DScriptMgr::Call(VM::GetFunction(fn), n, kResult);
      const VM::VarType got = VM::maFullStack[kResult];
      if (c.answers) {
        // Only a change of kind is asked for, so nil and a number both pass, whichever self was
        // given.
        EXPECT_NE(got.type, VM::TYPE_USERDATA);
      } else {
        EXPECT_EQ(got.type, VM::TYPE_USERDATA);
        EXPECT_EQ(got.payload, 0xDEADBEEFu);
      }
    }
  }
}

// A native object whose "destroy" and "release" note their object's name.
VM::VMObject* gProbeClass = nullptr;

// A Probe gets its script methods from gProbeClass, so the test fills that in before it makes the
// first one.
class Probe : public TarnikObject {
 public:
  explicit Probe(const char* name) : name_(name) {}
  VM::VMObject* GetTarnikClass() override { return gProbeClass; }
  // Static because the script calls it with no C++ object: GetThis finds the Probe behind the
  // table. If there is none, the note says "?" and no null pointer is read.
  static void Called(const char* what, int retSlot) {
    auto* p = static_cast<Probe*>(GetThis(int(TYPE_ID)));
    gNotes.push_back(std::string(what) + " " + (p ? p->name_ : "?"));
    VM::ReturnNil(retSlot);
  }

 private:
  std::string name_;
};

TEST_F(MissionTest, FinishReleasesTheLiveObjectsOfTheSubtablesThenCleansUp) {
  const DScriptMethod methods[] = {
      {"destroy", 1, [](int, int r) { Probe::Called("destroy", r); }},
      {"release", 1, [](int, int r) { Probe::Called("release", r); }},
  };
  gProbeClass = DScriptMgr::NewClassTable("mtprobe", methods, int(std::size(methods)));
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  Probe timer("timer"), other("other"), npc("npc"), car("car"), part("part");
  // Made on the heap, unlike the others, so that it can die before the finish while its table
  // lives on.
  auto* gone = new Probe("gone");
  const struct {
    u32 table;
    Probe* probe;
  } entries[] = {{Id("timers"), &timer}, {0xD4E89D2D, &other},      {Id("ai"), &npc},
                 {Id("Vehicles"), &car}, {Id("components"), &part}, {Id("timers"), gone}};
  // Keys run from 1 to 6 over all subtables, and the number below takes 7, so no entry overwrites
  // another.
  u32 key = 1;
  for (const auto& e : entries) {
    VM::VarType v = scriptcalls::Object(VM::TYPE_TABLE, e.probe->GetTarnikTable());
    VM::SetTableVar(m->SubTable(e.table), key++, &v);
  }
  VM::VarType number = Num(4);
  // An entry that is no table at all; finishing has to pass over it.
  VM::SetTableVar(m->SubTable(Id("ai")), key, &number);
  delete gone;  // its table stays in "timers", naming nothing
  // A call queued before the finish is dropped by it.
  DScriptMgr::DelayedCall({Id("mt_cb"), "mt_cb"}, 0, 0, "MissionTest");
  // Throws away the notes left by starting the mission, so that those counted below come from the
  // finish alone.
  Notes();
  {
    OutputCapture quiet;
    MissionMgr::FinishMission();
  }
  Strings notes = Notes();
  // Five live probes and the script's cleanup make six; the dead probe and the number add none.
  ASSERT_EQ(notes.size(), 6u);
  // Cleanup must come after every destroy and release, so it is checked before sorting loses the
  // order.
  EXPECT_EQ(notes.back(), "cleanup table");
  notes.pop_back();
  // The order among the objects is left open; sorting keeps the test from depending on it.
  std::sort(notes.begin(), notes.end());
  // The entry in "components" gets release, those in the other subtables get destroy.
  EXPECT_EQ(notes, (Strings{"destroy car", "destroy npc", "destroy other", "destroy timer", "release part"}));
  EXPECT_EQ(m->mnState, Mission::STATE_READY);
  // The probes let go of their tables before the class table is unlocked and before they go out of
  // scope.
  for (Probe* p : {&timer, &other, &npc, &car, &part}) p->ClrTarnikTable();
  VM::UnlockObject(gProbeClass);
  gProbeClass = nullptr;
}

TEST_F(MissionTest, ClrAiTableDropsTheNpcsEntry) {
  Mission* m = Started();
  VM::VarType v = Num(1);
  VM::SetTableVar(m->SubTable(Id("ai")), Id("guard"), &v);
  m->ClrAiTable(int(Id("guard")));
  const VM::VarType* entry = VM::GetTableVar(m->SubTable(Id("ai")), Id("guard"));
  // A missing entry and one set to nil both count as dropped.
  EXPECT_TRUE(!entry || entry->type == VM::TYPE_NIL);
}

TEST_F(MissionTest, AiCreateTableChecksItsTable) {
  Mission* m = Started();
  ASSERT_NE(m, nullptr);
  // The NPC "gone" is listed in the mission store's record of removed NPCs.
  auto* removed = static_cast<u8*>(GameState::GetMissionPersistence()->Save(0x9E9C46B7, 12));
  // The record is raw big-endian bytes: a count of 2 at offset 0, then one id of 4 bytes each at 4
  // and 8, 12 bytes in all.
  BE_Write<u32>(removed, 2);
  BE_Write<u32>(removed + 4, Id("other"));
  BE_Write<u32>(removed + 8, Id("gone"));
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, VM::VarType>> fields;
    const char* printed;  // null: nothing printed at all
  };
  // Most rows use marker 7, which is valid and not in the removed list, to get past the marker
  // checks. The removed rows give no aiclass and still print nothing, unlike "no class", so the
  // removed list is consulted before the class is.
  const Case cases[] = {
      {"empty", {}, "Mission::DAiCreateTable - Error, table.marker must exist"},
      {"name only", {{"name", Ud(1)}}, "Error, table.marker must be specified!"},
      {"marker a number", {{"marker", Num(1)}}, "Error, table.marker must be a userdata"},
      {"marker 0", {{"marker", Ud(0)}}, "Error, table.marker must exist and be a userdata"},
      {"no class", {{"marker", Ud(Id("gone2"))}}, "Error table.aiclass must exist and be a userdata"},
      {"unknown class", {{"marker", Ud(7)}, {"aiclass", Ud(0x1234)}}, "Problems with AiClassDesc [0x00001234"},
      {"texindex", {{"marker", Ud(7)}, {"texindex", Bool(true)}}, "Error, table.texindex must be a number"},
      // The request keeps both numbers in a signed byte.
      {"texindex past a byte",
       {{"marker", Ud(7)}, {"texindex", Num(200)}},
       "200 as a field where it takes a whole number from -128 to 127"},
      {"priority past a byte",
       {{"marker", Ud(7)}, {"priority", Num(-1e9f)}},
       "as a field where it takes a whole number from -128 to 127"},
      {"vision",
       {{"marker", Ud(7)}, {"visionmode", Ud(9)}},
       "Error, table.visionmode unrecognized mode! (0x00000009 is none of 'mode_normal' and 'mode_simplified'; the "
       "vision is normal)"},
      {"physical",
       {{"marker", Ud(7)}, {"physical", Ud(9)}},
       "Error, table.physical 0x00000009 is none of 'always' and 'never'; neither is set"},
      {"callback", {{"marker", Ud(7)}, {"deathcb", Num(1)}}, "Error, table.deathcb must be a function"},
      {"removed by marker", {{"marker", Ud(Id("gone"))}}, nullptr},
      {"removed by name", {{"marker", Ud(7)}, {"name", Ud(Id("other"))}}, nullptr},
  };
  for (const Case& c : cases) {
    VM::VMObject* table = VM::NewTable(nullptr);
    for (const auto& [key, value] : c.fields) VM::SetTableVar(table, Id(key), &value);
    std::string printed;
    Method(m, "aicreatetable", {scriptcalls::Object(VM::TYPE_TABLE, table)}, &printed);
    // The text is searched for, not compared whole, because a row without an aiclass may draw
    // further messages.
    if (c.printed)
      EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << ": " << printed;
    else
      EXPECT_EQ(printed, "") << c.name;
  }
  std::string printed;
  Method(m, "aicreatetable", {Num(1)}, &printed);
  EXPECT_NE(printed.find("Error, syntax is mission:aicreatetable(table)"), std::string::npos);
}

}  // namespace mission_test
