// The display-list encoding, shared by GXCallDisplayList and the tools that
// bake lists into mesh files.
//
// A list is a run of commands, its length a multiple of 32 bytes:
//   0x00                      NOP (pads the list to its 32-byte length)
//   primitive | vertex format one draw: a big-endian 16-bit vertex count, then
//                             per vertex one index per described attribute, in
//                             descriptor order: big-endian 16 bits for
//                             GX_INDEX16, one byte for GX_INDEX8
// The tuples are laid out by the vertex descriptor set when the list is
// called, so the same bytes draw under any descriptor of the same index sizes.
// A descriptor with a GX_DIRECT attribute cannot draw from a list.
#pragma once
#include "sdk/Types.h"

#define GX_DL_NOP 0x00
#define GX_DL_ALIGN 32u
#define GX_DL_PRIMITIVE_MASK 0xF8
#define GX_DL_VTXFMT_MASK 0x07

// Writes a list into a caller's buffer; `overflow` is set (and nothing more is
// written) when a command does not fit.
struct GXDLWriter {
  u8* buf;
  u32 cap;
  u32 len;
  bool overflow;
};

inline GXDLWriter GXDL_Start(void* buf, u32 cap) { return GXDLWriter{static_cast<u8*>(buf), cap, 0, false}; }

inline void GXDL_Byte(GXDLWriter* w, u8 b) {
  if (w->overflow || w->len >= w->cap) {
    w->overflow = true;
    return;
  }
  w->buf[w->len++] = b;
}

inline void GXDL_U16(GXDLWriter* w, u16 v) {
  GXDL_Byte(w, static_cast<u8>(v >> 8));
  GXDL_Byte(w, static_cast<u8>(v));
}

inline void GXDL_Draw(GXDLWriter* w, u32 primitive, u32 vtxfmt, u16 count) {
  GXDL_Byte(w, static_cast<u8>((primitive & GX_DL_PRIMITIVE_MASK) | (vtxfmt & GX_DL_VTXFMT_MASK)));
  GXDL_U16(w, count);
}

// Pads with NOPs to the next multiple of 32 and returns the list's length.
inline u32 GXDL_Finish(GXDLWriter* w) {
  while (!w->overflow && w->len % GX_DL_ALIGN != 0) GXDL_Byte(w, GX_DL_NOP);
  return w->len;
}

// What GXDL_Next read: a draw, the list's end, or the fault that stops the
// list where the graphics processor stops it.
enum GXDLStep { GXDL_DRAW, GXDL_END, GXDL_BAD_COMMAND, GXDL_CUT_COUNT, GXDL_CUT_DRAW };

struct GXDLDraw {
  u8 op;             // the command: primitive | vertex format
  u32 count;         // vertices drawn
  const u8* tuples;  // count tuples of indices, tupleBytes each
};

// Reads the list from *p to end, passing over NOPs, to its next draw, whose
// vertices take tupleBytes of indices each, and leaves *p past it. At a
// fault, *p is left at the command that has it (its op in draw->op). The one
// walk of a list: drawing it and checking what it draws read it alike.
GXDLStep GXDL_Next(const u8** p, const u8* end, u32 tupleBytes, GXDLDraw* draw);
