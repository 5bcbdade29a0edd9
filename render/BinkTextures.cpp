/*
 * Lays out one memory block for a movie's decode planes and offset textures, gives the plane
 * addresses to the decoder's structure and draws a decoded frame as a single quad.
 * Create_Bink_textures sizes the block through calc_layout and builds the texture objects;
 * Draw_Bink_textures reads them with the swizzler widths, so creation must have succeeded first.
 * The swizzler contents, the indirect matrix and the coordinate matrices are parts of one address
 * calculation and must change together. Drawing sets GX state directly, and Restore resets much of
 * it afterwards.
 */
#include "render/BinkTextures.h"

#include <algorithm>
#include <cstring>

#include "core/Mem.h"
#include "core/Saturate.h"
#include "render/GL.h"
#include "render/GLMaterial.h"
#include "sdk/os/OSMemory.h"

namespace {

constexpr u32 kMaxPitch = 1024;  // the graphics processor's widest texture
constexpr GXTexMtx kIdMtx = GX_TEXMTX5;
constexpr GXTexMtx kYSwizMtx = GX_TEXMTX6;
constexpr GXTexMtx kCrCbSwizMtx = GX_TEXMTX7;

// Offsets are 8-bit with a bias of 128: s steps 8 texels (one swizzler texel
// covers 8 pixels across), t steps one row.
const f32 indMtx[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0625f, 0.0f}};
const f32 id_texmtx[2][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
f32 yswiz_texmtx[2][4];
f32 crcbswiz_texmtx[2][4];
// BT.601 studio range, in units of 1/255, halved so that stage 2's scale of
// 2 brings it back; green is built in the alpha lane.
const GXColorS10 reg0color = {-111, 0, -137, 68};
// In color0, color1 and color3, alpha holds the weight for green; stage 2 doubles the weights: 204
// / 255 x 2 = 1.6 for Cr in red, 50 / 255 x 2 = 0.39 for Cb in green.
const GXColor color0 = {0, 0, 255, 50};
const GXColor color1 = {204, 0, 0, 104};
const GXColor color2 = {255, 0, 255, 128};
const GXColor color3 = {149, 0, 149, 149};

u32 Round128(u32 v) { return (v + 127) & ~127u; }

void InitPlane(GXTexObj* tex, u8* memory, u32 pitch, u32 height) {
  GXInitTexObj(tex, memory, u16(pitch), u16(height), GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
  // Nearest sampling is required: texels side by side in the tiled view can be far apart in the
  // linear picture, so a filter would mix unrelated pixels.
  GXInitTexObjLOD(tex, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

void SetIndirect(GXTevStageID stage, GXIndTexStageID ind) {
  GXSetTevIndirect(stage, ind, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
}

// colour = d + K x texel; alpha = d.a +/- K.a x texel; the last of the three
// doubles both and clamps.
void ProductStage(GXTevStageID stage, GXIndTexStageID ind, GXTexCoordID coord, GXTexMapID map, GXTevKColorSel kc,
                  GXTevKAlphaSel ka, GXTevColorArg dColour, GXTevAlphaArg dAlpha, GXTevOp alphaOp, bool last) {
  const GXTevScale scale = last ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
  // Sums between stages must keep their sign: with Cb and Cr at 128 the red, blue and alpha lanes
  // stand near -9 after stage 1, and clamping there would lose the black level. Y = 235 then adds
  // about 137, and 2 x 128 clamps to 255.
  const GXBool clamp = last ? GX_TRUE : GX_FALSE;
  SetIndirect(stage, ind);
  GXSetTevOrder(stage, coord, map, GX_COLOR_NULL);
  GXSetTevKColorSel(stage, kc);
  GXSetTevKAlphaSel(stage, ka);
  GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, dColour);
  GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, scale, clamp, GX_TEVPREV);
  GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, dAlpha);
  GXSetTevAlphaOp(stage, alphaOp, GX_TB_ZERO, scale, clamp, GX_TEVPREV);
}

void SetupTev(bool hasAlpha) {
  GXSetTevColorS10(GX_TEVREG0, reg0color);
  GXSetTevKColor(GX_KCOLOR0, color0);
  GXSetTevKColor(GX_KCOLOR1, color1);
  GXSetTevKColor(GX_KCOLOR2, color2);
  GXSetTevKColor(GX_KCOLOR3, color3);
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  for (u32 s = 0; s < 4; ++s) GXSetTevSwapMode(GXTevStageID(s), GX_TEV_SWAP0, GX_TEV_SWAP0);

  // Stage 0: C0 + K0 x Cb; alpha lane C0.a - K0.a x Cb.
  ProductStage(GX_TEVSTAGE0, GX_INDTEXSTAGE1, GX_TEXCOORD0, GX_TEXMAP4, GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A, GX_CC_C0,
               GX_CA_A0, GX_TEV_SUB, false);
  // Stage 1: + K1 x Cr; alpha lane - K1.a x Cr.
  ProductStage(GX_TEVSTAGE1, GX_INDTEXSTAGE1, GX_TEXCOORD0, GX_TEXMAP3, GX_TEV_KCSEL_K1, GX_TEV_KASEL_K1_A, GX_CC_CPREV,
               GX_CA_APREV, GX_TEV_SUB, false);
  // Stage 2: 2 x (previous + K3 x Y) in both lanes.
  ProductStage(GX_TEVSTAGE2, GX_INDTEXSTAGE0, GX_TEXCOORD3, GX_TEXMAP0, GX_TEV_KCSEL_K3, GX_TEV_KASEL_K3_A, GX_CC_CPREV,
               GX_CA_APREV, GX_TEV_ADD, true);
  // Stage 3: K2 = (1, 0, 1) keeps red and blue and moves the alpha lane into
  // green; alpha from the A plane (or the konstant 1) times the vertex alpha.
  if (hasAlpha) {
    SetIndirect(GX_TEVSTAGE3, GX_INDTEXSTAGE0);
    GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD3, GX_TEXMAP5, GX_COLOR0A0);
    GXSetTevAlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  } else {
    // No texture is read here, so an indirect lookup left on the stage has to be switched off.
    GXSetTevDirect(GX_TEVSTAGE3);
    GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevKAlphaSel(GX_TEVSTAGE3, GX_TEV_KASEL_1);
    GXSetTevAlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_KONST, GX_CA_RASA, GX_CA_ZERO);
  }
  GXSetTevKColorSel(GX_TEVSTAGE3, GX_TEV_KCSEL_K2);
  GXSetTevColorIn(GX_TEVSTAGE3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void Restore() {
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetNumIndStages(0);
  // Goes beyond the four stages used here, so a later draw inherits no indirect lookup or konstant
  // choice.
  for (u32 s = 0; s < GX_MAX_TEVSTAGE; ++s) {
    GXSetTevKColorSel(GXTevStageID(s), GX_TEV_KCSEL_1_4);
    GXSetTevKAlphaSel(GXTevStageID(s), GX_TEV_KASEL_1);
    GXSetTevSwapMode(GXTevStageID(s), GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevDirect(GXTevStageID(s));
  }
  GXClearVtxDesc();
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_BLEND);
}

}  // namespace

// Counts blocks of 8 pixels, rounded up to whole 4-texel tiles and then to a power of two, which
// repeating textures need: 640 pixels give 80, then 128. A plane under 8 pixels wide still gets 4.
u32 Bink_SwizzlerWidth(u32 planeWidth) {
  u32 n = planeWidth / 8;
  u32 w = (n + 3) & ~3u;
  if (w == 0) w = 4;
  if (w & (w - 1)) {
    u32 p = 1;
    while (p < w) p <<= 1;
    w = p;
  }
  return w;
}

int calc_layout(const BINKFRAMEBUFFERS* fb, BinkLayout* out) {
  const u32 pitch = fb->YABufferWidth;
  if (pitch > kMaxPitch) return 0;
  BinkLayout l = {};
  l.yBytes = Round128(pitch * fb->YABufferHeight);
  // Buffer 0 decides for both buffers. Without an A plane this is 0 and Cr follows Y directly.
  l.aBytes = fb->Frames[0].APlane.Allocate ? l.yBytes : 0;
  l.cBytes = Round128(fb->cRcBBufferWidth * fb->cRcBBufferHeight);
  l.frameSize = l.yBytes + l.aBytes + 2 * l.cBytes;
  l.ySwizWidth = Bink_SwizzlerWidth(pitch);
  l.crcbSwizWidth = Bink_SwizzlerWidth(fb->cRcBBufferWidth);
  l.ySwizBytes = (l.ySwizWidth * 8 + 127) & ~127u;
  l.crcbSwizBytes = (l.crcbSwizWidth * 8 + 127) & ~127u;
  const u32 frames = fb->TotalFrames < 1 ? 1 : fb->TotalFrames > 2 ? 2 : u32(fb->TotalFrames);
  // The extra 127 bytes cover moving the start up to a 128-byte boundary. A 640 x 480 Y plane with
  // 320 x 240 chroma and no alpha takes 460,800 bytes a buffer, plus 1,024 and 512 for the
  // swizzlers: 923,263 for two buffers.
  l.blockBytes = l.ySwizBytes + l.crcbSwizBytes + l.frameSize * frames + 127;
  *out = l;
  return 1;
}

// The 8-byte block k of row r lies i = r x n + k blocks into memory; the tiled read finds it in
// tile i / 4, row i % 4, and the offset is the way there. With n = 80, r = 1, k = 0: i = 80, tile
// 20, row 0, stored as 148 and 127. At n = 128, s stays within 32 to 224, so it fits its byte.
void fill_offset_buffer(u8* offsets, u32 n, u32 w) {
  u32 i = 0;
  for (u32 r = 0; r < 4; ++r) {
    for (u32 k = 0; k < n; ++k, ++i) {
      u8* texel = offsets + 2 * (r * w + k);
      texel[0] = u8(s32(i / 4) - s32(k) + 128);
      texel[1] = u8(s32(i % 4) - s32(r) + 128);
    }
  }
}

// A tile is 32 bytes, four rows of 8, so w has to be a multiple of 4, as Bink_SwizzlerWidth makes
// it.
void swizzle_offsets(const u8* linear, u8* tiled, u32 w) {
  for (u32 tile = 0; tile < w / 4; ++tile)
    for (u32 r = 0; r < 4; ++r) std::memcpy(tiled + tile * 32 + r * 8, linear + r * w * 2 + tile * 8, 8);
}

void make_swizzler(u8* memory, GXTexObj* texture, u32* width, u32* height, u32 planeWidth) {
  const u32 n = planeWidth / 8;
  const u32 w = Bink_SwizzlerWidth(planeWidth);
  u8 linear[kMaxPitch / 8 * 2 * 4 * 2] = {};  // the widest swizzler, 2 bytes a texel, 4 rows
  fill_offset_buffer(linear, n, w);
  swizzle_offsets(linear, memory, w);
  // The processor reads main memory, so the offsets must leave the data cache first.
  DCFlushRange(memory, w * 8);
  GXInitTexObj(texture, memory, u16(w), 4, GX_TF_IA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
  GXInitTexObjLOD(texture, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  *width = w;
  *height = 4;
}

// Needs the buffer sizes and Allocate flags in t->frameBuffers, and t->block null or a live block,
// since a failed allocation frees what it holds. Too wide a pitch returns 0 before anything in t
// is touched.
int Create_Bink_textures(BINKFRAMETEXTURES* t) {
  BINKFRAMEBUFFERS& fb = t->frameBuffers;
  BinkLayout l;
  if (!calc_layout(&fb, &l)) return 0;
  u8* block = static_cast<u8*>(_Mem2_AllocAlign(l.blockBytes, 5));
  if (!block) {
    if (t->block) Mem_Free(t->block);
    t->block = nullptr;
    return 0;
  }
  t->block = block;
  // The planes start on a 128-byte boundary, as the layout's sizes keep them.
  u8* base = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(block) + 127) & ~uintptr_t(127));
  const u32 frames = fb.TotalFrames < 1 ? 1 : fb.TotalFrames > 2 ? 2 : u32(fb.TotalFrames);
  for (u32 i = 0; i < frames; ++i) {
    u8* p = base + i * l.frameSize;
    BINKFRAMEPLANESET& s = fb.Frames[i];
    BINKPLANE* planes[4] = {&s.YPlane, &s.cRPlane, &s.cBPlane, &s.APlane};
    // Memory order is Y, A, Cr, Cb, while the index k follows planeTex: Y, Cr, Cb, A.
    u8* where[4] = {p, p + l.yBytes + l.aBytes, p + l.yBytes + l.aBytes + l.cBytes, p + l.yBytes};
    const u32 pitch[4] = {fb.YABufferWidth, fb.cRcBBufferWidth, fb.cRcBBufferWidth, fb.YABufferWidth};
    const u32 height[4] = {fb.YABufferHeight, fb.cRcBBufferHeight, fb.cRcBBufferHeight, fb.YABufferHeight};
    for (u32 k = 0; k < 4; ++k) {
      if (!planes[k]->Allocate) continue;
      planes[k]->Buffer = where[k];
      planes[k]->BufferPitch = pitch[k];
      InitPlane(&t->planeTex[i][k], where[k], pitch[k], height[k]);
    }
  }
  t->frameSize = l.frameSize;
  u8* swiz = base + frames * l.frameSize;
  make_swizzler(swiz, &t->ySwizzler, &t->ySwizWidth, &t->ySwizHeight, fb.YABufferWidth);
  make_swizzler(swiz + l.ySwizBytes, &t->crcbSwizzler, &t->crcbSwizWidth, &t->crcbSwizHeight, fb.cRcBBufferWidth);
  return 1;
}

// Clearing the pointer makes a second call do nothing and Draw_Bink_textures return early. The
// Buffer addresses in frameBuffers stay set but are dead, so decoding must have ended.
void Free_Bink_textures(BINKFRAMETEXTURES* t) {
  if (t->block) Mem_Free(t->block);
  t->block = nullptr;
}

// Snaps the ends, so 0.995 is exactly 255 and can take the unblended path; between them it rounds:
// 0.5 gives 128.
u8 Bink_AlphaByte(float alpha) {
  if (alpha >= 0.99f) return 255;
  if (alpha <= 0.01f) return 0;
  return u8(s32(255.0f * alpha + 0.5f));
}

namespace {

// A movie's size and place as a script gives them (1e11, NaN) held within
// 2^30 pixels, so that a corner, its place plus its size, stays an int.
u32 BinkPixels(f32 v) { return u32(std::clamp(Sat_TruncS32(v), 0, 1 << 30)); }
s32 BinkPlace(f32 v) { return std::clamp(Sat_TruncS32(v), -(1 << 30), 1 << 30); }

}  // namespace

void Draw_Bink_textures(BINKFRAMETEXTURES* t, unsigned width, unsigned height, int premultiply, int hasAlpha, float x,
                        float y, float z, float scaleX, float scaleY, float alpha) {
  SetCurrentMaterialType(0);
  const BINKFRAMEBUFFERS& fb = t->frameBuffers;
  const u32 sw = BinkPixels(f32(width) * scaleX), sh = BinkPixels(f32(height) * scaleY);
  if (!t->block || sw == 0 || sh == 0) return;
  const u8 a = Bink_AlphaByte(alpha);
  const u8 c = premultiply ? a : 255;
  // A buffer number outside the decoder's count falls back to buffer 0.
  const u32 buffer = fb.FrameNum < 2 && s32(fb.FrameNum) < fb.TotalFrames ? fb.FrameNum : 0;
  hasAlpha = hasAlpha && fb.Frames[buffer].APlane.Allocate && fb.Frames[buffer].APlane.Buffer;

  // The format must match the GXPosition call made further down, shorts at z = 0 and floats
  // otherwise, or the vertex stream is misread.
  GXSetVtxAttrFmt(GX_VTXFMT6, GX_VA_POS, GX_POS_XYZ, z != 0.0f ? GX_F32 : GX_S16, 0);
  GXSetVtxAttrFmt(GX_VTXFMT6, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT6, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT6, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);

  GXLoadTexObj(&t->planeTex[buffer][0], GX_TEXMAP0);
  GXLoadTexObj(&t->ySwizzler, GX_TEXMAP1);
  GXLoadTexObj(&t->crcbSwizzler, GX_TEXMAP2);
  GXLoadTexObj(&t->planeTex[buffer][1], GX_TEXMAP3);
  GXLoadTexObj(&t->planeTex[buffer][2], GX_TEXMAP4);
  if (hasAlpha) GXLoadTexObj(&t->planeTex[buffer][3], GX_TEXMAP5);
  GXSetNumChans(1);
  GXSetNumTexGens(4);
  GXSetNumTevStages(4);
  GXSetNumIndStages(2);
  // Y and A share a pitch and so one set of offsets; Cr and Cb share the other.
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
  GXSetIndTexOrder(GX_INDTEXSTAGE1, GX_TEXCOORD2, GX_TEXMAP2);

  glEnable(GL_BLEND);
  if (hasAlpha || a < 255) {
    if (premultiply) {
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
      glBlendFunc(GX_BL_ONE, GX_BL_INVSRCALPHA);
    } else {
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
      glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    }
  } else {
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    glBlendFunc(GX_BL_ONE, GX_BL_ZERO);
  }
  SetupTev(hasAlpha);

  // The exponent 4 multiplies by 16, so 0.5 becomes 8 texels and 0.0625 one row.
  GXSetIndTexMtx(GX_ITM_0, indMtx, 4);
  // Spans the n filled columns once across, 80 / 128 = 0.625 for 640 pixels, and repeats the 4
  // rows down the picture, 120 times for 480 lines.
  yswiz_texmtx[0][0] = f32(fb.YABufferWidth / 8) / f32(t->ySwizWidth);
  yswiz_texmtx[1][1] = f32(fb.YABufferHeight) / 4.0f;
  crcbswiz_texmtx[0][0] = f32(fb.cRcBBufferWidth / 8) / f32(t->crcbSwizWidth);
  crcbswiz_texmtx[1][1] = f32(fb.cRcBBufferHeight) / 4.0f;
  GXLoadTexMtxImm(id_texmtx, kIdMtx, GX_MTX2x4);
  GXLoadTexMtxImm(yswiz_texmtx, kYSwizMtx, GX_MTX2x4);
  GXLoadTexMtxImm(crcbswiz_texmtx, kCrCbSwizMtx, GX_MTX2x4);
  // Coordinates 0 and 3 hold equal values but cannot be merged: the processor scales a coordinate
  // by the size of the texture it is tied to, and chroma and Y planes can differ in size.
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, kIdMtx, GX_FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, kYSwizMtx, GX_FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD2, GX_TG_MTX2x4, GX_TG_TEX0, kCrCbSwizMtx, GX_FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD3, GX_TG_MTX2x4, GX_TG_TEX1, kIdMtx, GX_FALSE, GX_PTIDENTITY);

  const f32 xs[4] = {x, x + f32(sw), x + f32(sw), x};
  const f32 ys[4] = {y, y, y + f32(sh), y + f32(sh)};
  const f32 ss[4] = {0, 1, 1, 0};
  // t is 1 at y and 0 at y + sh, so the picture's first row lies on the y + sh edge.
  const f32 ts[4] = {1, 1, 0, 0};
  GXBegin(GX_QUADS, GX_VTXFMT6, 4);
  for (u32 v = 0; v < 4; ++v) {
    if (z != 0.0f) {
      GXPosition3f32(xs[v], ys[v], z);
    } else {
      const s32 ix = BinkPlace(x), iy = BinkPlace(y);
      const s32 px = v == 1 || v == 2 ? ix + s32(sw) : ix, py = v >= 2 ? iy + s32(sh) : iy;
      GXPosition3s16(s16(px), s16(py), 0);
    }
    GXColor4u8(c, c, c, a);
    GXTexCoord2f32(ss[v], ts[v]);
    GXTexCoord2f32(ss[v], ts[v]);
  }
  GXEnd();
  Restore();
}
