// The layer's hardware lighting, material colour, specular channel, shadow
// maps and the stages that shadows and environment maps append to a material.
#pragma once
#include "sdk/Types.h"

enum : u32 {
  GL_LIGHT_COUNT = 8,
  GL_SHADOW_MAP_SIZE = 400,  // texture 3, the depth or identifier map
  GL_DEPTH_RAMP_SIZE = 16,   // texture 4
  GL_SHADOW_PASS_OPEN = 2,
};

// How far along its direction a directional light is placed.
constexpr f32 GL_DIRECTIONAL_DISTANCE = 100000.0f;

extern f32 s_fAttenuationNumerator;

void _glLighting_Init();
void _glMaterial_Init();
void _glShadowMap_Init();

// pname 1: colour; 3: position (w 0: a direction); 6, 7, 8: distance
// attenuation k0, k1, k2 of the positional lights set afterwards. A light
// outside 0-7 is refused with a message.
void glLightfv(u32 light, u32 pname, const f32* params);
void glLightModelfv(u32 pname, const f32* rgba);
void glLightModeli(u32 pname, s32 value);
// pname 0: ambient (times the ambient colour); 1: material colour.
void glMaterialfv(u32 face, u32 pname, const f32* params);
void wiiglEnableLight(u32 light);
void wiiglDisableLight(u32 light);
void wiiglSetAttenuationNumerator(f32 a0);
void wiiglSetupSpecularLight(u32 light, f32 strength, const f32* direction);
void wiiglClearSpecularMask();
void ENABLE_SPECULAR(f32 shininess);
void DISABLE_SPECULAR();

void _glShadowMap_InitDepthMatrix(f32 nearZ, f32 farZ);
// The light projection in texture space; with `out`, also as an OpenGL-order
// 4 x 4.
void wiiglShadowMap_MakeProjectionMtx(f32* out, f32 fovY);
// Mode 1 begins a pass into the 400 x 400 shadow map, mode 0 ends it with the
// copy of its depth into texture 3.
void glSetShadowMapRenderEXT(u32 mode, const f32* m);
void SetupIDShadowMapTexture(u32 texture);
// Loads the shadow texgen matrix (the map's projection x object-to-light) as
// texture matrix 9 and the object's identifier into TEV colour register 1.
// The map's matrices come with the shadow-map records.
struct ShadowMap;
void SetupIDShadowMapMatrices(const ShadowMap* map, u32 id);
// Appends the two stages that light an object where the map holds its own
// identifier (TEV colour register 1) and shade it elsewhere.
void SetupIDShadowMapTev();
void SetupEnvMapTexMat(u32 env, u32 mask, f32 reflectivity);
void SetupEnvMapShadersConstantAlpha();
void SetupEnvMapShadersMask(u32 useAlpha);
