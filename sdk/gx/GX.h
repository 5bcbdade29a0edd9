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
// The display copy converts pixels only while something reads them: a present
// hook of the video interface (a window, a capture) or, once asked with TRUE,
// GX_GetXfbImage (tests). Otherwise it only clears, and the XFB and its image
// are left as they were before. A hook that reads only some frames
// (VI_SetPresentHook's VIPresentReads) gets the image kept, and the XFB is
// left as it was. Off at start; GXInit keeps it.
void GX_KeepXfbImages(BOOL keep);
// No-pixel mode: state only, nothing drawn or copied. Takes effect at once.
void GX_SetNoPixels(BOOL noPixels);
// Threads that draw pixels (1 at start): the EFB in tiles, each drawn by one
// of them; the pixels are the same bytes for any count.
void GX_SetRenderThreads(u32 count);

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

// ---- Textures ----------------------------------------------------------------
// Texel memory is read big-endian in the processor's tiled layouts (GXTexFormat.h
// has the codecs), at draw time: a texture sees what the CPU or a GXCopyTex
// wrote last, with no cache to go stale.
enum GXTexFmt : u32 {
  GX_TF_I4 = 0x0,
  GX_TF_I8 = 0x1,
  GX_TF_IA4 = 0x2,
  GX_TF_IA8 = 0x3,
  GX_TF_RGB565 = 0x4,
  GX_TF_RGB5A3 = 0x5,
  GX_TF_RGBA8 = 0x6,
  GX_TF_CMPR = 0xE,
  // Copy-only: the 8 high bits of the 24-bit Z.
  GX_TF_Z8 = 0x11,
};

enum GXCITexFmt : u32 { GX_TF_C4 = 0x8, GX_TF_C8 = 0x9, GX_TF_C14X2 = 0xA };
enum GXTexWrapMode : u32 { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };
enum GXTexFilter : u32 { GX_NEAR = 0, GX_LINEAR = 1 };
enum GXAnisotropy : u32 { GX_ANISO_1 = 0, GX_ANISO_2 = 1, GX_ANISO_4 = 2 };
enum GXTlutFmt : u32 { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };

enum GXTexMapID : u32 {
  GX_TEXMAP0 = 0,
  GX_TEXMAP1,
  GX_TEXMAP2,
  GX_TEXMAP3,
  GX_TEXMAP4,
  GX_TEXMAP5,
  GX_TEXMAP6,
  GX_TEXMAP7,
  GX_MAX_TEXMAP,
  GX_TEXMAP_NULL = 0xff,
};

// Opaque and of fixed size: the GL layer embeds them in its texture records.
struct GXTexObj {
  u32 opaque[8];
};
static_assert(sizeof(GXTexObj) == 32, "GXTexObj is embedded in game records");
struct GXTlutObj {
  u32 opaque[4];
};
static_assert(sizeof(GXTlutObj) == 16, "GXTlutObj is embedded in game records");

void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap);
// A colour-index texture read through the palette loaded into `tlutName`.
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXCITexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, GXBool mipmap, u32 tlutName);
// Only the filters are used: the base level is the only one ever sampled.
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt, f32 minLod, f32 maxLod, f32 lodBias,
                     GXBool biasClamp, GXBool doEdgeLod, GXAnisotropy maxAniso);
// `lut` holds `entries` big-endian 16-bit colours.
void GXInitTlutObj(GXTlutObj* obj, void* lut, GXTlutFmt format, u16 entries);
void GXLoadTlut(const GXTlutObj* obj, u32 tlutName);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id);
// Bytes of a texture of that format and size (whole tiles; with mipmap, the
// levels down to maxLod follow the base, each rounded to 32 bytes).
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod);

// ---- Texture coordinate generation -------------------------------------------
enum GXTexCoordID : u32 {
  GX_TEXCOORD0 = 0,
  GX_TEXCOORD1,
  GX_TEXCOORD2,
  GX_TEXCOORD3,
  GX_TEXCOORD4,
  GX_TEXCOORD5,
  GX_TEXCOORD6,
  GX_TEXCOORD7,
  GX_MAX_TEXCOORD_ID,
  GX_TEXCOORD_NULL = 0xff,
};
enum GXTexGenType : u32 { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1 };
enum GXTexGenSrc : u32 {
  GX_TG_POS = 0,
  GX_TG_NRM = 1,
  GX_TG_TEX0 = 4,
  GX_TG_TEX1 = 5,
  GX_TG_TEX2 = 6,
  GX_TG_TEX3 = 7,
  GX_TG_TEX4 = 8,
  GX_TG_TEX5 = 9,
  GX_TG_TEX6 = 10,
  GX_TG_TEX7 = 11,
};
// Texture matrices step by three rows from 30; post-transform matrices from 64.
enum GXTexMtx : u32 {
  GX_TEXMTX0 = 30,
  GX_TEXMTX1 = 33,
  GX_TEXMTX2 = 36,
  GX_TEXMTX3 = 39,
  GX_TEXMTX4 = 42,
  GX_TEXMTX5 = 45,
  GX_TEXMTX6 = 48,
  GX_TEXMTX7 = 51,
  GX_TEXMTX8 = 54,
  GX_TEXMTX9 = 57,
  GX_IDENTITY = 60,
};
enum GXPTTexMtx : u32 {
  GX_PTTEXMTX0 = 64,
  GX_PTTEXMTX1 = 67,
  GX_PTTEXMTX2 = 70,
  GX_PTTEXMTX3 = 73,
  GX_PTTEXMTX4 = 76,
  GX_PTIDENTITY = 125,
};
enum GXTexMtxType : u32 { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };

void GXSetNumTexGens(u8 count);
// Coordinate = post * normalise?(mtx * source); with a 3x4 matrix the pixel
// stage divides s and t by the third row.
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx, GXBool normalize, u32 postMtx);
// Rows of a texture matrix (ids from 30) or a post-transform one (from 64).
void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type);

// ---- Colour channels and lights ----------------------------------------------
enum GXChannelID : u32 {
  GX_COLOR0 = 0,
  GX_COLOR1 = 1,
  GX_ALPHA0 = 2,
  GX_ALPHA1 = 3,
  GX_COLOR0A0 = 4,
  GX_COLOR1A1 = 5,
  GX_COLOR_ZERO = 6,
  GX_COLOR_NULL = 0xff,
};
enum GXColorSrc : u32 { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn : u32 { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GXAttnFn : u32 { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };
enum GXLightID : u32 {
  GX_LIGHT0 = 0x01,
  GX_LIGHT1 = 0x02,
  GX_LIGHT2 = 0x04,
  GX_LIGHT3 = 0x08,
  GX_LIGHT4 = 0x10,
  GX_LIGHT5 = 0x20,
  GX_LIGHT6 = 0x40,
  GX_LIGHT7 = 0x80,
  GX_LIGHT_NULL = 0,
};

struct GXLightObj {
  u32 opaque[16];
};
static_assert(sizeof(GXLightObj) == 64, "GXLightObj is embedded in game records");

void GXSetNumChans(u8 count);
// A lit channel: material * clamp(ambient + sum of lights diffuse * attenuation
// * colour). With lighting off the channel is the material alone.
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);

// Positions and directions are in eye space.
void GXInitLightPos(GXLightObj* obj, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz);
void GXInitLightColor(GXLightObj* obj, GXColor color);
// Angular a0 + a1 c + a2 c^2 over distance k0 + k1 d + k2 d^2. A light with
// specular attenuation (GX_AF_SPEC) uses N.H for both c and d. A denominator of
// zero or less gives no light.
void GXInitLightAttn(GXLightObj* obj, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
// A specular light shining along (nx, ny, nz), seen from an eye looking down -z.
void GXInitSpecularDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz);
void GXLoadLightObjImm(const GXLightObj* obj, GXLightID light);

// ---- Texture environment (TEV) -------------------------------------------------
enum GXTevStageID : u32 {
  GX_TEVSTAGE0 = 0,
  GX_TEVSTAGE1,
  GX_TEVSTAGE2,
  GX_TEVSTAGE3,
  GX_TEVSTAGE4,
  GX_TEVSTAGE5,
  GX_TEVSTAGE6,
  GX_TEVSTAGE7,
  GX_TEVSTAGE8,
  GX_TEVSTAGE9,
  GX_TEVSTAGE10,
  GX_TEVSTAGE11,
  GX_TEVSTAGE12,
  GX_TEVSTAGE13,
  GX_TEVSTAGE14,
  GX_TEVSTAGE15,
  GX_MAX_TEVSTAGE,
};
enum GXTevMode : u32 { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3, GX_PASSCLR = 4 };
enum GXTevColorArg : u32 {
  GX_CC_CPREV = 0,
  GX_CC_APREV = 1,
  GX_CC_C0 = 2,
  GX_CC_A0 = 3,
  GX_CC_C1 = 4,
  GX_CC_A1 = 5,
  GX_CC_C2 = 6,
  GX_CC_A2 = 7,
  GX_CC_TEXC = 8,
  GX_CC_TEXA = 9,
  GX_CC_RASC = 10,
  GX_CC_RASA = 11,
  GX_CC_ONE = 12,
  GX_CC_HALF = 13,
  GX_CC_KONST = 14,
  GX_CC_ZERO = 15,
};
enum GXTevAlphaArg : u32 {
  GX_CA_APREV = 0,
  GX_CA_A0 = 1,
  GX_CA_A1 = 2,
  GX_CA_A2 = 3,
  GX_CA_TEXA = 4,
  GX_CA_RASA = 5,
  GX_CA_KONST = 6,
  GX_CA_ZERO = 7,
};
// The compares put c in the output where a > b (or a == b), else 0, plus d:
// R8 compares red, GR16 green:red, BGR24 blue:green:red as one number; RGB8
// compares each lane on its own (A8 in the alpha op).
enum GXTevOp : u32 {
  GX_TEV_ADD = 0,
  GX_TEV_SUB = 1,
  GX_TEV_COMP_R8_GT = 8,
  GX_TEV_COMP_R8_EQ = 9,
  GX_TEV_COMP_GR16_GT = 10,
  GX_TEV_COMP_GR16_EQ = 11,
  GX_TEV_COMP_BGR24_GT = 12,
  GX_TEV_COMP_BGR24_EQ = 13,
  GX_TEV_COMP_RGB8_GT = 14,
  GX_TEV_COMP_RGB8_EQ = 15,
  GX_TEV_COMP_A8_GT = 14,
  GX_TEV_COMP_A8_EQ = 15,
};
enum GXTevBias : u32 { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };
enum GXTevScale : u32 { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3 };
enum GXTevRegID : u32 { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3 };
enum GXTevKColorID : u32 { GX_KCOLOR0 = 0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3 };
enum GXTevKColorSel : u32 {
  GX_TEV_KCSEL_1 = 0x00,
  GX_TEV_KCSEL_7_8 = 0x01,
  GX_TEV_KCSEL_3_4 = 0x02,
  GX_TEV_KCSEL_5_8 = 0x03,
  GX_TEV_KCSEL_1_2 = 0x04,
  GX_TEV_KCSEL_3_8 = 0x05,
  GX_TEV_KCSEL_1_4 = 0x06,
  GX_TEV_KCSEL_1_8 = 0x07,
  GX_TEV_KCSEL_K0 = 0x0C,
  GX_TEV_KCSEL_K1 = 0x0D,
  GX_TEV_KCSEL_K2 = 0x0E,
  GX_TEV_KCSEL_K3 = 0x0F,
  GX_TEV_KCSEL_K0_R = 0x10,
  GX_TEV_KCSEL_K0_G = 0x14,
  GX_TEV_KCSEL_K0_B = 0x18,
  GX_TEV_KCSEL_K0_A = 0x1C,
};
enum GXTevKAlphaSel : u32 {
  GX_TEV_KASEL_1 = 0x00,
  GX_TEV_KASEL_7_8 = 0x01,
  GX_TEV_KASEL_3_4 = 0x02,
  GX_TEV_KASEL_5_8 = 0x03,
  GX_TEV_KASEL_1_2 = 0x04,
  GX_TEV_KASEL_3_8 = 0x05,
  GX_TEV_KASEL_1_4 = 0x06,
  GX_TEV_KASEL_1_8 = 0x07,
  GX_TEV_KASEL_K0_R = 0x10,
  GX_TEV_KASEL_K1_R = 0x11,
  GX_TEV_KASEL_K2_R = 0x12,
  GX_TEV_KASEL_K3_R = 0x13,
  GX_TEV_KASEL_K0_G = 0x14,
  GX_TEV_KASEL_K0_B = 0x18,
  GX_TEV_KASEL_K0_A = 0x1C,
  GX_TEV_KASEL_K1_A = 0x1D,
  GX_TEV_KASEL_K2_A = 0x1E,
  GX_TEV_KASEL_K3_A = 0x1F,
};
enum GXTevSwapSel : u32 { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3 };
enum GXTevColorChan : u32 { GX_CH_RED = 0, GX_CH_GREEN = 1, GX_CH_BLUE = 2, GX_CH_ALPHA = 3 };

struct GXColorS10 {
  s16 r, g, b, a;
};

void GXSetNumTevStages(u8 count);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
// Each stage computes (d +/- ((1 - c) a + c b) + bias) * scale on 8-bit inputs;
// an unclamped stage keeps the signed 11-bit range for the stages after it.
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID outReg);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp, GXTevRegID outReg);
void GXSetTevColor(GXTevRegID id, GXColor color);
void GXSetTevColorS10(GXTevRegID id, GXColorS10 color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);

// ---- Indirect texturing ---------------------------------------------------------
enum GXIndTexStageID : u32 { GX_INDTEXSTAGE0 = 0, GX_INDTEXSTAGE1, GX_INDTEXSTAGE2, GX_INDTEXSTAGE3 };
enum GXIndTexFormat : u32 { GX_ITF_8 = 0 };
enum GXIndTexBiasSel : u32 {
  GX_ITB_NONE = 0,
  GX_ITB_S = 1,
  GX_ITB_T = 2,
  GX_ITB_ST = 3,
  GX_ITB_U = 4,
  GX_ITB_SU = 5,
  GX_ITB_TU = 6,
  GX_ITB_STU = 7,
};
enum GXIndTexMtxID : u32 { GX_ITM_OFF = 0, GX_ITM_0 = 1, GX_ITM_1 = 2, GX_ITM_2 = 3 };
enum GXIndTexWrap : u32 { GX_ITW_OFF = 0 };
enum GXIndTexAlphaSel : u32 { GX_ITBA_OFF = 0 };
enum GXIndTexScale : u32 { GX_ITS_1 = 0 };

void GXSetNumIndStages(u8 count);
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map);
// Offsets in texels of the stage's map: (m * (s, t, u)) * 2^scaleExp, with
// (s, t, u) the indirect texel's (A, B, G) less the bias of 128.
void GXSetIndTexMtx(GXIndTexMtxID id, const f32 offset[2][3], s8 scaleExp);
void GXSetTevIndirect(GXTevStageID tevStage, GXIndTexStageID indStage, GXIndTexFormat format, GXIndTexBiasSel biasSel,
                      GXIndTexMtxID matrixSel, GXIndTexWrap wrapS, GXIndTexWrap wrapT, GXBool addPrev, GXBool utcLod,
                      GXIndTexAlphaSel alphaSel);
void GXSetTevDirect(GXTevStageID tevStage);

// ---- Pixel stage ----------------------------------------------------------------
enum GXAlphaOp : u32 { GX_AOP_AND = 0, GX_AOP_OR = 1, GX_AOP_XOR = 2, GX_AOP_XNOR = 3 };
enum GXBlendMode : u32 { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };
// As a source factor 2 and 3 are the destination colour (DSTCLR, INVDSTCLR).
enum GXBlendFactor : u32 {
  GX_BL_ZERO = 0,
  GX_BL_ONE = 1,
  GX_BL_SRCCLR = 2,
  GX_BL_INVSRCCLR = 3,
  GX_BL_SRCALPHA = 4,
  GX_BL_INVSRCALPHA = 5,
  GX_BL_DSTALPHA = 6,
  GX_BL_INVDSTALPHA = 7,
  GX_BL_DSTCLR = 2,
  GX_BL_INVDSTCLR = 3,
};
enum GXLogicOp : u32 { GX_LO_CLEAR = 0, GX_LO_COPY = 3 };
enum GXFogType : u32 { GX_FOG_NONE = 0 };
enum GXPixelFmt : u32 { GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24 = 1, GX_PF_RGB565_Z16 = 2 };
enum GXZFmt16 : u32 { GX_ZC_LINEAR = 0 };

// A pixel is kept when comp0(alpha, ref0) op comp1(alpha, ref1) holds.
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
// The EFB holds no alpha: destination alpha reads 255.
void GXSetBlendMode(GXBlendMode type, GXBlendFactor srcFactor, GXBlendFactor dstFactor, GXLogicOp op);
void GXSetColorUpdate(GXBool enable);
void GXSetAlphaUpdate(GXBool enable);
// Only GX_FOG_NONE is drawn; other types are kept and reported once.
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);
void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt);

// ---- EFB to texture --------------------------------------------------------------
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
// With mipmap the copy halves the source in both directions (2x2 box).
void GXSetTexCopyDst(u16 width, u16 height, u32 format, GXBool mipmap);
// Kept for the display copy's settings; the copies take pixels unfiltered.
void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7]);
// Writes the source rectangle into `dest`, tiled in the copy format: RGBA8
// (alpha 255), RGB565, IA8 and I8 (luminance (77 R + 150 G + 29 B + 128) >> 8,
// alpha 255), Z8 (Z >> 16). With `clear` the rectangle then takes the
// copy-clear colour, and its Z too while Z update is on.
void GXCopyTex(void* dest, GXBool clear);
// GXCopyTex into memory nothing reads back, a copy made for its clear: the
// EFB is left as GXCopyTex leaves it and the call is logged as GXCopyTex, but
// no texel is written to `dest`.
void GX_CopyTexUnread(void* dest, GXBool clear);
