// The two ground waves: the mesh wave's growth, end, fade, damage band,
// record and queued drawing; the ring wave's trigger, ring phases, strips,
// damage region, end and cancel, and a frame of its rings.
#include <cmath>
#include <vector>

#include "components/MeshShockwaveComponent.h"
#include "components/ShockwaveComponent.h"
#include "entity/TriggerComponent.h"
#include "platform/TriggerMgr.h"
#include "render/Mesh3dStr.h"
#include "tests/components/MarkerRig.h"
#include "tests/components/MeshRig.h"
#include "tests/components/PlacedRig.h"
#include "tests/sdk/GXTestUtil.h"

namespace shockwave_components_test {

namespace {

// Both wave components are driven through the same course: fired by message or by call, stepped by
// a chosen time, then read for radius, height, damage region and drawing. The expected radius is
// the start range plus speed times time, so with the values used here a wave goes from 1 to 11 in
// 2 seconds. The mesh wave is tested first without a mesh and then with one streamed in for a
// placed instance. The ring wave needs a trigger manager as well, since it switches and resizes a
// trigger in its own container. Drawing is checked by return values and queue counts, by recorded
// strips, and at the end by a rendered frame.
#define MESHWAVE(name, active, end, scaley)                                                                          \
  "<archetype name=\"" name "\"><component name=\"w\" type=\"meshshockwave\"><int name=\"isactive\" value=\"" active \
  "\"/><crc32 name=\"startmessage\" value=\"go\"/><crc32 name=\"stopmessage\" value=\"halt\"/>"                      \
  "<float name=\"height\" value=\"3\"/><float name=\"wavespeed\" value=\"5\"/><float name=\"damage\" value=\"7\"/>"  \
  "<float name=\"startrange\" value=\"1\"/><float name=\"faderange\" value=\"8\"/><float name=\"endrange\" "         \
  "value=\"" end "\"/><float name=\"innerradius\" value=\"2\"/><int name=\"scaley\" value=\"" scaley                 \
  "\"/></component></archetype>"

// The macro arguments are string literals because they are pasted into the XML text. "wave" and
// "flat" differ in scaley alone, "live" starts active, and "nowhere" has an end range of 0.
const char* kMeshXml = "<archetypes name=\"meshwaves\">" MESHWAVE("wave", "0", "11", "1") MESHWAVE(
    "flat", "0", "11", "0") MESHWAVE("live", "1", "11", "0") MESHWAVE("nowhere", "0", "0", "0") "</archetypes>";

constexpr float kFrame = 1.0f / 60;

class MeshShockwaveTest : public ComponentTypeTest {
 protected:
  MeshShockwaveTest() : ComponentTypeTest(kMeshXml) {}
  static MeshShockwaveComponent* Make(const char* archetype, int id = 0) {
    OutputCapture quiet;
    return Of<MeshShockwaveComponent>(ComponentRig_Make(archetype, id));
  }
};

TEST_F(MeshShockwaveTest, GrowsRisingWithItsRadiusAndEndsAtTheEndRange) {
  MeshShockwaveComponent* w = Make("wave");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->IsDead());
  EXPECT_EQ(w->GetRadius(), 0.0f);
  // The message id is the hash of the same word that the archetype gives as its startmessage.
  w->GetContainer()->SendMsg(int(RigId("go")), 0);
  EXPECT_TRUE(w->IsAlive());
  EXPECT_EQ(w->GetRadius(), 1.0f);
  ComponentRig_Step(1.0f);
  // 1 + 5 x 1 = 6. The height grows in proportion to the radius and would reach the full 3 at the
  // end range of 11.
  EXPECT_FLOAT_EQ(w->GetRadius(), 6.0f);
  EXPECT_FLOAT_EQ(w->GetHeight(), 3.0f * 6.0f / 11.0f);
  EXPECT_EQ(w->GetEndRange(), 11.0f);
  EXPECT_EQ(w->GetInnerRadius(), 2.0f);
  EXPECT_EQ(w->GetDamageValue(), 7.0f);
  // At 1.9 s the radius is 10.5, still short of 11. The next 0.1 s brings it to the end, where the
  // radius goes back to 0.
  ComponentRig_Step(0.9f);
  EXPECT_TRUE(w->IsAlive());
  ComponentRig_Step(0.1f);  // 2 s after firing
  EXPECT_FALSE(w->IsAlive());
  EXPECT_TRUE(w->IsDead());
  EXPECT_EQ(w->GetRadius(), 0.0f);
  // Cancelled mid-way by its stop message.
  w->FireShockwave();
  // The wave has grown to 3.5 here, so the zero radius below comes from the stop message and not
  // from a wave that never moved.
  ComponentRig_Step(0.5f);
  w->GetContainer()->SendMsg(int(RigId("halt")), 0);
  EXPECT_FALSE(w->IsAlive());
  EXPECT_EQ(w->GetRadius(), 0.0f);
}

TEST_F(MeshShockwaveTest, FadesOutFromTheFadeRange) {
  MeshShockwaveComponent* w = Make("wave");
  ASSERT_NE(w, nullptr);
  for (auto [radius, alpha] :
       std::vector<std::pair<f32, f32>>{{5.0f, 1.0f}, {8.0f, 1.0f}, {9.5f, 0.5f}, {11.0f, 0.0f}}) {
    // GetRadius returns a reference, so the test can set the radius without firing or stepping. At
    // 9.5 the fade is half done: (9.5 - 8) / (11 - 8) = 0.5.
    w->GetRadius() = radius;
    EXPECT_FLOAT_EQ(w->Alpha(), alpha) << radius;
  }
}

TEST_F(MeshShockwaveTest, TheDamageBandFollowsTheFront) {
  MeshShockwaveComponent* w = Make("wave");
  ASSERT_NE(w, nullptr);
  // All three points are 7 units from the centre measured across the ground, one along x and two
  // along z, so that height alone tells them apart.
  const V_t seven = {7, 0, 0}, high = {0, 2.5f, 7}, deep = {0, -50, 7};
  EXPECT_FALSE(w->InDamageRegion(&seven)) << "idle";
  w->FireShockwave();
  // 1 + 5 x 1.4 = 8, and the inner radius of 2 is the width of the band behind the front. The
  // height is now about 2.18, which leaves the point at 2.5 above it.
  ComponentRig_Step(1.4f);  // radius 8: the band is 6..8
  ASSERT_FLOAT_EQ(w->GetRadius(), 8.0f);
  EXPECT_TRUE(w->InDamageRegion(&seven));
  EXPECT_FALSE(w->InDamageRegion(&high)) << "above the current height, 3 x 8/11";
  EXPECT_TRUE(w->InDamageRegion(&deep)) << "no floor";
  w->GetRadius() = 10.0f;  // the band is 8..10
  EXPECT_FALSE(w->InDamageRegion(&seven));
  // Near the centre the band stops at the start range.
  w->GetRadius() = 2.0f;
  // A band 2 wide would reach back to 0 at this radius, but the start range of 1 cuts it to 1..2.
  // So 0.5 is outside and 1.5 is inside.
  const V_t inside = {0.5f, 0, 0}, past = {1.5f, -1, 0};
  EXPECT_FALSE(w->InDamageRegion(&inside));
  EXPECT_TRUE(w->InDamageRegion(&past));
}

TEST_F(MeshShockwaveTest, ResetFiresAnActiveWaveAndTheRecordKeepsRunning) {
  // This archetype has isactive set, so the wave is already running once the container is made,
  // with no message sent.
  MeshShockwaveComponent* live = Make("live", 41);
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->IsAlive());
  EXPECT_EQ(live->GetRadius(), 1.0f);
  const std::vector<u8> saved = ComponentRig_Save(live->GetContainer());
  // The record is one big-endian word, so a running wave shows as a 1 in the last byte.
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[3], 1u);
  MeshShockwaveComponent* idle = Make("wave", 42);
  ASSERT_NE(idle, nullptr);
  // A radius that is neither 0 nor the start range of 1 shows whether the load resets or refires
  // the wave.
  idle->GetRadius() = 3.0f;
  ComponentRig_Load(idle->GetContainer(), saved);
  // The load only sets the running word; the radius is as it was.
  EXPECT_TRUE(idle->IsAlive());
  EXPECT_EQ(idle->GetRadius(), 3.0f);
}

TEST_F(MeshShockwaveTest, AWaveWithNoEndRangeEndsAsItFires) {
  MeshShockwaveComponent* w = Make("nowhere");
  ASSERT_NE(w, nullptr);
  // The start range of 1 is already past the end range of 0, so the wave is over within the call
  // itself.
  w->FireShockwave();
  EXPECT_FALSE(w->IsAlive());
  EXPECT_EQ(w->Render(1), 0);
  ComponentRig_Step(kFrame);
  // The height is a share of radius over end range, which would divide by zero here. It must still
  // come out as a finite number.
  EXPECT_TRUE(std::isfinite(w->GetHeight()));
}

// With the instance's mesh: scaled with the radius and queued in the translucent bin.
class MeshShockwaveDrawTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    {
      // The capture lives in its own block so that output is silenced while the archetypes load
      // and no longer.
      OutputCapture quiet;
      ComponentRig_Archetypes(kMeshXml);
    }
    // The render manager's textures need a GL context to be given back
    // through; without one they stay in the heaps, which the rig keeps.
    MarkerRig_GLUp();
    RenderMgr_New();
    Mtx_t camera;
    Mtx_Identity(&camera);
    // The camera is moved 100 along z and looks down -z, so an instance at the origin lies in
    // front of it.
    camera.m[14] = 100;
    Frustum_Init(&Elmvar_ScreenFrustum, &camera, 200, 200, 200);
  }
  void TearDown() override {
    // The order matters: components go first, then the render manager, and the GL context last
    // because the manager's textures are given back through it.
    ComponentRig_Down();
    RenderMgr_Delete();
    GLContext_DestroyForTests();
    Elmvar_ScreenFrustum = Frustum{};
    PlacedRig::TearDown();
  }
  MeshShockwaveComponent* FromInstance(const char* archetype, u32 id) {
    // The mesh is baked and the instance placed before the streams start, so that both are there
    // to be loaded.
    MeshRig_Bake(&files, {RigId("ringmesh"), -1, -1, 2});
    Place({id, archetype, {-1, -1, -1}, {1, 1, 1}, 0, 0, RigId("ringmesh")});
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    MeshRig_PlacedTypes(types);
    Start(types);
    // This method hides the rig's method of the same name, so the call has to name the base class.
    ComponentContainer* c = PlacedRig::FromInstance(id, At(0, 0, 0));
    auto* w =
        c ? static_cast<MeshShockwaveComponent*>(c->GetComponentByType(int(MeshShockwaveComponent::TYPE_ID))) : nullptr;
    // The mesh arrives by streaming, so a few frames are run until it is ready. The loop gives up
    // after six, and the test then asserts that the mesh is ready.
    for (int i = 0; w && i < 6 && !(w->GetMesh3dStr() && (w->GetMesh3dStr()->flags & SDE_READY)); ++i) Frame();
    return w;
  }
};

TEST_F(MeshShockwaveDrawTest, TheInstanceMeshIsScaledWithTheRadiusAndQueuedInBinNine) {
  MeshShockwaveComponent* w = FromInstance("flat", 50);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->GetMesh3dStr(), nullptr);
  ASSERT_TRUE(w->GetMesh3dStr()->flags & SDE_READY);
  EXPECT_EQ(w->Render(1), 0) << "idle";
  w->FireShockwave();
  ComponentRig_Step(1.0f);
  EXPECT_GT(w->Render(1), 0);
  EXPECT_EQ(RenderMgr_pSingleton->bins[9]->count, 1);
  const Mtx_t& m = w->GetRenderMtx();
  // The mesh is scaled by radius over end range, 6 / 11, in x and z. With scaley 0 the y scale
  // stays at 1.
  EXPECT_FLOAT_EQ(m.m[0], 6.0f / 11);
  EXPECT_FLOAT_EQ(m.m[5], 1.0f) << "scaley 0";
  EXPECT_FLOAT_EQ(m.m[10], 6.0f / 11);
  w->GetContainer()->Release();
}

// ---- Rings ----------------------------------------------------------------------------

#define TRIGGER                                                              \
  R"(<component name="t" type="trigger"><bool name="isactive" value="no"/>)" \
  R"(<list name="objectlist"><item value="player"/></list>)"                 \
  R"(<float name="range" value="1"/></component>)"
// The ring count is the one thing that varies. It is passed as a string literal and joined to the
// raw strings on either side.
#define RINGS(rings)                                                                                            \
  R"(<component name="s" type="shockwave"><crc32 name="startmessage" value="go"/>)"                             \
  R"(<crc32 name="stopmessage" value="halt"/><int name="numrings" value=")" rings R"("/>)"                      \
  R"(<float name="amplitude" value="2"/><float name="wavespeed" value="5"/><float name="exponent" value="1"/>)" \
  R"(<float name="damage" value="4"/><float name="startrange" value="1"/><float name="endrange" value="11"/>)"  \
  R"(<crc32 name="textureid" value="ring"/></component>)"

// "bare" has no trigger and "empty" has no rings, so that each can be missed separately. "big" is
// sized in pixels for the rendered frame and has no messages, so it has to be fired by a call.
const char* kRingXml = "<archetypes name=\"rings\">"
    "<archetype name=\"quake\">" TRIGGER RINGS("4") "</archetype>"
    "<archetype name=\"bare\">" RINGS("4") "</archetype>"
    "<archetype name=\"empty\">" TRIGGER RINGS("0") "</archetype>"
    "<archetype name=\"big\">" TRIGGER
    R"(<component name="s" type="shockwave"><int name="numrings" value="6"/>)"
    R"(<float name="amplitude" value="60"/><float name="wavespeed" value="100"/><float name="exponent" value="2"/>)"
    R"(<float name="startrange" value="0"/><float name="endrange" value="300"/>)"
    R"(<crc32 name="textureid" value="ring"/></component>)"
    "</archetype></archetypes>";

// Three halves of pi, where the cosine is zero: a ring that stops at this phase lies flat.
constexpr f32 kLastPhase = 4.71238898f;

class ShockwaveTest : public MarkerTest {
 protected:
  ShockwaveTest() : MarkerTest(kRingXml) {}
  void SetUp() override {
    MarkerTest::SetUp();
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    // The segment count is written straight into the archetype's block, before any container is
    // made from it. The vertex counts in the strip test depend on the 8.
    for (const char* a : {"quake", "bare", "empty"}) Block<ShockwaveComponent>(a)->numSegments = 8;
    Block<ShockwaveComponent>("big")->numSegments = 24;
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();  // the triggers give their handles back first
    TriggerMgr::Destroy();
    MarkerTest::TearDown();
  }
  static ShockwaveComponent* Make(const char* archetype) {
    OutputCapture quiet;
    return Of<ShockwaveComponent>(ComponentRig_Make(archetype, 0));
  }
};

TEST_F(ShockwaveTest, TheTriggerIsTaggedSwitchedAndGrownWithTheWave) {
  ShockwaveComponent* s = Make("quake");
  ASSERT_NE(s, nullptr);
  TriggerComponent* t = s->GetTrigger();
  ASSERT_NE(t, nullptr);
  // The XML lists "player" as the trigger's object, so this bit must have been added by the wave.
  EXPECT_NE(t->triggerMask & u32(TriggerMgr::ParseCollisionFilterStr("shockwave")), 0u);
  EXPECT_EQ(t->broadPhaseMask, t->triggerMask);
  EXPECT_TRUE(s->IsDead());
  s->GetContainer()->SendMsg(int(RigId("go")), 0);
  EXPECT_TRUE(s->IsAlive());
  EXPECT_EQ(t->on, 1);
  ComponentRig_Step(1.0f);
  // The trigger's radius has to equal the wave's after each step: 1 + 5 x 1 = 6.
  EXPECT_FLOAT_EQ(s->GetRadius(), 6.0f);
  EXPECT_FLOAT_EQ(t->radius, 6.0f);
  ComponentRig_Step(1.0f);  // the duration, 10 / 5 s
  EXPECT_FALSE(s->IsAlive());
  EXPECT_EQ(t->on, 0);
  EXPECT_EQ(t->radius, 0.0f);
  // Cancelled, the trigger goes off and shrinks to nothing.
  s->FireShockwave();
  // Half a second takes the radius to 3.5, so there is something for the cancel to clear.
  ComponentRig_Step(0.5f);
  ASSERT_GT(t->radius, 0.0f);
  s->GetContainer()->SendMsg(int(RigId("halt")), 0);
  EXPECT_FALSE(s->IsAlive());
  EXPECT_EQ(t->on, 0);
  EXPECT_EQ(t->radius, 0.0f);
  EXPECT_EQ(s->GetRadius(), 0.0f);
}

TEST_F(ShockwaveTest, RingsRiseOneAfterAnotherAndEndFlat) {
  ShockwaveComponent* s = Make("quake");
  ASSERT_NE(s, nullptr);
  s->FireShockwave();
  EXPECT_FLOAT_EQ(s->RingHeight(0), 2.0f) << "ring 0 starts at its peak";
  EXPECT_GT(s->RingHeight(1), 0.0f) << "ring 1 is rising";
  EXPECT_EQ(s->RingHeight(3), 0.0f);
  // The frame of each ring's peak: one after the other, outwards.
  std::vector<int> peak(4, 0);
  // Seeded with the heights at firing, as frame 0. Ring 0 starts at its peak and never rises above
  // it again, which leaves its peak frame at 0.
  std::vector<f32> highest(4, 0.0f);
  for (int i = 0; i < 4; ++i) highest[size_t(i)] = s->RingHeight(i);
  // 110 frames are about 1.83 s, just short of the wave's 2 s. The phases below are therefore read
  // while the wave is still alive.
  for (int frame = 1; frame <= 110; ++frame) {
    ComponentRig_Step(kFrame);
    if (frame == 15) {
      EXPECT_EQ(s->RingHeight(0), 0.0f) << "flat after a quarter second";
    }
    for (int i = 0; i < 4; ++i)
      if (s->RingHeight(i) > highest[size_t(i)]) highest[size_t(i)] = s->RingHeight(i), peak[size_t(i)] = frame;
  }
  EXPECT_EQ(peak[0], 0);
  EXPECT_LT(peak[1], peak[2]);
  EXPECT_LT(peak[2], peak[3]);
  ASSERT_TRUE(s->IsAlive());
  for (int i = 0; i < 4; ++i) {
    // The comparison is exact, so the phase must be held at its last value and not merely pass
    // near it.
    EXPECT_EQ(s->RingPhase(i), kLastPhase) << i;
    EXPECT_EQ(s->RingHeight(i), 0.0f) << i;
  }
}

TEST_F(ShockwaveTest, EachRingIsAClosedStripOfItsSegments) {
  ShockwaveComponent* s = Make("quake");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Render(1), 0) << "idle";
  s->FireShockwave();
  ComponentRig_Step(0.1f);
  // Render(1) puts the wave in the queue and Render(0) does the drawing, so the two are checked
  // apart.
  EXPECT_EQ(s->Render(1), 1);
  EXPECT_EQ(Queued(9), 1);
  const Drawn d = Draw([&] { s->Render(0); });
  ASSERT_EQ(d.strips.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const DrawnStrip& strip = d.strips[size_t(i)];
    EXPECT_EQ(strip.primitive, GL_TRIANGLE_STRIP);
    // A strip has one pair of vertices for each segment edge, and the first edge is repeated to
    // close the ring: (8 + 1) x 2 = 18. Even vertices are at the ring's height and odd ones on the
    // ground.
    ASSERT_EQ(strip.v.size(), 18u) << "8 segments and the closing pair";
    // The rings stand at fixed distances of 0, 2.5, 5 and 7.5, so ring 0 has no width at all.
    const f32 r = 2.5f * f32(i);
    EXPECT_NEAR(strip.v[0].x, r, 1e-4f);
    // Vertex 4 opens the third pair, 2 of 8 segments round, which is 90 degrees and so lies on the
    // z axis.
    EXPECT_NEAR(strip.v[4].z, r, 1e-4f) << "a quarter round";
    EXPECT_NEAR(strip.v[0].y, s->RingHeight(i), 1e-4f);
    EXPECT_EQ(strip.v[1].y, 0.0f);
    EXPECT_EQ(strip.v[16].x, strip.v[0].x);
    EXPECT_EQ(strip.v[16].z, strip.v[0].z);
    // The texture's u goes back and forth, 1 at segment 1 and 0 at segment 8. With an even number
    // of segments the closing pair matches the first.
    EXPECT_EQ(strip.v[2].s, 1.0f);
    EXPECT_EQ(strip.v[16].s, 0.0f) << "u of segment 8";
    EXPECT_EQ(strip.v[1].t, 1.0f);
  }
  EXPECT_TRUE(d.Has("GXSetBlendMode"));
  // The draw must leave culling on and blending and texturing off for whatever is drawn next.
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(ShockwaveTest, TheDamageRegionLiesUnderTheFrontsHeight) {
  ShockwaveComponent* s = Make("quake");
  ASSERT_NE(s, nullptr);
  // The front will be 2 cos(0.3 pi), about 1.18, high. The first two points are both 1.5 from the
  // centre, with heights of 1.0 and 1.2 on either side of that.
  const V_t low = {1.5f, 1.0f, 0}, high = {0, 1.2f, 1.5f}, centre = {0.5f, 0, 0};
  EXPECT_FALSE(s->InDamageRegion(&low)) << "idle";
  s->FireShockwave();
  ComponentRig_Step(0.2f);  // radius 2: the front is 2 cos(0.3 pi) high
  ASSERT_FLOAT_EQ(s->GetRadius(), 2.0f);
  EXPECT_EQ(s->GetDamageValue(), 4.0f);
  EXPECT_TRUE(s->InDamageRegion(&low));
  EXPECT_FALSE(s->InDamageRegion(&high));
  EXPECT_FALSE(s->InDamageRegion(&centre)) << "inside the start range";
  ComponentRig_Step(0.8f);  // radius 6: past the front's fall
  // 5 is inside the radius of 6 but the front has already dropped there. Unlike the mesh wave's
  // band, the region depends on the height at the point's distance.
  const V_t near = {5, 0, 0};
  EXPECT_FALSE(s->InDamageRegion(&near));
}

TEST_F(ShockwaveTest, WithoutRingsOrTriggerTheWaveStillSpreads) {
  ShockwaveComponent* empty = Make("empty");
  ShockwaveComponent* bare = Make("bare");
  ASSERT_TRUE(empty && bare);
  EXPECT_EQ(empty->RingCount(), 0);
  EXPECT_EQ(bare->GetTrigger(), nullptr);
  // With no rings the trigger must still grow, and with no trigger the firing, stepping and
  // cancelling must all cope with a null one.
  empty->FireShockwave();
  bare->FireShockwave();
  ComponentRig_Step(1.0f);
  EXPECT_FLOAT_EQ(empty->GetTrigger()->radius, 6.0f);
  EXPECT_FLOAT_EQ(bare->GetRadius(), 6.0f);
  EXPECT_TRUE(Draw([&] { empty->Render(0); }).strips.empty());
  EXPECT_FALSE(Draw([&] { bare->Render(0); }).strips.empty());
  bare->CancelShockwave();
  EXPECT_FALSE(bare->IsAlive());
}

// A frame of the rings, tilted towards the viewer.
class ShockwaveFrame : public ShockwaveTest {
 protected:
  void SetUp() override {
    ShockwaveTest::SetUp();
    // The texels are static and aligned to 32 bytes, as GX asks of texture data, and they outlive
    // this method.
    alignas(32) static u8 texels[64];
    // I8 textures are stored in tiles 8 wide and 4 high, 32 bytes each. Texel x 3, y 5 is in the
    // second tile at 32 + 8 + 3 = 43. The value falls with y from 255 to 45.
    for (u32 y = 0; y < 8; ++y)
      for (u32 x = 0; x < 8; ++x) texels[(y / 4) * 32 + (y % 4) * 8 + x] = u8(255 - y * 30);
    glBindTexture(GL_TEXTURE_2D, RigId("ring"));
    glTexImage2D(GL_TEXTURE_2D, 0, 0, 8, 8, 0, GX_TF_I8, 0, texels);
    GX_SetNoPixels(FALSE);
    GXSetCopyClear(GXColor{0, 0, 40, 0}, 0xFFFFFF);
    // GX clears the frame buffer as part of this copy, so the drawing starts from the clear colour
    // set above.
    GXCopyDisp(xfb_.data(), GX_TRUE);
  }
  void TearDown() override {
    // Pixel output is turned on for this fixture alone and has to be off again for the tests that
    // follow.
    GX_SetNoPixels(TRUE);
    ShockwaveTest::TearDown();
  }
  GXFrame Grab() { return CopyFrame(xfb_.data()); }
  std::vector<u8> xfb_ = std::vector<u8>(GX_XFB_BYTES);
};

TEST_F(ShockwaveFrame, TheRingsOfASpreadingWave) {
  ShockwaveComponent* s = Make("big");
  ASSERT_NE(s, nullptr);
  Mtx_t m;
  Mtx_EulerX(&m, 0.6f);
  // The tilted wave is moved to the middle of the 640 wide view, in the pixel units of the
  // projection below.
  m.m[12] = 320, m.m[13] = 200;
  Put(s->GetContainer(), m);
  s->FireShockwave();
  // 30 frames are half a second, which at a speed of 100 puts the front at about 50 of its 300
  // units.
  ComponentRig_Step(kFrame, 30);
  // This queues the wave. The pixels are drawn by RenderMgr_Render, which is why the matrices can
  // be set in between.
  s->Render(1);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 640, 0, 480, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  RenderMgr_Render();
  const GXFrame f = Grab();
  ASSERT_EQ(f.width, 640u);
  ExpectGolden(f, 0xe54124b92b2cfc50ull, "shockwave_rings");
}

}  // namespace

}  // namespace shockwave_components_test

#undef MESHWAVE
#undef TRIGGER
#undef RINGS
