// A camera made from its placed instance's camera record: the field of view
// into degrees over the aspect, the orientation that makes it an oriented
// camera, a named track that resolves to nothing, and the parent's placing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/Cam.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "entity/ComponentContainerMgr.h"
#include "game/CameraComponent.h"
#include "game/GameComponents.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace placed_camera_test {

const char kXml[] = R"(<archetypes name="placedcams">
  <archetype name="cam"><component name="c" type="camera"><int name="isactive" value="1"/></component></archetype>
  <archetype name="holder"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

struct BakedCam {
  V_t target, eye;
  Q_t orientation;
  float fov, aspect;
  u32 upTrack;
};

// An instance record whose one entry is the camera record.
ImageBuilder CameraInstance(u32 id, const BakedCam& c) {
  ImageBuilder cam;
  cam.U32(CAM_LOOKAT);
  PutV(PutV(PutV(cam, c.target), c.eye), {0, 0, 0});
  PutQ(cam, c.orientation);
  cam.F32(0).F32(10).F32(0).F32(0).F32(1).F32(4000).F32(c.fov).F32(c.aspect);
  cam.U32(c.upTrack).Zeros(24);
  ImageBuilder b;
  b.U32(id).U32(0).U32(0).U32(0).Zeros(8).U32(RigId("cam"));
  b.F32(0).F32(0).F32(0).F32(0).F32(0).F32(0).F32(1).Zeros(20).Zeros(28);
  b.U32(u32(2 + cam.Size() / 4)).U32(ROMTAG_CAMERA).U32(u32(2 + cam.Size() / 4)).Bytes(cam.Data(), cam.Size());
  return b;
}

enum : u32 { kLens = 500, kFlat = 501, kTurned = 502 };

class PlacedCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    GameComponents_ForceLink();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kXml);
    }
    stream_.Serve(CameraInstance(kLens, {{0, 0, -5}, {1, 2, 3}, {0, 0, 0, 0}, 0.5f, 2.0f, 0}));
    stream_.Serve(CameraInstance(kFlat, {{0, 0, -5}, {1, 2, 3}, {0, 0, 0, 0}, 0.5f, 0.0f, RigId("nowhere")}));
    stream_.Serve(CameraInstance(kTurned, {{0, 0, -5}, {1, 2, 3}, {0, 0, 0.7071068f, 0.7071068f}, 0.5f, 2.0f, 0}));
    stream_.Start();
  }
  void TearDown() override {
    for (auto c = made_.rbegin(); c != made_.rend(); ++c) (*c)->Release();
    made_.clear();
    ComponentRig_Down();
    stream_.Stop();
  }
  CameraComponent* Place(u32 id, ComponentContainer* parent = nullptr) {
    RomInstanceStr* entry = PropInstanceStream::Resident(id);
    if (!entry) return nullptr;
    Mtx_t at;
    Mtx_Identity(&at);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, 1, 1, parent);
    entry->Delete(0);
    if (!c) return nullptr;
    made_.push_back(c);
    return ComponentOfType<CameraComponent>(c);
  }

  PropInstanceStream stream_;
  std::vector<ComponentContainer*> made_;
};

TEST_F(PlacedCameraTest, TheInstanceCameraIsCopiedWithItsLensInDegrees) {
  struct Case {
    u32 id;
    float fov;
    u32 mode;
  };
  const float degrees = 0.5f * kCameraDegreesPerRadian;
  const Case cases[] = {
      {kLens, degrees / 2, CAM_LOOKAT},
      {kFlat, degrees, CAM_LOOKAT},  // an aspect of 0 divides nothing
      {kTurned, degrees / 2, CAM_ORIENTATION},
  };
  for (const Case& k : cases) {
    CameraComponent* cam = Place(k.id);
    ASSERT_NE(cam, nullptr) << k.id;
    ASSERT_NE(cam->GetCamera(), nullptr) << k.id;
    const Cam& c = cam->GetCamera()->cam;
    EXPECT_FLOAT_EQ(c.fov, k.fov) << k.id;
    EXPECT_EQ(c.mode, k.mode) << k.id;
    ExpectNearV(c.eye, {1, 2, 3}, "as baked, without a parent");
    // No track anywhere (the flat one's up track names nothing): it stands.
    EXPECT_TRUE(cam->AnimIsDone()) << k.id;
    EXPECT_EQ(cam->GetLooping(), 1u) << k.id;
  }
}

TEST_F(PlacedCameraTest, UnderAParentTheCameraIsPlacedByTheParentsMatrix) {
  ComponentContainer* parent = ComponentRig_Make("holder", 0);
  ASSERT_NE(parent, nullptr);
  made_.push_back(parent);
  Mtx_EulerY(&parent->local, float(M_PI / 2));  // local x runs along world -z
  parent->local.m[12] = 10;
  parent->world = parent->local;
  for (u32 id : {kLens, kTurned}) {
    CameraComponent* cam = Place(id, parent);
    ASSERT_NE(cam, nullptr);
    const Cam& c = cam->GetCamera()->cam;
    V_t eye = {1, 2, 3}, target = {0, 0, -5}, want;
    Mtx_MulV(&parent->world, &eye, &want);
    ExpectNearV(c.eye, want, "eye");
    Mtx_MulV(&parent->world, &target, &want);
    ExpectNearV(c.target, want, "target");
    // Placing again starts from the baked camera, not from the placed one.
    ComponentRig_Step(1.0f / 60);
    Mtx_MulV(&parent->world, &eye, &want);
    ExpectNearV(c.eye, want, "placed once");
  }
  // The oriented camera's view is the unplaced one's carried by the parent,
  // as a child container's matrix is.
  CameraComponent* free = Place(kTurned);
  ASSERT_NE(free, nullptr);
  Cam unplaced = free->GetCamera()->cam;
  Cam placed = ComponentOfType<CameraComponent>(made_[2])->GetCamera()->cam;  // after the parent and the lens
  Mtx_t local, world, want;
  Cam_Mtx(&unplaced, &local);
  Cam_Mtx(&placed, &world);
  ComponentContainer_MtxConcat(&local, &parent->world, &want);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(world.m[i], want.m[i], 1e-4f) << i;
}

}  // namespace placed_camera_test
