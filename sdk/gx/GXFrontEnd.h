// Shared by the front end's modules: the state record, the back end, the FIFO
// counter and the call log.
#pragma once
#include <cstring>
#include <initializer_list>

#include "sdk/gx/GXBackend.h"

GXState& GX_State();
GXBackend& GX_Backend();
// Advances the FIFO write pointer by a command's size in bytes.
void GX_FifoWrite(u32 bytes);

// GXInit's defaults of the channels, TEV, textures and pixel stage.
void GX_ResetShadeState(GXState& s);

// Forgets the XFB images (GXInit).
void GX_ResetXfbImages();

bool GX_CallLogOn();
void GX_LogCall(const char* name, std::initializer_list<u32> args);
void GX_LogCallArgs(const char* name, const u32* args, u32 count);

inline u32 GX_FloatBits(f32 f) {
  u32 u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The size of a register write in the FIFO.
#define GX_FIFO_REG_BYTES 5u

// A state call: logged, and its register write counted in the FIFO.
inline void GX_StateCall(const char* name, std::initializer_list<u32> args) {
  if (GX_CallLogOn()) GX_LogCall(name, args);
  GX_FifoWrite(GX_FIFO_REG_BYTES);
}
