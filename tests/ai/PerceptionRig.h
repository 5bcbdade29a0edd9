// The perception's stage: heaps, scripts, a physics world for the vision rays,
// the trigger manager, the entry pool and the perception's script functions,
// with stand-in bodies and hotspots served through the AI's services. The
// perceiving NPC is a brain of its own on a stand-in body at the origin,
// facing +z.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiWorldDb.h"
#include "ai/AiWorldDbScript.h"
#include "core/MemPool.h"
#include "core/Vector.h"
#include "entity/TriggerComponent.h"
#include "platform/HavokData.h"
#include "platform/HavokPhysics.h"
#include "platform/TriggerListener.h"
#include "script/NativeRegistry.h"
#include "tests/ai/FakeBodies.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/Stage.h"

namespace perceptionrig {

constexpr u32 kPerson = 0x1, kExplosion = 0x2, kHotspot = 0x200;
constexpr u32 kEnemies = 1u << 27, kAlly = 1u << 29, kPlayer = 1u << 30;

// A body as the perception reads it. The stand-in services cast a body
// pointer to FakeBody, which leads this record.
struct Body {
  fakebodies::FakeBody base;
  float heading = 0;  // radians: atan2(z, x) of the facing
  Mtx_t mtx{};
  V_t vel{};
  int player = 0;
  u32 group = 0;
  AiSpatialReader* reader = nullptr;

  PersonSim* AsPerson() { return fakebodies::AsBody(&base); }
  // Stands at p facing heading; the matrix rows are right, up, ahead, place.
  void Place(V_t p, float h = float(M_PI / 2)) {
    base.pos = p;
    heading = h;
    const float c = std::cos(h), s = std::sin(h);
    mtx = {{s, 0, -c, 0, 0, 1, 0, 0, c, 0, s, 0, p.x, p.y, p.z, 1}};
  }
};
inline Body* Of(PersonSim* p) { return reinterpret_cast<Body*>(p); }

struct Hotspot {
  V_t stand{};
  float influence = 10;
  bool free = true;
  bool inArea = true;
};
inline Hotspot* HotspotOfComponent(Component* c) { return reinterpret_cast<Hotspot*>(c); }
inline Component* AsComponent(Hotspot* h) { return reinterpret_cast<Component*>(h); }

// The script value a test names a body by: userdata 0xB0D1 names gValueBody.
inline Body* gValueBody = nullptr;

inline AiServices Services() {
  AiServices s = fakebodies::kFakeServices;
  s.bodyPosition = [](PersonSim* b, V_t* out) { V_Add(out, &Of(b)->base.pos, 0, 1.0f, 0); };
  s.headPosition = [](PersonSim* b, V_t* out) { V_Add(out, &Of(b)->base.pos, 0, 1.7f, 0); };
  s.matrix = [](PersonSim* b) -> const Mtx_t* { return &Of(b)->mtx; };
  s.velocity = [](PersonSim* b) -> const V_t* { return &Of(b)->vel; };
  s.playerNumber = [](PersonSim* b) { return Of(b)->player; };
  s.group = [](PersonSim* b) { return Of(b)->group; };
  s.reader = [](PersonSim* b) { return Of(b)->reader; };
  s.bodyOfValue = [](const VM::VarType* v) -> PersonSim* {
    return VM::IsUserdata(v) && VM::GetUserdata(v) == 0xB0D1 && gValueBody ? gValueBody->AsPerson() : nullptr;
  };
  s.hotspotPersonPos = [](Component* c) -> const V_t* { return &HotspotOfComponent(c)->stand; };
  s.hotspotTstArea = [](Component* c, const V_t*) { return int(HotspotOfComponent(c)->inArea); };
  s.hotspotFree = [](Component* c) { return int(HotspotOfComponent(c)->free); };
  s.hotspotInfluence = [](Component* c) { return HotspotOfComponent(c)->influence; };
  return s;
}

class PerceptionRig : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Stage_Up(STAGE_PHYSICS, {.heaps = true, .scripts = {256, 32, 256}, .worldSize = 1000}));
    ASSERT_NE(TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(),
                                 TriggerMgr_GetParseArrayCrc32()),
              nullptr);
    services_ = Services();
    AiServices_Set(&services_);
    AiWorldDb::MemPoolCreate();
    AiWorldDbScript::SetupScriptFunctions();
    AiWorldDbEntryScript::SetupScriptFunctions();
    std::memset(&cls_, 0, sizeof cls_);
    cls_.hfov = std::cos(float(M_PI / 4));  // 90 degrees across
    cls_.vfovUpper = std::cos(float(M_PI / 6));
    cls_.vfovLower = std::cos(float(M_PI / 3));
    cls_.range = 50.0f;
    own_.Place({0, 0, 0});
    npc_ = new AiNpc;
    npc_->mpPerson = own_.AsPerson();
    npc_->mVars.mpPerson = own_.AsPerson();
    npc_->mVars.mpAiClass = &cls_;
    npc_->mVars.mfDt = 1.0f / 30;
    Db().SetVisionMode(AINPC_VISION_NORMAL);
    gValueBody = nullptr;
  }
  void TearDown() override {
    EXPECT_TRUE(AiSpatialMgr_CheckPools(&npc_, 1)) << "the AI's pools";
    AiNpc::spAiNpc = nullptr;
    delete npc_;
    npc_ = nullptr;
    AiNpc::DestroyTarnikClass();  // with its script machine
    for (TriggerComponent* t : triggers_) delete t;
    triggers_.clear();
    for (hkpRigidBody* w : walls_) HavokPhysics::GetWorld()->removeEntity(w);
    walls_.clear();
    AiWorldDb::MemPoolDestroy();
    AiServices_Set(nullptr);
    TriggerMgr::Destroy();
    Stage_Down();
  }

  AiWorldDb& Db() { return npc_->mWorldDb; }

  // The enemies side hears the given faction and trip bits.
  void Listen(u32 enemies, u32 friends = 0, u32 neutral = 0) {
    const V_t at = own_.base.pos;
    Db().CreateListener(&at, cls_.range.get(), friends, enemies, neutral);
  }

  // A trigger at `at` carrying the kinds, on the body when one is given; it
  // is switched on when `on`, for the listener to see at the next update.
  TriggerComponent* Trigger(u32 kinds, V_t at, Body* body = nullptr, bool on = false) {
    auto* t = new TriggerComponent(0, nullptr, nullptr);
    triggers_.push_back(t);
    t->centre = at;
    t->radius = 0.5f;
    t->triggerMask = t->broadPhaseMask = kinds;
    t->person = body ? body->AsPerson() : nullptr;
    if (on) t->TurnOn();
    return t;
  }
  // The entry of a body at `at` (kept in bodies_), added as its trigger
  // enters.
  AiWorldDbEntry* Person(V_t at, u32 group = kEnemies) {
    Body& b = bodies_.emplace_back();
    b.Place(at);
    b.group = group;
    Db().DBEntryAdd(Trigger(kPerson | group, at, &b));
    return Db().mpTail;
  }

  // Runs the perception for `seconds` of 30 Hz frames.
  void Run(float seconds) {
    const int frames = int(std::lround(seconds * 30));
    for (int i = 0; i < frames; ++i) Db().Update();
  }

  // A fixed box of half-size 0.5 x 2 x 0.5 standing at `at` on layer 1,
  // which the vision rays meet.
  void Wall(V_t at) {
    auto* shape = new hkpBoxShape(VH(2.0f, 2.0f, 0.5f));
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, 1, hkpMotion::MOTION_FIXED, 1.0f, 0.5f,
                                                       0.0f, 0.0f, 0.0f, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    walls_.push_back(body);
  }
  static hkVector4 VH(float x, float y, float z) {
    hkVector4 v;
    v.set(x, y, z);
    return v;
  }

  static int Count(const AiWorldDb& db) {
    int n = 0;
    for (const AiWorldDbEntry* e = db.mpHead; e; e = e->mpNext) ++n;
    return n;
  }

  AiServices services_{};
  AiClassDesc cls_{};
  Body own_;
  std::deque<Body> bodies_;
  AiNpc* npc_ = nullptr;
  std::vector<TriggerComponent*> triggers_;
  std::vector<hkpRigidBody*> walls_;
};

}  // namespace perceptionrig
