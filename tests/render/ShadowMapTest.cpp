/*
 * Checks the shadow map manager: the projection and texture matrices it builds for casters and
 * spots, its bounded list of maps, its render identifiers and its shadow colour. Most tests make a
 * map, aim it from an eye at a target and compare the matrices, or the __gl and GX state set from
 * them, with values worked out by hand. The maps and the colour live in the manager and outlast a
 * test, so the fixture's TearDown deletes the maps and sets the colour again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Matrix.h"
#include "render/GLLighting.h"
#include "render/GLTexture.h"
#include "render/ShadowMapMgr.h"
#include "sdk/gx/GXFrontEnd.h"
#include "tests/render/GLTestUtil.h"

namespace {

class ShadowMaps : public GLLayer {
 protected:
  // Deleting entry 0 until the count is 0 empties the list, as the later maps move down. Spots are
  // not counted there, so tests push them to spots_ to have them deleted here.
  void TearDown() override {
    while (ShadowMapMgr_GetNumMaps() > 0) ShadowMap_Delete(ShadowMapMgr_GetMap(0));
    for (ShadowMap* m : spots_) ShadowMap_Delete(m);
    // The alpha is stored inverted and cut to a byte: 91.5 becomes 91, with half a step to spare
    // for float error. The texgen test's 255 - 91 needs this colour.
    ShadowMapMgr_SetShadowColor(32 / 255.0f, 32 / 255.0f, 32 / 255.0f, 1.0f - 91.5f / 255.0f);
    GLLayer::TearDown();
  }
  std::vector<ShadowMap*> spots_;
};

TEST_F(ShadowMaps, RenderIdentifiersCountDownFromTheReset) {
  ResetRenderIDs();
  EXPECT_EQ(GetNextRenderID(), 0xFFFFFFFEu);
  EXPECT_EQ(GetNextRenderID(), 0xFFFFFFFDu);
  ResetRenderIDs();
  EXPECT_EQ(GetNextRenderID(), 0xFFFFFFFEu);
}

TEST_F(ShadowMaps, ShadowColourIsStoredOnTheByteScaleWithAlphaInverted) {
  // Values are cut, not rounded: 0.5 * 255 = 127.5 gives 127, and (1 - 0.25) * 255 = 191.25 gives
  // 191.
  ShadowMapMgr_SetShadowColor(0.5f, 0.5f, 0.5f, 0.25f);
  u32 r, g, b, a;
  ShadowMapMgr_GetShadowColor(&r, &g, &b, &a);
  EXPECT_EQ(r, 127u);
  EXPECT_EQ(g, 127u);
  EXPECT_EQ(b, 127u);
  EXPECT_EQ(a, 191u);
}

TEST_F(ShadowMaps, CasterLensFollowsItsSizeAndDistance) {
  ShadowMap* map = ShadowMap_New(SHADOWMAP_CASTER);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(ShadowMap_IsRendered(map), 0u);
  EXPECT_NE(map->texture, 0u);
  EXPECT_NE(_glTextureManager_Find(map->texture), nullptr);
  const V_t eye = {0, 40, 0}, target = {0, 0, 0};
  ShadowMap_SetLight(map, &eye, &target, 20, 1, 0);
  EXPECT_EQ(ShadowMap_IsRendered(map), 1u);
  EXPECT_EQ(map->size, 20.0f);
  // The processor's perspective: cot(fov / 2) on the diagonal, near and far in row 2.
  const f32 fov = 2 * std::asin(0.25f);
  // Half the size over the distance, 10 / 40, is the sine of the half angle: about 14.5 degrees,
  // so m[5] is about 3.873.
  const Mtx_t* p = ShadowMap_GetProjectionMtx(map);
  EXPECT_NEAR(p->m[5], 1.0f / std::tan(fov / 2), 1e-4f);
  const f32 nearZ = 0.9f, farZ = 80.0f;
  // These two entries take z = -0.9 to depth -1 and z = -80 to depth 0 after the divide by -z.
  EXPECT_NEAR(p->m[10], -nearZ / (farZ - nearZ), 1e-6f);
  EXPECT_NEAR(p->m[11], -farZ * nearZ / (farZ - nearZ), 1e-4f);
  // The light looks down: the target is 40 in front of it.
  V_t inLight;
  Mtx_MulV(ShadowMap_GetMtx(map), &target, &inLight);
  EXPECT_NEAR(inLight.z, -40.0f, 1e-4f);
  // The target lands in the middle of the shadow texture.
  const Mtx_t& t = map->textureProjection;
  // The target is the origin, so its texture coordinates are just the translation row of this
  // row-vector matrix.
  const f32 s = t.m[12], tt = t.m[13], q = t.m[14];
  EXPECT_NEAR(s / q, 0.5f, 1e-5f);
  EXPECT_NEAR(tt / q, 0.5f, 1e-5f);

  // Turning it off, or aiming from the origin or at the eye, only clears rendered.
  ShadowMap_SetLight(map, &eye, &target, 5, 0, 0);
  EXPECT_EQ(ShadowMap_IsRendered(map), 0u);
  // The call that turned the light off passed 5, yet the size is still 20.
  EXPECT_EQ(map->size, 20.0f);
  ShadowMap_SetLight(map, &eye, &eye, 5, 1, 0);
  EXPECT_EQ(ShadowMap_IsRendered(map), 0u);
}

TEST_F(ShadowMaps, ACasterWiderThanItsDistanceClampsTheRatio) {
  ShadowMap* map = ShadowMap_New(SHADOWMAP_CASTER);
  const V_t eye = {0, 4, 0}, target = {0, 0, 0};
  // Half of 8 over 4 is exactly 1, the last value asin accepts; a larger ratio would put NaN in
  // the matrix.
  ShadowMap_SetLight(map, &eye, &target, 8, 1, 0);
  for (f32 v : map->projection.m) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(map->projection.m[5], 0.0f, 1e-5f);  // a lens of 180 degrees
}

TEST_F(ShadowMaps, SpotShadowsUseTheirConeAndFixedTextures) {
  ShadowMap* spot = SpotShadow_New();
  spots_.push_back(spot);
  EXPECT_EQ(spot->texture, 0u);
  EXPECT_EQ(ShadowMapMgr_GetNumMaps(), 0u);
  const V_t eye = {10, 10, 0}, target = {10, 0, 0};
  SpotShadow_Init(spot, &eye, &target, 90, 1);
  EXPECT_NEAR(spot->projection.m[5], 1.0f, 1e-5f);
  // A near plane of 1 and a far plane of 1000 give -(1000 * 1) / (1000 - 1).
  EXPECT_NEAR(spot->projection.m[11], -1000.0f / 999.0f, 1e-4f);
  const s32 ids[] = {SpotShadow_GetTexId(-1), SpotShadow_GetTexId(0), SpotShadow_GetTexId(3), SpotShadow_GetTexId(4)};
  EXPECT_EQ(ids[0], -1);
  EXPECT_EQ(ids[1], 5);
  EXPECT_EQ(ids[2], 8);
  EXPECT_EQ(ids[3], -1);
  EXPECT_EQ(SpotShadow_CameraCull(spot), 1u);
}

TEST_F(ShadowMaps, TheListHoldsThirtyAndKeepsOrderOnDelete) {
  ShadowMap* maps[SHADOWMAP_MAX];
  for (u32 i = 0; i < SHADOWMAP_MAX; ++i) ASSERT_NE(maps[i] = ShadowMap_New(SHADOWMAP_CASTER), nullptr);
  OutputCapture out;
  EXPECT_EQ(ShadowMap_New(SHADOWMAP_CASTER), nullptr);
  EXPECT_EQ(SpotShadow_New(), nullptr);
  EXPECT_NE(out.Take().find("30 maps"), std::string::npos);
  for (u32 i = 3; i < SHADOWMAP_MAX; ++i) ShadowMap_Delete(maps[i]);
  // Read before the delete, because the map may not be read afterwards.
  const u32 secondTexture = maps[1]->texture;
  ShadowMap_Delete(maps[1]);
  EXPECT_EQ(ShadowMapMgr_GetNumMaps(), 2u);
  EXPECT_EQ(ShadowMapMgr_GetMap(0), maps[0]);
  EXPECT_EQ(ShadowMapMgr_GetMap(1), maps[2]);
  EXPECT_EQ(ShadowMapMgr_GetMap(2), nullptr);
  EXPECT_EQ(_glTextureManager_Find(secondTexture), nullptr);
}

TEST_F(ShadowMaps, IdentifierTexgenTakesObjectPointsIntoTheMap) {
  ShadowMap* map = ShadowMap_New(SHADOWMAP_CASTER);
  const V_t eye = {0, 40, 0}, target = {0, 0, 0};
  ShadowMap_SetLight(map, &eye, &target, 5, 1, 0);
  // The object sits 3 along x: its origin is the world point (3, 0, 0).
  Mtx_t object;
  Mtx_Identity(&object);
  object.m[12] = 3;
  wiiglSetCurrentObjectMatrix(&object);
  SetupIDShadowMapMatrices(map, 0x00ABCDEF);
  wiiglSetCurrentObjectMatrix(nullptr);
  const V_t world = {3, 0, 0};
  V_t light;
  Mtx_MulV(ShadowMap_GetMtx(map), &world, &light);
  // Column 3 holds the translation, so it is where the object's own origin lands in the light's
  // space.
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(__gl.objectToLight[r][3], (&light.x)[r], 1e-4f) << r;
  const Mtx_t& t = map->textureProjection;
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(__gl.shadowTexture[r][3], 3 * t.m[r] + t.m[12 + r], 1e-4f) << r;
  // The identifier's lowest byte goes to the first component: 0x00ABCDEF is stored as EF, CD, AB.
  const s16* c = GX_State().tevRegs[GX_TEVREG1];
  EXPECT_EQ(c[0], 0xEF);
  EXPECT_EQ(c[1], 0xCD);
  EXPECT_EQ(c[2], 0xAB);
  EXPECT_EQ(c[3], 255 - 91);
}

}  // namespace
