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

#include "anim/character/CharacterDesc.h"
#include "anim/person/PersonSim.h"
#include "anim/person/PersonSimDesc.h"
#include "anim/person/PersonSimMgr.h"
#include "core/BigEndian.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "platform/TriggerMgr.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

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
    DescMgr::Create(0x40000);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    OutputCapture quiet;
    CharacterDesc_Register();
    PersonSimDesc_Register();
    ComponentRig_Archetypes(kPersonArchetypes);
  }
  void TearDown() override {
    PersonSimMgr::Destroy();
    // Bodies made without the manager leave the class table to the rig.
    PersonSim::DestroyTarnikClass();
    ComponentContainerMgr::Destroy();
    TriggerMgr::Destroy();
    DescMgr::Destroy();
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
