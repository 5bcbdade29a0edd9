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
  // `lines`, as RGB with the state's gamma into `rgb`; then the clear when
  // asked. Returns false when the back end has no pixels.
  virtual bool CopyDisp(const GXState& state, u8* rgb, u32 width, u32 lines, bool clear) = 0;
  // The texture copy: the state's source rectangle into `dest`, tiled in the
  // state's copy format; then the clear when asked.
  virtual void CopyTex(const GXState& state, u8* dest, bool clear) = 0;
  // The caches the processor keeps of memory the CPU writes.
  virtual void InvalidateVtxCache() {}
  virtual void InvalidateTexAll() {}
};

GXBackend* GXSoft_Create();
GXBackend* GXNull_Create();
