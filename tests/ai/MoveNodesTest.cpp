// The movement nodes on baked AI map cells, driven by hand on a fake body
// that runs where it is steered and jumps where it is sent, with the brain's
// following of its sector stood in for.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ai/AiNpcVariables.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiSpatialReader.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/ActionDirectMoveTo.h"
#include "ai/plan/ActionNodes.h"
#include "ai/plan/ActionSetPosHome.h"
#include "ai/plan/GenFace.h"
#include "ai/plan/MovInteract.h"
#include "ai/plan/MovMoveTo.h"
#include "ai/plan/MovSetPos.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "tests/ai/AiMapBuilder.h"
#include "tests/ai/AiRig.h"
#include "tests/ai/FakeBodies.h"

namespace movenodes_test {

using namespace aimap;
using namespace fakebodies;

// The cell's id leaves its low bits clear for the sector index, so kA | 7 names sector 7 of this
// cell, as the tests on mnSector write it.
constexpr u32 kA = 0x10000;
constexpr u32 kCorridor = 16;  // sectors 0..15 in a row along x, z 0..4, each joined to the next
// These are positions in the cell's sector list, so they hold only while SetUp adds the sixteen
// corridor sectors first, then the lower room, the link and the upper room.
constexpr u32 kJumpFrom = 16, kJump = 17, kJumpTo = 18;
constexpr float kDt = 1.0f / 30;
constexpr float kRunSpeed = 6.0f;   // units a second at speed 1.0
constexpr float kJumpSpeed = 8.0f;  // units a second through the air
constexpr u32 kNoSector = MAPAREA_NO_SECTOR;

float Dist(const V_t& a, const V_t& b) {
  V_t d;
  V_Sub(&d, &a, &b);
  return std::sqrt(V_Dot(&d, &d));
}
// The distance on the ground alone, for points whose heights may differ, such as a target that is
// raised slightly above the floor.
float Flat(const V_t& a, const V_t& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A queued request that never finishes: it holds a slot of the queue.
struct Squatter : MapReqBase {};

// Cell A: the corridor, and a room on the ground whose one way on is a jump
// up through a jump link into a room 3 units higher.
class MoveNodes : public Stage {
 protected:
  // Builds the map before the pools and the brain's variables, because Place looks sectors up in
  // the loaded cell. A fatal failure in here makes gtest skip the test body.
  void SetUp() override {
    Stage::SetUp();
    ResetFakes();
    // The cell's bounds are much wider than its sectors. A point such as {30, 0, 12} is therefore
    // inside the cell and yet on no sector, while {500, 0, 500} is outside both.
    AiMapBakeCell a = Cell(kA, {-5, -5, -20}, {100, 10, 40});
    for (u32 i = 0; i < kCorridor; ++i) a.sectors.push_back(Square(4.0f * i, 0, 4.0f * i + 4, 4));
    // Sixteen sectors share fifteen borders, hence the i + 1. Sector 0 meets sector 1 at x = 4,
    // and sector 14 meets sector 15 at x = 60.
    for (u32 i = 0; i + 1 < kCorridor; ++i)
      a.portals.push_back(Portal(i, i + 1, {4.0f * i + 4, 0, 0}, {4.0f * i + 4, 0, 4}));
    // The link has no square of its own: it names the two rooms it joins, and the portals below
    // give its take-off edge at x = 4 and its landing edge at x = 10, 3 units up.
    AiMapBakeSector jump;
    jump.type = MAPAREA_JUMP_LINK;
    jump.links = {kJumpFrom, kJumpTo};
    a.sectors.push_back(Square(0, 20, 4, 24));
    a.sectors.push_back(jump);
    a.sectors.push_back(Square(10, 20, 14, 24, 3, 8));
    a.portals.push_back(Portal(kJumpFrom, kJump, {4, 0, 20}, {4, 0, 24}));
    a.portals.push_back(Portal(kJump, kJumpTo, {10, 3, 20}, {10, 3, 24}));
    Start({a});
    MapCellMgr::SetStartCellID(kA);
    // Frames for the cell to come in; without its area no test here could place the body.
    Step(2);
    ASSERT_NE(MapCellMgr::GetCellArea(kA), nullptr);

    ActionMemPool::Initialize();
    AiWorldDb::MemPoolCreate();
    AiServices_Set(&kFakeServices);
    // A fixed seed makes whatever the nodes draw from SysRand the same on each run.
    SysRand_Seed(1);
    vars.Init();
    vars.mpPerson = AsBody(&body);
    vars.mfDt = kDt;
    // The jump test adds these up: a proxy of 1.0 with a radius of 0.4 at both ends stands 1.8
    // high.
    body.proxyLength = 1.0f;
    body.proxyRadius = 0.4f;
  }
  // Takes things down against the order of SetUp. The nodes go first, since their deleter returns
  // them to ActionMemPool and they may still hold entry locks, and the pools are checked before
  // they are destroyed.
  void TearDown() override {
    nodes.clear();
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    ActionMemPool::Destroy();
    AiWorldDb::MemPoolDestroy();
    AiServices_Set(nullptr);
    ResetFakes();
    Stage::TearDown();
  }

  // The node in the pool, given back at the end of the test (or earlier by
  // Drop).
  template <class T, class... Args>
  T* Make(Args&&... args) {
    // Each node gets the fixture's vars as its first argument, so nodes made in one test share the
    // same steering flags, heading and sector.
    T* node = ActionMemPool::New<T>(&vars, std::forward<Args>(args)...);
    EXPECT_NE(node, nullptr);
    // A failed allocation is reported above but does not stop the test; unique_ptr runs no deleter
    // on a null pointer, so the stored null is harmless at cleanup.
    nodes.emplace_back(node, [](ActionBase* n) { ActionMemPool::DeleteAction(n); });
    return node;
  }
  // Deletes the node at once and leaves an empty slot in the list, which the later clear passes
  // over. The caller's pointer is dead afterwards, so tests read the node's state before this and
  // check only flags and lock counts after it.
  void Drop(ActionBase* node) {
    for (auto& n : nodes)
      if (n.get() == node) n.reset();
  }

  // The body at p, in the sector there as the brain would find it.
  void Place(V_t p) {
    // Sets the sector by a fresh search, unlike Follow, which starts from the sector held so far.
    // Tests use it to move the body without leaving a stale sector behind.
    body.pos = p;
    vars.mnSector = MapArea_SectorFind(&p, nullptr, nullptr, 0);
  }
  // Tests the held sector first and changes it only when the body has left it and another one was
  // found. A body that walks off the map therefore keeps the last sector it stood in.
  void Follow() {
    unsigned sector = vars.mnSector;
    if (!MapArea_SectorTest(&body.pos, &sector) && sector != kNoSector) vars.mnSector = sector;
  }
  // The body runs where it was steered; in a jump it flies straight at the
  // landing point and lands the frame after reaching it.
  void Move() {
    // State 4 is the jump. It is handled before the frozen check, so frozenBody stops running but
    // not flight.
    if (body.state == 4) {
      V_t to;
      V_Sub(&to, &body.jumpDest, &body.pos);
      const float left = std::sqrt(V_Dot(&to, &to));
      // The last step covers exactly what is left, so arrival is seen one frame later. A flight of
      // 1 unit takes steps of 0.267, 0.267, 0.267 and 0.2, and the fifth frame sets the state back
      // to 0.
      if (left < 1e-4f) {
        body.state = 0;
      } else {
        const float step = std::fmin(left, kJumpSpeed * kDt);
        V_Scale(&to, &to, step / left);
        V_Sum(&body.pos, &body.pos, &to);
      }
      return;
    }
    if (frozenBody) return;
    V_t by;
    // moveDir carries the speed in its length. At speed 1.0 the body covers 6 / 30 = 0.2 units a
    // frame, at speed 0.5 it covers 0.1.
    V_Scale(&by, &body.moveDir, kRunSpeed * kDt);
    V_Sum(&body.pos, &body.pos, &by);
  }
  // One brain frame: the map requests, the node, then the body.
  int Tick(ActionBase* node) {
    Step();
    Follow();
    const int r = node->Update();
    Move();
    return r;
  }
  // Frames until the node reports, at most max; *frames the frames run.
  int Run(ActionBase* node, int max = 2000, int* frames = nullptr) {
    int r = ACTION_RUNNING, n = 0;
    while (r == ACTION_RUNNING && n < max) r = Tick(node), ++n;
    if (frames) *frames = n;
    return r;
  }
  // A moving node started toward a point or an entry.
  void Go(ActionBase* node, V_t target, AiWorldDbEntry* entry = nullptr) {
    // The fields are the has-target flag, the point and the entry. Writing all three keeps an
    // entry from an earlier start from leaking into this one.
    shared = {1, target, entry};
    node->SwitchTo(&shared);
  }
  // The entry comes back with one lock, owned by the test, which must give it up. Tests therefore
  // expect a count of 2 while a node holds the entry and 1 once the node is gone.
  AiWorldDbEntry* PointEntry(V_t p) {
    AiWorldDbEntry* e = AiWorldDbEntry::Create(AIDB_OTHER, 0, 0, &p);
    e->Lock();
    return e;
  }
  // A person entry made with no person behind it is how these tests present a target that has
  // vanished. The lock is the test's own, as in PointEntry.
  AiWorldDbEntry* GoneEntry() {
    AiWorldDbEntry* e = AiWorldDbEntry::Create(AIDB_PERSON, 0, 0, static_cast<void*>(nullptr));
    e->Lock();
    return e;
  }

  FakeBody body;
  AiNpcVariables vars;
  AiPlanSharedData shared{};
  bool frozenBody = false;
  std::vector<std::unique_ptr<ActionBase, void (*)(ActionBase*)>> nodes;
};

// The walk from x = 2 to x = 14 goes from sector 0 to sector 3 through the portals at x = 4, 8 and
// 12; the first case never leaves sector 0, so it must go straight for its target.
TEST_F(MoveNodes, MoverWalksStraightInItsOwnSectorAndFromPortalToPortalElsewhere) {
  const struct {
    const char* what;
    V_t from, to;
    bool straight;
  } cases[] = {
      {"own sector", {1, 0, 1}, {3.5f, 0, 3.5f}, true},
      {"three portals on", {2, 0, 2}, {14, 0, 2}, false},
      {"three portals back", {14, 0, 1}, {2, 0, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place(c.from);
    auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
    Go(mover, c.to);
    EXPECT_EQ(vars.mvMoveTarget.x, c.to.x);
    // Two frames give the search time to be answered and the node time to act on it before its
    // state is read.
    Tick(mover);
    Tick(mover);
    EXPECT_EQ(mover->mnState, c.straight ? MovMoveTo::TO_TARGET : MovMoveTo::TO_PORTAL);
    EXPECT_TRUE(vars.mnSteerFlags & AISTEER_TURN_GRADUALLY);
    EXPECT_EQ(Run(mover), ACTION_DONE);
    EXPECT_LT(Dist(body.pos, c.to), 2.0f);
    // The heading is compared with one worked out from where the body stopped, not from where it
    // started.
    EXPECT_FLOAT_EQ(vars.mfTargetHeading, ActionUtilsLookAt(&body.pos, &c.to));
    mover->SwitchFrom(&shared);
    EXPECT_EQ(body.moveDir.x, 0);
    EXPECT_EQ(vars.mvMoveTarget.x, 0);
    Drop(mover);
    EXPECT_FALSE(vars.mnSteerFlags & AISTEER_TURN_GRADUALLY);
  }
}

// x = 62 lies in sector 15, too far for one path, so the mover has to search a second time on the
// way.
TEST_F(MoveNodes, MoverWalksALongPathInLegsEachSearchedFromTheBody) {
  Place({2, 0, 2});
  const V_t to = {62, 0, 2};  // 15 portals on
  auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
  Go(mover, to);
  std::vector<V_t> starts = {mover->mpRequest->mvStart};
  int r = ACTION_RUNNING;
  for (int n = 0; n < 2000 && r == ACTION_RUNNING; ++n) {
    r = Tick(mover);
    // The mover rewrites its request's start for each search. The corridor runs along x, so a
    // changed x is enough to tell a new search from the old one.
    if (mover->mpRequest->mvStart.x != starts.back().x) starts.push_back(mover->mpRequest->mvStart);
  }
  EXPECT_EQ(r, ACTION_DONE);
  EXPECT_LT(Dist(body.pos, to), 2.0f);
  ASSERT_EQ(starts.size(), 2u);
  // The first leg ends in the sector of step 0 of a path cut at 12 steps.
  EXPECT_GT(starts[1].x, 4.0f * 10);
  // The bounds 40 and 48 enclose sectors 10 and 11. From there to x = 62 at most five portals
  // remain, which fits in one path, hence two starts in all.
  EXPECT_LT(starts[1].x, 4.0f * 12);
}

// The first target is beside the corridor at x = 30, which is level with sector 7 (x 28 to 32) but
// 8 units past its edge at z = 4. The mover is done once it stands in that sector.
TEST_F(MoveNodes, MoverEndsAtTheNearestSectorForATargetOffTheMapAndFailsWithoutSectors) {
  Place({2, 0, 2});
  auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
  Go(mover, {30, 0, 12});  // above sector 7
  EXPECT_EQ(mover->mbTargetOnMap, 0);
  EXPECT_EQ(Run(mover), ACTION_DONE);
  EXPECT_EQ(vars.mnSector, kA | 7);

  const struct {
    const char* what;
    u32 own;
    V_t to;
  } failures[] = {
      {"no sector under the body", kNoSector, {14, 0, 2}},
      {"no sector near the target", kA | 0, {500, 0, 500}},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    Place({2, 0, 2});
    // Overrides the sector that Place has just found, so that the node can be started with no
    // sector although the body stands on one.
    vars.mnSector = f.own;
    auto* failing = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
    Go(failing, f.to);
    EXPECT_EQ(Tick(failing), ACTION_FAILED);
  }
}

// The entry is shifted in mid-path. A shift of 3 takes the target from 22 to 25 and starts a new
// search; a shift of 1.5 leaves the mover heading for the old 22.
TEST_F(MoveNodes, MoverSearchesAgainOnlyWhenItsEntryMovesMoreThanTwoUnits) {
  const struct {
    float by;
    bool again;
  } cases[] = {{3.0f, true}, {1.5f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.by);
    Place({2, 0, 2});
    AiWorldDbEntry* target = PointEntry({22, 0, 2});
    auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
    Go(mover, {22, 0, 2}, target);
    // One lock is the test's and one the mover's, which keeps the entry valid for as long as the
    // mover follows it.
    EXPECT_EQ(target->mnLocks, 2);
    for (int i = 0; i < 60 && mover->mnState != MovMoveTo::TO_PORTAL; ++i) Tick(mover);
    ASSERT_EQ(mover->mnState, MovMoveTo::TO_PORTAL);
    target->mvPos.x += c.by;
    Tick(mover);
    EXPECT_EQ(mover->mnState == MovMoveTo::WAIT_PATH, c.again);
    EXPECT_EQ(mover->mvTarget.x, c.again ? 22 + c.by : 22);
    EXPECT_EQ(Run(mover), ACTION_DONE);
    // Without a new search the mover stops within 2 units of the old point, so it can be up to 2 +
    // 1.5 = 3.5 from where the entry now is.
    EXPECT_LT(Dist(body.pos, target->mvPos), c.again ? 2.0f : 2.0f + c.by);
    Drop(mover);
    EXPECT_EQ(target->mnLocks, 1);
    target->UnLock();
  }
}

// The frozen body is steered but never moves, so the mover finds a path and then gains no ground
// along it.
TEST_F(MoveNodes, MoverThatMakesNoProgressAbortsStuckAtTheSecondCheck) {
  Place({2, 0, 2});
  frozenBody = true;
  auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
  Go(mover, {14, 0, 2});
  int frames = 0;
  while (mover->mnState != MovMoveTo::TO_PORTAL && frames < 100) Tick(mover), ++frames;
  ASSERT_EQ(mover->mnState, MovMoveTo::TO_PORTAL);
  EXPECT_FALSE(vars.mnSteerFlags & AISTEER_STUCK);
  // Run overwrites frames, so the count starts at the portal walk and leaves out the wait for the
  // path. The expected 2.2 seconds are 66 frames, give or take two.
  EXPECT_EQ(Run(mover, 200, &frames), ACTION_ABORTED);
  EXPECT_NEAR(frames * kDt, 2.2f, 2 * kDt);
  EXPECT_TRUE(vars.mnSteerFlags & AISTEER_STUCK);
  // A new start clears the flag.
  Go(mover, {14, 0, 2});
  EXPECT_FALSE(vars.mnSteerFlags & AISTEER_STUCK);
}

// The landing is the middle of the link's far portal, {10, 3, 22}, not the target at x = 12. The
// mover has to walk the rest after it comes down.
TEST_F(MoveNodes, MoverJumpsThroughAJumpLinkBusyAndFacingItsLandingUntilThere) {
  Place({1, 0, 22});
  const V_t to = {12, 3, 22}, landing = {10, 3, 22};
  auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
  Go(mover, to);
  int r = ACTION_RUNNING, n = 0;
  while (body.jumps == 0 && n < 300) r = Tick(mover), ++n;
  ASSERT_EQ(r, ACTION_RUNNING);
  ASSERT_EQ(body.jumps, 1);
  EXPECT_EQ(body.jumpDest.x, landing.x);
  EXPECT_EQ(body.jumpDest.y, landing.y);
  // The proxy height and the 3 units up.
  EXPECT_NEAR(body.jumpHeight, 1.0f + 2 * 0.4f + 3.0f, 0.11f);
  // The flags are read before each Tick, while the jump is known to be on. From the edge at x = 4
  // the flight is about 6.7 units, some 25 frames, so a count above 10 shows that the state lasted
  // through the air.
  for (n = 0; mover->mnState == MovMoveTo::JUMP && n < 300; ++n) {
    EXPECT_TRUE(vars.mnSteerFlags & AISTEER_BUSY);
    EXPECT_NE(vars.mnHeadingOverride, 0u);
    Tick(mover);
    // The Tick may have ended the jump, and the turn rate of one full turn a second is expected
    // only while it goes on.
    if (mover->mnState == MovMoveTo::JUMP) {
      EXPECT_FLOAT_EQ(vars.mfTurnRate, 2 * std::numbers::pi_v<float>);
    }
  }
  EXPECT_GT(n, 10);
  EXPECT_LT(Dist(body.pos, landing), 1.0f);
  EXPECT_FALSE(vars.mnSteerFlags & AISTEER_BUSY);
  EXPECT_EQ(vars.mnHeadingOverride, 0u);
  EXPECT_EQ(Run(mover), ACTION_DONE);
  EXPECT_LT(Dist(body.pos, to), 2.0f);
  EXPECT_EQ(body.jumps, 1);
}

// A jump can end somewhere other than its landing point. The mover must then drop its busy flag
// and heading override and plan again from where the body really is, which here takes a second
// jump.
TEST_F(MoveNodes, MoverLandingElsewhereEndsTheJumpAndSearchesAgain) {
  Place({1, 0, 22});
  auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
  Go(mover, {12, 3, 22});
  for (int n = 0; n < 300 && body.jumps == 0; ++n) Tick(mover);
  ASSERT_EQ(body.jumps, 1);
  Tick(mover);
  // It falls back into the room it jumped from.
  body.state = 0;
  Place({3, 0, 22});
  // A frame by hand, without Follow and Move, so the body stays where it was put while the mover's
  // reaction is read.
  Step();
  mover->Update();
  EXPECT_FALSE(vars.mnSteerFlags & AISTEER_BUSY);
  EXPECT_EQ(vars.mnHeadingOverride, 0u);
  EXPECT_EQ(mover->mnState, MovMoveTo::WAIT_PATH);
  EXPECT_EQ(Run(mover), ACTION_DONE);
  EXPECT_EQ(body.jumps, 2);

  // A plan left or cleared in mid-jump gives the NPC back its turning.
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "cleared");
    Place({1, 0, 22});
    // The round before may have left the body in flight, and state 4 would carry it off from its
    // new place.
    body.state = 0;
    auto* jumper = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
    Go(jumper, {12, 3, 22});
    // Waits on the mover's state because body.jumps still counts the jumps made earlier in this
    // test.
    for (int n = 0; n < 300 && jumper->mnState != MovMoveTo::JUMP; ++n) Tick(jumper);
    ASSERT_EQ(jumper->mnState, MovMoveTo::JUMP);
    ASSERT_NE(vars.mnHeadingOverride, 0u);
    if (left) jumper->SwitchFrom(&shared);
    // Here the node is deleted with no SwitchFrom before it, so the destruction alone has to undo
    // the flag and the override.
    if (!left) Drop(jumper);
    EXPECT_FALSE(vars.mnSteerFlags & AISTEER_BUSY);
    EXPECT_EQ(vars.mnHeadingOverride, 0u);
  }
}

// With every slot of the queue taken, the mover's request is turned away at the start. It must
// keep running and offer it again, not fail.
TEST_F(MoveNodes, MoverOffersARefusedSearchAgainUntilTheQueueTakesIt) {
  std::vector<std::unique_ptr<Squatter>> squatters;
  for (u32 i = 0; i < MAPCELL_MAX_REQUESTS; ++i) {
    // The queue holds raw pointers, so each squatter is allocated on its own; growing the vector
    // then moves the owners and not the requests.
    squatters.push_back(std::make_unique<Squatter>());
    ASSERT_EQ(MapCellMgr::AddMapRequest(squatters.back().get()), 1);
  }
  Place({2, 0, 2});
  auto* mover = Make<MovMoveTo>(1.0f, 0.5f, 4.0f, 0);
  Go(mover, {14, 0, 2});
  EXPECT_EQ(mover->mpRequest->queued, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Tick(mover), ACTION_RUNNING);
  EXPECT_EQ(mover->mnState, MovMoveTo::WAIT_PATH);
  squatters.pop_back();  // leaves the queue as it goes
  EXPECT_EQ(Run(mover), ACTION_DONE);
}

// Each row places the target straight ahead along the corridor and reads the speed chosen for that
// distance.
TEST_F(MoveNodes, SpeedsFollowTheDistanceToTheTarget) {
  Place({2, 0, 2});
  const struct {
    const char* what;
    bool runaway;
    float speed;  // flexible: its speed; runaway: its minimum
    // For the runaway mover the distances 5 and 20 bound a ramp from full speed down to the
    // minimum. At 12.5, halfway, a minimum of 0.3 gives 0.3 + 0.7 * 0.5 = 0.65. For the flexible
    // one, half of 0.4 would be 0.2, but 0.25 is expected.
    float dist, expected;
  } cases[] = {
      {"flexible near", false, 1.0f, 5, 0.5f}, {"flexible slow and near", false, 0.4f, 5, 0.25f},
      {"flexible far", false, 1.0f, 10, 1.0f}, {"runaway between", true, 0.3f, 12.5f, 0.65f},
      {"runaway near", true, 0.3f, 4, 1.0f},   {"runaway far", true, 0.3f, 25, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cast gives both arms of the conditional one pointer type; the two derived pointers would
    // not convert to each other.
    MovMoveTo* mover = c.runaway ? static_cast<MovMoveTo*>(Make<MovRunAwayTo>(c.speed, 5.0f, 20.0f, 0.5f, 4.0f, 0))
                                 : Make<MovMoveToFlexible>(c.speed, 0.5f, 4.0f, 0);
    Go(mover, {2 + c.dist, 0, 2});
    // Update is called without Tick, so the body has not moved and the distance is exactly the
    // row's.
    mover->Update();
    EXPECT_NEAR(mover->mMove.mfSpeed, c.expected, 1e-5f);
  }
}

TEST_F(MoveNodes, DirectMoverSteersStraightAtTheTargetAndStopsAfter) {
  Place({2, 0, 2});
  // The direct mover takes its first direction from the body's velocity, which is why a velocity
  // along z shows in mvDirection before any Update.
  body.velocity = {0, 0, 1};
  auto* direct = Make<ActionDirectMoveTo>(0.5f, 123.0f, 1.0f);
  Go(direct, {30, 0, 12});  // off the map: no path is asked for
  EXPECT_EQ(direct->mMove.mvDirection.z, 1);
  Tick(direct);
  EXPECT_NEAR(std::hypot(body.moveDir.x, body.moveDir.z), 0.5f, 1e-5f);
  // From {2, 0, 2} to {30, 0, 12} is 28 along x and 10 along z. A single frame is enough to swing
  // the steering from the old direction onto that line.
  EXPECT_NEAR(std::atan2(body.moveDir.z, body.moveDir.x), std::atan2(10.0f, 28.0f), 1e-4f);
  EXPECT_EQ(Run(direct), ACTION_DONE);
  EXPECT_LT(Dist(body.pos, {30, 0, 12}), 1.0f);
  direct->SwitchFrom(&shared);
  EXPECT_EQ(body.moveDir.x, 0);
}

TEST_F(MoveNodes, MoveToFaceMovesWithThePathMover) {
  Place({2, 0, 2});
  // The two children come straight from the pool and not through Make, so the fixture's list
  // deletes the macro alone.
  auto* mover = ActionMemPool::New<MovMoveTo>(&vars, 1.0f, 0.5f, 4.0f, 0);
  auto* face = ActionMemPool::New<GenFace>(&vars, 0.5f, 3.0f, 0.0f);
  auto* macro = Make<MacroMoveToFace>(static_cast<ActionBase*>(mover), static_cast<ActionBase*>(face));
  Go(macro, {14, 0, 2});
  EXPECT_EQ(Run(macro), ACTION_DONE);
  EXPECT_LT(Dist(body.pos, {14, 0, 2}), 2.0f);
}

// The nodes are all built in the table, so both entries carry a node's lock before the first
// Update. An entry that is gone aborts but is still handed on, with the target point left
// untouched.
TEST_F(MoveNodes, PositionNodesLeaveTheirTargetInTheSharedData) {
  Place({2, 0, 2});
  vars.mvHomePos = {5, 0, 1};
  AiWorldDbEntry* point = PointEntry({9, 0, 3});
  AiWorldDbEntry* gone = GoneEntry();
  const V_t fixed = {7, 0, 2};
  const struct {
    const char* what;
    ActionBase* node;
    int result;
    V_t target;
    AiWorldDbEntry* entry;
  } cases[] = {
      {"an entry", Make<MovSetPos>(point), ACTION_DONE, {9, 0, 3}, point},
      {"an entry gone", Make<MovSetPos>(gone), ACTION_ABORTED, {-1, -1, -1}, gone},
      {"a position", Make<MovSetPos>(&fixed), ACTION_DONE, fixed, nullptr},
      {"home", Make<ActionSetPosHome>(), ACTION_DONE, {5, 0, 1}, nullptr},
  };
  EXPECT_EQ(point->mnLocks, 2);
  EXPECT_EQ(gone->mnLocks, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts every row from values no node would give, and from an entry, so that a node which
    // sets a bare position is seen to clear the entry.
    shared = {0, {-1, -1, -1}, point};
    EXPECT_EQ(c.node->Update(), c.result);
    c.node->SwitchFrom(&shared);
    EXPECT_EQ(shared.mnHasTarget, 1u);
    EXPECT_EQ(shared.mvTarget.x, c.target.x);
    EXPECT_EQ(shared.mvTarget.z, c.target.z);
    EXPECT_EQ(shared.mpTargetEntry, c.entry);
  }
  nodes.clear();
  EXPECT_EQ(point->mnLocks, 1);
  EXPECT_EQ(gone->mnLocks, 1);
  point->UnLock();
  gone->UnLock();
}

// The body stands at x = 22 and wants 10 units between itself and the entry. At nine away only 1
// is missing and the node fails; at five away it picks a point 5 further on, at x = 27.
TEST_F(MoveNodes, BackOffMovesAwayOntoTheMapOrFailsWhenAlreadyFarEnough) {
  const struct {
    const char* what;
    V_t entry;
    int result;
  } cases[] = {
      {"nine away", {13, 0, 2}, ACTION_FAILED},
      {"five away", {17, 0, 2}, ACTION_DONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place({22, 0, 2});
    AiWorldDbEntry* from = PointEntry(c.entry);
    auto* node = Make<MovSetPosBackOff>(from, 10.0f);
    EXPECT_EQ(from->mnLocks, 2);
    ASSERT_EQ(node->Update(), c.result);
    node->SwitchFrom(&shared);
    EXPECT_EQ(shared.mpTargetEntry, nullptr);
    if (c.result == ACTION_DONE) {
      // Only the point straight on lies on the map, with a way back to the
      // entry's sector through portals on both sides.
      EXPECT_EQ(node->maScores[2], 6);
      for (int i : {0, 1, 3, 4}) EXPECT_EQ(node->maScores[i], 0);
      EXPECT_NEAR(Flat(shared.mvTarget, body.pos), 5.0f, 1e-4f);
      EXPECT_NEAR(shared.mvTarget.y, 0.1f, 1e-4f);
      EXPECT_NE(MapArea_SectorFind(&shared.mvTarget, nullptr, nullptr, 0), kNoSector);
    }
    Drop(node);
    EXPECT_EQ(from->mnLocks, 1);
    from->UnLock();
  }
  AiWorldDbEntry* gone = GoneEntry();
  EXPECT_EQ(Make<MovSetPosBackOff>(gone, 10.0f)->Update(), ACTION_FAILED);
  nodes.clear();
  gone->UnLock();
}

// The entry is at z = 10, off the map, and the body at z = 2, so the line between them crosses the
// corridor's edge at z = 4. The result is no longer the entry's own place, so the entry is let go.
TEST_F(MoveNodes, ClosestGivesWhereTheWayFromTheTargetEntersTheMap) {
  Place({30, 0, 2});
  AiWorldDbEntry* off = PointEntry({30, 0, 10});
  auto* closest = Make<MovSetPosClosest>(off, 0);
  ASSERT_EQ(closest->Update(), ACTION_DONE);
  closest->SwitchFrom(&shared);
  EXPECT_NEAR(shared.mvTarget.x, 30, 1e-3f);
  EXPECT_NEAR(shared.mvTarget.z, 4, 0.05f);
  EXPECT_EQ(shared.mpTargetEntry, nullptr);
  EXPECT_EQ(off->mnLocks, 1);  // dropped with its lock

  const struct {
    const char* what;
    V_t target;
    // When set, the target is held inside the sector the body stands in. The body is in sector 7,
    // which ends at x = 32, so a target at x = 38 is pulled back to 31.5, half a unit inside; one
    // at x = 31 stays.
    int sectorSide;
    V_t expected;
  } cases[] = {
      {"on the map", {38, 0, 1}, 0, {38, 0, 1}},
      {"short of the sector's side", {38, 0, 2}, 1, {31.5f, 0, 2}},
      {"within the sector", {31, 0, 3}, 1, {31, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* node = Make<MovSetPosClosest>(&c.target, c.sectorSide);
    ASSERT_EQ(node->Update(), ACTION_DONE);
    node->SwitchFrom(&shared);
    EXPECT_NEAR(shared.mvTarget.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(shared.mvTarget.z, c.expected.z, 1e-3f);
  }
  // An entry that stands on the map needs no correction, so unlike the one above it is passed on
  // with its target.
  AiWorldDbEntry* on = PointEntry({38, 0, 1});
  auto* kept = Make<MovSetPosClosest>(on, 0);
  ASSERT_EQ(kept->Update(), ACTION_DONE);
  kept->SwitchFrom(&shared);
  EXPECT_EQ(shared.mpTargetEntry, on);
  AiWorldDbEntry* gone = GoneEntry();
  EXPECT_EQ(Make<MovSetPosClosest>(gone, 0)->Update(), ACTION_FAILED);
  nodes.clear();
  EXPECT_EQ(on->mnLocks, 1);
  EXPECT_EQ(gone->mnLocks, 1);
  for (AiWorldDbEntry* e : {off, on, gone}) e->UnLock();
}

// Finding the place to stand does not ask whether the object is on, but using it does: the "off"
// row succeeds in the first and aborts in the second. A container of 78 matches nothing, as the
// fake knows 77 alone.
TEST_F(MoveNodes, InteractNodesNeedACityManagerAndAnObjectThatIsOn) {
  gInteractContainer = 77;
  gInteractPoint = {6, 0, 1};
  const struct {
    const char* what;
    bool city, on;
    int container;
    int standResult, useResult;
  } cases[] = {
      {"usable", true, true, 77, ACTION_DONE, ACTION_RUNNING},
      {"no city manager", false, true, 77, ACTION_FAILED, ACTION_FAILED},
      {"no interact component", true, true, 78, ACTION_FAILED, ACTION_ABORTED},
      {"off", true, false, 77, ACTION_DONE, ACTION_ABORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gCityMgr = c.city;
    gInteractOn = c.on;
    body.state = 0;
    auto* stand = Make<MovSetPosInteract>(c.container);
    EXPECT_EQ(stand->Update(), c.standResult);
    if (c.standResult == ACTION_DONE) {
      stand->SwitchFrom(&shared);
      EXPECT_EQ(shared.mvTarget.x, 6);
      EXPECT_EQ(shared.mpTargetEntry, nullptr);
    }
    auto* use = Make<MovInteract>(c.container);
    use->SwitchTo(&shared);
    EXPECT_EQ(use->Update(), c.useResult);
    if (c.useResult == ACTION_RUNNING) {
      EXPECT_EQ(use->Update(), ACTION_RUNNING);
      // The use runs until the body returns to state 0, which the test does by hand in place of an
      // animation's end.
      body.state = 0;
      EXPECT_EQ(use->Update(), ACTION_DONE);
    }
  }
}

// The height is 1.5 plus whatever the target lies above the body: a point 2 units up gives 3.5,
// while one below leaves 1.5. The start must also fail cleanly when the body refuses or the entry
// is gone.
TEST_F(MoveNodes, JumpToJumpsWaitsForTheLandingThenItsWait) {
  Place({2, 0, 2});
  AiWorldDbEntry* up = PointEntry({6, 2, 2});
  AiWorldDbEntry* gone = GoneEntry();
  const V_t down = {6, -1, 2};
  const struct {
    const char* what;
    ActionBase* node;
    bool refuse;
    int started;
    float height;
  } cases[] = {
      {"a point below", Make<MovJumpTo>(&down, 3, 1.5f, 0.2f), false, ACTION_RUNNING, 1.5f},
      {"an entry above", Make<MovJumpTo>(up, 3, 1.5f, 0.2f), false, ACTION_RUNNING, 3.5f},
      {"a refused jump", Make<MovJumpTo>(&down, 3, 1.5f, 0.2f), true, ACTION_FAILED, 0},
      {"an entry gone", Make<MovJumpTo>(gone, 3, 1.5f, 0.2f), false, ACTION_FAILED, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    body.refuseJump = c.refuse;
    // Twice, as a restarted plan does: the height stays what it was.
    for (int round = 0; round < 2; ++round) {
      body.jumps = 0;
      body.state = 0;
      // The jump is launched on the switch and not in Update, which then reports whether it came
      // off. A height added up over restarts would show as 5.5 in the second round for the entry
      // above.
      c.node->SwitchTo(&shared);
      EXPECT_EQ(c.node->Update(), c.started);
      if (c.started != ACTION_RUNNING) {
        EXPECT_EQ(body.jumps, 0);
        continue;
      }
      EXPECT_EQ(body.jumps, 1);
      EXPECT_EQ(body.jumpMode, 3);
      EXPECT_NEAR(body.jumpHeight, c.height, 1e-5f);
      EXPECT_TRUE(vars.mnSteerFlags & AISTEER_BUSY);
      EXPECT_EQ(c.node->Update(), ACTION_RUNNING);
      body.state = 0;  // landed
      int frames = 0;
      while (c.node->Update() == ACTION_RUNNING && frames < 100) ++frames;
      // The wait of 0.2 seconds is 6 frames and begins at the landing, not at the take-off.
      EXPECT_NEAR(frames * kDt, 0.2f, 2 * kDt);
    }
  }
  nodes.clear();
  EXPECT_FALSE(vars.mnSteerFlags & AISTEER_BUSY);
  EXPECT_EQ(up->mnLocks, 1);
  EXPECT_EQ(gone->mnLocks, 1);
  up->UnLock();
  gone->UnLock();
}

// ---- On a real body ------------------------------------------------------------

class MoveNodesOnBody : public AiRig {};

// The same node on a spawned NPC, where the physics of the body decides when the landing comes
// instead of the fixture's Move.
TEST_F(MoveNodesOnBody, JumpToLandsWhereItWasSentAndWaitsAfter) {
  AiNpc* npc = Spawn(1, 4, {2, 0, 2});
  ASSERT_NE(npc, nullptr);
  AiNpcVariables* vars = &npc->mVars;
  vars->mpPerson = npc->mpPerson;
  vars->mfDt = kDt;
  // Ties the fake to the real thing: the fixture above gives its body the same radius.
  EXPECT_FLOAT_EQ(AiServices_ProxyRadius(npc->mpPerson), 0.4f);

  const V_t to = {5, 0, 2};
  auto* jump = ActionMemPool::New<MovJumpTo>(vars, &to, 0, 1.0f, 0.2f);
  ASSERT_NE(jump, nullptr);
  AiPlanSharedData shared{};
  jump->SwitchTo(&shared);
  EXPECT_EQ(AiServices_State(npc->mpPerson), 4);
  EXPECT_TRUE(vars->mnSteerFlags & AISTEER_BUSY);
  // The landing, however long the fall takes.
  int r = ACTION_RUNNING;
  for (int n = 0; n < 3000 && r == ACTION_RUNNING; ++n) {
    Frame(kDt);
    r = jump->Update();
  }
  EXPECT_EQ(r, ACTION_DONE);
  const V_t* at = AiServices_Position(npc->mpPerson);
  // Height is left out, since the test is about where on the ground the body came down.
  EXPECT_LT(std::hypot(at->x - to.x, at->z - to.z), 0.5f);
  // This fixture keeps no list of nodes, so the node goes back to the pool by hand; the busy flag
  // must be clear once it has.
  ActionMemPool::DeleteAction(jump);
  EXPECT_FALSE(vars->mnSteerFlags & AISTEER_BUSY);
}

}  // namespace movenodes_test
