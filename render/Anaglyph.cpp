/*
 * Builds an anaglyph picture from two images in the frame buffer. wiiglAnaglyphCopy saves the
 * first as intensity and clears the frame; once the second is drawn, wiiglApplyFullScreenFilter
 * multiplies it by a colour and wiiglFinishAnaglyphImage adds the saved one in another colour. The
 * finish step relies on vertex and TEV state left by the filter, and wiiglResetStates restores the
 * vertex descriptors that the filter saved in attr_list.
 */
#include "render/Anaglyph.h"

#include "core/Saturate.h"
#include "render/EffectBuffer.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLMaterial.h"
#include "render/GLMatrix.h"
#include "sdk/gx/GX.h"

namespace {

GXColor AnaglyphColor(const f32* c) {
  return GXColor{Sat_TruncU8(c[0] * 255.0f), Sat_TruncU8(c[1] * 255.0f), Sat_TruncU8(c[2] * 255.0f),
                 Sat_TruncU8(c[3] * 255.0f)};
}

// The frame's corners in pixels, with the texture coordinate of each.
void FullScreenQuad(GXColor c, bool textured) {
  const f32 w = _glFrameWidth(), h = _glEfbHeight();
  const f32 corners[4][4] = {{w, 0, 1, 0}, {w, h, 1, 1}, {0, h, 0, 1}, {0, 0, 0, 0}};
  // Each vertex must send exactly what the current descriptors list, so textured has to be true
  // only when GX_VA_TEX0 is enabled; otherwise the vertex stream falls out of step.
  GXBegin(GX_QUADS, GX_VTXFMT4, 4);
  for (const auto& p : corners) {
    GXPosition2f32(p[0], p[1]);
    GXColor4u8(c.r, c.g, c.b, c.a);
    if (textured) GXTexCoord2f32(p[2], p[3]);
  }
  GXEnd();
}

void SendMatrices() {
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
}

}  // namespace

void wiiglAnaglyphCopy() {
  // The clear that goes with the copy resets depth only while depth writes are on.
  glDepthMask(1);
  glState_Commit();
  if (!pAnaglyphData) return;
  GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
  GXSetTexCopySrc(0, 0, _glFrameWidth(), _glEfbHeight());
  GXSetTexCopyDst(_glFrameWidth(), _glEfbHeight(), GX_TF_I8, GX_FALSE);
  GXCopyTex(pAnaglyphData, GX_TRUE);
  _glCopyFilter_Restore();
  // The copy rewrites memory the texture cache may already hold, so stale texels are dropped.
  GXInvalidateTexAll();
}

void wiiglApplyFullScreenFilter(const f32* colour) {
  SetCurrentMaterialType(0);
  SendMatrices();
  glEnable(GL_BLEND);
  // The result is frame times source colour: {1, 0, 0, 1} keeps red and blacks out green and blue.
  glBlendFunc(GX_BL_ZERO, GX_BL_SRCCLR);
  glState_Commit();
  // Saved before GXClearVtxDesc wipes the descriptors.
  GXGetVtxDescv(attr_list);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetNumTexGens(0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  FullScreenQuad(AnaglyphColor(colour), false);
}

void wiiglFinishAnaglyphImage(const f32* colour) {
  glEnable(GL_TEXTURE_2D);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXLoadTexObj(&pAnaglyphObj, GX_TEXMAP0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP3);
  // The stage gives texel times vertex colour. Added by the ONE, ONE blend, a colour of {0, 1, 1,
  // 1} puts the saved intensity into green and blue and leaves the frame's red alone.
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glState_Commit();
  FullScreenQuad(AnaglyphColor(colour), true);
  glDisable(GL_TEXTURE_2D);
  // Later textured draws would otherwise still read red in every channel.
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

void wiiglResetStates() {
  GXSetNumTexGens(0);
  // Needs an earlier wiiglApplyFullScreenFilter, which fills attr_list.
  GXSetVtxDescv(attr_list);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
}
