// Three small component types for the component, factory and container
// tests, an archetype file that uses them, instance records served to the
// instance entries, and a fixture that brings the managers up and down.
//
//   "counter" (priority 0): one parameter word "value"; a persistent word of
//     state (reset to the parameter, +1 on the message "bump"); dead after
//     the message "die"; draws (Render 1).
//   "marker" (priority 10): saves nothing, always dead.
//   "tally" (priority 0, registered after counter): logs its updates only.
// Every call a test follows goes to gLog as "<what><container id>".
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/Singleton.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/Component.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/ComponentFactory.h"
#include "entity/PersistenceMgr.h"
#include "platform/CDVD.h"
#include "platform/StreamThread.h"
#include "render/StreamOwners.h"
#include "save/GameState.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "sound/SoundMgr.h"
#include "tests/data/StreamStandIn.h"
#include "tests/entity/ArchetypeProbe.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/IndexFiles.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/TempDisc.h"

inline std::vector<std::string> gLog;
inline std::string LogText() {
  std::string s;
  for (const std::string& e : gLog) s += e + " ";
  return s;
}
inline void Log(const std::string& what, const ComponentContainer* c) {
  gLog.push_back(what + std::to_string(c ? c->id : 0));
}

// Hooks a test sets: run inside a counter's Update or Message.
inline std::function<void(ComponentContainer*)> gOnCounterUpdate;
inline std::function<void(ComponentContainer*, int)> gOnCounterMessage;

inline ComponentStructDescEntry kCounterRows[] = {
    {AtId("value"), COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName}};

class CounterComponent : public Component {
 public:
  CounterComponent(int name, ComponentContainer* c, void* params) : Component(name, c) {
    ComponentParams_Init(&params_, params, 4);
  }
  ~CounterComponent() override { ComponentParams_Free(&params_); }
  u32 GetType() override { return AtId("counter"); }
  void LoadParams(const ComponentHeader* first, int existed) override {
    this->existed = existed;
    ComponentParams_Load(&params_, first, kCounterRows, 1);
  }
  void Update(float dt) override {
    Component::Update(dt);
    Log("counter", container_);
    if (gOnCounterUpdate) gOnCounterUpdate(container_);
  }
  int Render(int) override {
    Log("draw", container_);
    return 1;
  }
  void Message(int msg) override {
    Log("msg", container_);
    if (u32(msg) == AtId("bump")) ++state;
    if (u32(msg) == AtId("die")) dead = true;
    if (gOnCounterMessage) gOnCounterMessage(container_, msg);
  }
  bool IsDead() override { return dead; }
  u32 PersistenceSize() override { return 4; }
  void* PersistenceSave(void* p) override {
    BE_Write<u32>(p, state);
    return static_cast<u8*>(p) + 4;
  }
  void* PersistenceLoad(void* p) override {
    state = BE_Read<u32>(p);
    return static_cast<u8*>(p) + 4;
  }
  void PersistenceReset() override { state = Value(); }
  void OnMoveableChanged(bool) override { Log("movable", container_); }
  u32 Value() const { return params_.block ? BE_Read<u32>(params_.block) : 0; }

  u32 state = 0;
  bool dead = false;
  int existed = -1;

 private:
  ComponentParams params_;
};

class MarkerComponent : public Component {
 public:
  using Component::Component;
  u32 GetType() override { return AtId("marker"); }
  void Update(float dt) override {
    Component::Update(dt);
    Log("marker", container_);
  }
  void Message(int msg) override { Log(msg == int(MSG_RENDERING_DISABLED) ? "hidden" : "mark", container_); }
};

class TallyComponent : public Component {
 public:
  using Component::Component;
  u32 GetType() override { return AtId("tally"); }
  void Update(float) override { Log("tally", container_); }
};

template <typename T, int kPriority>
class TestFactory : public ComponentFactory {
 public:
  TestFactory(const char* type, u32 size, ComponentStructDescEntry* rows, int count)
      : type_(AtId(type)), size_(size), rows_(rows), count_(count) {
    ComponentFactoryMgr::PreRegister(this);
  }
  void Create() override {
    ComponentFactory::Create();
    ComponentFactoryMgr::Register(int(type_), this);
    ArchetypeMgr::RegisterComponent(int(type_), int(size_), rows_, count_);
  }
  Component* CreateComponent(int name, ComponentContainer* c, void* params) override {
    if constexpr (std::is_same_v<T, CounterComponent>)
      return new T(name, c, params);
    else
      return new T(name, c);
  }
  int GetPriority() override { return kPriority; }

 private:
  u32 type_, size_;
  ComponentStructDescEntry* rows_;
  int count_;
};

inline TestFactory<CounterComponent, 0> gCounterFactory("counter", 4, kCounterRows, 1);
inline TestFactory<MarkerComponent, 10> gMarkerFactory("marker", 0, nullptr, 0);
inline TestFactory<TallyComponent, 0> gTallyFactory("tally", 0, nullptr, 0);

inline const char* kContainerXml = R"(<archetypes name="containers">
  <archetype name="box" eventscript="onevent">
    <component name="c" type="counter"><int name="value" value="5"/></component>
    <component name="m" type="marker"/>
  </archetype>
  <archetype name="trio">
    <component name="t" type="tally"/>
    <component name="c" type="counter"/>
    <component name="m" type="marker"/>
  </archetype>
  <archetype name="solo" persistent="no"><component name="c" type="counter"/></archetype>
  <archetype name="shared" globalsave="yes"><component name="c" type="counter"/></archetype>
  <archetype name="bare" persistent="no"/>
</archetypes>)";

// A baked instance: the record, then a components entry (when chain is
// given) and a children entry (when children are given).
inline ImageBuilder InstanceRecord(u32 id, const char* archetype, V_t pos, const std::vector<u32>& children = {},
                                   const ImageBuilder* chain = nullptr) {
  ImageBuilder entries;
  if (chain) {
    ImageBuilder c = *chain;
    c.Align(4);
    entries.U32(ROMTAG_COMPONENTS).U32(u32(2 + c.Size() / 4)).Bytes(c.Data(), c.Size());
  }
  if (!children.empty()) {
    entries.U32(ROMTAG_CHILDREN).U32(u32(3 + children.size())).U32(u32(children.size()));
    for (u32 child : children) entries.U32(child);
  }
  ImageBuilder b;
  b.U32(id).U32(0).U32(0).U32(0).Zeros(8).U32(archetype ? AtId(archetype) : 0);
  b.F32(pos.x).F32(pos.y).F32(pos.z).F32(0).F32(0).F32(0).F32(1).Zeros(20).Zeros(28);
  b.U32(u32(entries.Size() / 4)).Bytes(entries.Data(), entries.Size());
  return b;
}

inline Mtx_t At(float x, float y, float z) {
  Mtx_t m;
  Mtx_Identity(&m);
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

inline CounterComponent* CounterOf(ComponentContainer* c) {
  return static_cast<CounterComponent*>(c->GetComponentByType(int(AtId("counter"))));
}

class ContainerFixture : public testing::Test {
 protected:
  void SetUp() override {
    Stage_Up(STAGE_HEAPS, {.heaps = true});
    // The game state's audio defaults need the sound manager, which lives on.
    Ostvale::Sound::Sounds::Instance();
    // Taken before streaming starts and checked once it has stopped: the
    // instance file's index grows with every record a test serves and is
    // freed only with the stream manager, and its 128-byte-aligned blocks
    // take as much slack as the heap's layout gives them, so figures taken
    // while it lives differ with whatever ran before.
    baseline_ = HeapFigures().Used();
    gLog.clear();
    gOnCounterUpdate = nullptr;
    gOnCounterMessage = nullptr;
    StageSizes sizes = {.disc = &disc_,
                        .streamTypes = kEntryTypes,
                        .streamBlockKB = 1024,
                        .streamCityKB = 256,
                        .scripts = {256, 32, 256},
                        .title = "test"};
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, sizes));
    Publish();
    DScriptMgr::AddFunction("logmsg", 2, LogScript, nullptr);
    const char* source = "function onevent(c, m) logmsg(c, m) end";
    ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "containers.ds"), 1);
    ASSERT_TRUE(Stage_Up(STAGE_OBJECTS, sizes));
    OutputCapture quiet;
    ArchetypeMgr::ParseFile(kContainerXml, int(std::strlen(kContainerXml)));
  }
  void TearDown() override {
    Stage_Down(STAGE_SCRIPTS);
    EXPECT_EQ(StreamMgr::GetNumEntries(0), 0) << "an instance entry reference was kept";
    gOnCounterUpdate = nullptr;
    gOnCounterMessage = nullptr;
    Stage_Down();
    records_.clear();
    EXPECT_EQ(HeapFigures().Used(), baseline_) << "memory was left behind";
  }

  // Serves the record to the instance entries from the stream file of
  // instances. Reads queued for served records are completed when ready is
  // asked; otherwise they wait in the disc queue.
  void Serve(const ImageBuilder& record, bool ready = true) {
    u32 id = 0;
    for (int i = 0; i < 4; ++i) id = id << 8 | record.Data()[i];
    if (records_.emplace(id, std::string(reinterpret_cast<const char*>(record.Data()), record.Size())).second)
      Publish();
    if (ready) Pump();
  }
  // Completes every queued read and what the completions queue in turn.
  static void Pump() {
    for (int i = 0; i < 20; ++i) {
      StreamStandIn_Serve(StreamMgr::mpMgr->streamer);
      StreamMgr::Update(1.0f / 60);
    }
  }

  static ComponentContainer* Make(const char* archetype, int id, int deleteWhenUnlocked = 1, int persist = 1,
                                  const Mtx_t& at = At(0, 0, 0)) {
    return ComponentContainerMgr::CreateContainer(&at, int(AtId(archetype)), deleteWhenUnlocked, id, persist, nullptr);
  }
  // From a served instance, through an entry reference of the test's own.
  static ComponentContainer* FromInstance(u32 id, int deleteWhenUnlocked = 1, const Mtx_t& at = At(0, 0, 0)) {
    RomInstanceStr* entry = RomInstanceStr::Create(int(id), 0, 0);
    if (!entry) return nullptr;
    Pump();
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, deleteWhenUnlocked, 1, nullptr);
    entry->Delete(0);
    return c;
  }

  static void LogScript(int, int) {
    auto* c =
        static_cast<ComponentContainer*>(TarnikObject::GetThis(VM::GetStack(0), int(ComponentContainer::TYPE_ID)));
    Log("script", c);
  }

 private:
  // The stream file over every record served so far, in place of the last.
  void Publish() {
    VarArrayImageDesc d;
    d.alignExp = 4;
    d.buckets = 7;
    for (const auto& [id, bytes] : records_) d.elements.push_back({id, std::vector<u8>(bytes.begin(), bytes.end())});
    const std::string name = "inst" + std::to_string(published_++) + "_r";
    disc_.Add(name + ".wii", Bake_VarArrayCdFile(d));
    disc_.Mount();
    StreamMgr::AddStreamFile(0, name.c_str(), 100);
    for (int i = 0; i < 20 && !StreamMgr::isReady(); ++i) Pump();
    ASSERT_TRUE(StreamMgr::isReady());
  }

  static constexpr u32 kEntryBytes = (sizeof(RomInstanceStr) + 15) / 16 * 16;
  static constexpr StreamDataTypeInfo kEntryTypes[STREAM_NUM_TYPES] = {{64, kEntryBytes}, {1, 16}, {1, 16}, {1, 16},
                                                                       {1, 16},           {1, 16}, {1, 16}, {1, 16}};

  u64 baseline_ = 0;
  TempDisc disc_;
  std::map<u32, std::string> records_;
  int published_ = 0;
};
