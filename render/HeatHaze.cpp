/*
 * Draws quads textured with a copy of the frame, bending the lookups by a second texture that
 * scrolls a little with each set-up. wglSetupIndirectTexturing builds the one-stage GX state and
 * saves the vertex descriptor, glEffectRenderHeatQuadEXT projects and draws a quad, and
 * wglResetIndirectTexturing puts the descriptor back. Quads belong between those two calls, as the
 * strips depend on the vertex layout that the set-up selects.
 */
#include "render/HeatHaze.h"

#include "render/EffectBuffer.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLMaterial.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "sdk/gx/GX.h"

f32 gHeatScroll;

namespace {

struct HeatVertex {
  f32 x, y, z, u, v;
  u8 alpha;
};

// GX takes vertex data in a fixed attribute order, so these writes must match the descriptor of
// the set-up: position, colour, then both texture coordinates. The same pair goes out twice
// because only the second is scrolled.
void Send(const HeatVertex& p) {
  GXPosition3f32(p.x, p.y, p.z);
  GXColor4u8(255, 255, 255, p.alpha);
  GXTexCoord2f32(p.u, p.v);
  GXTexCoord2f32(p.u, p.v);
}

void Strip(const HeatVertex& a, const HeatVertex& b, const HeatVertex& c, const HeatVertex& d) {
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT3, 4);
  Send(a);
  Send(b);
  Send(c);
  Send(d);
  GXEnd();
}

}  // namespace

void wglSetupIndirectTexturing() {
  SetCurrentMaterialType(0);
  GXSetNumIndStages(1);
  GXSetNumTevStages(1);
  GXSetNumTexGens(2);
  GXSetNumChans(1);
  if (TextureObject_t* frame = _glTextureManager_Find(EFFECT_TEX_FRAME)) {
    if (frame->map != GX_TEXMAP0) frame->map = GX_TEXMAP0, frame->dirty = 1;
    frame->Flush();
  }
  GXLoadTexObj(&pIndirectTexObj, GX_TEXMAP1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  const f32 offsets[2][3] = {{-1.0f, 0.0f, 0.999f}, {0.0f, -1.0f, 0.999f}};
  GXSetIndTexMtx(GX_ITM_0, offsets, -4);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
  GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE,
                   GX_FALSE, GX_ITBA_OFF);
  gHeatScroll += 0.001f;
  // Going from 1 to -1 shifts the offset by two whole texture widths, which does not show where
  // the texture repeats.
  if (gHeatScroll > 1.0f) gHeatScroll = -1.0f;
  const f32 scroll[3][4] = {{1, 0, 0, gHeatScroll}, {0, 1, 0, gHeatScroll}, {0, 0, 1, 0}};
  GXLoadTexMtxImm(scroll, GX_TEXMTX1, GX_MTX2x4);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX1, GX_FALSE, GX_PTIDENTITY);
  // Kept for wglResetIndirectTexturing. A second set-up before the reset would overwrite it with
  // the direct layout below.
  GXGetVtxDescv(attr_list);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT3, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

// The strongest distortion is in the middle, fading toward the corners.
void glEffectRenderHeatQuadEXT(const f32* corners, f32) {
  glDepthMask(1);
  glState_Commit();
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  f32 pm[7];
  GXGetProjectionv(pm);
  const f32 w = _glFrameWidth(), h = _glEfbHeight();
  const f32 vp[6] = {0, 0, w, h, 0, 1};
  const f32(*mv)[4] = __gl.modelView->Top();
  HeatVertex c[4];
  for (int i = 0; i < 4; ++i) {
    const f32* p = corners + 3 * i;
    f32 sx, sy, sz;
    // A corner's screen position becomes its texture coordinate, so an unbent lookup lands on the
    // matching spot of the frame copy. In a frame 640 wide, sx = 320 gives u = 0.5.
    GXProject(p[0], p[1], p[2], mv, pm, vp, &sx, &sy, &sz);
    c[i] = HeatVertex{p[0], p[1], p[2], sx / w, sy / h, 32};
  }
  const HeatVertex m = {0.5f * (c[0].x + c[2].x), 0.5f * (c[0].y + c[2].y), 0.5f * (c[0].z + c[2].z),
                        0.5f * (c[0].u + c[2].u), 0.5f * (c[0].v + c[2].v), 255};
  // The two strips make four triangles round m: (c2, m, c1), (m, c1, c0), (c0, m, c3) and (m, c3,
  // c2). Alpha thus falls from 255 at m to 32 at the corners.
  Strip(c[2], m, c[1], c[0]);
  Strip(c[0], m, c[3], c[2]);
}

void wglResetIndirectTexturing() {
  GXSetNumTexGens(0);
  GXSetNumChans(1);
  GXSetNumIndStages(0);
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetVtxDescv(attr_list);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
}
