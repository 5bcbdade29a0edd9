// The graphics processor: command FIFO, vertex stage, rasteriser set-up,
// display lists and the copy of the embedded frame buffer (EFB) to the
// external frame buffers (XFB) the video interface shows.
//
// Every call runs to completion before it returns: the processor is never
// behind the CPU, so what is drawn is in the EFB when the call that drew it
// returns. The FIFO is a byte counter over the game's FIFO memory, kept so that
// the write pointer moves as the game expects.
//
// Vertex arrays (GXSetArray) and display lists are read as the processor reads
// memory: big-endian. Callers that build arrays on the CPU store them with
// big-endian fields. Values passed to the vertex calls (GXPosition3f32 ...) are
// ordinary host values.
#pragma once
#include "sdk/Types.h"
#include "sdk/gx/GXRenderMode.h"
#include "sdk/mtx/MTX.h"

typedef u8 GXBool;
#define GX_TRUE 1
#define GX_FALSE 0
#define GX_ENABLE 1
#define GX_DISABLE 0

struct GXColor {
  u8 r, g, b, a;
};

// ---- FIFO and synchronisation ----------------------------------------------
// Opaque; the library keeps one, for the memory handed to GXInit.
struct GXFifoObj {
  u8 opaque[128];
};
static_assert(sizeof(GXFifoObj) == 128, "GXFifoObj is embedded in game records");

using GXBreakPtCallback = void (*)();

// Resets every state to its default and takes `base` (size bytes, 32-byte
// aligned) as the command FIFO. Registers the XFB images with the video
// interface.
GXFifoObj* GXInit(void* base, u32 size);
GXFifoObj* GXGetCPUFifo();
void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr);

// A breakpoint armed at `breakPt` is reached as soon as it is armed (the
// processor is never behind), but its callback runs only at the next GXFlush
// after the arming: never inside GXEnableBreakPt. It runs once per arming,
// on the thread that flushes, under the interrupt lock.
void GXEnableBreakPt(void* breakPt);
void GXDisableBreakPt();
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb);
void GXFlush();
void GXInvalidateVtxCache();
void GXInvalidateTexAll();
void GXPixModeSync();

// ---- Vertex stage ------------------------------------------------------------
enum GXAttr : u32 {
  GX_VA_PNMTXIDX = 0,
  GX_VA_TEX0MTXIDX = 1,
  GX_VA_TEX7MTXIDX = 8,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13,
  GX_VA_TEX1 = 14,
  GX_VA_TEX2 = 15,
  GX_VA_TEX3 = 16,
  GX_VA_TEX4 = 17,
  GX_VA_TEX5 = 18,
  GX_VA_TEX6 = 19,
  GX_VA_TEX7 = 20,
  GX_VA_MAX_ATTR = 26,
  GX_VA_NULL = 0xff,
};

enum GXAttrType : u32 { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };

enum GXVtxFmt : u32 {
  GX_VTXFMT0 = 0,
  GX_VTXFMT1,
  GX_VTXFMT2,
  GX_VTXFMT3,
  GX_VTXFMT4,
  GX_VTXFMT5,
  GX_VTXFMT6,
  GX_VTXFMT7,
  GX_MAX_VTXFMT
};

enum GXCompCnt : u32 {
  GX_POS_XY = 0,
  GX_POS_XYZ = 1,
  GX_NRM_XYZ = 0,
  GX_CLR_RGB = 0,
  GX_CLR_RGBA = 1,
  GX_TEX_S = 0,
  GX_TEX_ST = 1,
};

enum GXCompType : u32 {
  GX_U8 = 0,
  GX_S8 = 1,
  GX_U16 = 2,
  GX_S16 = 3,
  GX_F32 = 4,
  GX_RGB565 = 0,
  GX_RGB8 = 1,
  GX_RGBX8 = 2,
  GX_RGBA4 = 3,
  GX_RGBA6 = 4,
  GX_RGBA8 = 5,
};

struct GXVtxDescList {
  GXAttr attr;
  GXAttrType type;
};

enum GXPrimitive : u32 {
  GX_QUADS = 0x80,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0,
  GX_POINTS = 0xB8,
};

void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
// Fills `list` with the described attributes in order, ended by GX_VA_NULL;
// the list holds at most GX_VA_MAX_ATTR + 1 entries.
void GXGetVtxDescv(GXVtxDescList* list);
void GXSetVtxDescv(const GXVtxDescList* list);
void GXSetVtxAttrFmt(GXVtxFmt vtxfmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac);
void GXSetArray(GXAttr attr, const void* base, u8 stride);

// A primitive of nverts vertices; each vertex gives its attributes in the
// order of the descriptor (matrix indices, position, normal, colours, texture
// coordinates), one call per attribute. The draw happens when the last vertex
// is complete.
void GXBegin(GXPrimitive type, GXVtxFmt vtxfmt, u16 nverts);
void GXEnd();
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition1x16(u16 index);
void GXNormal1x16(u16 index);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor1x16(u16 index);
void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord2s16(s16 s, s16 t);
void GXTexCoord1x16(u16 index);

// ---- Transform ---------------------------------------------------------------
enum GXPosNrmMtx : u32 {
  GX_PNMTX0 = 0,
  GX_PNMTX1 = 3,
  GX_PNMTX2 = 6,
  GX_PNMTX3 = 9,
  GX_PNMTX4 = 12,
  GX_PNMTX5 = 15,
  GX_PNMTX6 = 18,
  GX_PNMTX7 = 21,
  GX_PNMTX8 = 24,
  GX_PNMTX9 = 27,
};

enum GXProjectionType : u32 { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

// Clip space: visible points have -w <= z <= 0 (z = -w at the near plane).
void GXLoadPosMtxImm(const Mtx mtx, u32 id);
void GXLoadNrmMtxImm(const Mtx mtx, u32 id);
void GXSetCurrentMtx(u32 id);
void GXSetProjection(const Mtx44 mtx, GXProjectionType type);
// pm[0] is the type, pm[1..6] the six values the processor keeps.
void GXGetProjectionv(f32 pm[7]);
void GXSetViewport(f32 xOrig, f32 yOrig, f32 wd, f32 ht, f32 nearZ, f32 farZ);
void GXGetViewportv(f32 vp[6]);
// Model point to window coordinates exactly as the rasteriser places it; sz
// is the depth in [0, 1] before the Z scale and offset.
void GXProject(f32 x, f32 y, f32 z, const Mtx mtx, const f32 pm[7], const f32 vp[6], f32* sx, f32* sy, f32* sz);
void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht);
void GXGetScissor(u32* left, u32* top, u32* wd, u32* ht);

enum GXClipMode : u32 { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };
void GXSetClipMode(GXClipMode mode);

// Front faces are counter-clockwise with y up (clockwise in the EFB, whose
// y grows downward); GX_CULL_FRONT removes the clockwise ones.
enum GXCullMode : u32 { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };
void GXSetCullMode(GXCullMode mode);

// ---- Depth -------------------------------------------------------------------
enum GXCompare : u32 {
  GX_NEVER = 0,
  GX_LESS = 1,
  GX_EQUAL = 2,
  GX_LEQUAL = 3,
  GX_GREATER = 4,
  GX_NEQUAL = 5,
  GX_GEQUAL = 6,
  GX_ALWAYS = 7,
};
void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable);
void GXSetZCompLoc(GXBool beforeTex);
// Polygon-offset Z: the 24-bit window depth becomes depth * scale + offset,
// offset in units of one Z step, clamped to the Z range.
void GXSetZScaleOffset(f32 scale, f32 offset);

// ---- Display lists -----------------------------------------------------------
// Encoding in GXDisplayList.h. nbytes is a multiple of 32.
void GXCallDisplayList(const void* list, u32 nbytes);

// ---- Frame buffer copies -----------------------------------------------------
enum GXGamma : u32 { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };

void GXSetCopyClear(GXColor clearColor, u32 clearZ);
void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht);
void GXSetDispCopyDst(u16 wd, u16 ht);
// Returns the number of XFB lines the copy writes.
u32 GXSetDispCopyYScale(f32 vscale);
// The scale that turns efbHeight lines into exactly xfbHeight lines.
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
void GXSetDispCopyGamma(GXGamma gamma);
// Writes the source rectangle, scaled, into `dest` at 2 bytes a pixel (Y U Y V
// per pair) and keeps its exact RGB image for presentation; with `clear`, the
// source rectangle then takes the copy-clear colour and Z.
void GXCopyDisp(void* dest, GXBool clear);

// ---- Host side -----------------------------------------------------------------
#define GX_EFB_WIDTH 640
#define GX_EFB_HEIGHT 480
#define GX_XFB_BYTES 734720u

// The exact RGB image (3 bytes a pixel, rows top to bottom) the last GXCopyDisp
// wrote to `xfb`; null when none did or no pixels are drawn. The image stays
// valid until the next copy to that XFB or GXInit.
const u8* GX_GetXfbImage(const void* xfb, u32* width, u32* height);
// No-pixel mode: state only, nothing drawn or copied. Takes effect at once.
void GX_SetNoPixels(BOOL noPixels);

// The call log, for tests: each state call with its arguments (floats by
// their bits). Vertex data calls are not logged; GXEnd logs the vertex count.
struct GXCallLogEntry {
  const char* name;
  u32 argCount;
  u32 args[32];
};
void GX_SetCallLog(BOOL on);  // off by default; turning it on empties it
u32 GX_GetCallLogCount();
const GXCallLogEntry* GX_GetCallLogEntry(u32 i);
