// Spline paths: the curve behind the instance's slot, the closest point and
// ledge queries over a path and its linked paths, and switching paths off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/SplinePathComponent.h"
#include "core/Matrix.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "render/GL.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OSMemory.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/Stage.h"
#include "tests/sdk/GXTestUtil.h"

namespace {

// Placed instances carry their curves as animation tracks, and the tests put points near them and
// compare the path, time and position that come back. P and N are set up for every test, with P
// linked to N by a list in its archetype's data, while N links to nothing. A query on P may
// therefore be answered by N, and switching either one off by message changes who answers. Times
// are in ticks, 480 to a unit of length on these curves. The last test draws the links and reads
// the pixels back.
const char* kPathXml = R"(<archetypes name="paths">
  <archetype name="path"><component name="s" type="splinepath"/></archetype>
  <archetype name="pathb"><component name="s" type="splinepath"/></archetype>
</archetypes>)";

// P runs along x from 0 to 20 (ticks 0 to 9600), its start a ledge, N linked
// after it. N runs from 20 to 30 in its own space (ticks 0 to 4800) and is
// placed 5 along z, its start a ledge. Q has a curve that cannot be searched,
// R none at all.
enum : u32 { kP = 200, kN = 201, kQ = 202, kR = 203 };

class SplinePathComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kPathXml);
    // The identity rotation, so the world position of a curve comes from its own points and the
    // placement matrix.
    const Q_t still = {0, 0, 0, 1};
    stream_.Serve(PropInstance(
        kP, RigId("path"), {0, 0, 0}, still,
        {{3, PointTrack(ANIMKEY_SPLV, {0, 4800, 9600}, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}})}, {0, SlideTrack()}}));
    stream_.Serve(PropInstance(kN, RigId("pathb"), {0, 0, 0}, still,
                               {{3, PointTrack(ANIMKEY_SPLV, {0, 4800}, {{20, 0, 0}, {30, 0, 0}})}}));
    stream_.Serve(PropInstance(kQ, RigId("path"), {0, 0, 0}, still, {{3, SlideTrack()}}));
    stream_.Serve(PropInstance(kR, RigId("path"), {0, 0, 0}, still, {{0, SlideTrack()}}));
    stream_.Start();
    // The words are written into the archetypes' data before any container is made. Offsets 4 and
    // 8 take the messages that the tests later send to switch a path on and off.
    for (const char* a : {"path", "pathb"}) {
      Poke(a, 0, 1);
      Poke(a, 4, RigId("on"));
      Poke(a, 8, RigId("off"));
      Poke(a, 20, 1);
    }
    // The list is a count followed by container ids, in big-endian words. It comes from the game's
    // heap because the archetype stores its address in console form, as OS_ToConsole gives it.
    next_ = static_cast<be_u32*>(_Mem_Alloc(8));
    next_[0] = 1u;
    next_[1] = u32(kN);
    // "path" alone gets the list, which is why N has an archetype of its own. Q and R are made
    // from "path" and so share the link to N.
    Poke("path", 16, OS_ToConsole(next_));
    p_ = Place(kP, 0);
    n_ = Place(kN, 5);
  }
  void TearDown() override {
    // The containers go before the list their archetype points to, and the list is freed while the
    // rig is still up. Either container may be null if SetUp stopped early.
    for (ComponentContainer* c : {p_, n_})
      if (c) c->Release();
    Mem_Free(next_);
    ComponentRig_Down();
    stream_.Stop();
  }

  static void Poke(const char* archetype, u32 offset, u32 value) { Archetype_PokeWord(archetype, 0, offset, value); }
  static ComponentContainer* Place(u32 id, float z) {
    // An id that is not loaded gives null, and so a null container. The entry is let go by Delete
    // once the container has been built from it.
    RomInstanceStr* entry = PropInstanceStream::Resident(id);
    if (!entry) return nullptr;
    Mtx_t at;
    Mtx_Identity(&at);
    at.m[14] = z;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, 1, 1, nullptr);
    entry->Delete(0);
    return c;
  }
  static SplinePathComponent* Path(ComponentContainer* c) { return ComponentOfType<SplinePathComponent>(c); }
  static void ExpectV(const V_t& got, V_t want, const char* why) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << why;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << why;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << why;
  }

  PropInstanceStream stream_;
  be_u32* next_ = nullptr;
  ComponentContainer* p_ = nullptr;
  ComponentContainer* n_ = nullptr;
};

TEST_F(SplinePathComponentTest, PositionsAndTangentsComeFromTheCurveInTheWorld) {
  SplinePathComponent* n = Path(n_);
  ASSERT_NE(n->GetTrack(), nullptr);
  V_t at;
  // 2400 of N's 4800 ticks is half of the way from 20 to 30, so x is 25, and z comes from the
  // placement alone.
  n->GetPosVec(2400, &at, 0);
  ExpectV(at, {25, 0, 5}, "halfway along N, placed 5 along z");
  u16 cursor = 0;
  V_t probe = {26, 3, 7};
  // x 26 is 6 of the 10 units along N: 0.6 x 4800 = 2880. The probe is also an output and is moved
  // onto the curve, as the checks below show.
  EXPECT_NEAR(n->GetSplinePosition(&probe, cursor), 2880.0f, 1e-2f) << "0.6 along the chord";
  n->GetPosVec(2880, &at, 0);
  ExpectV(probe, at, "the curve's point at that time");
  EXPECT_EQ(at.z, 5.0f);
  probe = {17, 3, 5};
  EXPECT_EQ(n->GetSplinePosition(&probe, cursor), 0.0f) << "before the first key: the first key's time";
  ExpectV(probe, {20, 0, 5}, "the first key");
  n->GetSplineTangent(&at, 1000, cursor);
  ExpectV(at, {1, 0, 0}, "a unit tangent");
  // The point is 3 units from the curve, so the result of 9 is the squared distance.
  EXPECT_NEAR(n->GetDistanceToSpline({25, 0, 8}), 9.0f, 1e-3f);
}

TEST_F(SplinePathComponentTest, ALedgeIsGrabbedWithinRangeUnlessTheProbeIsLevelWithThePath) {
  SplinePathComponent* p = Path(p_);
  V_t pos = {-1, -1, -1}, dir = {-1, -1, -1};
  // The range of 100 would reach either ledge. It is the height difference of 0.1 that rules the
  // grab out, and the outputs must then keep their values.
  EXPECT_EQ(p->TestLedgeGrab({5, 0.1f, 0}, pos, dir, 100.0f, 0), nullptr) << "level with the path";
  ExpectV(pos, {-1, -1, -1}, "untouched");

  // The probe is 1 up and 0.5 across from P's start, about 1.12 away and within the range of 1.5.
  EXPECT_EQ(p->TestLedgeGrab({0, 1, 0.5f}, pos, dir, 1.5f, 0), p);
  ExpectV(pos, {0, 0, 0}, "P's start");
  ExpectV(dir, {-1, 0, 0}, "back along the path");
  // N's start is more than 20 units away, so with P itself left out there is no ledge in range.
  EXPECT_EQ(p->TestLedgeGrab({0, 1, 0.5f}, pos, dir, 1.5f, 1), nullptr) << "skipOwn: only linked paths answer";

  EXPECT_EQ(p->TestLedgeGrab({20, 1, 4.5f}, pos, dir, 1.5f, 1), Path(n_));
  ExpectV(pos, {20, 0, 5}, "N's start");
  n_->SendMsg(int(RigId("off")), 0);
  // P is allowed to answer here, but its nearer end at x 20 is about 4.6 away, beyond 1.5.
  EXPECT_EQ(p->TestLedgeGrab({20, 1, 4.5f}, pos, dir, 1.5f, 0), nullptr) << "a path switched off";

  // 0.5 in both x and z is about 0.71 across. The height of 5 does not count.
  p->GetLedgePosition({0.5f, 5, 0.5f}, pos, dir, 0);
  ExpectV(pos, {0, 0, 0}, "the start, within a unit across");
  // The start is 3 away and the end 17, so this is not a choice of the nearer end: past one unit
  // the end is given.
  p->GetLedgePosition({3, 0, 0}, pos, dir, 0);
  ExpectV(pos, {20, 0, 0}, "otherwise the end");
  ExpectV(dir, {1, 0, 0}, "along the path");
}

TEST_F(SplinePathComponentTest, TheNearestPathBelowIsThisOneOrALinkedOne) {
  SplinePathComponent* p = Path(p_);
  u16 cursor = 0;
  float t = -1;
  V_t pos;
  const V_t kAboveP = {15, 2, 0};
  EXPECT_EQ(p->FindNearestSpline(&kAboveP, cursor, &t, &pos), p);
  // 15 of P's 20 units: 0.75 x 9600 = 7200.
  EXPECT_NEAR(t, 7200.0f, 1e-2f);
  ExpectV(pos, {15, 0, 0}, "below on P");

  const V_t aboveN = {25, 3, 5};
  EXPECT_EQ(p->FindNearestSpline(&aboveN, cursor, &t, &pos), Path(n_));
  // N's time is counted from its own start: 5 of 10 units is 0.5 x 4800 = 2400.
  EXPECT_NEAR(t, 2400.0f, 1e-2f);
  ExpectV(pos, {25, 0, 5}, "below on N");

  n_->SendMsg(int(RigId("off")), 0);
  EXPECT_EQ(p->FindNearestSpline(&aboveN, cursor, &t, &pos), p) << "N is skipped; P is what is left";
  // The point at x 25 is past the end of P, so the result is held at the last key, 9600.
  EXPECT_EQ(t, 9600.0f);
  ExpectV(pos, {20, 0, 0}, "P's end");

  // Off, with nothing linked that qualifies, nothing answers.
  p_->SendMsg(int(RigId("off")), 0);
  // The position output may be null when the caller has no use for it.
  EXPECT_EQ(p->FindNearestSpline(&aboveN, cursor, &t, nullptr), nullptr);
  EXPECT_FALSE(p->IsActive());
  // Saved while off and then switched on, so that the load has something to undo. The reset
  // afterwards goes back to the archetype's active state.
  const std::vector<u8> saved = ComponentRig_Save(p_);
  p_->SendMsg(int(RigId("on")), 0);
  ComponentRig_Load(p_, saved);
  EXPECT_FALSE(p->IsActive()) << "the saved flags";
  ComponentRig_Reset(p_);
  EXPECT_TRUE(p->IsActive());
}

TEST_F(SplinePathComponentTest, APathWithoutASearchableCurveFindsNothing) {
  for (u32 id : {kQ, kR}) {
    ComponentContainer* c = Place(id, 0);
    ASSERT_NE(c, nullptr);
    SplinePathComponent* s = Path(c);
    EXPECT_EQ(s->GetTrack() != nullptr, id == kQ);
    // The sevens are a marker: they show that a path with no usable curve leaves the position
    // alone.
    V_t out = {7, 7, 7}, dir = out;
    s->GetPosVec(100, &out, 0);
    ExpectV(out, {7, 7, 7}, "left as it was");
    u16 cursor = 0;
    V_t probe = {1, 1, 1};
    EXPECT_EQ(s->GetSplinePosition(&probe, cursor), 0.0f);
    // Both paths are linked to N, but its start is more than 20 units from this probe, so the
    // range of 10 keeps it from answering.
    EXPECT_EQ(s->TestLedgeGrab({0, 1, 0}, out, dir, 10.0f, 0), nullptr);
    float t = 5;
    EXPECT_EQ(s->FindNearestSpline(&probe, cursor, &t, &out), nullptr);
    // The time is set to 0 even when no path is found, so a caller has to go by the returned
    // pointer.
    EXPECT_EQ(t, 0.0f);
    c->Release();
  }
}

TEST_F(SplinePathComponentTest, ConnectionsAreDrawnAsStripsColouredByWhetherThePathIsOn) {
  // The render stage is needed by this test alone, so it is brought up here and not in SetUp.
  ASSERT_TRUE(Stage_Up(STAGE_RENDER, {.render = true, .gl = true}));
  GX_SetNoPixels(FALSE);
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  std::vector<u8> xfb(GX_XFB_BYTES);
  GXCopyDisp(xfb.data(), GX_TRUE);  // starts from a cleared frame
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 640, 0, 480, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  // 15 pixels a unit, z up the screen: P along the row 100 from x 50 to 350,
  // N along the row 175 from 350 to 500.
  const f32 view[16] = {15, 0, 0, 0, 0, 0, 15, 0, 0, 15, 0, 0, 50, 100, 0, 1};
  glLoadMatrixf(view);
  n_->SendMsg(int(RigId("off")), 0);
  // The list begins with its count of 3. The unknown id sits in the middle so that N is drawn only
  // if the walk goes on past it.
  alignas(4) be_u32 list[4] = {3u, u32(kP), 12345u, u32(kN)};  // the middle one names no container
  Path(p_)->PrintConnections(reinterpret_cast<ComponentListHeader*>(list));
  Path(p_)->PrintConnections(nullptr);
  const GXFrame f = CopyFrame(xfb.data());
  // Turned off before the first assertion that follows, since a failed one would leave the test
  // with pixels still on.
  GX_SetNoPixels(TRUE);
  ASSERT_EQ(f.width, 640u);
  // The brightest pixel of the column within two rows of the strip.
  auto strip = [&f](u32 x, u32 y) {
    // Frame rows count from the top, hence 480 - y. Red decides which pixel is brightest, which
    // works for both strips because each colour is strong in red.
    const u8* best = f.At(x, 480 - y);
    for (u32 row = 478 - y; row <= 482 - y; ++row)
      if (f.At(x, row)[0] > best[0]) best = f.At(x, row);
    return std::vector<int>{best[0], best[1], best[2]};
  };
  auto near = [](const std::vector<int>& got, std::vector<int> want) {
    // A difference of up to 8 in a channel is allowed.
    for (int i = 0; i < 3; ++i)
      if (std::abs(got[i] - want[i]) > 8) return false;
    return true;
  };
  for (u32 x : {60u, 200u, 340u}) EXPECT_TRUE(near(strip(x, 100), {191, 76, 191})) << "P, on, at " << x;
  for (u32 x : {360u, 425u, 490u}) EXPECT_TRUE(near(strip(x, 175), {255, 0, 0})) << "N, off, at " << x;
  EXPECT_TRUE(f.IsBlack(200, 480 - 175)) << "nothing drawn between the strips";
  EXPECT_TRUE(f.IsBlack(520, 480 - 175)) << "nor past N's end";
}

}  // namespace
