// The flock over a placed instance's box, with its wing meshes served by the
// database and drawn into a GL layer that keeps no pixels: scattering, the
// stop, pause and out-of-view rules, wing frames and the inert flock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ai/FlockComponent.h"
#include "core/Job.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "render/Elmvar.h"
#include "render/RenderMgr.h"
#include "tests/components/PlacedRig.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/VapsWriter.h"

namespace flock_test {

// Runs a flock of birds over a fixed box and judges it by bird positions, state and what drawing
// returns. The fixture loads three wing meshes through the real streaming path, then sets up a
// renderer and a camera that has the box in view. A flock moves only if it was drawn since its
// last updates, so tests pair each update with a drawing unless the lack of one is the point. Each
// test deletes its flock itself, before the teardown releases the container under it.
constexpr u32 kPerch = 0x7E01;
const V_t kMin = {0, 0, 0}, kMax = {10, 4, 10};

class FlockTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // for here before going on.
    if (HasFatalFailure()) return;
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(R"(<archetypes name="flock"><archetype name="perch">
        <component name="p" type="messageprobe"/></archetype></archetypes>)");
    }
    Place({kPerch, "perch", kMin, kMax});
    // All three names share one geometry record, since the tests tell the wing meshes apart by
    // frame number and never by shape.
    const ImageBuilder image = Bake_Vaps({{DSKIND_MESH3DDATA, {{0x4D01, GeometryRecord()}}},
                                          {DSKIND_MESH3D,
                                           {{RigId("wing0"), MeshRecord(0x4D01)},
                                            {RigId("wing1"), MeshRecord(0x4D01)},
                                            {RigId("wing2"), MeshRecord(0x4D01)}}}});
    disc.Add("global/birds.wii", std::string(reinterpret_cast<const char*>(image.Data()), image.Size()));
    StartStreams();
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    ASSERT_NE(DB_pDB, nullptr);
    DB_QFile(10, "global/birds", nullptr, nullptr);
    // Loading runs over several frames of jobs. The limit of 100 turns a load that never finishes
    // into a failed assertion below instead of a hang.
    for (int frames = 0; frames < 100 && DB_Pending() != 0; ++frames) {
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      Frame();
    }
    ASSERT_NE(DB_GetMesh3d(RigId("wing2")), nullptr);
    GLContext_CreateNoPixelsForTests();
    RenderMgr_New();
    // Looking down -z at the box from above and behind it.
    Mtx_t camera;
    Mtx_Identity(&camera);
    camera.m[12] = 5, camera.m[13] = 2, camera.m[14] = 60;
    Frustum_Init(&Elmvar_ScreenFrustum, &camera, 200, 100, 100);
    // One word for the count and four for names, so a test can list at most four meshes.
    meshes_ = static_cast<be_u32*>(_Mem_Alloc(5 * sizeof(be_u32)));
    ASSERT_NE(meshes_, nullptr);
    perch_ = FromInstance(kPerch, At(0, 0, 0));
    ASSERT_NE(perch_, nullptr);
  }
  void TearDown() override {
    // The set-up can stop partway, so the container and the mesh list may still be null here.
    if (perch_) perch_->Release();
    if (meshes_) Mem_Free(meshes_);
    RenderMgr_Delete();
    GLContext_DestroyForTests();
    // The frustum is a global; it is reset so that the next test does not inherit this camera.
    Elmvar_ScreenFrustum = Frustum{};
    DB_Delete();
    JobLib_Flush();
    PlacedRig::TearDown();
  }

  // A running flock of five random birds over the listed wing meshes.
  FlockParams Params(std::vector<const char*> meshes = {"wing0", "wing1", "wing2"}) {
    FlockParams p;
    // Every field not set below stays zero, including the vertical centring that one test switches
    // on.
    std::memset(&p, 0, sizeof p);
    p.isActive = 1;
    p.startMessage = RigId("fly");
    p.stopMessage = RigId("land");
    p.pauseMessage = RigId("hold");
    p.number = 5;
    p.wingTime = 0.5f;
    p.attract = 0.01f;
    p.attractVel = 0.1f;
    p.minDist = 1.0f;
    p.repel = 0.1f;
    p.maxVel = 3.0f;
    p.maxVelY = 1.0f;
    p.boxPush = 0.5f;
    p.random = 0.2f;
    p.type = FLOCK_TYPE_RANDOM;
    // The list is a big-endian count followed by the name ids. The params only point at the
    // fixture's buffer, so another call to this helper rewrites the list behind params made
    // earlier.
    meshes_[0] = u32(meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i) meshes_[1 + i] = RigId(meshes[i]);
    p.meshList = reinterpret_cast<const ComponentListHeader*>(meshes_);
    return p;
  }
  FlockComponent* Make(const FlockParams& p) {
    // The caller owns the flock and must delete it before the test ends.
    auto* f = new FlockComponent(1, perch_, &p);
    OutputCapture quiet;
    f->Init();
    return f;
  }
  static std::vector<V_t> Positions(const FlockComponent& f) {
    std::vector<V_t> out;
    for (u32 i = 0; i < f.Birds(); ++i) out.push_back(f.Bird(i).pos);
    return out;
  }
  static bool Same(const std::vector<V_t>& a, const std::vector<V_t>& b) {
    // Compares bytes, with no tolerance: a bird that moved by the smallest amount counts as moved.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(V_t)) == 0;
  }
  static bool InBox(const std::vector<V_t>& ps) {
    for (const V_t& p : ps)
      if (p.x < kMin.x || p.x > kMax.x || p.y < kMin.y || p.y > kMax.y || p.z < kMin.z || p.z > kMax.z) return false;
    return true;
  }
  // A frame seen on screen: the update, then the drawing.
  static void Seen(FlockComponent* f, float dt = 1.0f / 30) {
    f->Update(dt);
    // The drawing comes second because it is what allows the following update to move the birds.
    f->Render(0);
  }

  ComponentContainer* perch_ = nullptr;
  be_u32* meshes_ = nullptr;
};

TEST_F(FlockTest, AStoppedFlockStaysWhereItWasScatteredAndAStopScattersItAnew) {
  FlockParams p = Params();
  p.isActive = 0;
  p.centerY = 1;
  FlockComponent* f = Make(p);
  EXPECT_EQ(f->State(), FLOCK_STOP_STATE);
  EXPECT_EQ(f->MeshCount(), 3u);
  const std::vector<V_t> scattered = Positions(*f);
  ASSERT_EQ(scattered.size(), 5u);
  EXPECT_TRUE(InBox(scattered));
  // With centring on, each bird starts at mid height: (0 + 4) / 2 = 2.
  for (const V_t& q : scattered) EXPECT_EQ(q.y, 2.0f) << "half the box's height";
  // These frames are all drawn, so it is the stopped state that holds the birds, not the
  // out-of-view rule.
  for (int i = 0; i < 10; ++i) Seen(f);
  EXPECT_TRUE(Same(Positions(*f), scattered));
  // The flock is already stopped, yet the stop message still scatters the birds again.
  f->Message(int(RigId("land")));
  EXPECT_FALSE(Same(Positions(*f), scattered));
  EXPECT_TRUE(InBox(Positions(*f)));
  // Running it moves; held, it stays, drawn.
  f->Message(int(RigId("fly")));
  const std::vector<V_t> before = Positions(*f);
  Seen(f);
  EXPECT_FALSE(Same(Positions(*f), before));
  f->Message(int(RigId("hold")));
  EXPECT_EQ(f->State(), FLOCK_PAUSE_STATE);
  const std::vector<V_t> held = Positions(*f);
  for (int i = 0; i < 5; ++i) Seen(f);
  EXPECT_TRUE(Same(Positions(*f), held));
  EXPECT_NE(f->Render(1), 0) << "a held flock is still drawn";
  delete f;
}

TEST_F(FlockTest, AFlockOutOfViewDoesNotMoveAndResumesWhereItWas) {
  FlockComponent* f = Make(Params());
  Seen(f);
  const std::vector<V_t> seen = Positions(*f);
  // Not drawn since: the next updates leave it alone.
  f->Update(1.0f / 30);
  const std::vector<V_t> unseen = Positions(*f);
  EXPECT_FALSE(Same(unseen, seen)) << "the frame after a drawing moves";
  // The one update allowed by the earlier drawing is used up, so these five change nothing.
  for (int i = 0; i < 5; ++i) f->Update(1.0f / 30);
  EXPECT_TRUE(Same(Positions(*f), unseen));
  // Turned away, it is not queued for drawing at all.
  Mtx_t away;
  Mtx_Identity(&away);
  away.m[12] = 5, away.m[13] = 2, away.m[14] = -60;
  Frustum_Init(&Elmvar_ScreenFrustum, &away, 10, 1, 1);
  EXPECT_EQ(f->Render(1), 0);
  Mtx_t back;
  Mtx_Identity(&back);
  back.m[12] = 5, back.m[13] = 2, back.m[14] = 60;
  Frustum_Init(&Elmvar_ScreenFrustum, &back, 200, 100, 100);
  EXPECT_NE(f->Render(1), 0);
  // Drawing again is what lets the next update move the birds.
  f->Render(0);
  f->Update(1.0f / 30);
  const std::vector<V_t> resumed = Positions(*f);
  for (size_t i = 0; i < resumed.size(); ++i) {
    const V_t d = {resumed[i].x - unseen[i].x, resumed[i].y - unseen[i].y, resumed[i].z - unseen[i].z};
    // The speed limit is 3 per second, so one frame of 1/30 covers at most 0.1. A larger step
    // would mean that the flock caught up on the time it spent unseen or was scattered again.
    EXPECT_LE(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 3.0f / 30 + 1e-5f) << "one step from where it was";
  }
  EXPECT_FALSE(Same(resumed, unseen));
  delete f;
}

TEST_F(FlockTest, AnUnknownTypeKeepsTheBirdsInPlaceWhileTheirWingsCycleThreeMeshesInOneAndAHalfSeconds) {
  FlockParams p = Params();
  // Matches no known movement type, so only the wings run and position changes cannot hide a fault
  // in them.
  p.type = RigId("hover");
  FlockComponent* f = Make(p);
  const std::vector<V_t> start = Positions(*f);
  std::vector<u32> frames;
  for (u32 i = 0; i < f->Birds(); ++i) frames.push_back(f->Bird(i).frame);
  // A mesh lasts 0.5 seconds, or four steps of 0.125, so step 7 is one mesh on (7 / 4 = 1) and
  // step 12 is back at the first. The step is exact in binary, so no rounding shifts the change.
  for (int step = 1; step <= 12; ++step) {
    Seen(f, 0.125f);
    for (u32 i = 0; i < f->Birds(); ++i)
      EXPECT_EQ(f->Bird(i).frame % 3, (frames[i] + u32(step / 4)) % 3) << "bird " << i << " at step " << step;
  }
  EXPECT_TRUE(Same(Positions(*f), start));
  // Each bird faces along its velocity.
  const FlockBird& b = f->Bird(0);
  const Mtx_t& m = f->BirdMatrix(0);
  const f32 speed = std::sqrt(b.vel.x * b.vel.x + b.vel.y * b.vel.y + b.vel.z * b.vel.z);
  // The matrix's first axis holds the direction of flight, so the mesh's own x axis points
  // forward.
  EXPECT_NEAR(m.m[0], b.vel.x / speed, 1e-5f);
  EXPECT_EQ(m.m[12], b.pos.x);
  delete f;
}

TEST_F(FlockTest, AFlockWithoutBirdsOrWithoutAMeshFoundStaysInert) {
  struct Case {
    const char* what;
    u32 number;
    std::vector<const char*> meshes;
  };
  const Case cases[] = {
      {"no birds", 0, {"wing0"}},
      {"no mesh found", 5, {"nowhere", "gone"}},
      {"no mesh listed", 5, {}},
  };
  for (const Case& k : cases) {
    FlockParams p = Params(k.meshes);
    p.number = k.number;
    FlockComponent* f = Make(p);
    // Birds are made only when there is both a number and at least one mesh found; a count of five
    // alone gives none.
    EXPECT_EQ(f->Birds(), 0u) << k.what;
    for (int i = 0; i < 3; ++i) Seen(f);
    f->Message(int(RigId("land")));
    EXPECT_EQ(f->Render(1), 0) << k.what;
    EXPECT_EQ(f->Render(0), 0) << k.what;
    u8 saved[4];
    // Saving, loading and resetting must also work with no birds. The save comes first because it
    // fills the buffer that the load reads.
    f->PersistenceSave(saved);
    f->PersistenceLoad(saved);
    f->PersistenceReset();
    delete f;
  }
}

TEST_F(FlockTest, ItsRecordHoldsTheStateAndLoadingAStoppedOneScattersIt) {
  FlockComponent* f = Make(Params());
  u8 saved[4];
  EXPECT_EQ(f->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(saved[0], 0xC1);
  f->Message(int(RigId("land")));
  f->PersistenceLoad(saved);
  // The record was saved while running, so loading it undoes the stop sent in between.
  EXPECT_EQ(f->State(), FLOCK_START_STATE);
  f->Message(int(RigId("land")));
  f->PersistenceSave(saved);
  const std::vector<V_t> landed = Positions(*f);
  f->PersistenceLoad(saved);
  EXPECT_EQ(f->State(), FLOCK_STOP_STATE);
  // The record carries the state but not the positions, so a stopped flock comes back scattered
  // anew and not where it landed.
  EXPECT_FALSE(Same(Positions(*f), landed));
  f->PersistenceReset();
  // A reset returns to the state the params ask for, here active, whatever was loaded before.
  EXPECT_EQ(f->State(), FLOCK_START_STATE);
  delete f;
}

}  // namespace flock_test
