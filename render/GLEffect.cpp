/*
 * Draws full-screen effects by copying the frame buffer into a texture and drawing that texture
 * back as blended quads. glFrameBufferEffectExt reads the strength and colours held in __gl and
 * hands them to the effect its id selects. Fade, gel and motion blur draw a full-size
 * FrameBufferCopy between Startup and glFrameBufferEffect_CommonRestore; blur and bloom work in a
 * reduced corner between ReducedStart and ReducedEnd. Copies land in whichever texture is bound,
 * so the bind has to come before the copy.
 */
#include "render/GLEffect.h"

#include "core/Saturate.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLUtil.h"
#include "sdk/gx/GX.h"

namespace {

void UnitOrtho() {
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 1, 0, 1, -100, 100);
  glMatrixMode(GL_MODELVIEW);
}

// The four corners of the unit quad with the texture shifted by d along s or
// t; the caller brackets them with glBegin(GL_QUADS) / glEnd.
void ShiftedQuadVertices(f32 d, bool alongT) {
  // t runs down the picture: y = 1 takes t0. With d = 0.01 along s, the quad samples 0.01 to 1.01,
  // which moves the picture left by a hundredth.
  const f32 s0 = alongT ? 0 : d, s1 = alongT ? 1 : 1 + d;
  const f32 t0 = alongT ? d : 0, t1 = alongT ? 1 + d : 1;
  glTexCoord2f(s0, t0);
  glVertex3f(0, 1, 0);
  glTexCoord2f(s0, t1);
  glVertex3f(0, 0, 0);
  glTexCoord2f(s1, t1);
  glVertex3f(1, 0, 0);
  glTexCoord2f(s1, t0);
  glVertex3f(1, 1, 0);
}

void ShiftedPair(bool alongT) {
  // The strength serves as a texture distance here, not as an amount. The caller must have
  // glBegin(GL_QUADS) open.
  const f32 s = __gl.effectStrength;
  ShiftedQuadVertices(-s, alongT);
  ShiftedQuadVertices(s, alongT);
}

void UnitQuad() {
  glBegin(GL_QUADS);
  ShiftedQuadVertices(0, false);
  glEnd();
}

struct Tap {
  f32 alpha, distance;
};
constexpr Tap kBlurAcross[3] = {{0.09f, 0.0075f}, {0.07f, 0.01125f}, {0.07f, 0.015f}};
constexpr Tap kBlurDown[3] = {{0.16f, 0.01f}, {0.125f, 0.015f}, {0.125f, 0.02f}};

// Pairs of shifted quads, each tap at its own alpha (or at the current colour
// when keepColour), the distances scaled by s.
void Taps(const Tap (&taps)[3], f32 s, bool alongT, bool keepColour) {
  glBegin(GL_QUADS);
  for (const Tap& tap : taps) {
    if (!keepColour) glColor4f(1, 1, 1, tap.alpha);
    ShiftedQuadVertices(-tap.distance * s, alongT);
    ShiftedQuadVertices(tap.distance * s, alongT);
  }
  glEnd();
}

void CopyReduced(bool clear) { EffectBuffer_CopyToBound(0, 0, EFFECT_BLUR_W, EFFECT_BLUR_H, GX_TF_RGBA8, clear); }

void CopyGlow() { EffectBuffer_CopyToBound(0, 0, EFFECT_GLOW_W, EFFECT_GLOW_H, GX_TF_RGB565, false); }

// Blur and bloom start alike: unit matrices and the frame in texture 1, the
// EFB cleared, drawing into the reduced corner.
void ReducedStart() {
  GL_PushIdentityMatrices();
  UnitOrtho();
  glBindTexture(0, EFFECT_TEX_FRAME);
  EffectBuffer_CopyToBound(0, 0, _glFrameWidth(), _glEfbHeight(), GX_TF_RGBA8, true);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glViewport(0, 0, EFFECT_BLUR_W, EFFECT_BLUR_H);
}

void ReducedEnd() {
  // These are fixed values, not the states found at ReducedStart. The viewport is not among them,
  // so callers use FullViewport before their last quads.
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  GL_PopMatrices();
}

void FullViewport() { glViewport(0, 0, _glFrameWidth(), _glEfbHeight()); }

// Taps of the glow: from 0.5 down by a per pair, each shifted by
// (k x 2 - 0.5) / extent of the glow buffer.
void GlowTaps(s32 n, f32 a, f32 extent, bool alongT) {
  glBegin(GL_QUADS);
  f32 alpha = 0.5f;
  for (s32 k = 1; k < n; ++k) {
    glColor4f(1, 1, 1, alpha);
    // For n = 4 and extent 192 the shifts are 1.5, 3.5 and 5.5 texels; n of 1 or less draws no
    // pair. This overwrites the strength the caller set.
    __gl.effectStrength = (f32(k) * 2.0f - 0.5f) / extent;
    ShiftedPair(alongT);
    alpha -= a;
    alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
  }
  glEnd();
}

u8 GelByte(u8 c, f32 s) {
  // Moves from white, which leaves a multiply unchanged, towards c as s grows: c = 55 at s = 0.5
  // gives 255 - 200 x 0.5 = 155.
  const f32 v = 255.0f - f32(255 - c) * s;
  return v >= 255.0f ? 255 : Sat_TruncU8(v);
}

}  // namespace

void FrameBufferCopy::Startup(bool blend) {
  // Identity matrices let Draw's corners at -1 and 1 span the viewport.
  // glFrameBufferEffect_CommonRestore must follow once, to pop them.
  GL_PushIdentityMatrices();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(0, EFFECT_TEX_FRAME);
  glDepthMask(0);
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  } else {
    glDisable(GL_BLEND);
  }
}

void FrameBufferCopy::Draw(bool gradient) {
  const u8* lower = gradient ? colour1 : colour0;
  const f32 x = xOffset, y = yOffset;
  glBegin(GL_TRIANGLE_STRIP);
  glColor4ub(lower[0], lower[1], lower[2], lower[3]);
  glTexCoord2f(0, 1);
  glVertex3f(-1 + x, -1 + y, 0);
  glTexCoord2f(1, 1);
  glVertex3f(1 + x, -1 + y, 0);
  glColor4ub(colour0[0], colour0[1], colour0[2], colour0[3]);
  glTexCoord2f(0, 0);
  glVertex3f(-1 + x, 1 + y, 0);
  glTexCoord2f(1, 0);
  glVertex3f(1 + x, 1 + y, 0);
  glEnd();
}

void glFrameBufferEffect_CommonRestore() {
  glDisable(GL_TEXTURE_2D);
  glDepthMask(1);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_ALPHA_TEST);
  GL_PopMatrices();
}

void glFrameBufferEffectSetStrengthExt(f32 s) { __gl.effectStrength = s; }

void glFrameBufferEffectSetFadeColorExt(f32 r, f32 g, f32 b, f32 a) {
  // Gel uses this colour for its lower edge; the fade itself is tinted by the current colour
  // instead.
  __gl.fadeColor =
      GXColor{Sat_TruncU8(r * 255.0f), Sat_TruncU8(g * 255.0f), Sat_TruncU8(b * 255.0f), Sat_TruncU8(a * 255.0f)};
}

void glFrameBufferEffectSetTechniqueExt(u32 n) { __gl.effectTechnique = n; }

void glFrameBufferEffect_Fade(f32 s) {
  const u8 alpha = u8(Sat_TruncS32(255.0f * s));
  if (alpha == 0) return;
  const GXColor& c = __gl.currentColor;
  FrameBufferCopy copy = {{c.r, c.g, c.b, alpha}, {}, 0, 0};
  copy.Startup(true);
  // Must come after Startup, which binds the target texture. IA8 keeps only intensity, so the fade
  // goes towards a grey picture tinted by the current colour.
  EffectBuffer_CopyToBound(0, 0, _glFrameWidth(), _glEfbHeight(), GX_TF_IA8, false);
  copy.Draw(false);
  glFrameBufferEffect_CommonRestore();
}

void glFrameBufferEffect_Gel(f32 s, u8 r0, u8 g0, u8 b0, u8 r1, u8 g1, u8 b1) {
  if (!(s > 0.0f)) return;
  const u8 alpha = Sat_TruncU8(255.0f * s);
  FrameBufferCopy copy = {{GelByte(r0, s), GelByte(g0, s), GelByte(b0, s), alpha},
                          {GelByte(r1, s), GelByte(g1, s), GelByte(b1, s), alpha},
                          0,
                          0};
  copy.Startup(true);
  // Source times destination: the tinted copy multiplies the frame it was taken from, so the frame
  // is squared as well as tinted.
  glBlendFunc(GX_BL_DSTCLR, GX_BL_ZERO);
  EffectBuffer_CopyToBound(0, 0, _glFrameWidth(), _glEfbHeight(), GX_TF_RGBA8, false);
  copy.Draw(true);
  glDisable(GL_TEXTURE_2D);
  // An untextured light grey wash at 64/255, whatever s is; it lifts black to about 60.
  copy.colour0[0] = copy.colour0[1] = copy.colour0[2] = 240;
  copy.colour0[3] = 64;
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(GL_BLEND);
  copy.Draw(false);
  glFrameBufferEffect_CommonRestore();
}

void glFrameBufferEffect_Blur(f32 s) {
  ReducedStart();
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
  glColor4f(1, 1, 1, 0.18f);
  UnitQuad();
  Taps(kBlurAcross, s, false, false);
  glBindTexture(0, EFFECT_TEX_BLUR);
  CopyReduced(false);
  // The across result is still in the corner, so the down taps add to it while sampling its copy.
  Taps(kBlurDown, s, true, false);
  // Clears the corner so that the additive full-size quads below start from an empty EFB.
  CopyReduced(true);
  FullViewport();
  if (s > 0.4f) {
    glColor4f(1, 1, 1, 1);
    UnitQuad();
  } else {
    // The two weights add up to 1: s = 0.1 gives f = 0.75, a quarter blurred and three quarters
    // sharp picture.
    const f32 f = (0.4f - s) / 0.4f;
    glColor4f(1, 1, 1, 1 - f);
    UnitQuad();
    glBindTexture(0, EFFECT_TEX_FRAME);
    glColor4f(1, 1, 1, f);
    UnitQuad();
  }
  ReducedEnd();
}

void glFrameBufferEffect_Bloom(f32 s) {
  ReducedStart();
  glColor4f(1, 1, 1, 1);
  glBlendFunc(GX_BL_ONE, GX_BL_ZERO);
  UnitQuad();
  // Three more multiplies raise the reduced frame to the fourth power.
  glBlendFunc(GX_BL_DSTCLR, GX_BL_ZERO);
  // A value of 0.5 drops to about 0.06 while 0.9 keeps about 0.66, so mainly the bright areas are
  // left to bloom.
  for (int i = 0; i < 3; ++i) UnitQuad();
  glBindTexture(0, EFFECT_TEX_BLUR);
  CopyReduced(false);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ZERO);
  // This quad replaces the corner, and the six across taps keep its colour, so together they weigh
  // 7 x 0.11 x s.
  glColor4f(1, 1, 1, 0.11f * s);
  UnitQuad();
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
  Taps(kBlurAcross, s, false, true);
  CopyReduced(false);
  glColor4f(1, 1, 1, 1);
  Taps(kBlurDown, s, true, true);
  CopyReduced(true);
  FullViewport();
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glColor4f(1, 1, 1, 1);
  UnitQuad();
  // ReducedStart cleared the EFB, so the sharp frame has to be added back over the bloom.
  glBindTexture(0, EFFECT_TEX_FRAME);
  UnitQuad();
  ReducedEnd();
}

void glFrameBufferEffect_Glow(f32 s) {
  // Without this step 0.97 would truncate to n = 3; with it n is 4.
  if (s > 0.96875f) s = 1.0f;
  if (!(s > 0.0f)) return;
  const s32 n = s32(4.0f * s);
  const u32 alphaTest = glIsEnabled(GL_ALPHA_TEST), blend = glIsEnabled(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glBindTexture(0, EFFECT_TEX_GLOW);
  // Reads the glow-sized corner as the caller left it. The viewport is not set here either;
  // GL_EFFECT_GLOW_VIEWPORT does that.
  CopyGlow();
  UnitOrtho();

  const f32 a = 1.0f / f32(2 * n + 1);
  UnitQuad();
  glEnable(GL_BLEND);
  glColor4f(1, 1, 1, a);
  // Replaces the corner with the centre tap at weight a, 1/9 for n = 4, before the pairs are
  // added.
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ZERO);
  UnitQuad();
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
  GlowTaps(n, a, EFFECT_GLOW_W, false);

  CopyGlow();
  glColor4f(1, 1, 1, a);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ZERO);
  UnitQuad();
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
  GlowTaps(n, a, EFFECT_GLOW_H, true);

  CopyGlow();
  glDisable(GL_BLEND);
  // Only these two enables return to their earlier state; culling, depth test, texturing,
  // projection and blend function stay as set above.
  if (alphaTest) glEnable(GL_ALPHA_TEST);
  if (blend) glEnable(GL_BLEND);
}

void glFrameBufferEffectExt(u32 id) {
  // Taken by value because the effects change this state as they draw; GlowTaps, for one, rewrites
  // the strength.
  const f32 s = __gl.effectStrength;
  const GXColor c = __gl.currentColor, fade = __gl.fadeColor;
  switch (id) {
    case GL_EFFECT_FADE:
      glFrameBufferEffect_Fade(s);
      break;
    case GL_EFFECT_BLUR:
      glFrameBufferEffect_Blur(s);
      break;
    case GL_EFFECT_GEL:
      glFrameBufferEffect_Gel(s, c.r, c.g, c.b, fade.r, fade.g, fade.b);
      break;
    case GL_EFFECT_BLOOM:
      glFrameBufferEffect_Bloom(s);
      break;
    case GL_EFFECT_COPY_FRAME:
      glEffectCopyFrameBufferEXT();
      break;
    case GL_EFFECT_BIND_FRAME:
      glBindTexture(0, EFFECT_TEX_FRAME);
      break;
    case GL_EFFECT_SHIFT_S:
    case GL_EFFECT_SHIFT_T:
      ShiftedPair(id == GL_EFFECT_SHIFT_T);
      break;
    case GL_EFFECT_GLOW_VIEWPORT:
      glViewport(0, 0, EFFECT_GLOW_W, EFFECT_GLOW_H);
      break;
    case GL_EFFECT_FULL_VIEWPORT:
      FullViewport();
      break;
    case GL_EFFECT_GLOW:
      glFrameBufferEffect_Glow(s);
      break;
    case GL_EFFECT_COPY_GLOW:
      CopyGlow();
      break;
    case GL_EFFECT_BIND_GLOW:
      glBindTexture(0, EFFECT_TEX_GLOW);
      break;
    case GL_EFFECT_COPY_SMALL:
      glBindTexture(0, EFFECT_TEX_SMALL);
      EffectBuffer_CopyToBound(0, 0, EFFECT_GLOW_W, EFFECT_GLOW_H, GX_TF_RGBA8, true);
      break;
    case GL_EFFECT_BIND_SMALL:
      glBindTexture(0, EFFECT_TEX_SMALL);
      break;
    default:
      break;  // 0, 3, 4, 6, 7, 9 and ids past 20 draw nothing
  }
}

void glSetMotionBlurExt(f32 amount) {
  __gl.motionBlurAmount = amount;
  // -1 marks the kept frame as unusable, so that an old picture is not blended in.
  if (amount > 0.0f) __gl.motionBlurMarker = -1;
  // The top weight is 232 of 255, so an amount of 1 still lets some of the new frame through.
  __gl.motionBlurAlpha = u32(Sat_TruncS32(232.0f * amount));
}

void glFrameBufferEffect_MotionBlur() {
  if (!(__gl.motionBlurAmount > 0.0f)) return;
  if (__gl.motionBlurMarker != -1) {
    const u8 alpha = __gl.motionBlurAlpha > 255 ? 255 : u8(__gl.motionBlurAlpha);
    FrameBufferCopy copy = {{255, 255, 255, alpha}, {}, 0, 0};
    copy.Startup(true);
    // Replaces the texture that Startup bound.
    glBindTexture(0, EFFECT_TEX_PREVIOUS);
    copy.Draw(false);
    glFrameBufferEffect_CommonRestore();
  }
  __gl.motionBlurMarker = 0;
  glBindTexture(0, EFFECT_TEX_PREVIOUS);
  // Copied after the blend, so trails build up: at amount 0.5 (116/255) a frame weighs about 0.45
  // one swap later and 0.21 after two.
  EffectBuffer_CopyToBound(0, 0, _glFrameWidth(), _glEfbHeight(), GX_TF_RGBA8, false);
}
