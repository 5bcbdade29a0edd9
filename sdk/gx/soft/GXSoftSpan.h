// The pixel stage's fast path: for the shading set-ups the game's materials
// use, a span program built once per draw that runs each stage over a run of
// pixels at a time, with textures read from a decoded linear copy. It writes
// the same bytes as the per-pixel interpreter (SoftPixel_Shade), which stays
// for every other set-up.
#pragma once
#include "sdk/gx/soft/GXSoftRaster.h"
#include "sdk/gx/soft/GXSoftTexCache.h"

// What a span needs of its triangle.
struct SoftSpanSetUp {
  const SoftTarget* t;
  SoftPlane z, w;
  const SoftPlane* vp;  // by varying; only those the span reads are set
  int nVary;
  s64 step[3];
  u8 flatRgb[3];
};

// Pixels lo..hi of row py; `origin` (at most lo) is where the span starts
// before any tile cuts it.
using SoftSpanFn = void (*)(const SoftSpanSetUp&, s64 py, s64 lo, s64 hi, s64 origin);
// Rows py0 to py0 + count - 1 of a triangle, row py0 + i from from[i] to to[i]
// (none where from[i] > to[i]).
using SoftRowsFn = void (*)(const SoftSpanSetUp&, s64 py0, int count, const s64* from, const s64* to);

// One TEV stage as the span program runs it.
struct SoftStageProgram {
  u8 colorIn[4], alphaIn[4];
  bool colorSub, alphaSub;
  s16 colorBias, alphaBias;
  u8 colorShl, colorShr, alphaShl, alphaShr;
  s16 colorLo, colorHi, alphaLo, alphaHi;  // the clamp
  u8 colorOut, alphaOut;
  s8 map;    // the decoded map it samples, or -1 for a white texel
  u8 coord;  // its texture coordinate
  s8 ras;    // the colour channel it reads, or -1 for zero
  u8 texSwap[4], rasSwap[4];
  s16 kc[3], ka;  // its constant colour
  // An indirect stage's offsets move its texel coordinates: the stage it
  // reads (or -1), which of its s, t, u lose the bias of 128, the matrix and
  // its scale, and the map's size its coordinates are scaled by first (the
  // map itself then samples at a size of 1).
  s8 ind;
  u8 indBias;
  f32 indMtx[2][3];
  f32 indScale;
  f32 indWidth, indHeight;
};

// A texture map as the span program samples it.
struct SoftFastMap {
  const u32* texels;  // R, G, B, A bytes, one texel past the last readable; null: every texel is white
  s32 width, height;
  f32 fWidth, fHeight;
  u32 wrapS, wrapT;
  s32 maskS, maskT;  // size - 1 of a power-of-two repeat, else -1
  s32 shiftS;        // log2 of the width where maskS is set
  bool linear;
  bool grey;  // each texel's four bytes are the same (an intensity map)
  // A bilinear power-of-two repeat's texels in 2 by 2 blocks (SoftTexCache's
  // Quads) where the AVX2 kernel will sample it, else null.
  const u32* quads;
};

// How the pixel stage's colour meets the EFB's: as it is, over it by its
// alpha, added, added to the EFB's times one less its alpha (a premultiplied
// colour), or any other way through the interpreter's blend.
enum SoftBlend { SOFT_BLEND_WRITE, SOFT_BLEND_ALPHA, SOFT_BLEND_ADD, SOFT_BLEND_PREMUL, SOFT_BLEND_OTHER };

// Pixels a span runs each stage over at a time.
constexpr int kSoftChunk = 128;
// Indirect stages the state can order.
constexpr int kSoftIndStages = 4;

struct SoftProgram {
  const GXState* state;
  // Which build this is, told apart from every other: a copy keeps it.
  u64 serial;
  int nStages;
  SoftStageProgram stage[GX_MAX_TEVSTAGE];
  SoftFastMap maps[GX_MAX_TEVSTAGE];
  // The indirect stages some stage reads (indMask), their maps and
  // coordinates.
  u32 indMask;
  SoftFastMap indMaps[kSoftIndStages];
  u8 indCoord[kSoftIndStages];
  u32 coordMask;  // texture coordinates some stage samples with
  u32 rasMask;    // colour channels some stage reads
  u32 regMask;    // registers read before a stage writes them
  s16 regs[4][4];
  u8 lastColour, lastAlpha;
  bool alphaTest;
  const bool* alphaKeep;  // the pixel stage's table
  int blend;              // SoftBlend
  bool colorUpdate;
};

// Builds the span program of the state's pixel stage into `p`; false when the
// set-up is not one it covers. Textures come decoded from `cache`.
bool SoftProgram_Build(const GXState& s, const SoftPixel& pixel, SoftTexCache& cache, SoftProgram* p);

// The function that draws a program's triangle rows a batch at a time, with
// or without the Z stage.
SoftRowsFn SoftProgram_Rows(bool z);

// The kernel built for AVX2 where the processor has it, else the one built
// for SSE2 (or the compiler's portable vectors off x86); SoftProgram_Rows
// chooses at run time.
SoftRowsFn SoftSpanSse2_Rows(bool z);
SoftRowsFn SoftSpanAvx2_Rows(bool z);

// The rows of a triangle whose interpolated colour goes straight to the EFB
// (no span program) and whose vertices' w differ, in vector registers with the
// same bytes as the scalar span; null while the fast path is off.
SoftRowsFn SoftGouraud_Rows(bool z);
SoftRowsFn SoftSpanSse2_GouraudRows(bool z);
SoftRowsFn SoftSpanAvx2_GouraudRows(bool z);
// Whether the AVX2 kernel may be chosen (by default yes), for the tests to
// hold the other one to the same bytes; true when it will be.
bool SoftProgram_AllowAvx2(bool on);

// The fast path on or off for the draws from now on (on by default): the span
// programs and the Gouraud spans' vector steps and perspective rows; the tests compare it with the
// interpreter and the scalar steps.
void SoftProgram_Enable(bool on);
bool SoftProgram_Enabled();
// How many draws have been given a span program, for tests to see the path
// taken.
u64 SoftProgram_Built();
