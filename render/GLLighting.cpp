/*
 * Keeps lights, channel colours and shadow state in __gl and turns calls on them into GX writes. A
 * light is edited in its __gl.lights object first and sent with Load last. Enabled and specular
 * lights are separate bit masks, the second driving the alpha channel alone. The shadow and
 * environment set-ups append TEV stages to the current material: they start at
 * gCurrentNumTevStages and gCurrentNumTexCoordGens and raise both, so the material must be set up
 * first. Their matrices, textures and constants are loaded by companion calls that use the same GX
 * slots.
 */
#include "render/GLLighting.h"

#include <cmath>
#include <cstring>

#include "core/Mem.h"
#include "core/Saturate.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLMaterial.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "render/ShadowMapMgr.h"
#include "sdk/os/OS.h"

// Read only when a positional light is placed, so a new value reaches a light at its next
// position.
f32 s_fAttenuationNumerator = 1.0f;

namespace {

// The shadow pass: the model-view at its start and whether it is open.
f32 sPassModelView[4][4];
u32 sPassFlags;

GXColor ToColor(const f32* rgba) {
  return GXColor{Sat_TruncU8(rgba[0] * 255.0f), Sat_TruncU8(rgba[1] * 255.0f), Sat_TruncU8(rgba[2] * 255.0f),
                 Sat_TruncU8(rgba[3] * 255.0f)};
}

bool ValidLight(u32 light, const char* caller) {
  if (light < GL_LIGHT_COUNT) return true;
  OSReport("%s: no light %u\n", caller, light);
  return false;
}

// GX light ids are single bits, so light 3 goes out as id 8. The hardware keeps its own copy, so
// an edited object has no effect until it is loaded again.
void Load(u32 light) { GXLoadLightObjImm(&__gl.lights[light], GXLightID(1u << light)); }

// A direction in eye space: through the inverse-transpose of the model-view.
// The model-view is not sent for it (a draw sends it): one still to send may
// have changed since the inverse was taken, so the inverse is taken again.
void EyeDirection(const f32 in[3], f32 out[3]) {
  if (__gl.modelView->dirty) __gl.inverseDirty = 1;
  _glMatrix_UpdateModelViewInv();
  const f32(*m)[4] = __gl.modelViewInvT;
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
}

// GX lights have positions only, so a direction becomes a point so far away that its rays are
// almost parallel: eye direction (0, 0, 1) lands at (0, 0, 100000). The caller still has to Load
// the light.
void PlaceAlong(u32 light, const f32 dir[3]) {
  f32 eye[3];
  EyeDirection(dir, eye);
  GXInitLightPos(&__gl.lights[light], eye[0] * GL_DIRECTIONAL_DISTANCE, eye[1] * GL_DIRECTIONAL_DISTANCE,
                 eye[2] * GL_DIRECTIONAL_DISTANCE);
}

// With x the cosine between normal and half-angle, these terms give x * x / (k0 + k2 * x * x).
// Shininess 128 makes k0 = 64 and k2 = -63, so x = 1 yields 1 and x = 0.9 about 0.06. k0 + k2 is
// always 1, which keeps the peak at full strength whatever the shininess.
void SpecularAttenuation(u32 light, f32 shininess) {
  const f32 half = shininess * 0.5f;
  GXInitLightAttn(&__gl.lights[light], 0.0f, 0.0f, 1.0f, half, 0.0f, 1.0f - half);
}

// One TEV stage writing both results to `out`, added, scale 1.
void Stage(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID chan, const GXTevColorArg c[4],
           const GXTevAlphaArg a[4], GXTevRegID out = GX_TEVPREV, GXTevOp colourOp = GX_TEV_ADD) {
  GXSetTevOrder(stage, coord, map, chan);
  GXSetTevColorIn(stage, c[0], c[1], c[2], c[3]);
  GXSetTevAlphaIn(stage, a[0], a[1], a[2], a[3]);
  GXSetTevColorOp(stage, colourOp, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, out);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, out);
}

const GXTevAlphaArg kAlphaPrev[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV};

// A coordinate from the normal through texture matrix 4, normalised and
// mapped from clip space to the texture.
void EnvCoord(u32 coord) {
  GXSetTexCoordGen2(GXTexCoordID(coord), GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX4, GX_TRUE, GX_PTTEXMTX4);
}

// A square texture read unfiltered, clamped across s.
void DescribeNearest(u32 name, u32 format, u32 size, void* texels, u32 wrapT) {
  // Filtering would blend neighbouring texels into a value that belongs to neither, so both
  // filters are nearest. `name` stays bound afterwards; the caller restores the binding.
  glBindTexture(0, name);
  glTexImage2D(0, 0, 0, s32(size), s32(size), 0, format, 0, texels);
  glTexParameteri(0, GL_TEXTURE_WRAP_S, GX_CLAMP);
  glTexParameteri(0, GL_TEXTURE_WRAP_T, s32(wrapT));
  glTexParameteri(0, GL_TEXTURE_MIN_FILTER, GX_NEAR);
  glTexParameteri(0, GL_TEXTURE_MAG_FILTER, GX_NEAR);
}

}  // namespace

// ---- Start -------------------------------------------------------------------------

void _glLighting_Init() {
  // PlaceAlong reads the model-view, so the matrix stacks must exist before this runs. Every light
  // starts black, so one enabled before it is given a colour adds nothing.
  __gl.enabledLights = 0;
  __gl.specularLights = 0;
  const f32 forward[3] = {0.0f, 0.0f, 1.0f};
  for (u32 i = 0; i < GL_LIGHT_COUNT; ++i) {
    PlaceAlong(i, forward);
    GXInitLightColor(&__gl.lights[i], GXColor{0, 0, 0, 255});
    Load(i);
  }
  GXSetChanAmbColor(GX_COLOR0A0, __gl.ambientColor);
}

void _glMaterial_Init() {
  __gl.materialColor = GXColor{255, 255, 255, 255};
  GXSetChanMatColor(GX_COLOR0A0, __gl.materialColor);
}

// ---- Lights ----------------------------------------------------------------------

void glLightfv(u32 light, u32 pname, const f32* p) {
  if (!ValidLight(light, "glLightfv")) return;
  GXLightObj* obj = &__gl.lights[light];
  switch (pname) {
    case 1:
      GXInitLightColor(obj, ToColor(p));
      Load(light);
      break;
    case 3:
      if (p[3] == 0.0f) {
        PlaceAlong(light, p);
      } else {
        // A position goes through the top of __gl.normal, with the translation column weighted by
        // p[3]; a direction goes through the inverse-transpose of the model-view instead.
        const f32(*n)[4] = __gl.normal->Top();
        f32 eye[3];
        for (int r = 0; r < 3; ++r) eye[r] = n[r][0] * p[0] + n[r][1] * p[1] + n[r][2] * p[2] + n[r][3] * p[3];
        GXInitLightPos(obj, eye[0], eye[1], eye[2]);
        // The angle terms are zero, so brightness at distance d is a0 / (k0 + k1 * d + k2 * d *
        // d): a0 = 1 and k = (1, 0, 1) give 1/10 at distance 3.
        GXInitLightAttn(obj, s_fAttenuationNumerator, 0.0f, 0.0f, __gl.attenuation[0], __gl.attenuation[1],
                        __gl.attenuation[2]);
      }
      Load(light);
      break;
    case 6:
    case 7:
    case 8:
      __gl.attenuation[pname - 6] = p[0];
      break;
    default:
      break;
  }
}

void glLightModelfv(u32, const f32* rgba) {
  __gl.ambientColor = ToColor(rgba);
  GXSetChanAmbColor(GX_COLOR0A0, __gl.ambientColor);
}

void glLightModeli(u32, s32) {}

void glMaterialfv(u32, u32 pname, const f32* p) {
  if (pname == 0) {
    // The product starts from the stored ambient colour, which is not changed, so repeated calls
    // do not compound: 200 with factor 0.5 gives 100 each time.
    const GXColor& a = __gl.ambientColor;
    // The ambient register's alpha is not the caller's to give: opaque.
    GXSetChanAmbColor(GX_COLOR0,
                      GXColor{Sat_TruncU8(a.r * p[0]), Sat_TruncU8(a.g * p[1]), Sat_TruncU8(a.b * p[2]), 255});
  } else if (pname == 1) {
    __gl.materialColor = ToColor(p);
    GXSetChanMatColor(GX_COLOR0, __gl.materialColor);
  }
}

void wiiglEnableLight(u32 light) {
  if (!ValidLight(light, "wiiglEnableLight")) return;
  __gl.enabledLights |= 1u << light;
  glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglDisableLight(u32 light) {
  if (!ValidLight(light, "wiiglDisableLight")) return;
  __gl.enabledLights &= ~(1u << light);
  glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglSetAttenuationNumerator(f32 a0) { s_fAttenuationNumerator = a0; }

// ---- Specular ----------------------------------------------------------------------

void wiiglSetupSpecularLight(u32 light, f32 strength, const f32* direction) {
  if (!ValidLight(light, "wiiglSetupSpecularLight")) return;
  f32 eye[3];
  EyeDirection(direction, eye);
  const f32 length = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
  // The half-angle is built from this vector, which must have unit length for that. A zero vector
  // is left alone to avoid dividing by zero.
  if (length > 0.0f) {
    for (f32& v : eye) v /= length;
  }
  // Black ambient and white material make the alpha channel carry the highlights and nothing else.
  GXSetChanAmbColor(GX_ALPHA0, GXColor{0, 0, 0, 0});
  GXSetChanMatColor(GX_ALPHA0, GXColor{255, 255, 255, 255});
  GXLightObj* obj = &__gl.lights[light];
  // This overwrites the light's position as well as its direction, so one index cannot be a placed
  // light and a specular light at once; whichever call comes last wins.
  GXInitSpecularDir(obj, eye[0], eye[1], eye[2]);
  SpecularAttenuation(light, 128.0f);
  const u8 level = Sat_TruncU8(strength * 255.0f);
  GXInitLightColor(obj, GXColor{level, level, level, level});
  __gl.specularLights |= 1u << light;
  Load(light);
  glState_DirtyStateParams(GL_LIGHTING);
}

void wiiglClearSpecularMask() { __gl.specularLights = 0; }

// The mask goes to GX as it is because bit i is also the id of light i. Shininess is part of a
// light's attenuation, not of the channel, so each marked light is changed and reloaded.
void ENABLE_SPECULAR(f32 shininess) {
  GXSetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, __gl.specularLights, GX_DF_NONE, GX_AF_SPEC);
  for (u32 i = 0; i < GL_LIGHT_COUNT; ++i) {
    if (!(__gl.specularLights & (1u << i))) continue;
    SpecularAttenuation(i, shininess);
    Load(i);
  }
}

void DISABLE_SPECULAR() {
  GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
}

// ---- Shadow maps -------------------------------------------------------------------

// s is the normalised depth after the divide and t = 16 s; the ramp texel at
// (s, t) is 16 s + t, so s gives the high four bits of an 8-bit depth and the
// repeating t the low four.
void _glShadowMap_InitDepthMatrix(f32 nearZ, f32 farZ) {
  // nearZ and farZ must differ. The third row makes z the divisor, so eye distance d gives s =
  // farZ * (d - nearZ) / (d * (farZ - nearZ)). With 2000 and 4000, d = 2000 gives 0, d = 4000
  // gives 1 and d = 3000 gives 0.667: column 10, row 10 of the ramp, which holds 170.
  const f32 k = 1.0f / (farZ - nearZ);
  f32(*m)[4] = __gl.depthRange;
  const f32 rows[3][4] = {{0.0f, 0.0f, farZ * k, nearZ * farZ * k},
                          {0.0f, 0.0f, 16.0f * farZ * k, 16.0f * nearZ * farZ * k},
                          {0.0f, 0.0f, 1.0f, 0.0f}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m[r][c] = rows[r][c];
  }
}

void _glShadowMap_Init() {
  const u32 ramp = GL_DEPTH_RAMP_SIZE;
  __gl.rampSize = ramp * ramp;
  __gl.rampTexels = _Mem2_AllocAlign(__gl.rampSize, 5);
  if (__gl.rampTexels) {
    // I8 is tiled in blocks of 8 x 4 texels.
    u8* texels = static_cast<u8*>(__gl.rampTexels);
    for (u32 t = 0; t < ramp; ++t) {
      for (u32 s = 0; s < ramp; ++s) {
        // The ramp is two blocks wide and a block is 32 bytes. Texel s = 9, t = 5 falls in block 1
        // * 2 + 1 = 3, at offset 96 + 8 + 1 = 105, and holds 149.
        const u32 block = (t / 4) * (ramp / 8) + s / 8;
        texels[block * 32 + (t % 4) * 8 + s % 8] = u8(16 * s + t);
      }
    }
    DCStoreRange(__gl.rampTexels, __gl.rampSize);
  }
  // The layer's binding stays what the texturing start left.
  TextureObject_t* bound = __gl.boundTexture;
  DescribeNearest(4, GX_TF_I8, ramp, __gl.rampTexels, GX_REPEAT);

  const u32 size = GL_SHADOW_MAP_SIZE;
  __gl.depthSize = size * size * 4;
  __gl.depthTexels = _Mem2_AllocAlign(__gl.depthSize, 5);
  // Processor writes still waiting in the cache could later land on top of the picture the
  // hardware copies here, so they are written back now.
  if (__gl.depthTexels) DCStoreRange(__gl.depthTexels, __gl.depthSize);
  DescribeNearest(3, GX_TF_RGBA8, size, __gl.depthTexels, GX_CLAMP);
  __gl.boundTexture = bound;
  _glShadowMap_InitDepthMatrix(2000.0f, 4000.0f);
}

// The light's view: a perspective that lands in texture space (s and t from
// 0 to 1, t downwards) rather than clip space.
void wiiglShadowMap_MakeProjectionMtx(f32* out, f32 fovY) {
  // fovY is in degrees, strictly between 0 and 180. At 90, cot is 1: x = 1, z = -1 gives s = (0.5
  // + 0.5) / 1 = 1, and x = -1 gives 0. One cotangent serves both axes because the map is square.
  const f32 cot = 1.0f / std::tan(fovY * 0.5f * f32(M_PI / 180.0));
  f32(*m)[4] = __gl.lightProjection;
  const f32 rows[3][4] = {{cot * 0.5f, 0.0f, -0.5f, 0.0f}, {0.0f, cot * -0.5f, -0.5f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m[r][c] = rows[r][c];
  }
  if (!out) return;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) out[c * 4 + r] = m[r][c];
    out[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
  }
}

void glSetShadowMapRenderEXT(u32 mode, const f32*) {
  if (mode == 1) {
    std::memcpy(sPassModelView, __gl.modelView->Top(), sizeof sPassModelView);
    glCullFace(GX_CULL_FRONT);
    glEnable(GL_CULL_FACE);
    sPassFlags |= GL_SHADOW_PASS_OPEN;
    std::memcpy(__gl.savedScissor, glsScissor, sizeof glsScissor);
    std::memcpy(__gl.savedViewport, __gl.viewport, sizeof __gl.viewport);
    glViewport(0, 0, GL_SHADOW_MAP_SIZE, GL_SHADOW_MAP_SIZE);
    glScissor(0, 0, GL_SHADOW_MAP_SIZE, GL_SHADOW_MAP_SIZE);
    glEnable(GL_SCISSOR_TEST);
    glColorMask(0, 0, 0, 0);
  } else if (mode == 0) {
    __gl.texture->dirty = 1;
    // Without an open pass there is no depth to copy and the saved rectangles are not current, so
    // an unmatched end skips both the copy and the restore.
    if (sPassFlags & GL_SHADOW_PASS_OPEN) {
      sPassFlags &= ~u32(GL_SHADOW_PASS_OPEN);
      glBindTexture(0, 3);
      TextureObject_t* t = __gl.boundTexture;
      if (t && t->texels) {
        GXSetTexCopySrc(0, 0, GL_SHADOW_MAP_SIZE, GL_SHADOW_MAP_SIZE);
        GXSetTexCopyDst(GL_SHADOW_MAP_SIZE, GL_SHADOW_MAP_SIZE, GX_TF_Z8, GX_FALSE);
        GXCopyTex(t->texels, GX_TRUE);
        // The Z8 copy is one byte per texel and is read back as I8, so the RGBA8 description given
        // at the start no longer fits; the dirty mark records the change.
        t->format = GX_TF_I8;
        t->dirty = 1;
      }
      std::memcpy(glsScissor, __gl.savedScissor, sizeof glsScissor);
      std::memcpy(__gl.viewport, __gl.savedViewport, sizeof __gl.viewport);
      // Scissor test, cull mode and colour mask are not saved: after a pass they are off, front
      // and on, whatever they were before it.
      glDisable(GL_SCISSOR_TEST);
      _glViewport_Flush();
      glCullFace(GX_CULL_FRONT);
      glEnable(GL_CULL_FACE);
      glColorMask(1, 1, 1, 1);
    }
  }
  GXInvalidateTexAll();
}

// ---- ID shadows ----------------------------------------------------------------------

void SetupIDShadowMapTexture(u32 texture) {
  TextureObject_t* t = _glTextureManager_Find(texture);
  if (!t) {
    OSReport("SetupIDShadowMapTexture: no texture %u\n", texture);
    return;
  }
  if (t->map != GX_TEXMAP6) t->map = GX_TEXMAP6, t->dirty = 1;
  t->Flush();
}

// The object's points go to the map's texture through the object matrix and
// the map's world-to-texture projection; both are rows of row vectors here,
// so the processor's 3 x 4 is the transpose of their product.
void SetupIDShadowMapMatrices(const ShadowMap* map, u32 id) {
  const f32* object = wiiglGetCurrentObjectMatrixTransposed();
  if (!object) {
    OSReport("SetupIDShadowMapMatrices: no object matrix is set\n");
    return;
  }
  f32 toLight[4][4], toTexture[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      f32 light = 0, texture = 0;
      // object holds the transpose: object[4 * k + c] is row c, column k.
      for (int k = 0; k < 4; ++k) {
        light += map->view.m[4 * k + r] * object[4 * k + c];
        texture += map->textureProjection.m[4 * k + r] * object[4 * k + c];
      }
      toLight[r][c] = light, toTexture[r][c] = texture;
    }
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) __gl.objectToLight[r][c] = toLight[r][c], __gl.shadowTexture[r][c] = toTexture[r][c];
  }
  GXLoadTexMtxImm(__gl.shadowTexture, GX_TEXMTX9, GX_MTX3x4);
  // The identifier is split low byte first: 0x010203 becomes red 3, green 2, blue 1. Bits above
  // the 24th are dropped, so identifiers must differ below them.
  GXSetTevColor(GX_TEVREG1, GXColor{u8(id), u8(id >> 8), u8(id >> 16), u8(255 - ShadowMapMgr_ShadowColor[3])});
}

void SetupIDShadowMapTev() {
  const u32 s = gCurrentNumTevStages, n = gCurrentNumTexCoordGens;
  GXSetTexCoordGen2(GXTexCoordID(n), GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX9, GX_FALSE, GX_PTIDENTITY);
  const u32* c = ShadowMapMgr_ShadowColor;
  GXSetTevColor(GX_TEVREG2, GXColor{u8(c[0]), u8(c[1]), u8(c[2]), u8(c[3])});
  const GXTevStageID first = GXTevStageID(s), second = GXTevStageID(s + 1);
  GXSetTevSwapMode(first, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode(second, GX_TEV_SWAP0, GX_TEV_SWAP0);
  // The compare yields d, plus c where the texel equals the identifier in all 24 bits. With a
  // shadow alpha of 100, a match gives 100 + 155 = 255 and a mismatch 100. The result goes to
  // register 0 so that the material's colour survives for the next stage.
  const GXTevColorArg idTest[4] = {GX_CC_TEXC, GX_CC_C1, GX_CC_A1, GX_CC_A2};
  const GXTevAlphaArg zero[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
  Stage(first, GXTexCoordID(n), GX_TEXMAP6, GX_COLOR_NULL, idTest, zero, GX_TEVREG0, GX_TEV_COMP_BGR24_EQ);
  // (1 - C0) * shadow colour + C0 * material colour: a match at 255 keeps the material, while 100
  // keeps about 39 percent of it.
  const GXTevColorArg shade[4] = {GX_CC_C2, GX_CC_CPREV, GX_CC_C0, GX_CC_ZERO};
  Stage(second, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL, shade, kAlphaPrev);
  gCurrentNumTevStages = s + 2;
  gCurrentNumTexCoordGens = n + 1;
  GXSetNumTevStages(u8(gCurrentNumTevStages));
  GXSetNumTexGens(u8(gCurrentNumTexCoordGens));
}

// ---- Environment maps ------------------------------------------------------------------

void SetupEnvMapTexMat(u32 env, u32 mask, f32 reflectivity) {
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateModelViewInv();
  // EnvCoord generates through matrix 4, so this has to run again whenever the model-view changes.
  GXLoadTexMtxImm(__gl.modelViewInvT, GX_TEXMTX4, GX_MTX3x4);
  const u32 names[2] = {env, mask};
  const GXTexMapID maps[2] = {GX_TEXMAP2, GX_TEXMAP3};
  for (u32 i = 0; i < 2; ++i) {
    if (i == 1 && !mask) break;
    TextureObject_t* t = _glTextureManager_Find(names[i]);
    if (!t) continue;
    if (t->map != maps[i]) t->map = maps[i], t->dirty = 1;
    t->Flush();
  }
  // The weight for SetupEnvMapShadersConstantAlpha: 0.25 becomes 63, about a quarter reflection
  // over the material. The masked set-up takes its weight from the mask texture instead.
  const u8 k = Sat_TruncU8(reflectivity * 255.0f);
  GXSetTevKColor(GX_KCOLOR2, GXColor{k, k, k, k});
}

void SetupEnvMapShadersConstantAlpha() {
  const u32 s = gCurrentNumTevStages, n = gCurrentNumTexCoordGens;
  EnvCoord(n);
  const GXTevStageID stage = GXTevStageID(s);
  GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevKColorSel(stage, GX_TEV_KCSEL_K2);
  const GXTevColorArg blend[4] = {GX_CC_CPREV, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO};
  Stage(stage, GXTexCoordID(n), GX_TEXMAP2, GX_COLOR_NULL, blend, kAlphaPrev);
  gCurrentNumTevStages = s + 1;
  gCurrentNumTexCoordGens = n + 1;
  GXSetNumTevStages(u8(gCurrentNumTevStages));
  GXSetNumTexGens(u8(gCurrentNumTexCoordGens));
}

void SetupEnvMapShadersMask(u32 useAlpha) {
  const u32 s = gCurrentNumTevStages, n = gCurrentNumTexCoordGens;
  GXSetTexCoordGen2(GXTexCoordID(n), GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
  EnvCoord(n + 1);
  const GXTevStageID mask = GXTevStageID(s), env = GXTevStageID(s + 1);
  // Table 3 spreads red over all four channels, so the mask's red serves as the colour weight and,
  // through TEXA, as the alpha weight.
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
  GXSetTevSwapMode(mask, GX_TEV_SWAP0, GX_TEV_SWAP3);
  GXSetTevSwapMode(env, GX_TEV_SWAP0, GX_TEV_SWAP0);
  const GXTevColorArg maskColour[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC};
  const GXTevAlphaArg maskAlpha[4] = {GX_CA_ZERO, useAlpha ? GX_CA_TEXA : GX_CA_ZERO,
                                      useAlpha ? GX_CA_RASA : GX_CA_ZERO, GX_CA_ZERO};
  Stage(mask, GXTexCoordID(n), GX_TEXMAP3, useAlpha ? GX_COLOR0A0 : GX_COLOR_NULL, maskColour, maskAlpha, GX_TEVREG0);
  // (1 - mask) * material + mask * environment; useAlpha adds mask times raster alpha on top, so
  // 128 and 128 add about 64.
  const GXTevColorArg blend[4] = {GX_CC_CPREV, GX_CC_TEXC, GX_CC_C0, useAlpha ? GX_CC_A0 : GX_CC_ZERO};
  Stage(env, GXTexCoordID(n + 1), GX_TEXMAP2, GX_COLOR_NULL, blend, kAlphaPrev);
  gCurrentNumTevStages = s + 2;
  gCurrentNumTexCoordGens = n + 2;
  GXSetNumTevStages(u8(gCurrentNumTevStages));
  GXSetNumTexGens(u8(gCurrentNumTexCoordGens));
}
