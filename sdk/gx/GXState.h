// The graphics library's one state record and the vertex record the front end
// hands to a back end. Library internal: the game sees only GX.h.
#pragma once
#include <vector>

#include "sdk/gx/GX.h"

#define GX_MAX_TEXCOORD 8
#define GX_POS_MTX_SLOTS 10

struct GXAttrFmt {
  u32 cnt;   // GXCompCnt
  u32 type;  // GXCompType
  u8 frac;
};

struct GXArray {
  const u8* base;
  u8 stride;
};

// What a GXTexObj holds.
struct GXTexDesc {
  const u8* image;
  u16 width, height;
  u8 format;  // GXTexFmt or GXCITexFmt
  u8 wrapS, wrapT;
  u8 minFilter, magFilter;
  u8 tlut;  // palette slot of a colour-index texture
  u8 loaded;
};
static_assert(sizeof(GXTexDesc) <= sizeof(GXTexObj), "a texture object holds its description");

// What a GXTlutObj holds.
struct GXTlutDesc {
  const u8* base;
  u16 format;  // GXTlutFmt
  u16 entries;
};
static_assert(sizeof(GXTlutDesc) <= sizeof(GXTlutObj), "a palette object holds its description");
#define GX_TLUT_SLOTS 16

// What a GXLightObj holds, in eye space.
struct GXLightDesc {
  f32 pos[3];
  f32 dir[3];  // a spot light's direction; a specular light's half-angle vector
  f32 a[3], k[3];
  GXColor color;
};
static_assert(sizeof(GXLightDesc) <= sizeof(GXLightObj), "a light object holds its description");

struct GXChanCtrl {
  u8 enable, ambSrc, matSrc, lightMask, diffFn, attnFn;
};

struct GXTexGen {
  u32 func, src, mtx, postMtx;
  u8 normalize;
};

struct GXTevStage {
  u8 coord, map, chan;  // GXTexCoordID, GXTexMapID, GXChannelID
  u8 colorIn[4], alphaIn[4];
  u8 colorOp, colorBias, colorScale, colorClamp, colorOut;
  u8 alphaOp, alphaBias, alphaScale, alphaClamp, alphaOut;
  u8 kcsel, kasel;
  u8 rasSwap, texSwap;
  // indirect
  u8 indirect, indStage, indBias, indMtx;
};

// What a draw is shaded with.
struct GXState {
  // vertex stage
  u8 vtxDesc[GX_VA_MAX_ATTR];  // GXAttrType per attribute
  GXAttrFmt vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
  GXArray arrays[GX_VA_MAX_ATTR];
  f32 posMtx[GX_POS_MTX_SLOTS][3][4];
  f32 nrmMtx[GX_POS_MTX_SLOTS][3][3];
  u32 currentMtx;      // a GXPosNrmMtx id
  f32 projection[6];   // the six values the processor keeps
  u32 projectionType;  // GXProjectionType
  f32 viewport[6];     // x, y, width, height, near, far
  u32 scissor[4];      // left, top, width, height
  u32 clipMode;        // GXClipMode
  u32 cullMode;        // GXCullMode
  // depth
  GXBool zCompare;
  u32 zFunc;  // GXCompare
  GXBool zUpdate;
  GXBool zCompBeforeTex;
  f32 zScale, zOffset;
  // copies
  GXColor copyClearColor;
  u32 copyClearZ;
  u16 dispSrc[4];  // left, top, width, height
  u16 dispDstWidth, dispDstHeight;
  u32 yScaleStep;  // 256 / vertical scale, 8.8 fixed point
  u32 gamma;       // GXGamma
  // textures
  GXTexDesc texMaps[8];
  GXTlutDesc tluts[GX_TLUT_SLOTS];
  // texture coordinates: rows of the texture matrices (ids 30-63) and of the
  // post-transform ones (ids 64-127)
  u8 numTexGens;
  GXTexGen texGens[GX_MAX_TEXCOORD];
  f32 texMem[64][4];
  f32 postMem[64][4];
  // colour channels: COLOR0, COLOR1, ALPHA0, ALPHA1
  u8 numChans;
  GXChanCtrl chans[4];
  GXColor chanAmb[2], chanMat[2];
  GXLightDesc lights[8];
  // TEV
  u8 numTevStages;
  GXTevStage tev[GX_MAX_TEVSTAGE];
  s16 tevRegs[4][4];  // PREV, REG0-2; signed 11-bit
  GXColor kColors[4];
  u8 swapTables[4][4];
  u8 numIndStages;
  u8 indCoord[4], indMap[4];
  f32 indMtx[3][2][3];
  s8 indScale[3];
  // pixel stage
  u8 alphaComp[2], alphaRef[2], alphaOp;
  u8 blendMode, blendSrc, blendDst, logicOp;
  u8 colorUpdate, alphaUpdate;
  u32 fogType, pixelFmt;
  // texture copies
  u16 texCopySrc[4];  // left, top, width, height
  u16 texCopyWidth, texCopyHeight;
  u32 texCopyFormat;
  u8 texCopyMipmap;
};

// One vertex as the vertex calls or the arrays gave it, before any transform.
struct GXVertex {
  f32 pos[3];
  f32 nrm[3];
  u8 clr[2][4];
  f32 tex[GX_MAX_TEXCOORD][2];
  u8 pnMtxIdx;  // a GXPosNrmMtx id
};

struct GXDraw {
  u32 primitive;  // GXPrimitive
  u32 vtxfmt;
  const GXVertex* verts;
  u32 count;  // corners of the primitive
  // Where corners repeat a vertex: corner i is verts[corners[i]], and verts
  // holds `distinct` vertices, each given once. Null when corner i is verts[i].
  const u32* corners = nullptr;
  u32 distinct = 0;
  // Where the front end keeps `verts` and `corners`, whose contents a back
  // end that keeps the draw may take (leaving any vector in their place):
  // the front end reuses them only after the call. Null when not offered.
  std::vector<GXVertex>* vertStore = nullptr;
  std::vector<u32>* cornerStore = nullptr;
};

inline void GX_EyeFromModel(const f32 m[3][4], const f32 p[3], f32 eye[3]) {
  for (int r = 0; r < 3; ++r) eye[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
}

inline void GX_ClipFromEye(u32 type, const f32 pm[6], const f32 eye[3], f32 clip[4]) {
  if (type == GX_PERSPECTIVE) {
    clip[0] = pm[0] * eye[0] + pm[1] * eye[2];
    clip[1] = pm[2] * eye[1] + pm[3] * eye[2];
    clip[3] = -eye[2];
  } else {
    clip[0] = pm[0] * eye[0] + pm[1];
    clip[1] = pm[2] * eye[1] + pm[3];
    clip[3] = 1.0f;
  }
  clip[2] = pm[4] * eye[2] + pm[5];
}

// Window position of a clip-space point as the rasteriser places it, shared
// with GXProject. Depth is in [0, 1] before the Z scale and offset.
inline void GX_ClipToWindow(const f32 vp[6], const f32 clip[4], f32* wx, f32* wy, f32* wz) {
  f32 inv = 1.0f / clip[3];
  f32 nx = clip[0] * inv, ny = clip[1] * inv, nz = clip[2] * inv;
  *wx = vp[0] + vp[2] * 0.5f * (1.0f + nx);
  *wy = vp[1] + vp[3] * 0.5f * (1.0f - ny);
  *wz = vp[4] + (vp[5] - vp[4]) * (1.0f + nz);
}
