// Camera rails: following the closest point at the rail's speed without
// passing it, answers in world space, a rail without a track, the saved
// active flag; and the rail zones that the running mission learns of.
#include <gtest/gtest.h>

#include <vector>

#include "entity/ComponentContainerMgr.h"
#include "game/GameComponents.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "game/RailCameraComponents.h"
#include "person/PersonSim.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace rail_camera_test {

// Selects, as the third argument of Archetype_PokeFloat, the value of the "rail" archetype that
// the first test sets to 2400.
constexpr u32 kSpeed = 20;

// Both archetypes start active and answer to "on" and "off", which the tests send to switch them.
// The zone's name "north" is the value expected later in the mission.
const char kXml[] = R"(<archetypes name="rails">
  <archetype name="rail"><component name="r" type="railcamera"><int name="isactive" value="1"/>
    <crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/></component></archetype>
  <archetype name="zone"><component name="z" type="railcamzone"><int name="isactive" value="1"/>
    <crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/>
    <crc32 name="name" value="north"/></component></archetype>
</archetypes>)";

enum : u32 { kRail = 400, kBare = 401 };

// A straight spline along x, (0, 0, 0) at tick 0 to (10, 0, 0) at tick 4800,
// its control points a third of the way along so that its speed is even.
ImageBuilder Rail() {
  // Each of the 2 keys holds 13 floats: its tick and then four vectors of three.
  ImageBuilder b = TrackHeader(ANIMKEY_SPLV, 13, 2);
  const float third = 10.0f / 3;
  // With inner control points at 10/3 and 20/3 the cubic reduces to x = 10t, so a tick is found by
  // plain proportion: x = 6 is 0.6 of 4800, or 2880.
  PutV(PutV(PutV(PutV(b.F32(0), {0, 0, 0}), {-third, 0, 0}), {third, 0, 0}), {0, 1, 0});
  PutV(PutV(PutV(PutV(b.F32(4800), {10, 0, 0}), {10 - third, 0, 0}), {10 + third, 0, 0}), {0, 1, 0});
  return b;
}

class RailCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    GameComponents_ForceLink();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kXml);
    }
    const Q_t still = {0, 0, 0, 1};
    // The bare rail has its curve in another slot only.
    stream_.Serve(PropInstance(kRail, RigId("rail"), {0, 0, 0}, still, {{3, Rail()}}));
    stream_.Serve(PropInstance(kBare, RigId("rail"), {0, 0, 0}, still, {{0, Rail()}}));
    stream_.Start();
    MissionMgr::Create();
  }
  // The containers go first, newest to oldest, while the mission manager and the rig still exist;
  // the mission goes before its manager.
  void TearDown() override {
    for (auto c = placed_.rbegin(); c != placed_.rend(); ++c) (*c)->Release();
    placed_.clear();
    MissionMgr::DestroyMission();
    MissionMgr::Destroy();
    ComponentRig_Down();
    stream_.Stop();
  }

  // Makes a container from a resident stream entry, moved to the given point, and notes it for
  // TearDown to release. The result is null if the entry is not resident or no container could be
  // made, so callers check it. The entry's Delete(0) runs whether or not the creation worked.
  ComponentContainer* Place(u32 id, V_t at) {
    RomInstanceStr* entry = PropInstanceStream::Resident(id);
    if (!entry) return nullptr;
    Mtx_t m;
    Mtx_Identity(&m);
    m.m[12] = at.x;
    m.m[13] = at.y;
    m.m[14] = at.z;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, entry, 1, 1, nullptr);
    entry->Delete(0);
    if (c) placed_.push_back(c);
    return c;
  }

  PropInstanceStream stream_;
  std::vector<ComponentContainer*> placed_;
};

TEST_F(RailCameraTest, TheRailTimeFollowsItsTargetAtItsSpeedAndNeverPassesIt) {
  Archetype_PokeFloat("rail", 0, kSpeed, 2400.0f);  // half the rail a second
  ComponentContainer* c = Place(kRail, {5, 1, 0});
  ASSERT_NE(c, nullptr);
  RailCameraComponent* r = ComponentOfType<RailCameraComponent>(c);
  ASSERT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetTime(), -1.0f);

  // Taking away the container's position (5, 1, 0) gives local x = 6, hence tick 2880, and the
  // answer goes back to world space as 5 + 6 = 11.
  V_t out, probe = {11, 4, 0};  // local (6, 3, 0)
  r->GetClosestPosition(&out, &probe);
  EXPECT_NEAR(r->GetTargetTime(), 2880.0f, 0.5f);
  EXPECT_NEAR(r->GetTime(), 2880.0f, 0.5f) << "an unset time takes the target";
  ExpectNearV(out, {11, 1, 0}, "the rail at the current time, in world space");

  // Local x = 2 gives tick 960 as the new target. The returned point still belongs to tick 2880,
  // since no step has run since the first query.
  probe = {7, 2, 0};  // local (2, 1, 0)
  r->GetClosestPosition(&out, &probe);
  EXPECT_NEAR(r->GetTargetTime(), 960.0f, 0.5f);
  ExpectNearV(out, {11, 1, 0}, "the current time has not moved yet");
  struct Step {
    float dt, time;
  };
  // Half a second at 2400 ticks a second allows 1200 ticks: 2880 falls to 1680, then the remaining
  // 720 are less than a full step and the time stops at 960, where the third step leaves it.
  for (const Step& s : {Step{0.5f, 1680.0f}, Step{0.5f, 960.0f}, Step{0.5f, 960.0f}}) {
    ComponentRig_Step(s.dt);
    EXPECT_NEAR(r->GetTime(), s.time, 0.5f);
  }
  // This time is a fraction of the rail and not a tick: 960 / 4800 = 0.2. GetPositionAtTime takes
  // the same unit, so 0.5 is local x = 5 and world x = 10.
  EXPECT_NEAR(r->GetClosestTime(&probe), 0.2f, 1e-4f);
  V_t at;
  r->GetPositionAtTime(&at, 0.5f);
  ExpectNearV(at, {10, 1, 0}, "half way along");

  c->SendMsg(int(RigId("off")), 0);
  EXPECT_FALSE(r->IsActive());
  EXPECT_EQ(ComponentRig_Save(c), std::vector<u8>({0, 0, 0, 0}));
  // The saved flag takes four bytes with the low byte last, so this record holds 1.
  ComponentRig_Load(c, {0, 0, 0, 1});
  EXPECT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetTime(), -1.0f) << "an active load restarts the times";
  EXPECT_EQ(r->GetTargetTime(), -1.0f);
}

// The container's own position stands in for the missing curve. Each output starts at -1, so a
// call that left it unwritten would fail the check.
TEST_F(RailCameraTest, ARailWithoutATrackAnswersItsPositionAndTimeZero) {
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

TEST_F(RailCameraTest, ARailZoneSetsTheMissionsZonesForPlayersOnly) {
  ComponentContainer* z = ComponentRig_Make("zone", int(RigId("z")));
  ASSERT_NE(z, nullptr);
  // TearDown releases this container too, though it was not made through Place.
  placed_.push_back(z);
  auto* zone = ComponentOfType<RailCamZoneComponent>(z);
  PersonSim person;

  person.mnPlayerNumber = 1;
  // Runs before a mission is installed, so the zone has to cope with GetMission having nothing to
  // give.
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
  // Player 1's zone is kept apart as the one to fall back on: when player 2 meets the inactive
  // zone, the current zone goes from north to south, the value held for player 1. When player 1
  // does, both become 0.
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
    // The message is sent in each case, so no case depends on the active state that the one before
    // it left.
    z->SendMsg(int(RigId(k.active ? "on" : "off")), 0);
    zone->UpdatePersonSim(&person);
    EXPECT_EQ(m->mnRailCamZone, k.zone) << k.what;
    EXPECT_EQ(m->mnP1RailCamZone, k.p1) << k.what;
  }
  // The last case sent "off", hence the zeros; the reset then brings back the archetype's
  // "isactive" of 1.
  EXPECT_EQ(ComponentRig_Save(z), std::vector<u8>({0, 0, 0, 0}));
  ComponentRig_Reset(z);
  EXPECT_TRUE(zone->IsActive());
}

}  // namespace rail_camera_test
