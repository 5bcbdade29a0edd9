/*
 * Aims shadow maps from their lights and brackets the drawing done from those lights.
 * ShadowMap_SetLight derives a map's matrices and receiver frustum; a pre-render call then pushes
 * the light's matrices and the matching post-render call pops them. Caster maps own a texture and
 * sit in a packed global list, while spot shadows copy the drawn image into one of a few fixed
 * textures. The shadow colour, the render identifiers and the pass flags are globals shared by all
 * maps.
 */
#include "render/ShadowMapMgr.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Cam.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/Vector.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLLighting.h"
#include "render/GLUtil.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

u32 ShadowMapMgr_ShadowColor[4] = {32, 32, 32, 91};
ShadowMap* ShadowMapMgr_aMaps[SHADOWMAP_MAX];
u32 ShadowMapMgr_nMaps;
u32 gvCurrentRenderID = 0xFFFFFFFF;
u32 gbRenderingForShadowMaps;
u32 gbRenderShadowMaps = 1;

namespace {

constexpr f32 kRadToDeg = 180.0f / std::numbers::pi_v<f32>;
constexpr f32 kDegToRad = std::numbers::pi_v<f32> / 180.0f;

// Row-vector product: a then b.
void Mul(Mtx_t* out, const Mtx_t* a, const Mtx_t* b) {
  // Built in a local, so out may be the same matrix as a or b.
  Mtx_t r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      f32 sum = 0;
      for (int k = 0; k < 4; ++k) sum += a->m[4 * i + k] * b->m[4 * k + j];
      r.m[4 * i + j] = sum;
    }
  }
  *out = r;
}

// Clamps to 0-255 and drops the fraction: 0.5 gives 127.5, stored as 127. The negated test also
// sends a NaN to 0, which keeps it away from the integer conversion.
u32 ToColourByte(f32 v) {
  const f32 scaled = 255.0f * v;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255u : u32(scaled);
}

// Leaves one extra matrix on each stack, so every call needs a GL_PopMatrices after the drawing.
void PushLightMatrices(const ShadowMap* map) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(map->glProjection.m);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(map->view.m);
}

}  // namespace

ShadowMap* ShadowMap_New(s16 type) {
  if (ShadowMapMgr_nMaps >= SHADOWMAP_MAX) {
    OSReport("ShadowMap_New: %u maps are registered already\n", u32(SHADOWMAP_MAX));
    return nullptr;
  }
  auto* map = static_cast<ShadowMap*>(_Mem_AllocAlign(sizeof(ShadowMap), 4));
  if (!map) return nullptr;
  // Zero in texture and buffer tells ShadowMap_Delete there is nothing to release.
  std::memset(static_cast<void*>(map), 0, sizeof *map);
  map->type = type;
  Mtx_Identity(&map->view);
  Mtx_Identity(&map->projection);
  Mtx_Identity(&map->textureProjection);
  Mtx_Identity(&map->glProjection);
  const V_t origin = {0, 0, 0}, away = {3000, 0, 0};
  // With the eye at the origin and on = 0 this stops early, so a new map starts as not rendered
  // and keeps its identity matrices.
  ShadowMap_SetLight(map, &origin, &away, 1.0f, 0, 0.0f);
  if (type == SHADOWMAP_CASTER) {
    glGenTextures(1, &map->texture);
    glBindTexture(0, map->texture);
    glTexParameteri(0, GL_TEXTURE_MIN_FILTER, 0);
    glTexParameteri(0, GL_TEXTURE_MAG_FILTER, 0);
    glTexParameteri(0, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, 0);
    ShadowMapMgr_aMaps[ShadowMapMgr_nMaps++] = map;
  }
  return map;
}

void ShadowMap_Delete(ShadowMap* map) {
  if (!map) return;
  for (u32 i = 0; i < ShadowMapMgr_nMaps; ++i) {
    if (ShadowMapMgr_aMaps[i] != map) continue;
    // Closes the gap so that the list stays packed and in order. Removing index 1 of 5 moves 5 - 1
    // - 1 = 3 pointers, and the maps after it are then found one index lower.
    std::memmove(&ShadowMapMgr_aMaps[i], &ShadowMapMgr_aMaps[i + 1], (ShadowMapMgr_nMaps - i - 1) * sizeof(ShadowMap*));
    ShadowMapMgr_aMaps[--ShadowMapMgr_nMaps] = nullptr;
    break;
  }
  if (map->texture) glDeleteTextures(1, &map->texture);
  if (map->buffer) Mem_Free(map->buffer);
  Mem_Free(map);
}

void ShadowMap_SetLight(ShadowMap* map, const V_t* eye, const V_t* target, f32 size, u32 on, f32 fovDegrees) {
  // The distance is also the caster's depth scale below. The test that follows is written as !(d >
  // 0) so that a NaN distance is refused as well.
  const f32 d = V_Dist(eye, target);
  // A light on its target has no direction to look along.
  if ((eye->x == 0.0f && eye->y == 0.0f && eye->z == 0.0f) || !on || !(d > 0.0f)) {
    map->rendered = 0;
    return;
  }
  map->rendered = 1;
  map->size = size;
  f32 fov, nearZ, farZ;
  if (map->type == SHADOWMAP_CASTER) {
    const f32 capped = size > 10.0f ? 10.0f : size;
    // A caster wider than its distance would have no angle: the ratio stops at 1.
    const f32 ratio = capped / d > 1.0f ? 1.0f : capped / d;
    // The cone that just encloses a sphere of radius size around the target. Size 5 at distance 10
    // gives a ratio of 0.5, a half angle of 30 degrees and a field of 60.
    fov = 2.0f * std::asin(ratio);
    nearZ = 0.9f;
    // Puts the target halfway to the far plane, leaving as much depth behind it as in front.
    farZ = 2.0f * d;
  } else {
    fov = fovDegrees * kDegToRad;
    nearZ = 1.0f;
    farZ = 1000.0f;
  }
  if (nearZ < 0.01f) nearZ = 0.01f;

  Cam cam;
  Cam_Init(&cam, 0, 0, 0);
  cam.mode = CAM_MODE_5;
  cam.target = *target;
  cam.eye = *eye;
  cam.near = nearZ;
  cam.far = farZ;
  // The field is in radians up to here, for the trigonometry; the camera takes degrees.
  cam.fov = fov * kRadToDeg;
  cam.aspect = 1.0f;
  Mtx_t world;
  Cam_Mtx(&cam, &world);
  Mtx_FastInverse(&map->view, &world);
  Cam_Perspective(&cam, &map->projection);
  _glShadowMap_InitDepthMatrix(nearZ, farZ);
  Mtx_t toTexture;
  wiiglShadowMap_MakeProjectionMtx(toTexture.m, cam.fov);
  // World to light first, then light to texture; with row vectors the left matrix applies first.
  Mul(&map->textureProjection, &map->view, &toTexture);
  // The layer's projection stack takes the processor's layout as it is.
  map->glProjection = map->projection;

  // From here cam serves a second view, 3 units above the target and looking at it, for the
  // receiver frustum. The light's own matrices must be finished before the eye is overwritten.
  cam.eye = V_t{target->x, target->y + 3.0f, target->z};
  Cam_Mtx(&cam, &world);
  // Receivers are sought through 2.5 times the light's field. A 60 degree field gives tan(75
  // degrees), about 3.73, so with farZ 20 the half extent is about 75.
  const f32 half = std::tan(0.5f * 2.5f * fov);
  Frustum6_Init(&map->frustum, &world, 0, farZ, farZ * half, farZ * half);
}

const Mtx_t* ShadowMap_GetMtx(const ShadowMap* map) { return &map->view; }
const Mtx_t* ShadowMap_GetProjectionMtx(const ShadowMap* map) { return &map->projection; }
const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map) { return &map->frustum; }
u32 ShadowMap_IsRendered(const ShadowMap* map) { return map->rendered; }

void ShadowMap_CreatePreRender(ShadowMap* map) {
  PushLightMatrices(map);
  glSetShadowMapRenderEXT(1, nullptr);
}

void ShadowMap_CreatePostRender(ShadowMap*) {
  GL_PopMatrices();
  glSetShadowMapRenderEXT(0, nullptr);
}

u32 ShadowMapMgr_GetNumMaps() { return ShadowMapMgr_nMaps; }

ShadowMap* ShadowMapMgr_GetMap(u32 i) { return i < ShadowMapMgr_nMaps ? ShadowMapMgr_aMaps[i] : nullptr; }

void ShadowMapMgr_SetShadowColor(f32 r, f32 g, f32 b, f32 a) {
  ShadowMapMgr_ShadowColor[0] = ToColourByte(r);
  ShadowMapMgr_ShadowColor[1] = ToColourByte(g);
  ShadowMapMgr_ShadowColor[2] = ToColourByte(b);
  // Alpha comes in as the shadow's strength and is stored as the light that remains: 0.25 is kept
  // as 191. ShadowMapMgr_GetShadowColor returns that stored value, not the one passed in.
  ShadowMapMgr_ShadowColor[3] = ToColourByte(1.0f - a);
}

void ShadowMapMgr_GetShadowColor(u32* r, u32* g, u32* b, u32* a) {
  *r = ShadowMapMgr_ShadowColor[0];
  *g = ShadowMapMgr_ShadowColor[1];
  *b = ShadowMapMgr_ShadowColor[2];
  *a = ShadowMapMgr_ShadowColor[3];
}

// Decrements before returning, so the first identifier after a reset is 0xFFFFFFFE.
u32 GetNextRenderID() { return --gvCurrentRenderID; }
void ResetRenderIDs() { gvCurrentRenderID = 0xFFFFFFFF; }
u32 IsInsideShadowMapRenderPass() { return gbRenderingForShadowMaps; }
void SetInsideShadowMapRenderPass(u32 on) { gbRenderingForShadowMaps = on; }
u32 RenderShadowMaps() { return gbRenderShadowMaps; }

ShadowMap* SpotShadow_New() { return ShadowMap_New(SHADOWMAP_SPOT); }

void SpotShadow_Init(ShadowMap* map, const V_t* position, const V_t* target, f32 coneDegrees, u32 on) {
  // The size of 1 is only recorded here; for a spot map the field comes from the cone.
  ShadowMap_SetLight(map, position, target, 1.0f, on, coneDegrees);
}

u32 SpotShadow_CameraCull(ShadowMap*) { return 1; }

void SpotShadow_CreatePreRender(ShadowMap* map) {
  PushLightMatrices(map);
  // Matches the 640 by 480 area that SpotShadow_CreatePostRender copies.
  glViewport(0, 0, 640, 480);
}

void SpotShadow_CreatePostRender(ShadowMap*, s32 i) {
  GL_PopMatrices();
  const s32 name = SpotShadow_GetTexId(i);
  if (name < 0) {
    OSReport("SpotShadow_CreatePostRender: no spot shadow %d\n", i);
  } else {
    glBindTexture(0, u32(name));
    glCopyTexImage2D(0, 0, GX_TF_RGBA8, 0, 0, 640, 480, 0);
    // The texture's memory has just been rewritten, so texels still in the texture cache would be
    // stale.
    GXInvalidateTexAll();
  }
  // Runs for a bad index too, so the viewport is restored either way.
  glViewport(0, 0, s32(ORTHO_SD_W), s32(ORTHO_SD_H));
}

s32 SpotShadow_GetTexId(s32 i) { return i >= 0 && i < s32(SPOTSHADOW_COUNT) ? s32(SPOTSHADOW_FIRST_TEXTURE) + i : -1; }
