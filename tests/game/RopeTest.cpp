// The rope: its pinned ends while the container moves, ends let go onto the
// ground found below them (or into the void), points along it, the weighted
// point of the relaxation pass, a rope of no segments, its saved record and
// the ribbon it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "entity/ComponentContainerMgr.h"
#include "game/types/RopeComponent.h"
#include "tests/components/MarkerRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace rope_test {

// Each use expands to adjacent string literals that the compiler joins into one archetype. The
// extra argument must therefore be a string literal too. It lands inside the component after the
// shared parameters, so the four ropes differ only in what they pass here. The message names given
// here are the ones hashed into kGo, kLetStart and kLetEnd below.
#define ROPE(name, extra)                                                                                   \
  R"(<archetype name=")" name R"("><component name="r" type="rope"><int name="isactive" value="1"/>)"       \
  R"(<crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>)"                      \
  R"(<crc32 name="freestartmessage" value="letstart"/><crc32 name="freeendmessage" value="letend"/>)" extra \
  R"(</component></archetype>)"

// The ropes differ in one respect each. "rope" has four segments and both ends pinned, "loose" has
// one segment and starts with both ends free, "heap" sets isdrop, and "none" gives a length but no
// numsegments, which is how the tests get a rope without segments.
const char* kXml = "<archetypes name=\"ropes\">"  //
    ROPE("rope", R"(<int name="numsegments" value="4"/><float name="length" value="4"/>)")
        ROPE("loose", R"(<int name="numsegments" value="1"/><float name="length" value="1"/>)"
                      R"(<int name="isloosestart" value="1"/><int name="islooseend" value="1"/>)")
            ROPE("heap",
                 R"(<int name="numsegments" value="3"/><float name="length" value="3"/><int name="isdrop" value="1"/>)")
                ROPE("none", R"(<float name="length" value="4"/>)") "</archetypes>";

constexpr float kStep = 1.0f / 60;
const u32 kGo = RigId("go"), kLetStart = RigId("letstart"), kLetEnd = RigId("letend");

class RopeTest : public MarkerTest {
 protected:
  RopeTest() : MarkerTest(kXml) {}
  void SetUp() override {
    MarkerTest::SetUp();
    PhysicsUp();
    // The first vector is the centre and the second the half extents, so the top is at -0.5 + 0.5
    // = 0.
    FixedBox({0, -0.5f, 0}, {20, 0.5f, 20});  // the ground: its top at y = 0, its edges at +-20
  }
  // The containers go first, while the physics world they were made in still stands. The frustum
  // is a global that the drawing test fills in, so it is cleared here to keep it from reaching the
  // next test.
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    made_.clear();
    Elmvar_ScreenFrustum = Frustum{};
    MarkerTest::TearDown();
    PhysicsDown();
  }
  // A rope of the archetype hung at the point, persistent under id.
  ComponentContainer* Hang(const char* archetype, V_t at, int id = 0) {
    // The translation sits in elements 12 to 14 of the matrix, and Move writes the same three.
    Mtx_t m;
    Mtx_Identity(&m);
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    // A null result is returned but not recorded, since TearDown releases each entry without a
    // check. Callers assert on the pointer themselves.
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, int(RigId(archetype)), 1, id, 1, nullptr);
    if (c) made_.push_back(c);
    return c;
  }
  static RopeComponent* Rope(ComponentContainer* c) { return Of<RopeComponent>(c); }
  static void Step(int frames) { ComponentRig_Step(kStep, frames); }
  // This changes only the container's matrix. The tests step at least one frame afterwards before
  // they read the rope's points again.
  static void Move(ComponentContainer* c, V_t to) {
    c->local.m[12] = to.x, c->local.m[13] = to.y, c->local.m[14] = to.z;
  }
  // The index is not checked, so it must lie below GetPointCount(). Last reads index count - 1 and
  // needs a rope that has points.
  static V_t Point(const RopeComponent* r, int i) { return r->GetPoints()[i].position; }
  static V_t Last(const RopeComponent* r) { return Point(r, r->GetPointCount() - 1); }

  std::vector<ComponentContainer*> made_;
};

// The value is copied once, so an expression with a cost or side effect runs a single time, and #v
// puts its text in the failure message. A tolerance of 0 asks for equality. An argument with
// commas inside braces needs its own parentheses, or the preprocessor splits it.
#define EXPECT_AT(v, ex, ey, ez, tol)     \
  do {                                    \
    const V_t v_ = (v);                   \
    EXPECT_NEAR(v_.x, (ex), (tol)) << #v; \
    EXPECT_NEAR(v_.y, (ey), (tol)) << #v; \
    EXPECT_NEAR(v_.z, (ez), (tol)) << #v; \
  } while (0)

// Four segments make five points, and a length of 4 along z puts the far end at (0, 10, 4). Each
// extension lies one unit beyond its end on the z axis: the moved start at z = -1 gives -2, and
// the end at z = 4 gives 5. The ends are compared with tolerance 0 because a pinned point is set,
// not simulated towards its place.
TEST_F(RopeTest, WithBothEndsPinnedTheFarEndStaysWhereInitPutItAndTheStartFollowsTheContainer) {
  ComponentContainer* c = Hang("rope", {0, 10, 0});
  ASSERT_NE(c, nullptr);
  RopeComponent* r = Rope(c);
  ASSERT_EQ(r->GetPointCount(), 5);
  EXPECT_AT(r->GetEndAnchor(), 0, 10, 4, 0);
  Step(10);
  Move(c, {1, 12, -1});
  Step(5);
  EXPECT_AT(Point(r, 0), 1, 12, -1, 0);
  EXPECT_AT(Last(r), 0, 10, 4, 0);
  EXPECT_AT(r->GetStartExtension(), 1, 12, -2, 1e-6f);
  EXPECT_AT(r->GetEndExtension(), 0, 10, 5, 1e-6f);
}

// Letting go of an end looks for the ground once; a second letting go of the
// same end finds nothing new, even over new ground, where the other end's
// first one does.
TEST_F(RopeTest, LettingGoOfAFreeEndAgainDoesNothingAndLooksForNoGround) {
  ComponentContainer* c = Hang("rope", {0, 10, 0}, 80);
  ASSERT_NE(c, nullptr);
  RopeComponent* r = Rope(c);
  c->SendMsg(int(kLetEnd), 0);
  EXPECT_TRUE(r->IsEndFree());
  ASSERT_TRUE(r->IsPlaneCollision());
  // This snapshot holds the plane found by the first letting go. Comparing whole records later
  // shows that the second message changed no saved field at all.
  const std::vector<u8> first = ComponentRig_Save(c);
  // With centre 2 and half height 1, this box lies above the old ground and still below the rope
  // at y = 10. It reaches 8 units each way, so both ends, at z = 0 and z = 4, are over it.
  FixedBox({0, 2, 0}, {8, 1, 8});  // new ground, its top at y = 3
  c->SendMsg(int(kLetEnd), 0);
  EXPECT_EQ(ComponentRig_Save(c), first) << "the plane found first stands";
  c->SendMsg(int(kLetStart), 0);
  Step(1);
  RopeRecord saved;
  std::vector<u8> bytes = ComponentRig_Save(c);
  // The size is checked before the copy, because memcpy reads a full RopeRecord from the vector.
  ASSERT_EQ(bytes.size(), sizeof saved);
  std::memcpy(&saved, bytes.data(), sizeof saved);
  EXPECT_NEAR(saved.planeDistance.get(), 3.0f, 1e-4f) << "the start's search finds the new ground";
}

TEST_F(RopeTest, ALooseRopeRestsOnTheGroundBelowItAndWithNoneFallsWithoutLimit) {
  struct Case {
    const char* what;
    V_t at;
    bool ground;
  };
  // The ground ends at x = 20, so a rope hung at x = 100 has nothing under it.
  for (const Case& k : {Case{"over the ground", {0, 10, 0}, true}, Case{"over the void", {100, 10, 0}, false}}) {
    ComponentContainer* c = Hang("rope", k.at);
    ASSERT_NE(c, nullptr);
    RopeComponent* r = Rope(c);
    c->SendMsg(int(kLetStart), 0);
    c->SendMsg(int(kLetEnd), 0);
    EXPECT_EQ(r->IsPlaneCollision(), k.ground) << k.what;
    // Six hundred frames are ten seconds. Undamped free fall covers about 0.5 * 9.8 * 100 = 490
    // units in that time, so a limit of -100 leaves a wide margin.
    Step(600);
    for (int i = 0; i < r->GetPointCount(); ++i) {
      const f32 y = Point(r, i).y;
      if (k.ground)
        EXPECT_NEAR(y, 0.0f, 1e-3f) << k.what << ", point " << i;
      else
        EXPECT_LT(y, -100.0f) << k.what << ", point " << i << ": far past the search's reach";
    }
  }
}

TEST_F(RopeTest, APositionOnTheRopeIsClampedToItsEnds) {
  ComponentContainer* c = Hang("rope", {0, 10, 0});
  ASSERT_NE(c, nullptr);
  RopeComponent* r = Rope(c);
  Step(20);
  const V_t p1 = Point(r, 1), p2 = Point(r, 2);
  struct Case {
    f32 at;
    V_t expected;
  };
  // The position is a distance along the rope, and a segment is 4 / 4 = 1 long, so 1.5 falls
  // midway between points 1 and 2. Values below 0 give the first point, and values past the length
  // give the last. NaN also gives the last point, although it compares false with everything.
  for (const Case& k : {Case{0.0f, Point(r, 0)}, Case{-3.0f, Point(r, 0)}, Case{4.0f, Last(r)}, Case{100.0f, Last(r)},
                        Case{NAN, Last(r)}, Case{1.5f, {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2, (p1.z + p2.z) / 2}}}) {
    // The start value is no point of the rope, so a call that left the output unwritten would fail
    // the comparison.
    V_t out = {-1, -1, -1};
    r->GetPositionOnRope(&out, k.at);
    EXPECT_AT(out, k.expected.x, k.expected.y, k.expected.z, 1e-5f);
  }
}

// A weight of 1 / mass on the first point: mass 2 yields half as far as its
// partner, mass 1/2 twice as far; no mass or less is refused and changes
// nothing.
TEST_F(RopeTest, AWeightedPointYieldsByItsWeightAndNoMassIsRefused) {
  struct Case {
    f32 mass;
    f32 ratio;  // how far the first point moves against the second
    bool refused;
  };
  for (const Case& k : {Case{2.0f, 0.5f, false}, Case{1.0f, 1.0f, false}, Case{0.5f, 2.0f, false},
                        Case{0.0f, 1.0f, true}, Case{-1.0f, 1.0f, true}}) {
    // The same seed before each creation gives every case the same starting points, so only the
    // mass differs between them.
    SysRand_Seed(7);
    ComponentContainer* c = Hang("loose", {0, 10, 0});
    ASSERT_NE(c, nullptr);
    RopeComponent* r = Rope(c);
    std::string said;
    {
      // Only AddMass runs under the capture, so the word "refused" can come from nothing else.
      OutputCapture out;
      r->AddMass(k.mass, 0.0f);
      said = out.Take();
    }
    EXPECT_EQ(said.find("refused") != std::string::npos, k.refused) << k.mass << ": " << said;
    const V_t a = Point(r, 0), b = Point(r, 1);
    Step(1);
    // Both points fall alike; what is left is the correction.
    const f32 fall = -9.8f * kStep * kStep;
    V_t da = Point(r, 0), db = Point(r, 1);
    da = {da.x - a.x, da.y - a.y - fall, da.z - a.z};
    db = {db.x - b.x, db.y - b.y - fall, db.z - b.z};
    // The ratio below divides by this length, so the test stops here if the relaxation had nothing
    // to correct.
    ASSERT_GT(V_Mag(&db), 1e-3f) << "the seed leaves the segment off its length";
    EXPECT_NEAR(V_Mag(&da) / V_Mag(&db), k.ratio, 1e-3f) << k.mass;
    EXPECT_LT(V_Dot(&da, &db), 0.0f) << "the two give way in opposite directions";
    // The container is released within the loop and Hang put it last in made_, so popping the
    // entry keeps TearDown from releasing it a second time.
    c->Release();
    made_.pop_back();
  }
}

TEST_F(RopeTest, TheRelaxationPassLeavesASegmentOfNoLengthAlone) {
  struct Case {
    std::vector<V_t> points;
    s32 massIndex;
    f32 weight;
    std::vector<V_t> expected;
  };
  // The expected values close half of a segment's excess over the rest length 1. In the first case
  // the second segment is 3 long, so its excess of 2 gives a correction of 1, or 0.5 for each
  // point. In the last the excess of 1 gives 0.5, split 0.5 : 1 by weight into 1/6 and 1/3.
  // Segments without length have no direction to correct along, and index -1 means that no point
  // is weighted.
  const Case cases[] = {
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 3}}, -1, 1.0f, {{0, 0, 0}, {0, 0, 0.5f}, {0, 0, 2.5f}}},
      {{{1, 1, 1}, {1, 1, 1}}, -1, 1.0f, {{1, 1, 1}, {1, 1, 1}}},
      {{{0, 0, 0}, {0, 0, 2}}, 0, 0.5f, {{0, 0, 1.0f / 6}, {0, 0, 2.0f - 1.0f / 3}}},
  };
  for (const Case& k : cases) {
    std::vector<RopePoint> points;
    for (const V_t& p : k.points) points.push_back({p, p});
    Rope_Relax(points.data(), s32(points.size()), 1.0f, k.massIndex, k.weight);
    for (size_t i = 0; i < points.size(); ++i)
      EXPECT_AT(points[i].position, k.expected[i].x, k.expected[i].y, k.expected[i].z, 1e-6f);
  }
}

TEST_F(RopeTest, ARopeOfNoSegmentsStaysOffAndDrawsNothing) {
  ComponentContainer* c = nullptr;
  std::string said;
  {
    // The notice is given while the container is being made, so the capture has to surround Hang.
    OutputCapture out;
    c = Hang("none", {0, 10, 0});
    said = out.Take();
  }
  ASSERT_NE(c, nullptr);
  EXPECT_NE(said.find("stays off"), std::string::npos) << said;
  RopeComponent* r = Rope(c);
  // Both messages go to a rope that is already off. The start message must not switch it on, and
  // letting go of an end must cope with there being no points.
  c->SendMsg(int(kGo), 0);
  c->SendMsg(int(kLetEnd), 0);
  Step(3);
  EXPECT_FALSE(r->IsOn());
  CameraAt10();
  const Drawn drawn = Draw([&] {
    EXPECT_EQ(r->Render(0), 0);
    EXPECT_EQ(r->Render(1), 0);
  });
  EXPECT_TRUE(drawn.strips.empty());
  EXPECT_EQ(Queued(RopeComponent::kBin), 0);
  V_t out;
  r->GetPositionOnRope(&out, 2.0f);
  // Without points, the position given back is the container's own.
  EXPECT_AT(out, 0, 10, 0, 0);
  // Nothing is checked afterwards; the call only has to return on a rope without segments.
  r->AddMass(2.0f, 1.0f);
}

// Every byte is written, the fourth as 0; the plane comes back with a free
// end, and a record of two free ends switches the rope off.
TEST_F(RopeTest, TheSavedRecordMatchesItsBytesAndTwoFreeEndsLoadAsARopeSwitchedOff) {
  ComponentContainer* c = Hang("rope", {0, 10, 0}, 77);
  ASSERT_NE(c, nullptr);
  RopeComponent* r = Rope(c);
  const std::vector<u8> fresh = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ComponentRig_Save(c), fresh);
  const std::vector<u8> golden = {1, 1, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0x40, 0x20, 0, 0};
  std::vector<u8> loaded = golden;
  // The fourth byte is loaded as junk, and the save below must still equal golden, so the value is
  // not carried through.
  loaded[3] = 0x5A;
  ComponentRig_Load(c, loaded);
  EXPECT_TRUE(r->IsStartFree());
  EXPECT_FALSE(r->IsPlaneCollision()) << "the record does not hold it";
  EXPECT_EQ(ComponentRig_Save(c), golden);

  ComponentContainer* d = Hang("rope", {0, 10, 0}, 78);
  ASSERT_NE(d, nullptr);
  // A record with both ends free is not taken over beyond switching the rope off, which is why the
  // save that follows is all zeros. The reset then returns the rope to its isactive parameter,
  // which is 1.
  ComponentRig_Load(d, {1, 1, 1, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0x40, 0x20, 0, 0});
  EXPECT_FALSE(Rope(d)->IsOn());
  EXPECT_FALSE(Rope(d)->IsStartFree()) << "nothing else is loaded";
  EXPECT_FALSE(Rope(d)->IsEndFree());
  EXPECT_EQ(ComponentRig_Save(d), std::vector<u8>(20, 0));
  ComponentRig_Reset(d);
  EXPECT_TRUE(Rope(d)->IsOn());
}

// One black strip: ten vertices a segment (its point and four curve points,
// each to either side) and the last point's pair; drawn in pass 0, queued
// in its bin when seen.
TEST_F(RopeTest, ItDrawsOneBlackStripAlongItsPointsAndQueuesItselfWhenSeen) {
  ComponentContainer* c = Hang("heap", {0, 0, 0});
  ASSERT_NE(c, nullptr);
  RopeComponent* r = Rope(c);
  Step(2);
  CameraAt10();
  // Pass 1 tests the rope against this global frustum, so it has to be built after the camera is
  // placed and before Render(1).
  Frustum_Init(&Elmvar_ScreenFrustum, &Elmvar_CamToWorldMtx, 100, 100, 100);
  const Drawn drawn = Draw([&] { EXPECT_EQ(r->Render(0), 1); });
  ASSERT_EQ(drawn.strips.size(), 1u);
  const DrawnStrip& s = drawn.strips[0];
  EXPECT_EQ(s.primitive, u32(GL_TRIANGLE_STRIP));
  ASSERT_EQ(s.v.size(), 3u * 10 + 2);
  // The three channels are combined with OR, so the result is 0 only when each of them is 0.
  for (const DrawnVertex& v : s.v) EXPECT_EQ(v.colour.r | v.colour.g | v.colour.b, 0);
  // Segment i begins at vertex 10 * i with the pair for its own point. The middle of that pair
  // must be the point, and the distance between the two is the ribbon's width.
  for (int i = 0; i < 3; ++i) {
    const V_t p = Point(r, i);
    const DrawnVertex& a = s.v[size_t(10 * i)];
    const DrawnVertex& b = s.v[size_t(10 * i + 1)];
    EXPECT_AT((V_t{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}), p.x, p.y, p.z, 1e-5f);
    EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y, a.z - b.z), 0.05f, 1e-5f) << "the ribbon's width";
  }
  EXPECT_EQ(r->Render(1), 1);
  EXPECT_EQ(Queued(RopeComponent::kBin), 1);
  Move(c, {0, 0, 500});
  // The step carries the container's new place into the rope before the next visibility test. The
  // queue count then stays at 1, so the unseen rope added nothing.
  Step(1);
  EXPECT_EQ(r->Render(1), 0) << "behind the camera";
  EXPECT_EQ(Queued(RopeComponent::kBin), 1);
}

#undef EXPECT_AT
#undef ROPE

}  // namespace rope_test
