// The steering adjustment over the spatial manager's frame: NPCs on fake
// bodies walking from (4, 0, 4) along +x, obstacles as other NPCs or as
// standing readers, all of radius 0.5 unless a case says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "tests/ai/DiscReader.h"
#include "tests/ai/FakeBodyStage.h"
#include "tests/fixtures/OutputCapture.h"

namespace aisteering_test {

using namespace fakebodies;

constexpr V_t kStart{4, 0, 4};
constexpr V_t kAlongX{1, 0, 0};
constexpr float kNoHeading = 99;

// The headings blocked each side of an obstacle's centre at distance, both
// radii 0.5.
float Half(float distance) { return std::asin(std::fmin(1.0f, 0.001f + 1.1f / distance)) + 0.035f; }
float Heading(const V_t& v) { return std::atan2(v.z, v.x); }
V_t Ahead(float distance, float heading) {
  return {kStart.x + distance * std::cos(heading), 0, kStart.z + distance * std::sin(heading)};
}

// A standing obstacle shaped by hull points about its position.
struct HullReader : DiscReader {
  HullReader(V_t p, float r, std::vector<AiHullPoint> points)
      : DiscReader(SPATIALREADER_AVOID, p, r), hull(std::move(points)) {}
  const AiHullPoint* GetHullPoints() override { return hull.data(); }
  int GetNumOfHullPoints() override { return int(hull.size()); }
  std::vector<AiHullPoint> hull;
};

class Steering : public FakeBodyStage {
 protected:
  void SetUp() override {
    FakeBodyStage::SetUp();
    class_ = *AiClassDesc_Defaults();
    class_.lookAhead = 2.0f;
  }
  void TearDown() override {
    for (auto& r : readers_) AiSpatialMgr::ReaderRemove(r.get());
    FakeBodyStage::TearDown();
  }

  // A live NPC at `at` wanting to go along dir, moving at speed.
  AiNpc* Walker(V_t at, V_t dir = kAlongX, float speed = 1, u16 flags = 0) {
    FakeBody& body = bodies_[used_++];
    body.pos = at;
    AiNpc* npc = AiSpatialMgr::AiAlloc(used_, 4);
    EXPECT_NE(npc, nullptr);
    if (!npc) return nullptr;
    npc->mpPerson = AsBody(&body);
    npc->mnPrio = 4;
    npc->mnMode = 4;
    npc->mVars.mpAiClass = &class_;
    npc->mVars.mvDesiredDir = dir;
    body.velocity = {dir.x * speed, 0, dir.z * speed};
    npc->mVars.mnSteerFlags = flags;
    npc->mnWallIndex = 0;  // a pooled NPC keeps the walls of its last life
    m->mpActive[m->mnActive++] = npc;
    return npc;
  }
  // A body standing at `at`, its NPC among the readers.
  AiNpc* Stander(V_t at) { return Walker(at, kAlongX, 0); }
  // A standing reader in the grid, kept until the teardown.
  template <class T>
  T& Add(T* reader) {
    readers_.emplace_back(reader);
    AiSpatialMgr::ReaderAdd(reader);
    return *reader;
  }
  static void Step() {
    OutputCapture quiet;
    AiSpatialMgr::Update(1.0f / 30);
  }
  static bool Adjusted(const AiNpc* npc) { return npc->mVars.mnSteerFlags & AISTEER_AVOID_VALID; }
  static bool Blocked(const AiNpc* npc) { return npc->mVars.mnSteerFlags & AISTEER_BLOCKED; }

  AiClassDesc class_{};
  // Outlive the NPCs bound to them, which the teardown releases.
  FakeBody bodies_[AiSpatialMgr::NPCS];
  int used_ = 0;
  std::vector<std::unique_ptr<AiSpatialReader>> readers_;
};

// A heading of kNoHeading: not adjusted.
void ExpectChoice(const AiNpc* npc, float primary, float secondary) {
  const AiNpcVariables& v = npc->mVars;
  if (primary == kNoHeading) {
    EXPECT_FALSE(v.mnSteerFlags & AISTEER_AVOID_VALID);
    return;
  }
  ASSERT_TRUE(v.mnSteerFlags & AISTEER_AVOID_VALID);
  EXPECT_NEAR(Heading(v.mvAvoidDir), primary, 1e-4f);
  EXPECT_NEAR(Heading(v.mvAltDir), secondary, 1e-4f);
  EXPECT_EQ(v.mvAvoidDir.y, 0);
  EXPECT_NEAR(v.mvAvoidDir.x * v.mvAvoidDir.x + v.mvAvoidDir.z * v.mvAvoidDir.z, 1, 1e-5f);
}

TEST_F(Steering, OneObstacleTurnsTheNpcToItsNearerEdge) {
  const float h2 = Half(2);
  const float off = 0.1f;  // an obstacle a little to one side
  const struct {
    const char* what;
    V_t obstacle;
    float speed;
    u16 flags;
    bool deadObstacle;
    float primary, secondary;
    bool blocked;
  } cases[] = {
      // Level: the edges tie and the right one is taken.
      {"directly ahead at 2", Ahead(2, 0), 1, 0, false, h2, -h2, false},
      {"a little to +z", Ahead(2, off), 1, 0, false, off - h2, off + h2, false},
      {"a little to -z", Ahead(2, -off), 1, 0, false, h2 - off, -off - h2, false},
      {"standing still", Ahead(2, 0), 0.01f, 0, false, kNoHeading, 0, false},
      {"still and blocked looks again", Ahead(2, 0), 0, AISTEER_BLOCKED, false, h2, -h2, false},
      {"still and blocked, the way clear", Ahead(-2, 0), 0, AISTEER_BLOCKED, false, kNoHeading, 0, false},
      {"ignoring avoidance", Ahead(2, 0), 1, AISTEER_IGNORE_AVOIDANCE, false, kNoHeading, 0, false},
      {"behind", Ahead(-2, 0), 1, 0, false, kNoHeading, 0, false},
      {"level with it", {kStart.x, 0, kStart.z + 1}, 1, 0, false, kNoHeading, 0, false},
      {"beyond the look-ahead", Ahead(3.11f, 0), 1, 0, false, kNoHeading, 0, false},
      {"within the look-ahead", Ahead(3.09f, 0), 1, 0, false, Half(3.09f), -Half(3.09f), false},
      {"wide of the line", {kStart.x + 2, 0, kStart.z + 1.11f}, 1, 0, false, kNoHeading, 0, false},
      {"dead", Ahead(2, 0), 1, 0, true, kNoHeading, 0, false},
      // Touching it: each edge lies beyond a right angle.
      {"overlapping", Ahead(1, 0), 1, 0, false, kNoHeading, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AiNpc* npc = Walker(kStart, kAlongX, c.speed, c.flags);
    AiNpc* other = Stander(c.obstacle);
    bodies_[used_ - 1].dead = c.deadObstacle;
    Step();
    ExpectChoice(npc, c.primary, c.secondary);
    EXPECT_EQ(Blocked(npc), c.blocked);
    EXPECT_FALSE(Adjusted(other));
    EXPECT_FALSE(other->mnFlags & SPATIALREADER_BLOCKER);
    AiSpatialMgr::Flush();
    used_ = 0;
    for (FakeBody& b : bodies_) b = {};
  }
}

TEST_F(Steering, ObstaclesWhoseHeadingsOverlapTurnTheNpcAsOne) {
  // The first alone would send the NPC right, into the second's headings.
  const float far = 0.75f, hFar = Half(3);
  const struct {
    const char* what;
    V_t second;
    float secondHeading, secondHalf;
  } cases[] = {
      {"both on the line", Ahead(2.154f, 0.3805f), 0.3805f, Half(2.154f)},
      {"the second on the turned line", Ahead(3, far), far, hFar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AiNpc* npc = Walker(kStart);
    Stander(Ahead(2, 0));
    Stander(c.second);
    Step();
    ExpectChoice(npc, -Half(2), c.secondHeading + c.secondHalf);
    AiSpatialMgr::Flush();
    used_ = 0;
    for (FakeBody& b : bodies_) b = {};
  }
}

// A hull point of a reader at heading `at` and distance from the NPC that
// puts the edge of its blocked headings at heading `edge`.
AiHullPoint PointToward(float at, float distance, float edge) {
  const float dx = 2 * std::cos(edge) - distance * std::cos(at), dz = 2 * std::sin(edge) - distance * std::sin(at);
  return {std::sqrt(dx * dx + dz * dz) - 0.6f, std::atan2(dz, dx)};
}

TEST_F(Steering, TwoObstaclesCoveringEveryHeadingBlockTheNpc) {
  // One blocks [-1.2, 2.6] ahead, the other [2.0, -1.0] round the back: each
  // holds both edges of the other. The first alone would be passed on its
  // left.
  AiNpc* npc = Walker(kStart);
  Add(new HullReader(Ahead(1, 0.3f), 0.5f, {PointToward(0.3f, 1, -1.2f), PointToward(0.3f, 1, 2.6f)}));
  HullReader& back =
      Add(new HullReader(Ahead(1.5f, -1.2f), 1.5f, {PointToward(-1.2f, 1.5f, 2.0f), PointToward(-1.2f, 1.5f, -1.0f)}));
  Step();
  EXPECT_TRUE(Blocked(npc));
  // Without the other, the first is passed on its left.
  AiSpatialMgr::ReaderRemove(&back);
  Step();
  EXPECT_FALSE(Blocked(npc));
  ExpectChoice(npc, -1.2f, 2.6f);
}

TEST_F(Steering, AHullBlocksTheHeadingsOfItsPoints) {
  // Points 1 to the +z side and 0.5 to the -z side of a reader 3 ahead: the
  // -z edge is nearer.
  AiNpc* npc = Walker(kStart);
  HullReader& crate = Add(new HullReader(Ahead(3, 0), 1, {{1, 1.5707964f}, {0.5f, -1.5707964f}}));
  Step();
  ExpectChoice(npc, -std::atan2(1.1f, 3), std::atan2(1.6f, 3));
  EXPECT_FALSE(crate.mnFlags & SPATIALREADER_BLOCKER);
}

TEST_F(Steering, AWalledEdgeGivesWayToTheOther) {
  // An obstacle a little to -z: its +z edge is the nearer.
  const float c = -0.1f, h = Half(2);
  const V_t towardMinusZ{0, 0, -1}, towardPlusZ{0, 0, 1};
  const struct {
    const char* what;
    std::vector<V_t> ownWalls, obstacleWalls;
    float primary, secondary;
    bool blocked;
  } cases[] = {
      {"no walls", {}, {}, c + h, c - h, false},
      // A wall on the +z side: its normal points toward -z.
      {"the NPC's wall", {towardMinusZ}, {}, c - h, c + h, false},
      {"the obstacle's wall", {}, {towardMinusZ}, c - h, c + h, false},
      {"a wall each side", {towardMinusZ, towardPlusZ}, {}, kNoHeading, 0, true},
      // A wall across the way: both edges run into it.
      {"a wall ahead", {{-1, 0, 0}}, {}, kNoHeading, 0, true},
      {"a wall behind", {{1, 0, 0}}, {}, c + h, c - h, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    AiNpc* npc = Walker(kStart);
    DiscReader obstacle(SPATIALREADER_AVOID, Ahead(2, c), 0.5f);
    for (const V_t& n : k.ownWalls) npc->maWallNormals[npc->mnWallIndex++] = n;
    for (const V_t& n : k.obstacleWalls) obstacle.maWallNormals[obstacle.mnWallIndex++] = n;
    AiSpatialMgr::ReaderAdd(&obstacle);
    Step();
    ExpectChoice(npc, k.primary, k.secondary);
    EXPECT_EQ(Blocked(npc), k.blocked);
    AiSpatialMgr::ReaderRemove(&obstacle);
    AiSpatialMgr::Flush();
    used_ = 0;
    for (FakeBody& b : bodies_) b = {};
  }
}

TEST_F(Steering, EveryNpcSeesTheObstacleBetweenThem) {
  // Walking toward each other with a reader between: the second NPC finds
  // the reader the first one marked.
  AiNpc* east = Walker(kStart);
  AiNpc* west = Walker({kStart.x + 4, 0, kStart.z}, {-1, 0, 0});
  DiscReader& post = Add(new DiscReader(SPATIALREADER_AVOID, Ahead(2, 0.1f), 0.5f));
  Step();
  EXPECT_TRUE(Adjusted(east));
  EXPECT_TRUE(Adjusted(west));
  EXPECT_FALSE(post.mnFlags & SPATIALREADER_BLOCKER);
  // A frame later the adjustment is made afresh, not kept.
  west->mVars.mnSteerFlags |= AISTEER_IGNORE_AVOIDANCE;
  Step();
  EXPECT_TRUE(Adjusted(east));
  EXPECT_FALSE(Adjusted(west));
}

}  // namespace aisteering_test
