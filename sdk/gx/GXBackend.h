// What draws for the graphics library. The front end (GX*.cpp) keeps the state,
// the FIFO, the display lists and the call log; a back end turns draws into
// pixels, or into nothing in the no-pixel mode.
#pragma once
#include "sdk/gx/GXState.h"

class GXBackend {
 public:
  virtual ~GXBackend() = default;
  // Every vertex of one primitive, with the state at the draw.
  virtual void Draw(const GXState& state, const GXDraw& draw) = 0;
  // The display copy: the state's source rectangle, scaled to `width` by
  // `lines`, as RGB with the state's gamma into `rgb` (none when null) and,
  // where `xfb` is given too, packed as the XFB's lines (GX_PackXfbLine),
  // `stride` bytes apart; then the clear when asked. Returns false when the
  // back end has no pixels.
  virtual bool CopyDisp(const GXState& state, u8* rgb, u8* xfb, u32 stride, u32 width, u32 lines, bool clear) = 0;
  // The texture copy: the state's source rectangle into `dest`, tiled in the
  // state's copy format; then the clear when asked.
  virtual void CopyTex(const GXState& state, u8* dest, bool clear) = 0;
  // Draws queued so far are drawn.
  virtual void Finish() {}
  // How many threads draw pixels, the caller's included.
  virtual void SetThreads(int count) { (void)count; }
  // The caches the processor keeps of memory the CPU writes.
  virtual void InvalidateVtxCache() {}
  virtual void InvalidateTexAll() {}
  // A texture or palette at `memory` was loaded: a copy the back end keeps of
  // it is checked against the memory before its next use.
  virtual void TexLoaded(const void* memory) { (void)memory; }
  // The EFB's colour (RGB, 640 by 480) and 24-bit Z into `rgb` and `depth`,
  // for tests; false when the back end has no pixels.
  virtual bool ReadEfb(u8* rgb, u32* depth) {
    (void)rgb, (void)depth;
    return false;
  }
};

// One line of `width` RGB pixels as the XFB's Y U Y V pairs into `out`.
void GX_PackXfbLine(const u8* rgb, u32 width, u8* out);

GXBackend* GXSoft_Create();
GXBackend* GXNull_Create();
