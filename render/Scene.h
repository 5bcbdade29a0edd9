// A scene ties a game camera and a viewport to the frame's 3D set-up.
#pragma once
#include "core/Cam.h"
#include "sdk/Types.h"

enum : u32 { SCENE_FLAG_FADE = 0x10, SCENE_FLAG_RUNNING_ROOT = 0x100 };

struct Scene {
  CamGame camera;  // used when no camera is attached
  CamGame* attached;
  u32 flags;
  s32 viewport[4];  // x, y, width, height
  f32 frustumDepth;
  f32 ambient[3];
  f32 ambientIntensity;
  f32 fade[4];
  // Set at initialisation for the lighting that comes with the renderer.
  f32 sunColour[4];
  f32 sunValue;
  f32 farValue;

  // When set, replaces Scene_Render's default depth set-up.
  static void (*vpSceneRenderSetupFunc)(Scene* scene);
};

// 128-byte aligned from the current heap; null when memory is short.
Scene* Scene_New(CamGame* camera);
void Scene_Delete(Scene* scene);
void Scene_Init(Scene* scene);
// The attached camera, else the scene's own.
CamGame* Scene_Camera(Scene* scene);
void Scene_SetCamera(Scene* scene, CamGame* camera);
void Scene_SetDefaultLighting(Scene* scene);
void Scene_SetViewport(Scene* scene, int x, int y, int w, int h);
// Copies the scene's camera into the Elmvar globals: matrices, points,
// angles and the screen frustum with its bounding sphere.
void Scene_UpdateCam(Scene* scene);
void Scene_Update(Scene* scene, float dt);
// The world render's 3D set-up; with SCENE_FLAG_FADE, the fade colour over
// the whole frame.
void Scene_Render(Scene* scene);
void Scene_LightSetup(Scene* scene);
