#include "render/Scene.h"

#include <cstring>
#include <numbers>

#include "core/LeastForm.h"
#include "core/Mem.h"

// The scene's records are kept; the frame's 3D set-up and drawing wait for
// the renderer.
Scene* Scene_New(CamGame* camera) {
  Scene* scene = static_cast<Scene*>(_Mem_AllocAlign(sizeof(Scene), 7));
  if (!scene) return nullptr;
  Scene_Init(scene);
  Scene_SetCamera(scene, camera);
  return scene;
}

void Scene_Delete(Scene* scene) {
  if (!scene) return;
  Scene_Init(scene);
  Mem_Free(scene);
}

void Scene_Init(Scene* scene) {
  std::memset(scene, 0, sizeof *scene);
  CamGame_Init(&scene->camera, 0, 0, 0);
  scene->camera.cam.distance = 100;
  scene->camera.cam.azimuth = -std::numbers::pi_v<f32> / 4;
  scene->camera.cam.polar = std::numbers::pi_v<f32> / 4;
  scene->flags = 0x700;
  scene->viewport[2] = 640;
  scene->viewport[3] = 480;
  scene->frustumDepth = 300;
  scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = 0.2f;
  scene->ambientIntensity = 1.0f;
}

CamGame* Scene_Camera(Scene* scene) { return scene->attached ? scene->attached : &scene->camera; }

void Scene_SetCamera(Scene* scene, CamGame* camera) { scene->attached = camera; }

void Scene_SetDefaultLighting(Scene*) {}

void Scene_SetViewport(Scene* scene, int x, int y, int w, int h) {
  scene->viewport[0] = x;
  scene->viewport[1] = y;
  scene->viewport[2] = w;
  scene->viewport[3] = h;
}

void Scene_Update(Scene*, float) { LEAST_FORM("Scene_Update"); }
void Scene_Render(Scene*) { LEAST_FORM("Scene_Render"); }
