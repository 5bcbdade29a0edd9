// A golden frame of the drawn markers: a decal, a projected decal laid on a
// wall, a hint icon and a lens flare, queued in their bins and drawn by the
// render manager in pixel space over a small texture.
#include <algorithm>
#include <vector>

#include "components/DecalComponents.h"
#include "components/HaloComponents.h"
#include "components/PointOfInterestComponents.h"
#include "core/Matrix.h"
#include "render/Elmvar.h"
#include "tests/components/MarkerRig.h"
#include "tests/sdk/GXTestUtil.h"

namespace marker_frames_test {

namespace {

// Draws four kinds of marker into one frame and compares it with a stored result. The fixture
// turns pixel drawing on, makes the shared texture and edits the archetypes' parameter blocks
// before an entity is made from them. The test then places the entities, shows them, steps once
// and calls Render, which queues their drawing. The pixels appear when the render manager empties
// its bins under a projection of one unit per pixel, and are copied out of the EFB for the checks.
const char* kXml = R"(<archetypes name="frames">
  <archetype name="sign"><component name="d" type="decal">
    <crc32 name="texture" value="ring"/><crc32 name="createmessage" value="show"/>
    <float name="decalsize" value="120"/><float name="fadetime" value="1"/></component></archetype>
  <archetype name="torch"><component name="p" type="projecteddecal">
    <crc32 name="texture" value="ring"/><crc32 name="createmessage" value="show"/>
    <float name="decalsize" value="160"/><float name="range" value="100"/><int name="collisionlayer" value="16"/>
    </component></archetype>
  <archetype name="hint"><component name="i" type="hinticon">
    <crc32 name="texture" value="ring"/><crc32 name="createmessage" value="show"/></component></archetype>
  <archetype name="flare"><component name="f" type="lensflare"><bool name="isactive" value="yes"/>
    <crc32 name="texture0" value="ring"/><crc32 name="texture1" value="ring"/></component></archetype>
</archetypes>)";

// An 8 x 8 intensity texture: a ring, bright in the middle.
void MakeRingTexture(u32 name) {
  // GX wants texture data aligned to 32 bytes and reads it when drawing, so the array must outlive
  // this function.
  alignas(32) static u8 texels[64];
  for (u32 y = 0; y < 8; ++y) {
    for (u32 x = 0; x < 8; ++x) {
      // Doubling puts the centre between texels 3 and 4: the offsets run -7, -5 up to 7 and are
      // never 0.
      const int dx = int(x) * 2 - 7, dy = int(y) * 2 - 7;
      // I8 textures are stored in tiles 8 wide and 4 high, 32 bytes each. Texel (3, 5) lies in the
      // second tile at 32 + 8 + 3 = 43, with offsets -1 and 3 and value 255 - 10 * 4 = 215. At a
      // corner 98 * 4 passes 255 and is clamped, giving 0.
      texels[(y / 4) * 32 + (y % 4) * 8 + x] = u8(255 - std::min(255, (dx * dx + dy * dy) * 4));
    }
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, 0, 8, 8, 0, GX_TF_I8, 0, texels);
}

class MarkerFrames : public MarkerTest {
 protected:
  MarkerFrames() : MarkerTest(kXml) {}
  void SetUp() override {
    MarkerTest::SetUp();
    PhysicsUp();
    MakeRingTexture(RigId("ring"));
    // These edits go to the archetype's own block, so they must come before the entities are made.
    Block<DecalComponent>("sign")->vertColor = 0xC04080FFu;
    ProjectedDecalParams* torch = Block<ProjectedDecalComponent>("torch");
    torch->flags = PROJDECAL_CONE;
    torch->vertColor = 0xFF20C020u;
    HintIconParams* hint = Block<HintIconComponent>("hint");
    hint->iconSize = 70.0f;
    hint->shownAtStart = 1u;
    hint->yOffset = 10.0f;
    LensFlareParams* flare = Block<LensFlareComponent>("flare");
    flare->present[0] = flare->present[1] = 1u;
    flare->sizeFactor = 0.02f;
    CameraAt10();
    GX_SetNoPixels(FALSE);
    // Set before the copy, since GXCopyDisp clears with these values after copying: black, and the
    // farthest 24-bit depth.
    GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
    GXCopyDisp(xfb_.data(), GX_TRUE);  // starts from a cleared EFB
  }
  void TearDown() override {
    // The GX is shared by the whole program, so drawing goes off again for the tests that expect
    // no pixels.
    GX_SetNoPixels(TRUE);
    PhysicsDown();
    MarkerTest::TearDown();
  }
  ComponentContainer* At(const char* archetype, const Mtx_t& m) {
    ComponentContainer* c = ComponentRig_Make(archetype, 0);
    if (c) Put(c, m);
    return c;
  }
  GXFrame Grab() { return CopyFrame(xfb_.data()); }
  std::vector<u8> xfb_ = std::vector<u8>(GX_XFB_BYTES);
};

TEST_F(MarkerFrames, DecalProjectedDecalHintIconAndLensFlare) {
  Mtx_t m;
  Mtx_EulerZ(&m, 0.3f);
  // Positions are in pixels with y upwards, while frame rows count from the top; the checks below
  // therefore look at row 480 - y.
  m.m[12] = 150, m.m[13] = 330;
  ComponentContainer* sign = At("sign", m);
  // A torch 50 in front of a wall, shining at it.
  FixedBox({450, 150, -0.5f}, {200, 200, 0.5f});
  Mtx_EulerY(&m, 3.14159265f);
  // The wall reaches from z -1 to 0, so the torch is 50 from its face, inside its range of 100.
  // The half turn about y points it that way.
  m.m[12] = 450, m.m[13] = 150, m.m[14] = 50;
  ComponentContainer* torch = At("torch", m);
  Mtx_Identity(&m);
  // The icon's yOffset of 10 lifts it to 370, where the check looks.
  m.m[12] = 470, m.m[13] = 360;
  ComponentContainer* hint = At("hint", m);
  Mtx_Identity(&m);
  // Placed near the origin because the flare's visibility depends on the scene camera, 10 away and
  // looking there, not on the pixel projection set later.
  m.m[12] = 2, m.m[13] = 1;
  ComponentContainer* flare = At("flare", m);
  ASSERT_TRUE(sign && torch && hint && flare);
  // The hint is shown at its start and the flare is active from its archetype, so neither needs
  // the message.
  for (ComponentContainer* c : {sign, torch}) c->SendMsg(int(RigId("show")), 0);
  ComponentRig_Step(0.02f);
  ASSERT_TRUE(Of<ProjectedDecalComponent>(torch)->Drawable());
  ASSERT_TRUE(Of<LensFlareComponent>(flare)->IsVisible());
  for (ComponentContainer* c : {sign, torch, hint, flare}) c->Render(1);
  // Render has only queued the markers, so the matrices set from here on are the ones they are
  // drawn with.
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 640, 0, 480, -100, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_CULL_FACE);
  RenderMgr_Render();
  const GXFrame f = Grab();
  ASSERT_EQ(f.width, 640u);
  EXPECT_FALSE(f.IsBlack(150, 480 - 330)) << "the decal's centre";
  EXPECT_FALSE(f.IsBlack(450, 480 - 150)) << "the projected decal's centre";
  EXPECT_FALSE(f.IsBlack(470, 480 - 370)) << "the hint icon's centre";
  // The looks above tell which marker has gone; the golden frame also covers the flare, which has
  // no look of its own.
  ExpectGolden(f, 0xf0e445354c556f72ull, "markers");
}

}  // namespace

}  // namespace marker_frames_test
