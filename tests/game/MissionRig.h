// The missions' stage: the component rig's managers and game state, the
// "mission" descriptor type with a mission whose script functions note every
// call, and the mission manager. Scripts reach the mission and the manager
// through their class tables, as a script's method calls do.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Crc32.h"
#include "entity/DescMgr.h"
#include "entity/PersistenceMgr.h"
#include "game/Mission.h"
#include "game/MissionDesc.h"
#include "game/MissionMgr.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/Stage.h"

namespace mission_rig {

inline u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// "m1" names its functions; "m2" names none and is the hub.
inline const char kMissions[] = R"(<descriptors>
  <mission name="m1">
    <settings citypath="city/m1" cityfile="m1" globalsaveid="g1" fadeatend="yes"/>
    <main preload="mt_preload" unload="mt_unload" startup="mt_startup" update="mt_update" cleanup="mt_cleanup"
          prestartup="mt_prestartup" prestartupdone="mt_prestartupdone" premovie="pre_a" premovieb="pre_b"/>
    <checkpoint marker="c0" carmarker="car0" savename="save0"/>
    <checkpoint marker="c1" carmarker="car1" spline="sp1" savename="save1"/>
    <checkpoint marker="c2" savename="save2"/>
  </mission>
  <mission name="m2"><settings ishub="yes"/></mission>
</descriptors>)";

// Each mission function notes its name and its arguments' types;
// mt_prestartupdone answers mt_answer.
inline const char kScript[] = R"(
function mt_preload() mt_note("preload") end
function mt_unload() mt_note("unload") end
function mt_startup(m) mt_note("startup", m) end
function mt_update(m) mt_note("update", m) end
function mt_cleanup(m) mt_note("cleanup", m) end
function mt_prestartup(m) mt_note("prestartup", m) end
function mt_prestartupdone() mt_note("prestartupdone") return mt_answer end
function mt_cb(a) mt_note("cb", a) end
function mt_table(t) return t end
)";

inline std::vector<std::string> gNotes;
inline std::string gLoadText;

inline std::string TypeOf(const VM::VarType* v) {
  switch (v->type) {
    case VM::TYPE_NIL:
      return "nil";
    case VM::TYPE_BOOL:
      return VM::GetBool(v) ? "true" : "false";
    case VM::TYPE_NUMBER:
      return std::to_string(VM::GetNumber(v));
    case VM::TYPE_TABLE:
      return "table";
    default:
      return VM::TypeName(v->type);
  }
}

inline void Note(int nargs, int retSlot) {
  const VM::VarType* name = VM::GetStack(0);
  std::string note = name->type == VM::TYPE_STRING ? VM::StringText(VM::ValueObject(name)) : "?";
  for (int i = 1; i < nargs; ++i) note += " " + TypeOf(VM::GetStack(i));
  gNotes.push_back(note);
  VM::ReturnNil(retSlot);
}

class MissionRig : public testing::Test {
 protected:
  void SetUp() override {
    bool up = false, loaded = false;
    {
      OutputCapture quiet;
      up = ComponentRig_Up() && Stage_Up(STAGE_DESCRIPTORS, {.descriptorBytes = 0x40000});
      MissionDesc_Register();
      DescMgr::AddXML(kMissions, int(sizeof kMissions - 1), 1);
      gNotes.clear();
      DScriptMgr::AddFunction("mt_note", -1, Note, nullptr);
      loaded = DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "missiontest.ds") == 1;
      MissionMgr::Create();
      gLoadText = quiet.Take();
    }
    ASSERT_TRUE(up);
    ASSERT_TRUE(loaded) << gLoadText;
    ASSERT_NE(MissionMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    OutputCapture quiet;
    MissionMgr::Destroy();
    MissionMgr::sisPreviousMissionFinished = 0;
    McMgr_Wii::Destroy();
    ComponentRig_Down();
    gNotes.clear();
  }

  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    notes.swap(gNotes);
    return notes;
  }
  static MissionMgr* Mgr() { return MissionMgr::mpMgr; }
  static Mission* Current() { return MissionMgr::GetMission(); }
  static void Frame(float dt = 0.1f) {
    OutputCapture quiet;
    MissionMgr::Update(dt);
  }
  // The current mission made, loaded (its saved checkpoint read) and
  // started: sub-state running. What the last one left is collected first.
  static Mission* Started(const char* name = "m1") {
    OutputCapture quiet;
    VM::CollectGarbage();
    MissionMgr::CreateMission(int(Id(name)));
    MissionMgr::LoadMission();
    MissionMgr::Update(0);
    MissionMgr::StartMission();
    return Current();
  }
  static VM::VarType Self(Mission* m) { return scriptcalls::Object(VM::TYPE_TABLE, m->GetTarnikTable()); }
  // m:method(args...) as a script calls it; what it printed (its script
  // errors among it) in *printed.
  static VM::VarType Method(Mission* m, const char* method, std::initializer_list<VM::VarType> args,
                            std::string* printed = nullptr) {
    return MethodOf(Self(m), method, args, printed);
  }
  static VM::VarType MethodOf(VM::VarType self, const char* method, std::initializer_list<VM::VarType> args,
                              std::string* printed = nullptr) {
    const int kResult = 100;
    const VM::VarType* fn = scriptcalls::Method(VM::GetTable(&self), Id(method));
    EXPECT_NE(fn, nullptr) << method;
    if (!fn) return {};
    int n = 0;
    VM::maFullStack[n++] = self;
    for (const VM::VarType& a : args) VM::maFullStack[n++] = a;
    VM::SetNil(&VM::maFullStack[kResult]);
    OutputCapture out;
    DScriptMgr::Call(VM::GetFunction(fn), n, kResult);
    if (printed) *printed = out.Take();
    return VM::maFullStack[kResult];
  }
  // Runs code as a disc's script runs it, its calls of natives through the
  // call wrapper, with the current mission's table (nil without one) as m;
  // what it printed (its script errors among it) in *printed.
  static void Run(const std::string& code, std::string* printed = nullptr) {
    const std::string source = "function mr_run(m)\n" + code + "\nend\n";
    OutputCapture out;
    VM::CollectGarbage();
    ASSERT_EQ(DScriptMgr::LoadScript(source.data(), int(source.size()), "global/scripts/mr_run.ds"), 1) << code;
    VM::SetNil(&VM::maFullStack[0]);
    if (Mission* m = Current()) VM::maFullStack[0] = Self(m);
    DScriptMgr::Call(Id("mr_run"), 1, -1);
    DScriptMgr::UnloadScript("global/scripts/mr_run.ds", 1);
    if (printed) *printed = out.Take();
  }
  // The "missionmgr" global as a value.
  static VM::VarType Manager() { return *VM::GetVar(MissionMgr::GLOBAL_ID); }
  // A table of the "save" entry of a table value, or null.
  static VM::VMObject* SaveOf(VM::VMObject* table) {
    const VM::VarType* v = table ? VM::GetTableVar(table, Id("save")) : nullptr;
    return v && VM::IsTable(v) ? VM::GetTable(v) : nullptr;
  }
  static GameState* Gs() { return GameState::mpInstance; }
};

}  // namespace mission_rig
