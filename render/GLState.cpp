// The layer's context, the nine tracked render states with their lazy commit,
// the parameter setters, the queries, the clear and the layer's defaults.
#include <cstring>

#include "core/Saturate.h"
#include "render/GLContext.h"
#include "render/GLLighting.h"
#include "render/GLMaterial.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "render/wiigl.h"
#include "sdk/os/OS.h"

GLContext __gl;
u32 numVertsThisBeginEnd;

// The gls values are what the apply functions below read. A setter stores its value and marks the
// state dirty; the processor sees it when glState_Commit runs that state's function.
u32 glsAlphaFunc = GX_ALWAYS;
u8 glsAlphaRef = 0;
u32 glsSrcBlendFunc = GX_BL_SRCALPHA;
u32 glsDstBlendFunc = GX_BL_INVSRCALPHA;
u32 glsCullMode = GX_CULL_FRONT;
u32 glsDepthFunc = GX_LEQUAL;
u8 glsDepthMask = 1;
f32 glsCurrentPolygonOffset = 0.0f;
// Kept in the processor's terms, with the origin at the top left; glScissor does the conversion.
u32 glsScissor[4] = {0, 0, 640, 480};
u32 glsFogMode = 0;
// The near and far distances are written by _glMatrix_UpdateProjection from a perspective matrix,
// and reach the processor when fog is next applied.
f32 glsFogStart = 0.0f, glsFogEnd = 0.0f, glsFogNear = 0.0f, glsFogFar = 0.0f;
GXColor glsFogColor = {255, 255, 255, 255};

// Indexed by state id; the nodes also carry the links of the commit queue, so queueing allocates
// nothing.
glStateNode g_glStateNodes[GL_STATE_COUNT];

namespace {

// The processor's logic operation that leaves the frame untouched.
constexpr GXLogicOp kLogicNoop = GXLogicOp(5);

// A dummy first node: gCursor always has a node to append to, and an empty queue is no special
// case.
glStateNode gHead;
glStateNode* gCursor = &gHead;

// Until the effect buffers exist, the clear's copy of the frame goes here:
// the copy is what clears the EFB.
constexpr u16 kScratchWidth = 640, kScratchHeight = 528;
// I8 takes one byte a texel, so the size is width times height. The copy's destination has to be
// 32-byte aligned.
alignas(32) u8 gClearScratch[kScratchWidth * kScratchHeight];

// Saturating float to byte: out-of-range and NaN values never wrap.
u32 ToUnsigned(f32 v) {
  // Written as a negated comparison so that NaN, which fails every comparison, ends here along
  // with zero and the negatives.
  if (!(v > 0.0f)) return 0;
  // This is the largest float below 2 to the 32nd; from here on the result is pinned to the
  // largest u32, as converting a larger value would be undefined.
  if (v >= 4294967040.0f) return 0xFFFFFFFFu;
  return u32(v);
}

// Turns an id into its node, or into null after a message that starts with the caller's name. The
// callers test for null, so a bad id changes nothing.
glStateNode* Node(u32 id, const char* who) {
  if (id >= GL_STATE_COUNT) {
    OSReport("%s: no render state %u\n", who, id);
    return nullptr;
  }
  return &g_glStateNodes[id];
}

void QueueNode(glStateNode* n) {
  // A state sits in the queue at most once. Appending a queued node again could link it into a
  // loop that glState_Commit would never leave.
  if (n->inList) return;
  gCursor->next = n;
  gCursor = n;
  n->inList = 1;
}

// The write mask is an argument of GXSetZMode, which the depth test's functions send, so a change
// of mask is a parameter change of that state.
void SetDepthWrites(u8 on) {
  glsDepthMask = on;
  glState_DirtyStateParams(GL_DEPTH_TEST);
}

}  // namespace

// ---- The tracker ------------------------------------------------------------------

void glState_Create() {
  // Rows must follow the order of the state ids, because row i goes to node i. Column 0 is the
  // disable function and column 1 the enable function.
  static const glStateApplyFn kApply[GL_STATE_COUNT][2] = {
      {glState_AlphaTestDisable, glState_AlphaTestEnable},
      {glState_BlendDisable, glState_BlendEnable},
      {glState_CullFaceDisable, glState_CullFaceEnable},
      {glState_DepthTestDisable, glState_DepthTestEnable},
      {glState_FogDisable, glState_FogEnable},
      {glState_LightingDisable, glState_LightingEnable},
      {glState_PolygonOffsetFillDisable, glState_PolygonOffsetFillEnable},
      {glState_ScissorTestDisable, glState_ScissorTestEnable},
      {glState_Texture2DDisable, glState_Texture2DEnable},
  };
  // The queue is emptied together with the nodes, so requests still waiting are dropped. Each
  // state starts as off and clean: disabling one that was never on sends nothing.
  gHead = glStateNode{};
  gCursor = &gHead;
  for (u32 i = 0; i < GL_STATE_COUNT; ++i)
    g_glStateNodes[i] = glStateNode{i, 0, 0, 0, 0, kApply[i][0], kApply[i][1], nullptr};
}

// Records the request and queues the node, no more. Enabling and then disabling an unapplied,
// clean state before the commit leaves requested equal to applied, so nothing is sent.
glStateNode* glState_Enable(u32 id) {
  glStateNode* n = Node(id, "glEnable");
  if (n) QueueNode(n), n->requested = 1;
  return n;
}

glStateNode* glState_Disable(u32 id) {
  glStateNode* n = Node(id, "glDisable");
  if (n) QueueNode(n), n->requested = 0;
  return n;
}

// Makes the next commit run the state's function even though its on/off value is unchanged. A
// state that is off has its disable function run.
glStateNode* glState_DirtyStateParams(u32 id) {
  glStateNode* n = Node(id, "glState_DirtyStateParams");
  if (n) QueueNode(n), n->paramsDirty = 1;
  return n;
}

// Answers with the latest request, which the processor may not have received yet; a bad id answers
// 0.
u32 glState_IsEnabled(u32 id) {
  glStateNode* n = Node(id, "glIsEnabled");
  return n ? n->requested : 0;
}

void glState_Commit() {
  glStateNode* n = gHead.next;
  while (n) {
    // Taken before the node's own link is cleared below; otherwise the walk would stop after the
    // first node.
    glStateNode* next = n->next;
    if (n->paramsDirty || n->applied != n->requested) {
      // Set before the choice that follows, so that the function run is the one for the requested
      // value.
      n->applied = n->requested;
      (n->applied ? n->enable : n->disable)();
      n->paramsDirty = 0;
    }
    n->inList = 0;
    n->next = nullptr;
    n = next;
  }
  gHead.next = nullptr;
  // The cursor must go back to the head, or the next request would be linked behind a node that is
  // no longer reachable from it.
  gCursor = &gHead;
}

void glState_FlushAll() {
  // Goes by applied and leaves the queue alone: it repeats each state's last committed value,
  // while pending requests wait for the commit. The parameters sent are the current gls values.
  for (glStateNode& n : g_glStateNodes) (n.applied ? n.enable : n.disable)();
}

// ---- What each state applies ---------------------------------------------------

void glState_AlphaTestEnable() {
  // Both comparisons are the same, so joining them with AND leaves a single test against the
  // reference.
  GXSetAlphaCompare(GXCompare(glsAlphaFunc), glsAlphaRef, GX_AOP_AND, GXCompare(glsAlphaFunc), glsAlphaRef);
  // Depth is compared after texturing here. Compared earlier, a pixel that the alpha test then
  // rejects would already have written its depth.
  GXSetZCompLoc(GX_FALSE);
}

void glState_AlphaTestDisable() {
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  // With no pixel rejected by alpha, the depth comparison can go back to before texturing.
  GXSetZCompLoc(GX_TRUE);
}

void glState_BlendEnable() {
  GXSetBlendMode(GX_BM_BLEND, GXBlendFactor(glsSrcBlendFunc), GXBlendFactor(glsDstBlendFunc), kLogicNoop);
}

void glState_BlendDisable() { GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, kLogicNoop); }

void glState_CullFaceEnable() { GXSetCullMode(GXCullMode(glsCullMode)); }

void glState_CullFaceDisable() { GXSetCullMode(GX_CULL_NONE); }

void glState_DepthTestEnable() { GXSetZMode(GX_TRUE, GXCompare(glsDepthFunc), glsDepthMask); }

// With the comparison off the processor writes no depth either, whatever the mask argument says.
void glState_DepthTestDisable() { GXSetZMode(GX_FALSE, GXCompare(glsDepthFunc), glsDepthMask); }

void glState_FogEnable() {
  GXSetFog(GXFogType(glsFogMode), glsFogStart, glsFogEnd, glsFogNear, glsFogFar, glsFogColor);
}

void glState_FogDisable() { GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, GXColor{0, 0, 0, 0}); }

void glState_LightingEnable() {
  // Touches the colour half of channel 0 and not its alpha. Material and ambient colours come from
  // registers, and the light set is read now, so a change to it needs the state marked dirty.
  GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, __gl.enabledLights, GX_DF_CLAMP, GX_AF_SPOT);
}

void glState_LightingDisable() {
  // Unlit, the vertex colour passes straight through.
  GXSetChanCtrl(GX_COLOR0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
}

void glState_PolygonOffsetFillEnable() { GXSetZScaleOffset(1.0f, glsCurrentPolygonOffset); }

void glState_PolygonOffsetFillDisable() { GXSetZScaleOffset(1.0f, 0.0f); }

void glState_ScissorTestEnable() { GXSetScissor(glsScissor[0], glsScissor[1], glsScissor[2], glsScissor[3]); }

void glState_ScissorTestDisable() {
  f32 vp[6];
  GXGetViewportv(vp);
  // With the test off the box is the viewport the processor holds, its first four values being
  // left, top, width and height. A left edge of -8 becomes 0.
  GXSetScissor(ToUnsigned(vp[0]), ToUnsigned(vp[1]), ToUnsigned(vp[2]), ToUnsigned(vp[3]));
}

// Texturing reaches the processor through the material the draw chooses.
void glState_Texture2DEnable() {}
void glState_Texture2DDisable() {}

// ---- Requests and parameters ----------------------------------------------------

void glEnable(u32 id) { glState_Enable(id); }
void glDisable(u32 id) { glState_Disable(id); }
u32 glIsEnabled(u32 id) { return glState_IsEnabled(id); }

void glAlphaFunc(u32 func, f32 ref) {
  glsAlphaFunc = func;
  // The reference comes in as 0 to 1 and is kept as a byte; glGetFloatv divides by 255 to give it
  // back.
  glsAlphaRef = Sat_TruncU8(ref * 255.0f);
  glState_DirtyStateParams(GL_ALPHA_TEST);
}

// The factors are the processor's own values, as they are cast straight to GXBlendFactor. The same
// goes for the modes of glAlphaFunc, glCullFace and glDepthFunc.
void glBlendFunc(u32 src, u32 dst) {
  glsSrcBlendFunc = src;
  glsDstBlendFunc = dst;
  glState_DirtyStateParams(GL_BLEND);
}

void glCullFace(u32 mode) {
  glsCullMode = mode;
  glState_DirtyStateParams(GL_CULL_FACE);
}

void glDepthFunc(u32 func) {
  glsDepthFunc = func;
  glState_DirtyStateParams(GL_DEPTH_TEST);
}

void glDepthMask(u32 on) { SetDepthWrites(on ? 1 : 0); }

void glPolygonOffset(f32 factor, f32) {
  // The second argument is ignored. A factor of -1 becomes a depth offset of -0.0002.
  glsCurrentPolygonOffset = factor * 0.0002f;
  glState_DirtyStateParams(GL_POLYGON_OFFSET_FILL);
}

void glScissor(s32 x, s32 y, s32 width, s32 height) {
  glsScissor[0] = u32(x);
  // Flipped to count from the top: with an EFB 528 high, y = 100 and height 200 give 528 - 300 =
  // 228. The box is kept while the test is off and used once it is enabled.
  glsScissor[1] = u32(s32(_glEfbHeight()) - (y + height));
  glsScissor[2] = u32(width);
  glsScissor[3] = u32(height);
  glState_DirtyStateParams(GL_SCISSOR_TEST);
}

void glColorMask(u32 r, u32, u32, u32 a) {
  // Red decides for all three colours, as the processor has one switch for them. Both switches are
  // sent at once, outside the tracker, and kept so that wiigl_HomeMenu_Reset can send them again.
  __gl.colorUpdate = r ? 1 : 0;
  __gl.alphaUpdate = a ? 1 : 0;
  GXSetColorUpdate(__gl.colorUpdate);
  GXSetAlphaUpdate(__gl.alphaUpdate);
}

void glForceFixedAlphaEXT(f32 alpha) { __gl.forcedAlpha = alpha; }
f32 glGetFixedAlphaEXT() { return __gl.forcedAlpha; }

// Only the alpha is taken; the colour part becomes white.
void glBlendColorEXT(f32, f32, f32, f32 a) { __gl.currentColor = GXColor{255, 255, 255, Sat_TruncU8(a * 255.0f)}; }

// ---- Queries --------------------------------------------------------------------

void glGetIntegerv(u32 pname, s32* out) {
  const TextureObject_t* tex = __gl.boundTexture;
  switch (pname) {
    case GL_BLEND:
    case GL_FOG:
    case GL_LIGHTING:
      out[0] = s32(glState_IsEnabled(pname));
      return;
    case 8:
      out[0] = 8;
      return;
    case GL_VIEWPORT:
      glViewport4i_Get(out);
      return;
    case GL_ALPHA_TEST_FUNC:
      out[0] = s32(glsAlphaFunc);
      return;
    case 26:
      out[0] = 3;
      return;
    default:
      break;
  }
  // The texture answers need a bound texture; without one the output stays.
  if (!tex) return;
  switch (pname) {
    case GL_TEXTURE_WIDTH:
      out[0] = tex->width;
      return;
    case GL_TEXTURE_HEIGHT:
      out[0] = tex->height;
      return;
    case GL_TEXTURE_WRAP_S:
      out[0] = s32(tex->wrapS);
      return;
    case GL_TEXTURE_WRAP_T:
      out[0] = s32(tex->wrapT);
      return;
    default:
      return;
  }
}

void glGetFloatv(u32 pname, f32* out) {
  switch (pname) {
    case GL_VIEWPORT:
      glViewport4f_Get(out);
      return;
    case GL_PROJECTION_MATRIX:
      // All 16 values are copied in the processor's row-major order, without transposing them back
      // to OpenGL's.
      if (__gl.projection) std::memcpy(out, __gl.projection->Top(), 16 * sizeof(f32));
      return;
    case GL_MODELVIEW_MATRIX:
      if (!__gl.modelView) return;
      // Rows 0-2 come from the stack and row 3 is filled in as 0 0 0 1. In this order the
      // translation is in out[3], out[7] and out[11], not in out[12] to out[14].
      std::memcpy(out, __gl.modelView->Top(), 12 * sizeof(f32));
      out[12] = out[13] = out[14] = 0.0f;
      out[15] = 1.0f;
      return;
    case GL_ALPHA_TEST_REF:
      out[0] = f32(glsAlphaRef) / 255.0f;
      return;
    case GL_CURRENT_COLOR: {
      const GXColor& c = __gl.currentColor;
      out[0] = f32(c.r) / 255.0f, out[1] = f32(c.g) / 255.0f, out[2] = f32(c.b) / 255.0f, out[3] = f32(c.a) / 255.0f;
      return;
    }
    default:
      return;
  }
}

// ---- The clear --------------------------------------------------------------------

void glClear(u32 mask) {
  const u8 depth = (mask & GL_DEPTH_BUFFER_BIT) ? 1 : 0;
  // Depth writes follow the mask's depth bit, so the clear touches depth only when asked. No other
  // bit of the mask is looked at.
  SetDepthWrites(depth);
  if (depth) {
    glState_Enable(GL_DEPTH_TEST);
  } else {
    glState_Disable(GL_DEPTH_TEST);
  }
  // Requests are lazy, so without this the copy would run with the old depth state. It also
  // commits whatever else was waiting.
  glState_Commit();

  u16 width = _glFrameWidth(), height = _glEfbHeight();
  void* texels = __gl.effectTexels[0];
  u32 format = GX_TF_RGBA8;
  if (!texels) {
    texels = gClearScratch;
    format = GX_TF_I8;
    // The scratch has a fixed size, so a larger frame is cut down to it and the copy cannot run
    // past its end.
    width = width < kScratchWidth ? width : kScratchWidth;
    height = height < kScratchHeight ? height : kScratchHeight;
  }
  // The copy is taken unfiltered; _glCopyFilter_Restore below puts the render mode's filter back.
  GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
  GXSetTexCopySrc(0, 0, width, height);
  GXSetTexCopyDst(width, height, format, GX_FALSE);
  if (texels == gClearScratch) {
    GX_CopyTexUnread(texels, GX_TRUE);  // copied only for the clear
  } else {
    GXCopyTex(texels, GX_TRUE);
  }
  _glCopyFilter_Restore();

  // Depth writes and the depth test end up requested on, whatever they were before. A caller that
  // had them off must turn them off again after the clear.
  SetDepthWrites(1);
  glState_Enable(GL_DEPTH_TEST);
}

// ---- Defaults ---------------------------------------------------------------------

u16 _glFrameWidth() { return __gl.renderMode ? __gl.renderMode->fbWidth : GX_EFB_WIDTH; }

// The base of every flip from OpenGL's bottom-up y in glViewport, glScissor and glCopyTexImage2D.
// Until a render mode is set, the full EFB height stands in.
u16 _glEfbHeight() { return __gl.renderMode ? __gl.renderMode->efbHeight : GX_EFB_HEIGHT; }

void _glCopyFilter_Restore() {
  const GXRenderModeObj* rm = __gl.renderMode;
  if (rm) GXSetCopyFilter(rm->antiAliasing, rm->samplePattern, GX_TRUE, rm->vFilter);
}

void _glClearColor_Init() {
  __gl.clearColor = GXColor{0, 0, 0, 0};
  // 0xFFFFFF is the largest 24-bit depth, so cleared pixels lie at the far end and pass a
  // less-or-equal test.
  GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
  __gl.colorUpdate = 1;
  __gl.alphaUpdate = 1;
  GXSetColorUpdate(GX_TRUE);
  GXSetAlphaUpdate(GX_TRUE);
}

void _glClip_Init() {
  __gl.clipMode = 0;
  GXSetClipMode(GX_CLIP_ENABLE);
}

// The processor draws lines and points one pixel wide, which is what width 6
// (in sixths of a pixel) asks for; the width is kept for the layer's users.
void _glLineWidth_Init() { __gl.lineWidth = 6; }
void _glPointSize_Init() {}

namespace {

// What both the reset and the return from the home-button menu put back.
void ResetProcessorDefaults() {
  // Clip space -1..1 to texture 0..1 with y flipped.
  const f32 clipToTexture[3][4] = {{0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, -0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}};
  GXLoadTexMtxImm(clipToTexture, GX_PTTEXMTX4, GX_MTX3x4);
  // _glTexturing_Init fills these tables too; OpenGL_Reset runs this later, so for tables 1 and 2
  // the contents here replace those. Table 3 is not touched.
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  for (u32 i = 0; i < 8; ++i) {
    GXSetTexCoordGen2(GXTexCoordID(i), GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
    GXSetTevSwapMode(GXTevStageID(i), GX_TEV_SWAP0, GX_TEV_SWAP0);
  }
  GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  // Repeats the last committed value of each tracked state. Requests queued by OpenGL_Reset are
  // still pending after it and go out with the next commit.
  glState_FlushAll();
  SetCurrentMaterialType(0);
  // Both formats get the same layout: float positions, normals and coordinates, and colours of one
  // byte a channel.
  for (u32 fmt = GX_VTXFMT0; fmt <= GX_VTXFMT1; ++fmt) {
    GXSetVtxAttrFmt(GXVtxFmt(fmt), GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GXVtxFmt(fmt), GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GXVtxFmt(fmt), GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GXVtxFmt(fmt), GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  }
}

}  // namespace

// glState_Create must have run before this, since the flush at the end calls the nodes' functions,
// and __gl.heap must be set for the stacks. The matrices come first because _glTexturing_Init
// sends the texture matrix.
void OpenGL_Reset() {
  _glMatrix_Init();
  _glViewport_Init();
  _glTexturing_Init();
  _glVertexArray_Init();
  _glLineWidth_Init();
  _glPointSize_Init();
  _glClearColor_Init();

  // These calls only queue requests; the parameters are stored at once, but nothing here commits
  // them.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GX_LEQUAL);
  glEnable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glCullFace(GX_CULL_FRONT);
  glAlphaFunc(GX_ALWAYS, 0.0f);

  // Has to come after _glTexturing_Init, which sets this to 1.
  __gl.forcedAlpha = -1.0f;

  _glLighting_Init();
  _glMaterial_Init();
  _glClip_Init();
  _glShadowMap_Init();

  ResetProcessorDefaults();
  // Whatever the steps above sent, the first draw sends every matrix again.
  __gl.projection->dirty = 1;
  __gl.modelView->dirty = 1;
  __gl.texture->dirty = 1;
}

void wiigl_HomeMenu_Reset() {
  // Nothing to put back before the layer exists.
  if (!__gl.modelView) return;
  // The values come from the context, not from the defaults, so the clear colour and write masks
  // chosen before the menu are in force again.
  GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
  GXSetColorUpdate(__gl.colorUpdate);
  GXSetAlphaUpdate(__gl.alphaUpdate);
  GXSetDispCopyGamma(GX_GM_1_0);
  GXSetChanAmbColor(GX_COLOR0A0, __gl.ambientColor);
  // Starts channel 0 unlit in both colour and alpha; if lighting was last committed as on, the
  // flush in ResetProcessorDefaults turns the colour half back on.
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetNumIndStages(0);
  __gl.projection->dirty = 1;
  __gl.modelView->dirty = 1;
  _glVertexArray_Reset();
  _glVertexBuffer_Reset();
  _glVertexFormat_Flush();
  ResetProcessorDefaults();
}
