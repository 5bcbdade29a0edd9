// The stage for character body tests: the component rig with the trigger
// manager, the descriptor registry with "character", "person" and
// "personhair", the body container's archetype ("personbody": a trigger and a
// heat component) and effect archetypes ("fx", "fx2": a message probe each),
// and the body manager. "person" records go in as a binary descriptor file,
// so they hold exactly the bytes a test sets.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/AnimTableDesc.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "anim/character/CharacterDesc.h"
#include "core/BigEndian.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimMgr.h"
#include "platform/TriggerMgr.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/Stage.h"

inline const char* kPersonArchetypes = R"(<archetypes name="persons">
  <archetype name="personbody">
    <component name="t" type="trigger">
      <bool name="isactive" value="yes"/>
      <list name="objectlist"><item value="player"/></list>
      <float name="range" value="0.5"/>
    </component>
    <component name="h" type="heat"/>
  </archetype>
  <archetype name="plainbody"><component name="p" type="messageprobe"/></archetype>
  <archetype name="fx"><component name="p" type="messageprobe"/></archetype>
  <archetype name="fx2"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

class PersonRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    ASSERT_TRUE(Stage_Up(STAGE_PERSONS, {.descriptorBytes = 0x40000, .persons = true}));
    OutputCapture quiet;
    ComponentRig_Archetypes(kPersonArchetypes);
  }
  // The trigger manager goes after the containers, whose triggers it holds.
  void TearDown() override {
    Stage_Down(STAGE_OBJECTS);
    TriggerMgr::Destroy();
    ComponentRig_Down();
  }

  // A record as the descriptor's defaults leave the fields the body reads.
  static PersonSimDesc Person() {
    PersonSimDesc d;
    std::memset(&d, 0, sizeof(d));
    d.rayTestBigCapsule = 1;
    d.proxyRadius = 0.4f;
    d.group = 0x10000000;
    d.heatFactor = 1.0f;
    d.mode = PERSONSIMDESC_MODE_NORMAL;
    d.archetype = RigId("personbody");
    return d;
  }

  // Records of one type as a binary descriptor file.
  static void AddRecords(u32 type, const std::vector<std::pair<std::string, std::vector<u8>>>& records) {
    std::vector<u8> file;
    auto u32be = [&file](u32 v) {
      for (int i = 3; i >= 0; --i) file.push_back(u8(v >> (8 * i)));
    };
    u32be(DescMgr::BINARY_MAGIC);
    for (const auto& [name, bytes] : records) {
      u32be(RigId(name.c_str()));
      u32be(type);
      u32be(0);
      u32be(0);
      u32be(0);
      u32be(u32(bytes.size()));
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
    DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()));
  }
  template <class T>
  static std::vector<u8> Bytes(const T& record) {
    const u8* p = reinterpret_cast<const u8*>(&record);
    return std::vector<u8>(p, p + sizeof(T));
  }
  static void AddPerson(const char* name, const PersonSimDesc& d) {
    AddRecords(PERSONSIMDESC_TYPE_ID, {{name, Bytes(d)}});
  }
  // Characters with nothing to stream: their data is loaded once started.
  static void AddCharacters(const std::vector<std::string>& names) {
    std::string text = "<descriptors>";
    for (const std::string& n : names) text += "<character name=\"" + n + "\" mesh=\"\"/>";
    text += "</descriptors>";
    OutputCapture quiet;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
  static const CharacterDesc* Char(const char* name) {
    return static_cast<const CharacterDesc*>(DescMgr::FindID(int(RigId(name)), int(CHARACTERDESC_TYPE_ID)));
  }
  static const PersonSimDesc* Desc(const char* name) {
    return static_cast<const PersonSimDesc*>(DescMgr::FindID(int(RigId(name)), int(PERSONSIMDESC_TYPE_ID)));
  }

  // Counts the body's Loaded calls through its load callback, which the
  // body drops after each call: Arm again to count the next one.
  static int& LoadedCalls() {
    static int calls = 0;
    return calls;
  }
  static void CountLoaded(int, int) { ++LoadedCalls(); }
  static void Arm(PersonSim* body) {
    VM::VMObject* fn = VM::NewFunction(RigId("loadedprobe"), 0, CountLoaded, nullptr);
    ASSERT_NE(fn, nullptr);
    VM::LockObject(fn);
    body->mpLoadedCB = fn;
  }
  static int RunDelayedCalls() {
    LoadedCalls() = 0;
    DScriptMgr::ExecuteDelayedCalls();
    return LoadedCalls();
  }
};

// A body of "hero" run one state frame at a time over a stand-in locomotion
// (Loco), its character answering the moves SetUpMoves lists from a table in
// which move m plays animation 1000 + m.
template <class Loco>
class PersonMovesRig : public PersonRig {
 protected:
  void SetUpMoves(std::initializer_list<int> moves) {
    AddCharacters({"hero"});
    AnimTableDesc_Register();
    std::memset(&tableDesc_, 0, sizeof(tableDesc_));
    tableDesc_.count = u32(moves.size());
    u32 row = 0;
    for (int move : moves) {
      tableDesc_.rows[row].move = u8(move);
      tableDesc_.rows[row].anim = 1000u + u32(move);
      ++row;
    }
    table_ = new AnimTable(&tableDesc_);
    body_ = new PersonSim();
  }
  void TearDown() override {
    if (body_ && body_->mbActive) body_->Destroy();
    delete body_;
    delete table_;
    for (SkelAnim* a : anims_) delete a;
    PersonRig::TearDown();
  }

  // The body of record d at `at`, in idle, its locomotion the stand-in, its
  // character on the table unless told otherwise.
  void MakeBody(const PersonSimDesc& d, const V_t& at, int throwObject = 0, bool withTable = true) {
    AddPerson("body", d);
    OutputCapture quiet;
    body_->Create(&at, 0.0f, Desc("body"), Char("hero"), 0, 0, 0, throwObject, 0, 0, 0, nullptr, nullptr, 0);
    body_->mpLocoMotion->Destroy();
    delete body_->mpLocoMotion;
    loco_ = new Loco;
    body_->mpLocoMotion = loco_;
    if (withTable) body_->mpCharacter->mpAnimTable = table_;
  }
  SkelAnim* Anim(float seconds) {
    auto* a = new SkelAnim;
    std::memset(a, 0, sizeof(*a));
    a->endTime = seconds * 4800.0f;
    anims_.push_back(a);
    return a;
  }
  const AnimTable::AnimData& LastRequest() const {
    return body_->mpCharacter->maRequest[body_->mpCharacter->mnReqWrite];
  }
  // One frame of the current state: its State function and the transition it asks for.
  void Frame(float dt) {
    body_->mfDeltaTime = dt;
    body_->mnNextState = -1;
    (body_->*PersonSim::maFuncTable[body_->mnState].state)();
    if (body_->mnNextState >= 0 && body_->mnNextState != body_->mnState) body_->ChangeState(body_->mnNextState);
  }

  AnimTableDesc tableDesc_;
  AnimTable* table_ = nullptr;
  PersonSim* body_ = nullptr;
  Loco* loco_ = nullptr;
  std::vector<SkelAnim*> anims_;
};
