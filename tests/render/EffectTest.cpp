#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "render/Anaglyph.h"
#include "render/GLEffect.h"
#include "render/GLTexture.h"
#include "render/HeatHaze.h"
#include "tests/render/GLTestUtil.h"

namespace {

class Effects : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    _glEffectBuffer_Init();
    glFrameBufferEffectSetStrengthExt(0);
    glSetMotionBlurExt(0);
    glEffectResetFrameBufferEXT();
  }

  // Dark grey with a white square, a red bar and a green strip: sharp edges
  // for blur and glow to spread, bright areas for bloom to keep.
  static void DrawTestFrame() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    PixelOrtho();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4ub(64, 64, 64, 255);
    Quad(0, 0, 640, 480);
    glColor4ub(255, 255, 255, 255);
    Quad(240, 160, 400, 320);
    glColor4ub(255, 0, 0, 255);
    Quad(40, 40, 120, 440);
    glColor4ub(0, 160, 0, 255);
    Quad(480, 100, 600, 140);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  }

  GXFrame Peek() { return Grab(false); }

  static bool Near(const u8* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
  }
};

TEST_F(Effects, InertIdsAndATinyFadeDrawNothing) {
  DrawTestFrame();
  const GXFrame before = Peek();
  GX_SetCallLog(TRUE);
  for (u32 id : {0u, 3u, 4u, 6u, 7u, 9u, 21u, 200u}) glFrameBufferEffectExt(id);
  EXPECT_EQ(GX_GetCallLogCount(), 0u);
  glFrameBufferEffectSetStrengthExt(0.001f);
  glFrameBufferEffectExt(GL_EFFECT_FADE);
  EXPECT_EQ(GX_GetCallLogCount(), 0u);
  glFrameBufferEffect_Gel(0, 10, 20, 30, 40, 50, 60);
  glFrameBufferEffect_Glow(0);
  EXPECT_EQ(GX_GetCallLogCount(), 0u);
  EXPECT_TRUE(Peek() == before);
}

// A strength no int holds at 255 times (a script's 1e11, NaN) is a defined
// fade: NaN's and a negative one's draw nothing.
TEST_F(Effects, AFadeOfAStrengthPastWhatAnIntHoldsIsDefined) {
  DrawTestFrame();
  GX_SetCallLog(TRUE);
  for (float s : {-1e11f, __builtin_nanf("")}) {
    glFrameBufferEffectSetStrengthExt(s);
    glFrameBufferEffectExt(GL_EFFECT_FADE);
    EXPECT_EQ(GX_GetCallLogCount(), 0u) << s;
  }
  // Past 1 it is the whole fade: the frame a strength of 1 draws.
  glColor4f(1, 0.5f, 0, 1);
  glFrameBufferEffectSetStrengthExt(1e11f);
  glFrameBufferEffectExt(GL_EFFECT_FADE);
  const GXFrame far = Peek();
  DrawTestFrame();
  glColor4f(1, 0.5f, 0, 1);
  glFrameBufferEffectSetStrengthExt(1.0f);
  glFrameBufferEffectExt(GL_EFFECT_FADE);
  const GXFrame whole = Peek();
  EXPECT_FALSE(Near(whole.At(320, 240), 255, 255, 255, 2)) << "the whole fade covers the white square";
  EXPECT_TRUE(far == whole);
  glFrameBufferEffectSetStrengthExt(0);
}

TEST_F(Effects, FadeOverlaysTheTintedGreyscaleFrame) {
  DrawTestFrame();
  glColor4f(1, 0.5f, 0, 1);
  glFrameBufferEffectSetStrengthExt(0.5f);
  glFrameBufferEffectExt(GL_EFFECT_FADE);
  const GXFrame f = Peek();
  ExpectGolden(f, 0x597766b892bca843ull, "effect_fade");
  // Half of white tinted orange over half of white.
  EXPECT_TRUE(Near(f.At(320, 240), 255, 191, 127, 2)) << int(f.At(320, 240)[1]);
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 0u);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0u);
  EXPECT_EQ(glsDepthMask, 1);
}

TEST_F(Effects, GelAtFullStrengthTintsWithExactlyTheGivenColours) {
  DrawTestFrame();
  const u16 first = __gl.nextVertex;
  glFrameBufferEffect_Gel(1.0f, 200, 100, 50, 10, 20, 30);
  const GXColor* colours = __gl.colors;
  // The first strip: the lower pair in colour 1, the upper pair in colour 0.
  const GXColor lower = colours[first], upper = colours[first + 2];
  EXPECT_EQ(lower.r, 10);
  EXPECT_EQ(lower.g, 20);
  EXPECT_EQ(lower.b, 30);
  EXPECT_EQ(lower.a, 255);
  EXPECT_EQ(upper.r, 200);
  EXPECT_EQ(upper.g, 100);
  EXPECT_EQ(upper.b, 50);
  ExpectGolden(Peek(), 0xcc70969300a60e93ull, "effect_gel");
}

TEST_F(Effects, BlurAtPointTwoMixesBlurredAndSharpHalfAndHalf) {
  DrawTestFrame();
  const GXFrame sharp = Peek();
  glFrameBufferEffect_Blur(0.4f);
  const GXFrame blurred = Grab();
  ExpectGolden(blurred, 0xf3db1b7567b3558full, "effect_blur");
  DrawTestFrame();
  glFrameBufferEffect_Blur(0.2f);
  const GXFrame mixed = Peek();
  // Away from edges the blur's spread does not matter: half of each.
  const u32 points[][2] = {{20, 20}, {320, 240}, {80, 240}, {540, 360}};
  for (const auto& p : points) {
    const u8 *s = sharp.At(p[0], p[1]), *b = blurred.At(p[0], p[1]);
    EXPECT_TRUE(Near(mixed.At(p[0], p[1]), (s[0] + b[0]) / 2, (s[1] + b[1]) / 2, (s[2] + b[2]) / 2, 3))
        << p[0] << "," << p[1] << ": " << int(mixed.At(p[0], p[1])[0]) << " from " << int(s[0]) << " and " << int(b[0]);
  }
  EXPECT_NE(blurred.At(20, 20)[0], sharp.At(20, 20)[0]);  // at 0.4 the sharp frame adds nothing
  // The blurred image is softer than the frame at the square's edge.
  EXPECT_LT(blurred.At(242, 240)[0], 250);
  EXPECT_GT(blurred.At(236, 240)[0], 70);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1u);
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 0u);
}

TEST_F(Effects, BloomAddsTheBrightAreasOnly) {
  DrawTestFrame();
  const GXFrame sharp = Peek();
  glFrameBufferEffect_Bloom(1.0f);
  const GXFrame f = Peek();
  ExpectGolden(f, 0xbf2e4178871c5c51ull, "effect_bloom");
  // Grey raised to the fourth power is almost nothing; white glows past its edge.
  EXPECT_TRUE(Near(f.At(20, 20), sharp.At(20, 20)[0], sharp.At(20, 20)[1], sharp.At(20, 20)[2], 2));
  EXPECT_GE(f.At(320, 240)[0], 250);
}

TEST_F(Effects, GlowWithoutTapsRedrawsTheGlowBufferOnce) {
  DrawTestFrame();
  glFrameBufferEffectExt(GL_EFFECT_GLOW_VIEWPORT);
  GX_SetCallLog(TRUE);
  glFrameBufferEffect_Glow(0.2f);
  EXPECT_EQ(Calls("GXCopyTex"), 3u);
  EXPECT_EQ(Calls("GXBegin"), 3u);  // the unit quad twice, then once more; no tap quads
  GX_SetCallLog(FALSE);
  glFrameBufferEffect_Glow(1.0f);
  EXPECT_NEAR(__gl.effectStrength, (3 * 2 - 0.5f) / 160.0f, 1e-6f);
  glFrameBufferEffectExt(GL_EFFECT_FULL_VIEWPORT);
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 1u);
  // The glow buffer drawn over the frame.
  Grab();
  glFrameBufferEffectExt(GL_EFFECT_BIND_GLOW);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBegin(GL_QUADS);
  glColor4f(1, 1, 1, 1);
  glFrameBufferEffectSetStrengthExt(0);
  glFrameBufferEffectExt(GL_EFFECT_SHIFT_S);
  glEnd();
  ExpectGolden(Peek(), 0x50f328b66d76aa30ull, "effect_glow");
}

TEST_F(Effects, MotionBlurCopiesOnTheFirstSwapAndBlendsAfter) {
  glSetMotionBlurExt(0.5f);
  EXPECT_EQ(__gl.motionBlurAlpha, 116u);
  EXPECT_EQ(__gl.motionBlurMarker, -1);
  DrawTestFrame();
  GX_SetCallLog(TRUE);
  glFrameBufferEffect_MotionBlur();
  EXPECT_EQ(Calls("GXBegin"), 0u);
  EXPECT_EQ(Calls("GXCopyTex"), 1u);
  GX_SetCallLog(FALSE);
  EXPECT_EQ(__gl.motionBlurMarker, 0);
  Grab();  // the next frame is black: the previous one shows through at 116 / 255
  glFrameBufferEffect_MotionBlur();
  const GXFrame f = Peek();
  ExpectGolden(f, 0x7e375aff6c5dc883ull, "effect_motion_blur");
  EXPECT_TRUE(Near(f.At(320, 240), 116, 116, 116, 2));
  glSetMotionBlurExt(0);
}

TEST_F(Effects, TwoAcquisitionsInAFrameCopyOnce) {
  GX_SetCallLog(TRUE);
  glEffectAcquireFameBufferEXT();
  glEffectAcquireFameBufferEXT();
  EXPECT_EQ(Calls("GXCopyTex"), 1u);
  glEffectResetFrameBufferEXT();
  glEffectAcquireFameBufferEXT();
  EXPECT_EQ(Calls("GXCopyTex"), 2u);
  EXPECT_EQ(__gl.boundTexture, _glTextureManager_Find(EFFECT_TEX_FRAME));
}

}  // namespace

namespace {

TEST_F(Effects, HeatTextureRowsFollowTheShapedWave) {
  // Row y holds (int(shaped(sin((y + 1) / 1.85)) x 26) + 16) in every texel.
  auto texel = [](u32 x, u32 y) { return pIndirectData[((y / 4) * 64 + x / 4) * 32 + ((y % 4) * 4 + x % 4) * 2 + 1]; };
  EXPECT_EQ(texel(0, 0), 35);
  EXPECT_EQ(texel(255, 0), 35);
  EXPECT_EQ(texel(17, 5), texel(200, 5));
  const f32 w = std::sin(7.0f / 1.85f);  // negative: (1 + w)^2
  EXPECT_EQ(texel(3, 6), u8(s32((1 + w) * (1 + w) * 26 + 16)));
  EXPECT_EQ(pIndirectData[0], 0);  // alpha
}

TEST_F(Effects, HeatHazeDrawsTwoStripsAndScrollsItsTexture) {
  DrawTestFrame();
  wglCopyToEffectBuffer();
  gHeatScroll = 0.9995f;
  PixelOrtho();
  wglSetupIndirectTexturing();
  EXPECT_EQ(gHeatScroll, -1.0f);
  const f32 corners[12] = {200, 120, 0, 440, 120, 0, 440, 360, 0, 200, 360, 0};
  GX_SetCallLog(TRUE);
  glEffectRenderHeatQuadEXT(corners, 0);
  EXPECT_EQ(Calls("GXBegin"), 2u);
  GX_SetCallLog(FALSE);
  wglResetIndirectTexturing();
  const GXFrame f = Peek();
  ExpectGolden(f, 0xe1228a0e8755792cull, "effect_heat");
  EXPECT_TRUE(Near(f.At(20, 20), 64, 64, 64, 0));  // outside the hot area
}

TEST_F(Effects, AnaglyphAddsTheFirstEyeTintedToTheFilteredSecond) {
  DrawTestFrame();
  wiiglAnaglyphCopy();
  EXPECT_TRUE(Peek().IsBlack(320, 240));  // the copy clears
  glColor4ub(0, 200, 200, 255);
  PixelOrtho();
  Quad(0, 0, 640, 480);
  // The steps draw in pixels from the top of the frame.
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 640, 480, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  const f32 cyan[4] = {0, 1, 1, 1}, red[4] = {1, 0, 0, 1};
  wiiglApplyFullScreenFilter(cyan);
  wiiglFinishAnaglyphImage(red);
  wiiglResetStates();
  const GXFrame f = Peek();
  ExpectGolden(f, 0xb737afd07b87883ull, "effect_anaglyph");
  // The white square's grey in red over the second eye's cyan.
  EXPECT_TRUE(Near(f.At(320, 240), 255, 200, 200, 1));
  EXPECT_TRUE(Near(f.At(20, 20), 64, 200, 200, 1));
  EXPECT_TRUE(Near(f.At(540, 480 - 120), 94, 200, 200, 1));  // the green strip's grey, where it was drawn
}

}  // namespace
