/*
 * Checks the scene's render setup and the GL helpers around it: the vertex heap, the camera and
 * its matrices, the fade, the alpha-test stack, the orthographic mode and the textures described
 * by a TexRom header. Most results are read back from global state such as the Elmvar values, the
 * matrix stacks and the GL switches; the fade and the orthographic drawing are checked in the
 * grabbed frame. That state outlives a test's local objects, so a test that points a global at
 * something of its own puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Cam.h"
#include "data/TexRom.h"
#include "render/Elmvar.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/Scene.h"
#include "tests/render/GLTestUtil.h"

namespace {

class SceneModule : public GLLayer {
 protected:
  void TearDown() override {
    // Pop returns 0 once the stack is empty, which ends the loop. Without it the entries a test
    // leaves behind would fill the stack for the next one.
    while (glAlphaTestPopEXT()) {
    }
    GLLayer::TearDown();
  }
};

TEST_F(SceneModule, VertexHeapRoundsToFourZeroesTheRestAndWraps) {
  // Room for 16 vertices of 12 bytes, 192 bytes in all.
  alignas(32) u8 memory[12 * 16];
  std::memset(memory, 0xAB, sizeof memory);
  // The heap is a global and is about to point into this function's array, so the old one is kept
  // and put back at the end.
  const VtxHeap saved = Elmvar_VtxHeap;
  VtxHeap_Init(&Elmvar_VtxHeap, memory, sizeof memory);
  void* out = nullptr;
  u8* first = static_cast<u8*>(VtxHeap_AllocV(5, 5, &out));
  EXPECT_EQ(first, memory);
  EXPECT_EQ(out, first);
  // Five vertices are rounded up to eight, so the cursor moves 96 bytes. Bytes 60 to 95 are the
  // padding and must be zero; byte 59 still has the fill value.
  EXPECT_EQ(Elmvar_VtxHeap.cursor, memory + 8 * 12);
  EXPECT_EQ(first[5 * 12 - 1], 0xAB);  // the caller's five are not touched
  for (u32 i = 5 * 12; i < 8 * 12; ++i) ASSERT_EQ(first[i], 0) << i;
  // 8 more do not fit after the 32-byte aligned cursor (96 -> 96): they do
  // at the end exactly, then the next block starts over at the base.
  EXPECT_EQ(VtxHeap_AllocV(8, 5, nullptr), memory + 96);
  EXPECT_EQ(VtxHeap_AllocV(1, 2, nullptr), memory);
  // The mark stays at the highest point reached, though the cursor has since gone back to the
  // start.
  EXPECT_EQ(Elmvar_VtxHeap.highest, memory + sizeof memory);
  {
    OutputCapture quiet;
    // 17 vertices round up to 20, or 240 bytes, which no wrap can fit into 192. The out pointer
    // must be cleared too, so that the caller does not write through the earlier one.
    EXPECT_EQ(VtxHeap_AllocV(17, 2, &out), nullptr);  // larger than the heap
    EXPECT_EQ(out, nullptr);
  }
  Elmvar_VtxHeap = saved;
}

TEST_F(SceneModule, RendersFromItsOwnCameraUntilOneIsAttached) {
  Scene scene;
  Scene_Init(&scene);
  Scene_Render(&scene);
  // The embedded camera orbits the origin at distance 100.
  EXPECT_NEAR(std::sqrt(Elmvar_CamEye.x * Elmvar_CamEye.x + Elmvar_CamEye.y * Elmvar_CamEye.y +
                        Elmvar_CamEye.z * Elmvar_CamEye.z),
              100.0f, 1e-3f);
  EXPECT_EQ(Elmvar_CamFovY, scene.camera.cam.fov);
  const f32(*p)[4] = __gl.projection->Top();
  // The flat matrix is stored by rows: row 2, column 3 is element 2 * 4 + 3 = 11.
  EXPECT_EQ(p[2][3], Elmvar_PerspMtx.m[11]);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1u);
  EXPECT_EQ(glIsEnabled(GL_CULL_FACE), 1u);
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), 0u);
  // The view is the inverse of the camera matrix: the eye maps to the origin.
  const f32(*mv)[4] = __gl.modelView->Top();
  // Row r applied to the eye with w = 1; each of the three view coordinates must come out as zero.
  for (int r = 0; r < 3; ++r) {
    const f32 v = mv[r][0] * Elmvar_CamEye.x + mv[r][1] * Elmvar_CamEye.y + mv[r][2] * Elmvar_CamEye.z + mv[r][3];
    EXPECT_NEAR(v, 0.0f, 1e-3f) << r;
  }
  EXPECT_GT(Elmvar_ScreenFrustumBSphere.radius, 150.0f);  // reaches the far plane at depth 300

  CamGame attached;
  CamGame_Init(&attached, 0, 0, 0);
  attached.cam.mode = CAM_LOOKAT;
  attached.cam.eye = V_t{5, 6, 7};
  attached.cam.target = V_t{0, 0, 0};
  Scene_SetCamera(&scene, &attached);
  // Attaching the camera already moves the shared eye; no render is needed in between.
  EXPECT_EQ(Elmvar_CamEye.x, 5.0f);
  EXPECT_EQ(Elmvar_CamEye.z, 7.0f);
  Scene_Update(&scene, 0.016f);
  EXPECT_EQ(Elmvar_PolyFactor, -1.0f);
  EXPECT_EQ(Elmvar_PolyUnits, 1.0f);
}

TEST_F(SceneModule, FadeFlagCoversTheFrameWithTheFadeColour) {
  Scene scene;
  Scene_Init(&scene);
  scene.flags |= SCENE_FLAG_FADE;
  scene.fade[0] = 1.0f, scene.fade[3] = 0.5f;
  Scene_Render(&scene);
  GXFrame f = Grab();
  // Half-transparent full red over black: 255 * 0.5 is 127.5, cut to 127. The centre and a corner
  // are both checked, as the fade has to cover the whole frame.
  EXPECT_TRUE(f.IsColour(320, 240, 127, 0, 0));
  EXPECT_TRUE(f.IsColour(0, 0, 127, 0, 0));
  // The fade has to leave blending off and the depth test on for whatever is drawn next.
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0u);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1u);
}

TEST_F(SceneModule, ASetupFunctionReplacesTheDepthSetup) {
  static u32 calls;
  // The counter is static so the lambda can reach it without a capture, and is reset in case the
  // test runs again in the same process.
  calls = 0;
  Scene::vpSceneRenderSetupFunc = [](Scene*) { ++calls; };
  // Off beforehand, so that the last check shows the scene did not switch it on itself.
  glDisable(GL_DEPTH_TEST);
  Scene scene;
  Scene_Init(&scene);
  Scene_Render(&scene);
  // The hook is shared by all scenes, so it is removed before the checks.
  Scene::vpSceneRenderSetupFunc = nullptr;
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 0u);
}

TEST_F(SceneModule, AlphaTestStackRestoresOffAndOnStates) {
  glDisable(GL_ALPHA_TEST);
  EXPECT_EQ(glAlphaTestPushEXT(), 1);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GX_GREATER, 0.5f);
  // The stack now holds "off" below and "on, greater than 0.5" on top; the change after this push
  // must be undone by the first pop.
  EXPECT_EQ(glAlphaTestPushEXT(), 1);
  glAlphaFunc(GX_LESS, 0.1f);
  EXPECT_EQ(glAlphaTestPopEXT(), 1);
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), 1u);
  EXPECT_EQ(glsAlphaFunc, u32(GX_GREATER));
  // The reference is kept as a byte: 0.5 * 255 is 127.5, cut to 127.
  EXPECT_EQ(glsAlphaRef, 127);
  EXPECT_EQ(glAlphaTestPopEXT(), 1);
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), 0u);
  // Popping an empty stack is refused with 0 and is no error; the fixture's TearDown relies on
  // that.
  EXPECT_EQ(glAlphaTestPopEXT(), 0);

  OutputCapture quiet;
  // The stack is four deep and the fifth push is refused. The four entries are left for TearDown
  // to pop.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(glAlphaTestPushEXT(), 1);
  EXPECT_EQ(glAlphaTestPushEXT(), 0);
}

TEST_F(SceneModule, PopOrthoTurnsDepthTestOnAndFogBackAsItWas) {
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_FOG);
  GL_PushOrtho();
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 0u);
  EXPECT_EQ(glIsEnabled(GL_FOG), 0u);
  GL_PopOrtho();
  // The depth test was off before the push and is on after the pop: it is always switched on, not
  // restored. Only fog comes back as it was.
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1u);
  EXPECT_EQ(glIsEnabled(GL_FOG), 1u);

  glDisable(GL_FOG);
  // A space of 100 by 50 units over the whole screen, so the 50 by 25 strip fills one quarter of
  // it. Its edge is at pixel 320, between the two columns checked below, 300 and 340.
  GL_PushOrtho(0, 0, 100, 50, -1, 1);
  // With culling off the strip shows whichever way its triangles wind.
  glDisable(GL_CULL_FACE);
  glColor4f(0, 1, 0, 1);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex2f(0, 0);
  glVertex2f(50, 0);
  glVertex2f(0, 25);
  glVertex2f(50, 25);
  glEnd();
  GL_PopOrtho();
  EXPECT_EQ(glIsEnabled(GL_FOG), 0u);
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsColour(300, 479 - 220, 0, 255, 0));  // half the width, half the height
  EXPECT_TRUE(f.IsBlack(340, 479 - 220));
}

TEST_F(SceneModule, OverrideAndForcedDepthWriteAreSwitches) {
  const f32 rgb[3] = {1, 0, 0};
  pglSetColorOverride(rgb, 1);
  EXPECT_EQ(pglIsColorOverridden(), 1u);
  // The override replaces the current colour at once, and with full alpha, as only three
  // components are given.
  EXPECT_EQ(__gl.currentColor.r, 255);
  EXPECT_EQ(__gl.currentColor.a, 255);
  pglSetColorOverride(rgb, 0);
  EXPECT_EQ(pglIsColorOverridden(), 0u);
  glForceDepthWriteEXT(1);
  EXPECT_EQ(doForceDepthWriteEXT(), 1u);
  // The switch is global, so it is turned off again for the tests that follow.
  glForceDepthWriteEXT(0);
}

// A baked texture of the given format word and size, with room for its
// texels and two palettes.
struct BakedTexture {
  std::vector<u8> bytes;
  // The header is read in place at the start of the bytes, so the vector must not be resized while
  // the pointer is in use.
  TexRom* tex() { return reinterpret_cast<TexRom*>(bytes.data()); }
  // Four bytes a texel is the most any format here takes, so the buffer is large enough for each
  // of them. The extra 1024 bytes hold two palettes of 256 two-byte entries.
  BakedTexture(u32 word, u16 w, u16 h, u32 extra = 1024) : bytes(TEXROM_HEADER_SIZE + u32(w) * h * 4 + extra) {
    tex()->format = word;
    tex()->width = w;
    tex()->height = h;
  }
};

TEST_F(SceneModule, FormatWordsMapToTheLayersFormatsAndTypes) {
  struct Case {
    u32 word, format, type;
  } cases[] = {
      {0x10080000, GX_TF_I8, 1},      {0x20100000, GX_TF_IA8, 1},    {0x30890000, GX_TF_C8, 1},
      {0x51044444, GX_TF_RGBA8, 8},   {0x81045551, GX_TF_RGBA8, 9},  {0x40528004, GX_TF_RGB565, 9},
      {0x41035650, GX_TF_RGB565, 10}, {0x41838880, GX_TF_RGB565, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GL_TexRomFormat(c.word), c.format) << std::hex << c.word;
    EXPECT_EQ(GL_TexRomType(c.word), c.type) << std::hex << c.word;
    EXPECT_FALSE(GL_TexRomIsCompressed(c.word));
  }
  // The first digit alone does not decide: 0x80528004 is compressed, while 0x81045551 above is
  // not.
  for (u32 w : {0x60434000u, 0x70848000u, 0x80528004u}) EXPECT_TRUE(GL_TexRomIsCompressed(w));
}

TEST_F(SceneModule, AddTexRomDescribesTheTextureFromItsHeader) {
  BakedTexture b(0x30890000, 8, 4);
  b.tex()->flags = TEXROM_FLAG_WRAP_T | TEXROM_FLAG_FILTER | TEXROM_FLAG_ONE_PALETTE_A;
  GL_AddTexRom(b.tex(), 0x1234);
  EXPECT_EQ(b.tex()->glName, 0x1234u);
  TextureObject_t* t = _glTextureManager_Find(0x1234);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, u32(GX_TF_C8));
  EXPECT_EQ(t->texels, b.bytes.data() + TEXROM_HEADER_SIZE);
  // 8 x 4 texels of one byte each take 32 bytes, and the palette follows straight after them.
  EXPECT_EQ(t->palette, b.bytes.data() + TEXROM_HEADER_SIZE + 32);
  EXPECT_EQ(t->wrapS, 0u);
  EXPECT_EQ(t->wrapT, 1u);
  EXPECT_EQ(t->minFilter, 1u);
  EXPECT_EQ(t->numPalettes, 1);
  EXPECT_EQ(t->paletteFormat, 1u);
  // The second name is ignored, as the texture already has an object under the first.
  GL_AddTexRom(b.tex(), 0x99);  // a registered name stays
  EXPECT_EQ(b.tex()->glName, 0x1234u);
  GL_RemoveTex(b.tex(), 0x1234);
  EXPECT_EQ(_glTextureManager_Find(0x1234), nullptr);

  BakedTexture notGl(0x10080000, 8, 4);
  notGl.tex()->flags = TEXROM_FLAG_NOT_GL;
  // The name is written into the header, but no texture object is made for it.
  GL_AddTexRom(notGl.tex(), 0x55);
  EXPECT_EQ(notGl.tex()->glName, 0x55u);
  EXPECT_EQ(_glTextureManager_Find(0x55), nullptr);
}

TEST_F(SceneModule, TexturesReachingPastTheirRecordAreRefused) {
  OutputCapture out;
  BakedTexture c8(0x30890000, 8, 4, 0);
  const u32 level0 = TEXROM_HEADER_SIZE + 32;
  // 32 texels and two 512-byte palettes end exactly at this size, and one byte less must fail. The
  // size passed is larger than the real buffer, so the check may read only the header.
  EXPECT_TRUE(GL_TexRomFits(c8.tex(), level0 + 1024));
  EXPECT_FALSE(GL_TexRomFits(c8.tex(), level0 + 1023));
  c8.tex()->paletteOffset = 0x7FFFFFFF;  // the palette far past the record
  EXPECT_FALSE(GL_TexRomFits(c8.tex(), u32(c8.bytes.size())));
  EXPECT_NE(out.Take().find("reaches past its"), std::string::npos);

  BakedTexture rgba(0x52060000, 4, 4, 0);  // RGBA8 read as 64 bytes whatever the bit count says
  // 16 texels of four bytes are 64 bytes.
  EXPECT_TRUE(GL_TexRomFits(rgba.tex(), TEXROM_HEADER_SIZE + 64));
  rgba.tex()->format = 0x50860000;  // a header of 8 bits per pixel
  // By the header's bit count 16 bytes would be enough, but the format is still read as 64, so the
  // record must be refused.
  EXPECT_FALSE(GL_TexRomFits(rgba.tex(), TEXROM_HEADER_SIZE + 16));
  rgba.tex()->format = 0x52060000;
  rgba.tex()->width = rgba.tex()->height = 0xFFFF;  // 17 GB of texels: no 32-bit wrap lets it through
  EXPECT_FALSE(GL_TexRomFits(rgba.tex(), 0xFFFFFFFF));
  rgba.tex()->width = rgba.tex()->height = 4;
  EXPECT_FALSE(GL_TexRomFits(rgba.tex(), 100));  // shorter than the header
}

}  // namespace
