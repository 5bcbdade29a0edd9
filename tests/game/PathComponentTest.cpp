// Paths: the registry, the box of a placed curve, queries in world space
// under a moved container, the sphere test and the range of valid times.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/Matrix.h"
#include "entity/ComponentContainerMgr.h"
#include "game/types/PathComponent.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace path_test {

// The radius of 1 is what puts the point at y = 3 exactly in touch with a box that ends at y = 2
// in the sphere test below.
const char* kPathXml = R"(<archetypes name="paths">
  <archetype name="path"><component name="p" type="path">
    <crc32 name="createmessage" value="on"/><crc32 name="destroymessage" value="off"/>
    <float name="collision_radius" value="1"/>
  </component></archetype>
</archetypes>)";

// Fields stand in the order SplTrack writes them. Time is in ticks, 4800 to the second.
struct SplKey {
  float time;
  V_t pos, in, out, normal;
};

// The 13 is the key's size in 32-bit words: one time and four vectors of three. A field added to
// SplKey must change it too.
ImageBuilder SplTrack(const std::vector<SplKey>& keys) {
  ImageBuilder b = TrackHeader(ANIMKEY_SPLV, 13, u16(keys.size()));
  // The innermost call writes first, so a key comes out as time, position, in, out, normal.
  for (const SplKey& k : keys) PutV(PutV(PutV(PutV(b.F32(k.time), k.pos), k.in), k.out), k.normal);
  return b;
}

// A straight line along x from 0 to 9 over one second, its control points a
// third of the way along (so its speed is even), its normal turning from up
// to +z; one out control point bulges to y = 4 on the second path.
ImageBuilder Line(float bulge) {
  // The first key's in point (-3) and the last key's out point (12) lie outside the curve and do
  // not shape it, but they do widen its box. Between the keys x runs evenly: tick 1600 is a third
  // of 4800, so x = 3.
  return SplTrack(
      {{0, {0, 0, 0}, {-3, 0, 0}, {3, bulge, 0}, {0, 1, 0}}, {4800, {9, 0, 0}, {6, 0, 0}, {12, 0, 0}, {0, 0, 1}}});
}

// One key of the packed quaternion type at frame 30 (time 4800).
ImageBuilder PackedOneKey() {
  // The key is 8 bytes, hence the size of 2 words. Its time is a frame number in the last byte, at
  // 160 ticks a frame.
  ImageBuilder b = TrackHeader(ANIMKEY_LINQ14, 2, 1);
  b.U16(0).U16(0).U16(0).U8(0x7F).U8(30);
  return b;
}

enum : u32 { kLine = 300, kBulge = 301, kOneKey = 302, kPacked = 303, kBare = 304 };

class PathComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    PathMgr::Create();
    ASSERT_NE(PathMgr::mpInstance, nullptr);
    OutputCapture quiet;
    ComponentRig_Archetypes(kPathXml);
    const Q_t still = {0, 0, 0, 1};
    const u32 path = RigId("path");
    stream_.Serve(PropInstance(kLine, path, {0, 0, 0}, still, {{3, Line(0)}}));
    stream_.Serve(PropInstance(kBulge, path, {0, 0, 0}, still, {{3, Line(4)}}));
    // The lone key sits at 4800 rather than 0, so that a time before it can be told from a time at
    // or after it.
    stream_.Serve(PropInstance(kOneKey, path, {0, 0, 0}, still, {{3, SplTrack({{4800, {1, 2, 3}, {}, {}, {}}})}}));
    stream_.Serve(PropInstance(kPacked, path, {0, 0, 0}, still, {{3, PackedOneKey()}}));
    // The track goes in slot 0, while a path takes its curve from slot 3, so this one ends up with
    // none.
    stream_.Serve(PropInstance(kBare, path, {0, 0, 0}, still, {{0, SlideTrack()}}));
    stream_.Start();
  }
  void TearDown() override {
    // Containers go before the registry, because a path leaves PathMgr when its container is
    // released.
    for (ComponentContainer* c : placed_) c->Release();
    placed_.clear();
    PathMgr::Destroy();
    ComponentRig_Down();
    stream_.Stop();
  }

  // Placed at `at`, active unless told otherwise.
  PathComponent* Place(u32 id, const Mtx_t* at = nullptr, u32 active = 1) {
    // This writes the shared archetype, so it must come before the container is made. The value
    // stays there afterwards, and a later reset reads it.
    Archetype_PokeWord("path", 0, 0, active);
    RomInstanceStr* entry = PropInstanceStream::Resident(id);
    if (!entry) return nullptr;
    Mtx_t identity;
    Mtx_Identity(&identity);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(at ? at : &identity, entry, 1, 1, nullptr);
    // Given up before the null check, so that a failed creation does not keep the entry.
    entry->Delete(0);
    if (!c) return nullptr;
    // TearDown releases what is listed here. The returned component belongs to its container and
    // is gone once that is released.
    placed_.push_back(c);
    return ComponentOfType<PathComponent>(c);
  }

  PropInstanceStream stream_;
  std::vector<ComponentContainer*> placed_;
};

TEST_F(PathComponentTest, PathsRegisterWhileTheyLiveAndBoxTheirKeysAndControlPoints) {
  PathComponent* bulge = Place(kBulge);
  PathComponent* bare = Place(kBare);
  ASSERT_NE(bulge, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(PathMgr::NumPaths(), 2);
  EXPECT_FLOAT_EQ(PathMgr::GetPathRadius(), 2.0f);
  // In x the control points span -3 to 12, and the path radius of 2 makes that -5 to 14. The bulge
  // at y = 4 raises the top to 6.
  ExpectNearV(bulge->GetBox().min, {-5, -2, -2}, "the control points, grown by the path radius");
  ExpectNearV(bulge->GetBox().max, {14, 6, 2}, "the bulge included");

  // A container without a track still registers, with no box and no answers.
  EXPECT_EQ(bare->GetPath(), nullptr);
  ExpectNearV(bare->GetBox().min, {0, 0, 0}, "no box");
  ExpectNearV(bare->GetBox().max, {0, 0, 0}, "no box");
  V_t out = {7, 7, 7};
  bare->GetPosVec(100, &out, 0);
  ExpectNearV(out, {7, 7, 7}, "untouched");
  const V_t origin = {0, 0, 0};
  EXPECT_EQ(bare->TestPoint(&origin, nullptr, nullptr, nullptr, nullptr), 0);

  placed_.front()->Release();
  // Taken off the list so that TearDown does not release it a second time.
  placed_.erase(placed_.begin());
  EXPECT_EQ(PathMgr::NumPaths(), 1);
  EXPECT_EQ(PathMgr::GetPath(0), bare);
}

TEST_F(PathComponentTest, QueriesOfAMovedContainerComeOutInWorldSpace) {
  // Turned a quarter about y (local x runs along world -z) and moved to (5, 1, 0).
  Mtx_t at;
  Mtx_EulerY(&at, float(M_PI / 2));
  // The position is set after the turn, which fills the matrix. Local (3, 0, 0) then lands at (5,
  // 1, -3).
  at.m[12] = 5;
  at.m[13] = 1;
  at.m[14] = 0;
  PathComponent* p = Place(kLine, &at);
  ASSERT_NE(p, nullptr);
  V_t local = {3, 0, 0}, want;
  Mtx_MulV(&at, &local, &want);
  V_t out;
  p->GetPosVec(1600, &out, 0);
  ExpectNearV(out, want, "a third of the way along");
  float t = 1600;
  u16 cursor = 0;
  p->Calc(&t, &cursor, &out);
  ExpectNearV(out, want, "the same point through Calc");

  V_t axis = {1, 0, 0}, dir;
  // Directions are turned without the translation, unlike the points above.
  Mtx_MulV3(&at, &axis, &dir);
  p->GetPathTangent(&out, 2400, nullptr);
  ExpectNearV(out, dir, "a unit tangent along the turned x axis");
  p->CalcD(2400, &cursor, &out);
  // The derivative is per whole key span, not per tick or per unit length: the line covers 9 units
  // between its two keys.
  ExpectNearV(out, {dir.x * 9, dir.y * 9, dir.z * 9}, "the derivative by the key fraction");
  p->CalcD2(2400, &cursor, &out);
  ExpectNearV(out, {0, 0, 0}, "a straight line bends nowhere");
  p->CalcN(4800, &cursor, &out);
  const V_t z = {0, 0, 1};
  Mtx_MulV3(&at, &z, &want);
  ExpectNearV(out, want, "the last key's normal, turned");

  V_t probe;
  // The nearest point on the line is local (6, 0, 0), so the time is 6 / 9 of 4800 = 3200 and the
  // squared distance is 3 x 3 = 9.
  local = {6, 3, 0};
  Mtx_MulV(&at, &local, &probe);
  EXPECT_NEAR(p->GetPosTime(&probe), 3200.0f, 1e-1f);
  float closest = -1, distSq = -1;
  EXPECT_EQ(p->FindClosestPoint(&probe, &closest, &distSq), 1);
  EXPECT_NEAR(distSq, 9.0f, 1e-3f);
}

TEST_F(PathComponentTest, TheSphereTestAnswersOnlyForAnActivePathThatItTouches) {
  PathComponent* p = Place(kLine, nullptr, 0);
  ASSERT_NE(p, nullptr);
  const V_t near = {4.5f, 0.5f, 0};
  // No real answer is -1, so a value still at -1 shows that the call left it unwritten.
  float a = -1, b = -1, c = -1, d = -1;
  EXPECT_EQ(p->TestPoint(&near, &a, &b, &c, &d), 0) << "inactive";
  EXPECT_EQ(a, -1.0f);
  EXPECT_EQ(b, -1.0f);
  EXPECT_EQ(c, -1.0f);
  EXPECT_EQ(d, -1.0f);

  placed_.back()->SendMsg(int(RigId("on")), 0);
  EXPECT_EQ(p->TestPoint(&near, &a, &b, &c, &d), 1);
  // The answers are the closest time (4.5 / 9 of 4800), the squared distance (0.5 x 0.5), and the
  // first and last key times.
  EXPECT_NEAR(a, 2400.0f, 1e-1f);
  EXPECT_NEAR(b, 0.25f, 1e-4f);
  EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(d, 4800.0f);

  // Exactly the radius from the box (which ends at y = 2) still passes the
  // box, then misses the curve.
  const V_t touching = {4.5f, 3, 0};
  // Set back because the hit above left 2400 in it.
  a = -1;
  EXPECT_EQ(p->TestPoint(&touching, &a, &b, &c, &d), 0);
  EXPECT_EQ(a, -1.0f);

  placed_.back()->SendMsg(int(RigId("off")), 0);
  EXPECT_EQ(p->TestPoint(&near, &a, &b, &c, &d), 0);
  EXPECT_EQ(ComponentRig_Save(placed_.back()), std::vector<u8>({0, 0, 0, 0}));
  // Place poked "isactive" to 0 for this path, and that is the value the reset returns to.
  ComponentRig_Reset(placed_.back());
  EXPECT_FALSE(p->IsActive()) << "reset follows \"isactive\"";
  // The active flag is the bit of value 4 in the record's last byte.
  ComponentRig_Load(placed_.back(), {0, 0, 0, 4});
  EXPECT_TRUE(p->IsActive());
}

TEST_F(PathComponentTest, RangeCheckAnswersPastEitherEnd) {
  struct Case {
    u32 instance;
    float t;
    int want;
  };
  // The answer is 1 at or past the last key, -1 at or before the first, and 0 strictly between.
  // The last key is tested first: with a single key, 4800 is both ends and answers 1.
  const Case cases[] = {
      {kOneKey, 4800, 1},  {kOneKey, 9000, 1}, {kOneKey, 4799, -1}, {kOneKey, -5, -1}, {kPacked, 4800, 1},
      {kPacked, 4799, -1}, {kLine, 0, -1},     {kLine, 1, 0},       {kLine, 4799, 0},  {kLine, 4800, 1},
  };
  std::map<u32, PathComponent*> paths;
  for (u32 id : {kOneKey, kPacked, kLine, kBare}) {
    paths[id] = Place(id);
    ASSERT_NE(paths[id], nullptr);
  }
  for (const Case& c : cases)
    EXPECT_EQ(paths[c.instance]->RangeCheck(c.t), c.want) << "instance " << c.instance << " at " << c.t;
  EXPECT_EQ(paths[kBare]->RangeCheck(0), 0) << "no track";
}

}  // namespace path_test
