// The stage for component types that stand in the physics world: the
// component rig's managers, a physics world, and placed instances (with
// their box, size value and collision shape) served from stream files, so
// that a container made from one reads them as the game's do.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Matrix.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/ComponentFactory.h"
#include "platform/HavokPhysics.h"
#include "tests/fixtures/CollisionBlock.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/StreamFiles.h"

struct Placed {
  u32 id;
  const char* archetype;
  V_t boxMin, boxMax;
  float size = 0.0f;
  u32 ics = 0;                    // the collision shape's identifier, 0 for none
  u32 mesh = 0;                   // the mesh's, 0 for none
  std::vector<u32> entries = {};  // further entries, their tag and size words included
};

// The instance record of the placed instance, as its stream file holds it.
inline std::vector<u8> Placed_Record(const Placed& p) {
  ImageBuilder entries;
  if (p.ics) entries.U32(ROMTAG_ICS).U32(4).U32(0).U32(p.ics);
  if (p.mesh) entries.U32(ROMTAG_MESH).U32(4).U32(0).U32(p.mesh);
  for (u32 w : p.entries) entries.U32(w);
  ImageBuilder b;
  b.U32(p.id).U32(0).U32(0).U32(0).Zeros(8).U32(RigId(p.archetype));
  b.Zeros(12).F32(0).F32(0).F32(0).F32(1).Zeros(20);
  b.F32(p.size).F32(p.boxMin.x).F32(p.boxMin.y).F32(p.boxMin.z).F32(p.boxMax.x).F32(p.boxMax.y).F32(p.boxMax.z);
  b.U32(u32(entries.Size() / 4)).Bytes(entries.Data(), entries.Size());
  return std::vector<u8>(b.Data(), b.Data() + b.Size());
}

// The factory of a test's own component type: T(name, container, params)
// over a 4-byte block whose one word is "value", at the priority.
template <class T, u32 kType, int kPriority = 0>
class RigTestFactory : public ComponentFactory {
 public:
  RigTestFactory() { ComponentFactoryMgr::PreRegister(this); }
  void Create() override {
    ComponentFactory::Create();
    ComponentFactoryMgr::Register(int(kType), this);
    ArchetypeMgr::RegisterComponent(int(kType), 4, kRows, 1);
  }
  Component* CreateComponent(int name, ComponentContainer* c, void* params) override { return new T(name, c, params); }
  int GetPriority() override { return kPriority; }

 private:
  static inline ComponentStructDescEntry kRows[1] = {
      {RigId("value"), COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName}};
};

class RigMemory : public testing::Test {
 protected:
  void SetUp() override { Mem_Init(); }
  void TearDown() override {}
};

class PlacedRig : public StreamFilesTestOf<RigMemory> {
 protected:
  void SetUp() override {
    StreamFilesTestOf::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    ASSERT_TRUE(Stage_Up(STAGE_PHYSICS, {.worldSize = 5000.0f, .gravity = 0.0f}));
  }
  void TearDown() override {
    ComponentRig_Down();
    StreamFilesTestOf::TearDown();
  }

  void Place(const Placed& p) { files[0][p.id] = Placed_Record(p); }
  // A collision shape of one cube hull of the half edge around the origin.
  void Shape(u32 id, float half) { files[STREAM_TYPE_ICS][id] = CollisionBlock_Box({0, 0, 0}, {1, 1, 1}, half); }
  void StartStreams() {
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (auto& t : types) t = {1, 16};
    types[0] = {16, StreamRecordBytes(sizeof(RomInstanceStr))};
    types[STREAM_TYPE_ICS] = {8, StreamRecordBytes(sizeof(IcsStr))};
    if (files.count(0) == 0) files[0];
    Start(types);
  }
  // A container of the placed instance at the matrix, deleted once released.
  static ComponentContainer* FromInstance(u32 id, const Mtx_t& at) {
    RomInstanceStr* entry = RomInstanceStr::Create(int(id), 0, 0);
    if (!entry) return nullptr;
    for (int i = 0; i < 4; ++i) Frame();
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, 1, 1, nullptr);
    entry->Delete(0);
    return c;
  }
  static Mtx_t At(float x, float y, float z) {
    Mtx_t m;
    Mtx_Identity(&m);
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
  }
  // Writes the parameter block of the archetype's component of the type.
  template <class Params>
  static void Block(const char* archetype, u32 type, const Params& params) {
    Archetype* a = ArchetypeMgr::Find(int(RigId(archetype)));
    ASSERT_NE(a, nullptr) << archetype;
    for (u32 i = 0; i < a->numComponents; ++i) {
      ArchetypeComponent* c = a->components[i];
      if (c->type != type) continue;
      ASSERT_EQ(c->size, sizeof(Params));
      std::memcpy(c->params, &params, sizeof(Params));
      return;
    }
    FAIL() << archetype << " has no component of type " << type;
  }
  // A keyframed body of a ball of radius 0.5 on the layer, in the world,
  // which holds the only reference.
  static hkpRigidBody* Character(const V_t& at, u32 layer, int name = 0) {
    auto* ball = new hkpSphereShape(0.5f);
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(ball, &at, nullptr, layer, hkpMotion::MOTION_KEYFRAMED, 1.0f,
                                                       0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    ball->removeReference();
    if (name) HavokPhysics::SetObjectName(body, name);
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
  static void MoveTo(hkpRigidBody* body, const V_t& at) {
    hkVector4 v;
    v.set(at.x, at.y, at.z);
    body->setPosition(v);
  }
  // One frame: the physics step, then the components and containers.
  static void Tick(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      HavokPhysics::Update(1.0f / 60);
      ComponentRig_Step(1.0f / 60);
    }
  }
};
