// Shadow maps and spot shadows: the records, the registered list, the render
// identifiers of the identifier passes and the shadow colour.
#pragma once
#include "core/Geometry.h"
#include "core/VecTypes.h"
#include "sdk/Types.h"

enum : u32 {
  SHADOWMAP_MAX = 30,
  SHADOWMAP_CASTER = 0,  // its own texture, registered in the list
  SHADOWMAP_SPOT = 1,    // drawn into a fixed texture, not registered
  SPOTSHADOW_COUNT = 4,
  SPOTSHADOW_FIRST_TEXTURE = 5,
};

struct alignas(16) ShadowMap {
  s16 type;
  Mtx_t view;        // world to light
  Mtx_t projection;  // the processor's layout
  // World to the shadow texture's (s q, t q, q) in columns 0-2.
  Mtx_t textureProjection;
  Frustum6 frustum;  // where receivers are looked for
  u32 texture;       // GL name; 0 for a spot shadow
  u32 rendered;
  f32 size;
  void* buffer;  // freed with the map
  // What the GL layer's projection stack takes for this map.
  Mtx_t glProjection;
};

// r, g, b, a on a 0-255 scale; a is how much light a shadowed point keeps.
extern u32 ShadowMapMgr_ShadowColor[4];
extern ShadowMap* ShadowMapMgr_aMaps[SHADOWMAP_MAX];
extern u32 ShadowMapMgr_nMaps;
extern u32 gvCurrentRenderID;
extern u32 gbRenderingForShadowMaps;
extern u32 gbRenderShadowMaps;

// Null when 30 maps are registered already, or when memory is short.
ShadowMap* ShadowMap_New(s16 type);
void ShadowMap_Delete(ShadowMap* map);
// Aims the map from eye at target. An eye at the origin, an eye on the
// target or on = 0 leaves it not rendered and otherwise untouched.
void ShadowMap_SetLight(ShadowMap* map, const V_t* eye, const V_t* target, f32 size, u32 on, f32 fovDegrees);
const Mtx_t* ShadowMap_GetMtx(const ShadowMap* map);
const Mtx_t* ShadowMap_GetProjectionMtx(const ShadowMap* map);
const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map);
u32 ShadowMap_IsRendered(const ShadowMap* map);
// Brackets the drawing of the map's casters from its light.
void ShadowMap_CreatePreRender(ShadowMap* map);
void ShadowMap_CreatePostRender(ShadowMap* map);

u32 ShadowMapMgr_GetNumMaps();
// Null outside the registered count.
ShadowMap* ShadowMapMgr_GetMap(u32 i);
void ShadowMapMgr_SetShadowColor(f32 r, f32 g, f32 b, f32 a);
void ShadowMapMgr_GetShadowColor(u32* r, u32* g, u32* b, u32* a);

// Identifiers count down from 0xFFFFFFFF within a frame.
u32 GetNextRenderID();
void ResetRenderIDs();
u32 IsInsideShadowMapRenderPass();
void SetInsideShadowMapRenderPass(u32 on);
u32 RenderShadowMaps();

ShadowMap* SpotShadow_New();
// Aims a spot shadow from the spot light's position at its target through its
// cone (degrees).
void SpotShadow_Init(ShadowMap* map, const V_t* position, const V_t* target, f32 coneDegrees, u32 on);
u32 SpotShadow_CameraCull(ShadowMap* map);
void SpotShadow_CreatePreRender(ShadowMap* map);
// Copies the identifier pass into spot shadow i's texture.
void SpotShadow_CreatePostRender(ShadowMap* map, s32 i);
// 5 to 8 for spot shadows 0 to 3, -1 otherwise.
s32 SpotShadow_GetTexId(s32 i);
