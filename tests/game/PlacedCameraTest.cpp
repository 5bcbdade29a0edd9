// Cameras and rails of placed instances. A camera made from its instance's
// camera record: the field of view into degrees over the aspect, the
// orientation that makes it an oriented camera, a named track that resolves
// to nothing, the parent's placing. Camera rails: following the closest point
// at the rail's speed without passing it, answers in world space, a rail
// without a track, the saved active flag; and the rail zones that the running
// mission learns of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/Cam.h"
#include "core/Matrix.h"
#include "entity/ComponentContainerMgr.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "game/types/CameraComponent.h"
#include "game/types/RailCameraComponents.h"
#include "person/PersonSim.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace placed_camera_test {

constexpr u32 kSpeed = 20;

const char kXml[] = R"(<archetypes name="rails">
  <archetype name="rail"><component name="r" type="railcamera"><int name="isactive" value="1"/>
    <crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/></component></archetype>
  <archetype name="zone"><component name="z" type="railcamzone"><int name="isactive" value="1"/>
    <crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/>
    <crc32 name="name" value="north"/></component></archetype>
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

enum : u32 { kRail = 400, kBare = 401, kLens = 500, kFlat = 501, kTurned = 502 };

// A straight spline along x, (0, 0, 0) at tick 0 to (10, 0, 0) at tick 4800,
// its control points a third of the way along so that its speed is even.
ImageBuilder Rail() {
  ImageBuilder b = TrackHeader(ANIMKEY_SPLV, 13, 2);
  const float third = 10.0f / 3;
  PutV(PutV(PutV(PutV(b.F32(0), {0, 0, 0}), {-third, 0, 0}), {third, 0, 0}), {0, 1, 0});
  PutV(PutV(PutV(PutV(b.F32(4800), {10, 0, 0}), {10 - third, 0, 0}), {10 + third, 0, 0}), {0, 1, 0});
  return b;
}

class PlacedCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kXml);
    }
    const Q_t still = {0, 0, 0, 1};
    // The bare rail has its curve in another slot only.
    stream_.Serve(PropInstance(kRail, RigId("rail"), {0, 0, 0}, still, {{3, Rail()}}));
    stream_.Serve(PropInstance(kBare, RigId("rail"), {0, 0, 0}, still, {{0, Rail()}}));
    stream_.Serve(CameraInstance(kLens, {{0, 0, -5}, {1, 2, 3}, {0, 0, 0, 0}, 0.5f, 2.0f, 0}));
    stream_.Serve(CameraInstance(kFlat, {{0, 0, -5}, {1, 2, 3}, {0, 0, 0, 0}, 0.5f, 0.0f, RigId("nowhere")}));
    stream_.Serve(CameraInstance(kTurned, {{0, 0, -5}, {1, 2, 3}, {0, 0, 0.7071068f, 0.7071068f}, 0.5f, 2.0f, 0}));
    stream_.Start();
    MissionMgr::Create();
  }
  void TearDown() override {
    for (auto c = placed_.rbegin(); c != placed_.rend(); ++c) (*c)->Release();
    placed_.clear();
    MissionMgr::DestroyMission();
    MissionMgr::Destroy();
    ComponentRig_Down();
    stream_.Stop();
  }

  ComponentContainer* Place(u32 id, V_t at, ComponentContainer* parent = nullptr) {
    RomInstanceStr* entry = PropInstanceStream::Resident(id);
    if (!entry) return nullptr;
    Mtx_t m;
    Mtx_Identity(&m);
    m.m[12] = at.x;
    m.m[13] = at.y;
    m.m[14] = at.z;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, entry, 1, 1, parent);
    entry->Delete(0);
    if (c) placed_.push_back(c);
    return c;
  }

  CameraComponent* PlaceCamera(u32 id, ComponentContainer* parent = nullptr) {
    return ComponentOfType<CameraComponent>(Place(id, {0, 0, 0}, parent));
  }

  PropInstanceStream stream_;
  std::vector<ComponentContainer*> placed_;
};

TEST_F(PlacedCameraTest, TheRailTimeFollowsItsTargetAtItsSpeedAndNeverPassesIt) {
  Archetype_PokeFloat("rail", 0, kSpeed, 2400.0f);  // half the rail a second
  ComponentContainer* c = Place(kRail, {5, 1, 0});
  ASSERT_NE(c, nullptr);
  RailCameraComponent* r = ComponentOfType<RailCameraComponent>(c);
  ASSERT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetTime(), -1.0f);

  V_t out, probe = {11, 4, 0};  // local (6, 3, 0)
  r->GetClosestPosition(&out, &probe);
  EXPECT_NEAR(r->GetTargetTime(), 2880.0f, 0.5f);
  EXPECT_NEAR(r->GetTime(), 2880.0f, 0.5f) << "an unset time takes the target";
  ExpectNearV(out, {11, 1, 0}, "the rail at the current time, in world space");

  probe = {7, 2, 0};  // local (2, 1, 0)
  r->GetClosestPosition(&out, &probe);
  EXPECT_NEAR(r->GetTargetTime(), 960.0f, 0.5f);
  ExpectNearV(out, {11, 1, 0}, "the current time has not moved yet");
  struct Step {
    float dt, time;
  };
  for (const Step& s : {Step{0.5f, 1680.0f}, Step{0.5f, 960.0f}, Step{0.5f, 960.0f}}) {
    ComponentRig_Step(s.dt);
    EXPECT_NEAR(r->GetTime(), s.time, 0.5f);
  }
  EXPECT_NEAR(r->GetClosestTime(&probe), 0.2f, 1e-4f);
  V_t at;
  r->GetPositionAtTime(&at, 0.5f);
  ExpectNearV(at, {10, 1, 0}, "half way along");

  c->SendMsg(int(RigId("off")), 0);
  EXPECT_FALSE(r->IsActive());
  EXPECT_EQ(ComponentRig_Save(c), std::vector<u8>({0, 0, 0, 0}));
  ComponentRig_Load(c, {0, 0, 0, 1});
  EXPECT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetTime(), -1.0f) << "an active load restarts the times";
  EXPECT_EQ(r->GetTargetTime(), -1.0f);
}

TEST_F(PlacedCameraTest, ARailWithoutATrackAnswersItsPositionAndTimeZero) {
  ComponentContainer* c = Place(kBare, {3, 4, 5});
  ASSERT_NE(c, nullptr);
  RailCameraComponent* r = ComponentOfType<RailCameraComponent>(c);
  const V_t probe = {9, 9, 9};
  V_t out = {-1, -1, -1};
  r->GetClosestPosition(&out, &probe);
  ExpectNearV(out, {3, 4, 5}, "closest position");
  EXPECT_EQ(r->GetClosestTime(&probe), 0.0f);
  out = {-1, -1, -1};
  r->GetPositionAtTime(&out, 0.7f);
  ExpectNearV(out, {3, 4, 5}, "position at a time");
  float t = -1, d = -1;
  EXPECT_EQ(r->FindClosestPoint(&probe, &t, &d), 0);
  EXPECT_EQ(t, 0.0f);
  ComponentRig_Step(1.0f);
}

TEST_F(PlacedCameraTest, ARailZoneSetsTheMissionsZonesForPlayersOnly) {
  ComponentContainer* z = ComponentRig_Make("zone", int(RigId("z")));
  ASSERT_NE(z, nullptr);
  placed_.push_back(z);
  auto* zone = ComponentOfType<RailCamZoneComponent>(z);
  PersonSim person;

  person.mnPlayerNumber = 1;
  zone->UpdatePersonSim(&person);  // no running mission: nothing to tell
  {
    OutputCapture quiet;  // a mission without a record of its own
    MissionMgr::mpMgr->mpMission = new Mission(int(RigId("m")));
  }
  Mission* m = MissionMgr::GetMission();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mnRailCamZone, 0u);

  const u32 north = RigId("north"), south = RigId("south");
  struct Case {
    const char* what;
    s8 player;
    bool active;
    u32 zoneBefore, p1Before, zone, p1;
  };
  const Case cases[] = {
      {"a non-player changes nothing", 0, true, 0, 0, 0, 0},
      {"player 2 sets the zone", 2, true, 0, 0, north, 0},
      {"player 1 sets both", 1, true, 0, 0, north, north},
      {"inactive: player 2 goes back to player 1's", 2, false, north, south, south, south},
      {"inactive: player 1 clears both", 1, false, north, south, 0, 0},
      {"a non-player leaving changes nothing", 0, false, north, south, north, south},
  };
  for (const Case& k : cases) {
    m->mnRailCamZone = k.zoneBefore;
    m->mnP1RailCamZone = k.p1Before;
    person.mnPlayerNumber = k.player;
    z->SendMsg(int(RigId(k.active ? "on" : "off")), 0);
    zone->UpdatePersonSim(&person);
    EXPECT_EQ(m->mnRailCamZone, k.zone) << k.what;
    EXPECT_EQ(m->mnP1RailCamZone, k.p1) << k.what;
  }
  EXPECT_EQ(ComponentRig_Save(z), std::vector<u8>({0, 0, 0, 0}));
  ComponentRig_Reset(z);
  EXPECT_TRUE(zone->IsActive());
}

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
    CameraComponent* cam = PlaceCamera(k.id);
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
  placed_.push_back(parent);
  Mtx_EulerY(&parent->local, float(M_PI / 2));  // local x runs along world -z
  parent->local.m[12] = 10;
  parent->world = parent->local;
  for (u32 id : {kLens, kTurned}) {
    CameraComponent* cam = PlaceCamera(id, parent);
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
  CameraComponent* free = PlaceCamera(kTurned);
  ASSERT_NE(free, nullptr);
  Cam unplaced = free->GetCamera()->cam;
  Cam placed = ComponentOfType<CameraComponent>(placed_[2])->GetCamera()->cam;  // after the parent and the lens
  Mtx_t local, world, want;
  Cam_Mtx(&unplaced, &local);
  Cam_Mtx(&placed, &world);
  ComponentContainer_MtxConcat(&local, &parent->world, &want);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(world.m[i], want.m[i], 1e-4f) << i;
}

}  // namespace placed_camera_test
