// The stage of the physical body types: the component rig, a physics world,
// and a stream file of collision shapes on the test's disc, read when the
// test serves the stream (ServeShapes). World() runs frames as the world
// update does: the physics step, then the components' depth pass and the
// containers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "core/Matrix.h"
#include "data/StreamEntries.h"
#include "platform/HavokPhysics.h"
#include "tests/fixtures/CollisionBlock.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/StreamFiles.h"

// Parameter names whose identifiers are the keys of parameters that have no
// word of their own in the game's texts.
#define PHYS_SHAPE_NAME "shapedynvtef"     // 0x40BA79C2, collision shape name
#define PHYS_START_DYNAMIC "shapeokqlblx"  // 0xE2D160E8
#define PHYS_START_ASLEEP "shapefnbqtmy"   // 0xD400088D
#define PHYS_DYNAMIC_MSG "shapepbwhnnv"    // 0x88FE0911
#define PHYS_STATIC_MSG "shapeivbtsef"     // 0xBA8D99D8
#define PHYS_NEVER_SLEEP "shapegdskaxc"    // 0x61F25763
#define PHYS_TRIGGER_MSG "shapetavjxmm"    // 0xD4AFFB7A
#define PHYS_ANGULAR_X "angleeonxhds"      // 0xFD1B137F
#define PHYS_PHANTOM "phantomhroseht"      // 0xC1EC9CF2

// The rig's memory lives for the program (its singletons are freed at exit),
// so the heaps are not made afresh for each test.
class PhysicalRig : public StreamFilesTestOf<testing::Test> {
 protected:
  static constexpr u32 kBox = 0xB0C5;
  static constexpr V_t kBoxCentre = {0.0f, 0.25f, 0.0f};
  static constexpr V_t kBoxInertia = {0.5f, 0.75f, 1.0f};

  void SetUp() override {
    StreamFilesTestOf::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    ASSERT_TRUE(Stage_Up(STAGE_PHYSICS, {.worldSize = 5000.0f}));
    files[STREAM_TYPE_ICS][kBox] = CollisionBlock_Box(kBoxCentre, kBoxInertia);
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (StreamDataTypeInfo& t : types) t = {1, 16};
    types[STREAM_TYPE_ICS] = {64, StreamRecordBytes(sizeof(IcsStr))};
    Start(types);
  }
  void TearDown() override {
    ComponentRig_Down();  // the components first: they hold bodies and shape entries
    StreamFilesTestOf::TearDown();
  }

  static void ServeShapes() { Frame(); }
  static void World(float dt, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      HavokPhysics::Update(dt);
      ComponentRig_Step(dt);
    }
  }
  // A container of the archetype whose shape has arrived.
  static ComponentContainer* Made(const char* archetype, int id = 0) {
    ComponentContainer* c = ComponentRig_Make(archetype, id);
    ServeShapes();
    return c;
  }
  static void MoveTo(ComponentContainer* c, float x, float y, float z) {
    c->local.m[12] = x;
    c->local.m[13] = y;
    c->local.m[14] = z;
  }
  static V_t BodyAt(const hkpRigidBody* body) {
    const hkVector4 p = body->getPosition();
    return {p(0), p(1), p(2)};
  }
  static V_t Speed(const hkpRigidBody* body) {
    const hkVector4 v = body->getLinearVelocity();
    return {v(0), v(1), v(2)};
  }
};

#define EXPECT_V_NEAR(v, ex, ey, ez, tol) \
  do {                                    \
    const V_t v_ = (v);                   \
    EXPECT_NEAR(v_.x, (ex), (tol));       \
    EXPECT_NEAR(v_.y, (ey), (tol));       \
    EXPECT_NEAR(v_.z, (ez), (tol));       \
  } while (0)
