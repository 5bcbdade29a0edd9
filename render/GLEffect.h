// Full-screen effects over copies of the frame buffer: the fade, gel, blur,
// bloom and glow the overlay selects by id, and motion blur at the swap.
#pragma once
#include "render/EffectBuffer.h"
#include "sdk/Types.h"

enum GL_EFFECT_e : u32 {
  GL_EFFECT_NONE = 0,
  GL_EFFECT_FADE = 1,
  GL_EFFECT_BLUR = 2,
  GL_EFFECT_GEL = 5,
  GL_EFFECT_BLOOM = 8,
  GL_EFFECT_COPY_FRAME = 10,
  GL_EFFECT_BIND_FRAME = 11,
  GL_EFFECT_SHIFT_S = 12,
  GL_EFFECT_SHIFT_T = 13,
  GL_EFFECT_GLOW_VIEWPORT = 14,
  GL_EFFECT_FULL_VIEWPORT = 15,
  GL_EFFECT_GLOW = 16,
  GL_EFFECT_COPY_GLOW = 17,
  GL_EFFECT_BIND_GLOW = 18,
  GL_EFFECT_COPY_SMALL = 19,
  GL_EFFECT_BIND_SMALL = 20,
};

// A quad over the whole frame in identity matrices, drawing texture 1 (or
// what is bound after Startup).
struct FrameBufferCopy {
  u8 colour0[4];  // RGBA; the upper edge, and the lower one without gradient
  u8 colour1[4];  // the lower edge with gradient
  f32 xOffset, yOffset;

  void Startup(bool blend);
  void Draw(bool gradient);
};

// Texture 2D off, depth writes on, blending off with source alpha / inverse
// source alpha, alpha test off, both matrices popped.
void glFrameBufferEffect_CommonRestore();

void glFrameBufferEffectExt(u32 id);
void glFrameBufferEffectSetStrengthExt(f32 s);
void glFrameBufferEffectSetFadeColorExt(f32 r, f32 g, f32 b, f32 a);
void glFrameBufferEffectSetTechniqueExt(u32 n);

void glFrameBufferEffect_Fade(f32 s);
void glFrameBufferEffect_Gel(f32 s, u8 r0, u8 g0, u8 b0, u8 r1, u8 g1, u8 b1);
void glFrameBufferEffect_Blur(f32 s);
void glFrameBufferEffect_Bloom(f32 s);
// Leaves the glowing image in texture 9 at 192 x 160.
void glFrameBufferEffect_Glow(f32 s);

// The amount of the previous frame kept over each new one; the first swap
// after setting it only copies.
void glSetMotionBlurExt(f32 amount);
// Blends the previous frame over this one when motion blur is on; the swap
// calls it.
void glFrameBufferEffect_MotionBlur();
