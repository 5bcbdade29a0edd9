// Decals: the fade shared by both kinds (turning round, saving, a fade time
// of 0), the square in the container's plane, and the projected decal's ray,
// placement, extents, misses and frames whose extents have no value.
#include <cmath>

#include "components/DecalComponents.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "tests/components/MarkerRig.h"

namespace decal_components_test {

namespace {

// Both arguments must be string literals, since they are joined with the text around them. The
// three message names have to match those hashed into kShow, kHide and kFade.
#define DECAL_PARAMS(size, fade)                                                              \
  R"(<crc32 name="texture" value="mark"/><crc32 name="createmessage" value="show"/>)"         \
  R"(<crc32 name="destroymessage" value="hide"/><crc32 name="fadeoutmessage" value="fade"/>)" \
  R"(<float name="decalsize" value=")" size R"("/><float name="fadetime" value=")" fade R"("/>)"

// "sign" and "flash" differ in fade time, 1 against 0. "spot" and "shade" have the same text;
// SetUp gives "spot" the cone flag, and "shade" without it is drawn stretched.
const char* kXml = "<archetypes name=\"decals\">"
    "<archetype name=\"sign\"><component name=\"d\" type=\"decal\">" DECAL_PARAMS("2", "1") "</component></archetype>"
    "<archetype name=\"flash\"><component name=\"d\" type=\"decal\">" DECAL_PARAMS("2", "0") "</component></archetype>"
    "<archetype name=\"spot\"><component name=\"p\" type=\"projecteddecal\">" DECAL_PARAMS("2", "1")
    R"(<float name="range" value="10"/><int name="collisionlayer" value="16"/></component></archetype>)"
    "<archetype name=\"shade\"><component name=\"p\" type=\"projecteddecal\">" DECAL_PARAMS("2", "1")
    R"(<float name="range" value="10"/><int name="collisionlayer" value="16"/></component></archetype>)"
    "</archetypes>";

const int kShow = int(RigId("show")), kHide = int(RigId("hide")), kFade = int(RigId("fade"));

class DecalTest : public MarkerTest {
 protected:
  DecalTest() : MarkerTest(kXml) {}
  void SetUp() override {
    MarkerTest::SetUp();
    // The projected decals cast rays, so they need a physics world, which the marker rig's own
    // SetUp is followed by here.
    PhysicsUp();
    ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
    // Block returns the archetype's shared parameters, so these writes affect the components made
    // from it later in the test.
    Block<ProjectedDecalComponent>("spot")->flags = PROJDECAL_CONE;
    // Four different bytes, so that a swapped channel shows up: the drawing test expects alpha
    // 0x80, blue 0xFF, green 0x40 and red 0x20, red being the lowest byte.
    Block<DecalComponent>("sign")->vertColor = 0x80FF4020u;
  }
  void TearDown() override {
    // The reverse of SetUp: the base is torn down while the physics world still exists, and the
    // world goes last.
    MarkerTest::TearDown();
    PhysicsDown();
  }
  // Makes a container under a fresh id and returns its component of type T. A matrix, if given, is
  // applied after creation, so the component is first made at the rig's default place.
  template <class T>
  T* Make(const char* archetype, const Mtx_t* at = nullptr) {
    ComponentContainer* c = ComponentRig_Make(archetype, ++id_);
    if (c && at) Put(c, *at);
    return Of<T>(c);
  }
  // A fixed wall 100 x 100 whose near face is the plane z = at.
  static void Wall(float at) { FixedBox({0.0f, 0.0f, at + 0.5f}, {50.0f, 50.0f, 0.5f}); }
  // Incremented before use, so the ids start at 1 and two containers in one test never share one.
  int id_ = 0;
  // The rows of a decal matrix are side, up, normal and position, four floats apart. The fourth
  // float of a row is not compared.
  static void ExpectRow(const Mtx_t& m, int row, const V_t& want, const char* what) {
    EXPECT_NEAR(m.m[4 * row], want.x, 1e-4f) << what;
    EXPECT_NEAR(m.m[4 * row + 1], want.y, 1e-4f) << what;
    EXPECT_NEAR(m.m[4 * row + 2], want.z, 1e-4f) << what;
  }
};

TEST_F(DecalTest, ASecondFadeOutTurnsTheFadeRoundAndASaveDuringItIsOff) {
  auto* d = Make<DecalComponent>("sign");
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->IsOn());
  EXPECT_TRUE(d->IsDead());
  d->GetContainer()->SendMsg(kFade, 0);
  EXPECT_FALSE(FadeTimer_Running(&d->Fade())) << "a fade out starts only while on";
  d->GetContainer()->SendMsg(kShow, 0);
  ASSERT_TRUE(d->IsOn());
  EXPECT_FALSE(d->IsDead());
  d->GetContainer()->SendMsg(kFade, 0);
  // 0.3 of the 1 second fade has passed, so 1 - 0.3 = 0.7 of the alpha is left.
  ComponentRig_Step(0.1f, 3);
  EXPECT_NEAR(d->GetFadeAlphaValue(), 0.7f, 1e-5f);
  // Turning round keeps the alpha continuous: after 0.3 s of fading out, fading back in takes the
  // same 0.3 s, not a whole second.
  d->GetContainer()->SendMsg(kFade, 0);
  EXPECT_NEAR(d->Fade().left, 0.3f, 1e-5f);

  d->GetContainer()->SendMsg(kShow, 0);
  const std::vector<u8> shown = ComponentRig_Save(d->GetContainer());
  // The record is four bytes, with the on state in the last one. A decal that is fading out is
  // still on, but is saved as off.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[3], 1);
  d->GetContainer()->SendMsg(kFade, 0);
  EXPECT_EQ(ComponentRig_Save(d->GetContainer())[3], 0) << "gone by the time the save loads";
  // Four steps of 0.3 s make 1.2 s, past the full second of the fade. The last update switches the
  // decal off and stops its timer; loading the earlier record then brings it back.
  ComponentRig_Step(0.3f, 4);
  EXPECT_FALSE(d->IsOn());
  EXPECT_FALSE(FadeTimer_Running(&d->Fade()));
  ComponentRig_Load(d->GetContainer(), shown);
  EXPECT_TRUE(d->IsOn());
}

TEST_F(DecalTest, DrawsASquareOfItsSizeInItsContainersPlane) {
  Mtx_t at;
  // A tilt plus a shift that differs on each axis, so that a transposed or ignored matrix would
  // fail the model-view check below.
  Mtx_EulerX(&at, 0.5f);
  at.m[12] = 1, at.m[13] = 2, at.m[14] = 3;
  auto* d = Make<DecalComponent>("sign", &at);
  ASSERT_NE(d, nullptr);
  d->GetContainer()->SendMsg(kShow, 0);
  const Drawn drawn = Draw([&] { DecalComponent::RenderCallBack(d); });
  ASSERT_EQ(drawn.strips.size(), 1u);
  const DrawnStrip& s = drawn.strips[0];
  EXPECT_EQ(s.primitive, u32(GL_TRIANGLE_STRIP));
  ASSERT_EQ(s.v.size(), 4u);
  // Columns are x, y, s and t. Size 2 gives corners at -1 and 1, and t runs downwards: the lower
  // edge has t = 1 and the upper one t = 0.
  const f32 want[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.v[i].x, want[i][0]) << i;
    EXPECT_EQ(s.v[i].y, want[i][1]) << i;
    EXPECT_EQ(s.v[i].z, 0.0f) << i;
    EXPECT_EQ(s.v[i].s, want[i][2]) << i;
    EXPECT_EQ(s.v[i].t, want[i][3]) << i;
  }
  EXPECT_EQ(s.v[0].colour.r, 0x20);
  EXPECT_EQ(s.v[0].colour.g, 0x40);
  EXPECT_EQ(s.v[0].colour.b, 0xFF);
  EXPECT_EQ(s.v[0].colour.a, 0x80);
  // The model-view is the container's world matrix (GX rows: axes in columns).
  const Mtx_t& w = *d->GetContainer()->GetCompMtx();
  // posMtx is three rows of four, while the world matrix keeps each axis in four consecutive
  // elements. So row r, column c is compared with element 4c + r, and the position (12 to 14)
  // lands in the last column.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(drawn.posMtx[4 * r + c], w.m[4 * c + r], 1e-5f) << r << c;
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0u) << "switched off again as it was";
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 0u);

  EXPECT_EQ(d->Render(1), 0);
  EXPECT_EQ(Queued(DECAL_BIN), 1);
  d->GetContainer()->SendMsg(kHide, 0);
  EXPECT_FALSE(d->IsOn()) << "off at once";
  EXPECT_TRUE(d->IsDead());
  // Hidden decals add nothing to the bin. The count stays at 1 because the earlier entry is still
  // queued; nothing empties the bin between the two calls.
  d->Render(1);
  EXPECT_EQ(Queued(DECAL_BIN), 1);
}

TEST_F(DecalTest, AFadeTimeOfZeroEndsAtTheNextUpdateAndDrawsTheEndAlpha) {
  auto* d = Make<DecalComponent>("flash");
  ASSERT_NE(d, nullptr);
  d->GetContainer()->SendMsg(kShow, 0);
  d->GetContainer()->SendMsg(kFade, 0);
  ASSERT_TRUE(d->IsOn());
  // The alpha is already 0 before any update, although the decal stays on until the next one. A
  // fade time of 0 must therefore not be divided by.
  EXPECT_EQ(d->GetFadeAlphaValue(), 0.0f);
  // Even a step of zero length counts as an update and ends the fade.
  ComponentRig_Step(0.0f);
  EXPECT_FALSE(d->IsOn());
  // The other direction: a timer running from 0 to 1 with nothing left gives its end value, 1,
  // when the fade time is 0.
  FadeTimer in = {0, 1, 0.0f};
  EXPECT_EQ(FadeTimer_Alpha(&in, 0.0f), 1.0f);
}

TEST_F(DecalTest, AConeMetHeadOnAtHalfItsRangeIsASquareJustOffTheWall) {
  Wall(5.0f);
  auto* p = Make<ProjectedDecalComponent>("spot");
  ASSERT_NE(p, nullptr);
  // The wall is already in reach here, so the missing hit comes from the decal being off, not from
  // the geometry.
  ComponentRig_Step(0.02f);
  EXPECT_FALSE(p->Hit()) << "off: no ray";
  p->GetContainer()->SendMsg(kShow, 0);
  ComponentRig_Step(0.02f);
  ASSERT_TRUE(p->Hit());
  // The wall at 5 is half the range of 10. A head-on cone has the same extent on all four sides.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p->Extents()[i], 0.8f, 1e-4f) << i;
  // Head-on, the direction and the normal are parallel: the side comes from the normal alone.
  const Mtx_t& m = p->DecalMatrix();
  // Side, up and normal form a right-handed set: (-1, 0, 0) x (0, 1, 0) = (0, 0, -1). The position
  // is 0.075 in front of the wall at z = 5, towards the ray's start.
  ExpectRow(m, 0, {-1, 0, 0}, "side");
  ExpectRow(m, 1, {0, 1, 0}, "up");
  ExpectRow(m, 2, {0, 0, -1}, "normal");
  ExpectRow(m, 3, {0, 0, 4.925f}, "placed above the surface");
  const Drawn drawn = Draw([&] { ProjectedDecalComponent::RenderCallBack(p); });
  ASSERT_EQ(drawn.strips.size(), 1u);
  ASSERT_EQ(drawn.strips[0].v.size(), 4u);
  for (const DrawnVertex& v : drawn.strips[0].v) {
    EXPECT_NEAR(std::fabs(v.x), 0.8f, 1e-4f);
    EXPECT_NEAR(std::fabs(v.y), 0.8f, 1e-4f);
  }
  const GXCallLogEntry* blend = drawn.Last("GXSetBlendMode");
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(p->Render(1), 0);
  EXPECT_EQ(Queued(PROJDECAL_BIN), 1);
}

TEST_F(DecalTest, ARayThatMissesKeepsItsPlaceAndDrawsNothingUntilItHitsAgain) {
  Wall(5.0f);
  auto* p = Make<ProjectedDecalComponent>("spot");
  ASSERT_NE(p, nullptr);
  p->GetContainer()->SendMsg(kShow, 0);
  ComponentRig_Step(0.02f);
  ASSERT_TRUE(p->Hit());
  // A copy, not a reference, because the component's own matrix is compared with it after the
  // miss, byte for byte.
  const Mtx_t placed = p->DecalMatrix();
  Mtx_t away;
  Mtx_EulerY(&away, 3.14159265f);  // facing away from the wall
  Put(p->GetContainer(), away);
  ComponentRig_Step(0.02f);
  EXPECT_FALSE(p->Hit());
  EXPECT_EQ(std::memcmp(&placed, &p->DecalMatrix(), sizeof placed), 0);
  // Two separate guards are checked: Render does not queue a decal without a hit, and the callback
  // draws nothing even when it is called directly.
  p->Render(1);
  EXPECT_EQ(Queued(PROJDECAL_BIN), 0);
  EXPECT_TRUE(Draw([&] { ProjectedDecalComponent::RenderCallBack(p); }).strips.empty());
  Mtx_t back;
  Mtx_Identity(&back);
  // Facing the wall again but 3 to the side, so the check on x proves that the decal was placed
  // anew and does not show the old hit.
  back.m[12] = 3.0f;
  Put(p->GetContainer(), back);
  ComponentRig_Step(0.02f);
  EXPECT_TRUE(p->Hit());
  EXPECT_NEAR(p->DecalMatrix().m[12], 3.0f, 1e-4f);
}

TEST_F(DecalTest, AnUprightRayStartsFromItsOffsetInTheContainersFrameWithoutItsRoll) {
  Wall(5.0f);
  ProjectedDecalParams* p = Block<ProjectedDecalComponent>("spot");
  p->flags = PROJDECAL_CONE | PROJDECAL_UPRIGHT;
  // The ray starts 1 above the container, and the unit quaternion below leaves its direction
  // unturned. Both are set before Make, like the other archetype parameters.
  p->rayPos[1] = 1.0f;
  p->rayQuat[3] = 1.0f;
  Mtx_t rolled;
  // If the roll counted, the offset (0, 1) would turn by 0.7 rad to about 0.64 sideways and 0.76
  // up. Getting exactly x = 2 and y = 1 shows that it is left out.
  Mtx_EulerZ(&rolled, 0.7f);
  rolled.m[12] = 2.0f;
  auto* d = Make<ProjectedDecalComponent>("spot", &rolled);
  ASSERT_NE(d, nullptr);
  d->GetContainer()->SendMsg(kShow, 0);
  ComponentRig_Step(0.02f);
  ASSERT_TRUE(d->Hit());
  ExpectRow(d->DecalMatrix(), 3, {2, 1, 4.925f}, "one above the container, whatever its roll");
}

TEST_F(DecalTest, TheSideAxisFallsBackToTheNormalAndExtentsWithoutValueAreNotDrawn) {
  auto* cone = Make<ProjectedDecalComponent>("spot");
  auto* stretched = Make<ProjectedDecalComponent>("shade");
  ASSERT_NE(cone, nullptr);
  ASSERT_NE(stretched, nullptr);
  struct Case {
    ProjectedDecalComponent* p;
    V_t dir, normal;
    float fraction;
    V_t side;
    bool drawn;
  };
  const Case cases[] = {
      {cone, {0, 0, 1}, {0, 0, -1}, 0.5f, {-1, 0, 0}, true},  // a wall head-on
      {cone, {0, -1, 0}, {0, 1, 0}, 0.5f, {0, 0, -1}, true},  // the floor straight down
      {cone, {1, 0, 0}, {0, 1, 0}, 0.5f, {0, 0, 1}, false},   // along the floor: the cone has no footprint
      {stretched, {0, 0, 1}, {0, 0, -1}, 0.5f, {-1, 0, 0}, true},
  };
  for (const Case& c : cases) {
    // Place is called directly, so direction, normal and fraction can be chosen without building a
    // wall. Where the two are not parallel the side is their cross product: (1, 0, 0) x (0, 1, 0)
    // = (0, 0, 1). Parallel ones have none, hence the fallback.
    c.p->Place({0, 0, 0}, c.dir, c.fraction, c.normal);
    ExpectRow(c.p->DecalMatrix(), 0, c.side, "side");
    EXPECT_EQ(c.p->ExtentsValid(), c.drawn);
    // Extents are read only where they are expected to be valid; for the grazing cone they have no
    // value to compare.
    for (int i = 0; c.drawn && i < 4; ++i) EXPECT_TRUE(std::isfinite(c.p->Extents()[i]));
  }
  // A stretched decal too small for its range has no width at its far end.
  Block<ProjectedDecalComponent>("shade")->decalSize = 0.5f;
  // A new component made after the size was lowered to 0.5. Its placement is the one that was
  // valid in the table above with size 2, so the size alone makes the difference.
  auto* thin = Make<ProjectedDecalComponent>("shade");
  ASSERT_NE(thin, nullptr);
  thin->Place({0, 0, 0}, {0, 0, 1}, 0.5f, {0, 0, -1});
  EXPECT_FALSE(thin->ExtentsValid());
}

TEST_F(DecalTest, AStretchedDecalDrawsTwoHalvesMeetingOnItsCentreLine) {
  Wall(5.0f);
  auto* p = Make<ProjectedDecalComponent>("shade");
  ASSERT_NE(p, nullptr);
  p->GetContainer()->SendMsg(kShow, 0);
  ComponentRig_Step(0.02f);
  ASSERT_TRUE(p->Drawable());
  const f32* e = p->Extents();
  // The extents mean something else here than for a cone: 0 and 1 are the near and far ends along
  // the decal, 2 and 3 the half widths at those ends.
  EXPECT_EQ(e[0], -0.5f);
  EXPECT_EQ(e[2], 1.2f);
  EXPECT_NEAR(e[1], 5.0f, 1e-3f);  // head-on: range - distance
  const Drawn drawn = Draw([&] { ProjectedDecalComponent::RenderCallBack(p); });
  ASSERT_EQ(drawn.strips.size(), 2u);
  for (int half = 0; half < 2; ++half) {
    const std::vector<DrawnVertex>& v = drawn.strips[half].v;
    // Nine pairs per strip: even vertices run along the outer edge and odd ones along the centre
    // line, where x = 0 and t = 0.5. Vertex 16 is the last outer one, at the far end.
    ASSERT_EQ(v.size(), 18u);
    EXPECT_NEAR(v[0].x, half ? e[2] : -e[2], 1e-5f);
    EXPECT_NEAR(v[16].x, half ? e[3] : -e[3], 1e-4f);
    EXPECT_NEAR(v[16].y, e[1], 1e-4f);
    EXPECT_EQ(v[1].x, 0.0f);
    EXPECT_EQ(v[1].t, 0.5f);
    // The first half lies on negative x with t from 0 to 0.5, the second on positive x with t from
    // 1 to 0.5, so one texture spans both.
    EXPECT_EQ(v[0].t, half ? 1.0f : 0.0f);
    EXPECT_EQ(v[16].s, 1.0f);
  }
  // Culling must be left enabled when the callback returns.
  EXPECT_EQ(glIsEnabled(GL_CULL_FACE), 1u);
}

}  // namespace

}  // namespace decal_components_test
