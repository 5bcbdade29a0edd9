/*
 * Keeps the off-screen images that full-screen effects draw from: EFB copies held as GL textures,
 * a generated wave texture and a greyscale buffer. _glEffectBuffer_Init sizes the full-frame ones
 * from the current frame, so that size must be known first, and _glEffectBuffer_Free gives the
 * memory back. The copy functions go through CopyEfb and then update the texture object to match,
 * while frameCopied lets effects share one copy until it is reset.
 */
#include "render/EffectBuffer.h"

#include <cmath>
#include <cstring>

#include "core/Mem.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLEffect.h"
#include "render/GLTexture.h"
#include "sdk/os/OS.h"

GXTexObj* pEffectTextureObject;
u8* pIndirectData;
GXTexObj pIndirectTexObj;
u8* pAnaglyphData;
GXTexObj pAnaglyphObj;

namespace {

// effectTexels slots of the context, in the order the buffers are made.
enum : u32 { kSlotFrame, kSlotGlow, kSlotSmall, kSlotBlur, kSlotPrevious };

u32 FullFrameBytes() {
  // A render mode taller than 480 lines still copies its whole EFB here.
  const u32 needed = GXGetTexBufferSize(_glFrameWidth(), _glEfbHeight(), GX_TF_RGBA8, GX_FALSE, 0);
  return needed > EFFECT_FULL_FRAME_BYTES ? needed : u32(EFFECT_FULL_FRAME_BYTES);
}

// The caller keeps the returned pointer, because deleting the texture name and freeing the texels
// are separate steps in _glEffectBuffer_Free.
void* AllocBuffer(u32 name, u32 format, u16 width, u16 height, u32 bytes) {
  void* texels = _Mem2_AllocAlign(bytes, 5);
  if (!texels) {
    OSReport("_glEffectBuffer_Init: no room for effect texture %u\n", name);
    return nullptr;
  }
  std::memset(texels, 0, bytes);
  DCInvalidateRange(texels, bytes);
  glBindTexture(0, name);
  glTexImage2D(0, 0, format, width, height, 0, format, 0, texels);
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_WRAP_T, GX_CLAMP);
  return texels;
}

void* AllocFixed(u32 name, u32 format, u16 width, u16 height) {
  return AllocBuffer(name, format, width, height, GXGetTexBufferSize(width, height, format, GX_FALSE, 0));
}

// IA8 texels are tiled in blocks of 4 x 4, two bytes each (alpha, intensity).
void CreateHeatIndirectTexture() {
  const u32 n = EFFECT_HEAT_SIZE;
  for (u32 y = 0; y < n; ++y) {
    const f32 w = std::sin(f32((y + 1) % n) / 1.85f);
    // Both branches stay within 0 to 1: w = 0.5 gives 0.75, w = -0.5 gives 0.25. The 16 added
    // below is thus the lowest level, and the wave varies by row alone.
    const f32 shaped = w > 0.0f ? 1.0f - (1.0f - w) * (1.0f - w) : (1.0f + w) * (1.0f + w);
    const u8 intensity = u8(s32(shaped * f32(EFFECT_WAVE_SIZE) + 16.0f) & 0xFF);
    for (u32 x = 0; x < n; ++x) {
      // For x = 6, y = 5 this is the second tile of the second tile row, and the texel lies 12
      // bytes into it.
      const u32 block = (y / 4) * (n / 4) + x / 4;
      u8* texel = pIndirectData + block * 32 + ((y % 4) * 4 + x % 4) * 2;
      texel[0] = 0;
      texel[1] = intensity;
    }
  }
  DCStoreRange(pIndirectData, n * n * 2);
  GXInitTexObj(&pIndirectTexObj, pIndirectData, n, n, GX_TF_IA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
  GXInitTexObjLOD(&pIndirectTexObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

void CopyEfb(void* texels, u16 x, u16 y, u16 width, u16 height, u32 format, bool clear) {
  // A copy filter would soften the image, so it is off for the copy and restored after it.
  GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
  GXSetTexCopySrc(x, u16(s32(_glEfbHeight()) - y - height), width, height);
  GXSetTexCopyDst(width, height, format, GX_FALSE);
  GXCopyTex(texels, clear ? GX_TRUE : GX_FALSE);
  // Makes later drawing wait until the copy has gone through the pixel pipe.
  GXPixModeSync();
  _glCopyFilter_Restore();
}

}  // namespace

void _glEffectBuffer_Init() {
  const u16 w = _glFrameWidth(), h = _glEfbHeight();
  __gl.effectBufferSize = FullFrameBytes();
  __gl.effectTexels[kSlotFrame] = AllocBuffer(EFFECT_TEX_FRAME, GX_TF_RGBA8, w, h, __gl.effectBufferSize);
  __gl.effectTexels[kSlotGlow] = AllocFixed(EFFECT_TEX_GLOW, GX_TF_RGB565, EFFECT_GLOW_W, EFFECT_GLOW_H);
  __gl.effectTexels[kSlotSmall] = AllocFixed(EFFECT_TEX_SMALL, GX_TF_RGBA8, EFFECT_GLOW_W, EFFECT_GLOW_H);
  __gl.effectTexels[kSlotBlur] = AllocFixed(EFFECT_TEX_BLUR, GX_TF_RGBA8, EFFECT_BLUR_W, EFFECT_BLUR_H);
  __gl.effectTexels[kSlotPrevious] = AllocBuffer(EFFECT_TEX_PREVIOUS, GX_TF_RGBA8, w, h, __gl.effectBufferSize);
  // Borrowed from the GL layer, not owned; _glEffectBuffer_Free clears it once the name is
  // deleted.
  TextureObject_t* frame = _glTextureManager_Find(EFFECT_TEX_FRAME);
  pEffectTextureObject = frame ? &frame->texObj : nullptr;
  __gl.motionBlurAmount = 0.0f;
  __gl.motionBlurAlpha = 0;
  __gl.motionBlurMarker = 0;

  const u32 heatBytes = EFFECT_HEAT_SIZE * EFFECT_HEAT_SIZE * 2;
  pIndirectData = static_cast<u8*>(_Mem2_AllocAlign(heatBytes, 5));
  if (pIndirectData) CreateHeatIndirectTexture();
  const u32 anaglyphBytes = GXGetTexBufferSize(w, h, GX_TF_I8, GX_FALSE, 0);
  pAnaglyphData = static_cast<u8*>(_Mem_AllocAlign(anaglyphBytes, 5));
  if (pAnaglyphData) {
    GXInitTexObj(&pAnaglyphObj, pAnaglyphData, w, h, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&pAnaglyphObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
  }
  glBindTexture(0, EFFECT_TEX_FRAME);
}

// Overwrites the bound texture, whose memory must be large enough for the area and format; no size
// is checked here.
void EffectBuffer_CopyToBound(u16 x, u16 y, u16 width, u16 height, u32 format, bool clear) {
  TextureObject_t* t = __gl.boundTexture;
  if (!t || !t->texels) return;
  glState_Commit();
  CopyEfb(t->texels, x, y, width, height, format, clear);
  t->format = format;
  t->width = width;
  t->height = height;
  t->dirty = 1;
  // Texels of the previous image at this address may still be in the texture cache.
  GXInvalidateTexAll();
  // Loaded on map 0 at once, as the layer's copies do: the home-button menu
  // draws the frozen frame from there with the processor's own calls.
  t->map = GX_TEXMAP0;
  t->Flush();
}

void glEffectCopyFrameBufferEXT() {
  glBindTexture(0, EFFECT_TEX_FRAME);
  EffectBuffer_CopyToBound(0, 0, _glFrameWidth(), _glEfbHeight(), GX_TF_RGBA8, false);
}

// The first call after a reset copies; later ones just bind that image, even if more has been
// drawn since. glEffectCopyFrameBufferEXT does not set the flag, so a direct copy does not spare
// the next acquire its own.
void glEffectAcquireFameBufferEXT() {
  if (__gl.frameCopied) {
    glBindTexture(0, EFFECT_TEX_FRAME);
    return;
  }
  glEffectCopyFrameBufferEXT();
  __gl.frameCopied = 1;
}

void glEffectResetFrameBufferEXT() { __gl.frameCopied = 0; }

// Refreshes the frame texture without binding it or touching frameCopied. Depth writes are left
// on, even when there is no texture to copy to.
void wglCopyToEffectBuffer() {
  glDepthMask(1);
  glState_Commit();
  TextureObject_t* frame = _glTextureManager_Find(EFFECT_TEX_FRAME);
  if (!frame || !frame->texels) return;
  CopyEfb(frame->texels, 0, 0, _glFrameWidth(), _glEfbHeight(), GX_TF_RGBA8, false);
  frame->format = GX_TF_RGBA8;
  frame->width = _glFrameWidth();
  frame->height = _glEfbHeight();
  frame->dirty = 1;
  GXInvalidateTexAll();
}

void _glEffectBuffer_Free() {
  // The names must stand in the order of the effectTexels slots, as one index frees both.
  const u32 names[5] = {EFFECT_TEX_FRAME, EFFECT_TEX_GLOW, EFFECT_TEX_SMALL, EFFECT_TEX_BLUR, EFFECT_TEX_PREVIOUS};
  for (u32 i = 0; i < 5; ++i) {
    glDeleteTextures(1, &names[i]);
    if (__gl.effectTexels[i]) Mem_Free(__gl.effectTexels[i]);
    __gl.effectTexels[i] = nullptr;
  }
  pEffectTextureObject = nullptr;
  if (pIndirectData) Mem_Free(pIndirectData);
  if (pAnaglyphData) Mem_Free(pAnaglyphData);
  pIndirectData = pAnaglyphData = nullptr;
}
