// The effect textures and buffers: copies of the frame that full-screen
// effects, heat haze, the anaglyph image and the home-button menu draw from.
#pragma once
#include "sdk/Types.h"
#include "sdk/gx/GX.h"

// GL names of the effect textures.
enum : u32 {
  EFFECT_TEX_FRAME = 1,     // frame copy, also the target of glClear's copy
  EFFECT_TEX_PREVIOUS = 2,  // the previous frame for motion blur
  EFFECT_TEX_GLOW = 9,      // 192 x 160 RGB565
  EFFECT_TEX_SMALL = 10,    // 192 x 160 RGBA8, for callers
  EFFECT_TEX_BLUR = 11,     // 160 x 128 RGBA8, blur and bloom
  EFFECT_GLOW_W = 192,
  EFFECT_GLOW_H = 160,
  EFFECT_BLUR_W = 160,
  EFFECT_BLUR_H = 128,
  EFFECT_FULL_FRAME_BYTES = 640 * 480 * 4,
  EFFECT_HEAT_SIZE = 256,
  EFFECT_WAVE_SIZE = 26,
};

extern GXTexObj* pEffectTextureObject;
extern u8* pIndirectData;
extern GXTexObj pIndirectTexObj;
extern u8* pAnaglyphData;
extern GXTexObj pAnaglyphObj;

// The textures and buffers, made once when the layer starts.
void _glEffectBuffer_Init();
// Copies the EFB rectangle (x, y from the bottom of the frame) into the
// bound texture in `format`, which the texture then takes; clear clears the
// rectangle; the texture is then loaded on map 0. Depth writes and the render
// states stay as they are.
void EffectBuffer_CopyToBound(u16 x, u16 y, u16 width, u16 height, u32 format, bool clear);
// Binds texture 1 and copies the whole EFB into it as RGBA8, without clearing
// the EFB.
void glEffectCopyFrameBufferEXT();
// As glEffectCopyFrameBufferEXT, once per frame: later calls only bind.
void glEffectAcquireFameBufferEXT();
// Clears the frame-copied flag; the frame loop calls it after every swap.
void glEffectResetFrameBufferEXT();
// Copies the whole EFB into texture 1's texels for heat haze.
void wglCopyToEffectBuffer();
// Gives the textures and buffers back (a run keeps them to its end; tests
// that bring the layer up and down free them).
void _glEffectBuffer_Free();
