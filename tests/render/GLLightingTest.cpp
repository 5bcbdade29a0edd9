// Lights, the specular channel, the shadow-map depth ramp, the identifier
// shadow stages and the mesh renderer's materials.
#include <gtest/gtest.h>

#include <cmath>

#include "render/GLLighting.h"
#include "render/GLMaterial.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "render/ShadowMapMgr.h"
#include "sdk/gx/GXFrontEnd.h"
#include "tests/render/GLTestUtil.h"

namespace {

class GLLighting : public GLLayer {
 protected:
  static const GXLightDesc& Light(u32 i) { return GX_State().lights[i]; }

  // A 4 x 4 RGBA8 texture (tiled: the AR block, then the GB block) with the
  // left two columns `left` and the others `right`.
  struct Rgba8Texture {
    alignas(32) u8 bytes[64] = {};
    Rgba8Texture(GXColor left, GXColor right) {
      for (u32 i = 0; i < 16; ++i) {
        const GXColor& c = (i % 4) < 2 ? left : right;
        bytes[i * 2] = c.a, bytes[i * 2 + 1] = c.r;
        bytes[32 + i * 2] = c.g, bytes[32 + i * 2 + 1] = c.b;
      }
    }
    // Bound under `name` and loaded into `map`.
    void Load(u32 name, u32 map) {
      glBindTexture(0, name);
      glTexImage2D(0, 0, 0, 4, 4, 0, GX_TF_RGBA8, 0, bytes);
      __gl.boundTexture->map = map;
      __gl.boundTexture->Flush();
    }
  };

  // A quad in y-up pixels straight through the processor, with a vertex
  // colour and texture coordinates 0..1 across it.
  static void GXQuad(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c) {
    PixelProjection();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    const f32 v[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}};
    for (const auto& p : v) {
      GXPosition3f32(p[0], p[1], 0);
      GXColor4u8(c.r, c.g, c.b, c.a);
      GXTexCoord2f32(p[2], p[3]);
    }
    GXEnd();
  }
};

TEST_F(GLLighting, LightPositionsFollowTheMatricesAndDirectionsGoFarOut) {
  // The model-view turns x onto y; the normal stack moves points by (10, 20, 30).
  const f32 turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const f32 move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(turn);
  glLoadInverseMatrixf(move);
  const f32 k[3] = {1.0f, 0.5f, 0.25f};
  for (u32 i = 0; i < 3; ++i) glLightfv(2, 6 + i, &k[i]);
  wiiglSetAttenuationNumerator(0.75f);

  const f32 direction[4] = {1, 0, 0, 0};
  glLightfv(1, 3, direction);
  EXPECT_NEAR(Light(1).pos[0], 0.0f, 1e-3f);
  EXPECT_NEAR(Light(1).pos[1], 100000.0f, 1e-2f);
  EXPECT_NEAR(Light(1).pos[2], 0.0f, 1e-3f);

  const f32 point[4] = {1, 0, 0, 1};
  glLightfv(2, 3, point);
  EXPECT_FLOAT_EQ(Light(2).pos[0], 11.0f);
  EXPECT_FLOAT_EQ(Light(2).pos[1], 20.0f);
  EXPECT_FLOAT_EQ(Light(2).pos[2], 30.0f);
  EXPECT_FLOAT_EQ(Light(2).a[0], 0.75f);
  EXPECT_FLOAT_EQ(Light(2).k[0], 1.0f);
  EXPECT_FLOAT_EQ(Light(2).k[1], 0.5f);
  EXPECT_FLOAT_EQ(Light(2).k[2], 0.25f);

  const f32 colour[4] = {1.0f, 0.5f, 2.0f, 1.0f};
  glLightfv(2, 1, colour);
  EXPECT_EQ(Light(2).color.r, 255);
  EXPECT_EQ(Light(2).color.g, 127);
  EXPECT_EQ(Light(2).color.b, 255);  // saturated
}

TEST_F(GLLighting, TheResetLeavesEveryMatrixToSendAndPlacesTheLightsFromTheNewModelView) {
  // A turned model-view, sent and inverted, before the reset.
  const f32 turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(turn);
  const f32 direction[4] = {1, 0, 0, 0};
  glLightfv(0, 3, direction);
  GX_SetCallLog(TRUE);
  OpenGL_Reset();
  EXPECT_EQ(Calls("GXLoadPosMtxImm"), 0u);
  GX_SetCallLog(FALSE);
  for (const MatrixStack* m : {__gl.modelView, __gl.projection, __gl.texture}) EXPECT_EQ(m->dirty, 1);
  // Placed along +z through the new identity, not the turn.
  for (u32 i = 0; i < GL_LIGHT_COUNT; ++i) {
    EXPECT_NEAR(Light(i).pos[0], 0.0f, 1e-3f) << i;
    EXPECT_NEAR(Light(i).pos[1], 0.0f, 1e-3f) << i;
    EXPECT_NEAR(Light(i).pos[2], GL_DIRECTIONAL_DISTANCE, 1e-2f) << i;
  }
}

TEST_F(GLLighting, EnablingALightReappliesLightingAndLightsPastSevenAreRefused) {
  glEnable(GL_LIGHTING);
  glState_Commit();
  wiiglEnableLight(3);
  glState_Commit();
  EXPECT_EQ(__gl.enabledLights, 8u);
  EXPECT_EQ(GX_State().chans[0].lightMask, 8u);

  const GXLightDesc before = Light(0);
  OutputCapture out;
  wiiglEnableLight(8);
  wiiglSetupSpecularLight(9, 1.0f, nullptr);
  const f32 colour[4] = {1, 1, 1, 1};
  glLightfv(8, 1, colour);
  const std::string said = out.Take();
  EXPECT_NE(said.find("wiiglEnableLight: no light 8"), std::string::npos) << said;
  EXPECT_NE(said.find("glLightfv: no light 8"), std::string::npos) << said;
  EXPECT_NE(said.find("wiiglSetupSpecularLight: no light 9"), std::string::npos) << said;
  EXPECT_EQ(__gl.enabledLights, 8u);
  EXPECT_EQ(__gl.specularLights, 0u);
  EXPECT_EQ(std::memcmp(&before, &Light(0), sizeof before), 0);
}

TEST_F(GLLighting, SpecularLightsTakeTheShininessOfTheChannel) {
  const f32 down[3] = {0, 0, -2};
  wiiglSetupSpecularLight(2, 0.5f, down);
  EXPECT_EQ(__gl.specularLights, 4u);
  EXPECT_EQ(Light(2).color.r, 127);
  EXPECT_EQ(Light(2).color.a, 127);
  EXPECT_FLOAT_EQ(Light(2).k[0], 64.0f);
  EXPECT_FLOAT_EQ(Light(2).k[2], -63.0f);

  ENABLE_SPECULAR(32.0f);
  const f32 want[6] = {0, 0, 1, 16, 0, -15};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(Light(2).a[i], want[i]);
    EXPECT_FLOAT_EQ(Light(2).k[i], want[3 + i]);
  }
  const GXChanCtrl& alpha = GX_State().chans[GX_ALPHA0];
  EXPECT_TRUE(alpha.enable);
  EXPECT_EQ(alpha.lightMask, 4u);
  EXPECT_EQ(alpha.attnFn, GX_AF_SPEC);
  DISABLE_SPECULAR();
  EXPECT_FALSE(GX_State().chans[GX_ALPHA0].enable);
}

TEST_F(GLLighting, TheDepthRampSplitsDepthIntoHighAndLowBits) {
  // OpenGL_Reset started it for 2000 to 4000.
  const f32 row0[4] = {0, 0, 2, 4000};
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(__gl.depthRange[0][c], row0[c]);
  EXPECT_FLOAT_EQ(__gl.depthRange[1][3], 64000.0f);
  TextureObject_t* ramp = _glTextureManager_Find(4);
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(ramp->width, 16);
  EXPECT_EQ(ramp->wrapT, u32(GX_REPEAT));
  // Texel (s 3, t 5) of the tiled I8 image holds 16 s + t.
  const u8* texels = static_cast<const u8*>(__gl.rampTexels);
  EXPECT_EQ(texels[(5 / 4) * 64 + (5 % 4) * 8 + 3], 16 * 3 + 5);
  EXPECT_EQ(_glTextureManager_Find(3)->width, GL_SHADOW_MAP_SIZE);
}

TEST_F(GLLighting, AShadowPassDrawsIntoTheMapAndPutsTheFrameBack) {
  glViewport(10, 20, 300, 200);
  s32 before[4];
  glViewport4i_Get(before);
  glSetShadowMapRenderEXT(1, nullptr);
  EXPECT_EQ(__gl.viewport[2], 400u);
  EXPECT_TRUE(glState_IsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(__gl.colorUpdate, 0);
  // What the pass draws lands in the map as 8-bit depth.
  GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
  GXQuad(0, 80, 400, 480, GXColor{255, 255, 255, 255});
  glSetShadowMapRenderEXT(0, nullptr);
  TextureObject_t* map = _glTextureManager_Find(3);
  EXPECT_EQ(map->format, u32(GX_TF_I8));
  EXPECT_EQ(__gl.boundTexture, map);
  s32 after[4];
  glViewport4i_Get(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  EXPECT_FALSE(glState_IsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(__gl.colorUpdate, 1);
  // Ending a pass that is not open only marks the texture matrices.
  __gl.texture->dirty = 0;
  glSetShadowMapRenderEXT(0, nullptr);
  EXPECT_EQ(__gl.texture->dirty, 1);
  EXPECT_EQ(__gl.colorUpdate, 1);
}

TEST_F(GLLighting, TheIdStagesLightOnlyWhereTheMapHoldsTheObjectsIdentifier) {
  const GXColor id{12, 34, 56, 255};
  Rgba8Texture white({255, 255, 255, 255}, {255, 255, 255, 255});
  white.Load(600, GX_TEXMAP0);
  Rgba8Texture map(id, {12, 34, 57, 255});
  glBindTexture(0, 601);
  glTexImage2D(0, 0, 0, 4, 4, 0, GX_TF_RGBA8, 0, map.bytes);
  SetupIDShadowMapTexture(601);

  SetupMaterial(7);
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevKColor(GX_KCOLOR0, GXColor{200, 200, 200, 255});
  // Object position to map coordinates: the whole EFB onto the map.
  const f32 toMap[3][4] = {{1.0f / 640, 0, 0, 0}, {0, 1.0f / 480, 0, 0}, {0, 0, 0, 1}};
  GXLoadTexMtxImm(toMap, GX_TEXMTX9, GX_MTX3x4);
  GXSetTevColor(GX_TEVREG1, GXColor{id.r, id.g, id.b, u8(255 - ShadowMapMgr_ShadowColor[3])});
  SetupIDShadowMapTev();
  EXPECT_EQ(gCurrentNumTevStages, 3u);
  EXPECT_EQ(gCurrentNumTexCoordGens, 2u);

  GXQuad(0, 0, 640, 480, GXColor{255, 255, 255, 255});
  GXFrame f = Grab();
  // Lit: the material's 200. Shadowed: 91/255 of it over the shadow colour 32.
  const u8 shadowed = u8((200 * 91 + 32 * (255 - 91)) / 255);
  const u8* lit = f.At(100, 240);
  const u8* dark = f.At(540, 240);
  EXPECT_EQ(lit[0], 200);
  EXPECT_NEAR(dark[0], shadowed, 2);
}

// Each material on a quad of its own: two-palette ones (3 to 6) over the
// two-palette texture, the others over an RGBA8 texture; the vertex colour's
// alpha is the specular term the specular materials add; map 3 holds the
// specular mask.
TEST_F(GLLighting, GoldenMeshMaterials) {
  TwoPaletteTexture palettes;
  Rgba8Texture plain({250, 180, 40, 200}, {60, 120, 240, 120});
  Rgba8Texture mask({255, 255, 255, 255}, {0, 0, 0, 255});
  mask.Load(702, GX_TEXMAP3);
  for (u32 id = 3; id <= 11; ++id) {
    const bool paletted = id <= 6;
    if (paletted) {
      palettes.Bind(700);
      __gl.boundTexture->Flush();
      GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 0, 0});
      GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
    } else {
      plain.Load(701, GX_TEXMAP0);
      GXSetTevKColor(GX_KCOLOR0, GXColor{230, 200, 160, 170});
    }
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K1);
    GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K1_A);
    SetCurrentMaterialType(id);
    SetupMaterial(id);
    const f32 x = 20.0f + f32((id - 3) % 3) * 200.0f, y = 20.0f + f32((id - 3) / 3) * 150.0f;
    GXQuad(x, y, x + 180, y + 130, GXColor{255, 160, 96, 80});
  }
  ExpectGolden(Grab(), 0x075be2eced84717bull, "gl_mesh_materials");
}

}  // namespace
