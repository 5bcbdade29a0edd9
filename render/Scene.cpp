/*
 * Turns a scene's camera into the matrices, angles and frustum that rendering reads from the
 * Elmvar globals, then loads GL state from them. Scene_UpdateCam is the step the rest depends on:
 * it runs on initialisation, on a camera change, on update and again at the start of Scene_Render.
 * The globals hold one camera at a time, so the scene updated last is the one they describe.
 */
#include "render/Scene.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Geometry.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLLighting.h"
#include "render/GLUtil.h"

void (*Scene::vpSceneRenderSetupFunc)(Scene* scene) = nullptr;

namespace {

constexpr f32 kDegToRad = 0.017453292f;

V_t Mid(const V_t& a, const V_t& b) { return V_t{0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z)}; }

// Fits a sphere through the first plane's point and two midpoints between the other planes'
// points. The radius is treated as squared and rooted in place, so this runs once after each
// Frustum_Init.
void BoundFrustum() {
  const FrustumPlane* p = Elmvar_ScreenFrustum.planes;
  const V_t a = Mid(p[1].point, p[4].point), b = Mid(p[2].point, p[3].point);
  Sphere_Exact3(&Elmvar_ScreenFrustumBSphere, &p[0].point, &a, &b);
  Elmvar_ScreenFrustumBSphere.radius = std::sqrt(Elmvar_ScreenFrustumBSphere.radius);
}

// Draws one quad over a 1000 by 1000 orthographic space, which fills the viewport whatever its
// pixel size. Both matrix stacks are pushed here and popped at the end.
void DrawFade(const Scene* scene) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, 1000, 0, 1000, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);
  glColor4fv(scene->fade);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex3f(0, 0, 0);
  glVertex3f(1000, 0, 0);
  glVertex3f(0, 1000, 0);
  glVertex3f(1000, 1000, 0);
  glEnd();
  // Alpha test, texturing and fog stay off after the fade; only blending, culling and depth are
  // put back.
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
  GL_PopMatrices();
}

}  // namespace

Scene* Scene_New(CamGame* camera) {
  Scene* scene = static_cast<Scene*>(_Mem_AllocAlign(sizeof(Scene), 7));
  if (!scene) return nullptr;
  // Has to come before Scene_SetCamera, because it clears the attached pointer.
  Scene_Init(scene);
  Scene_SetCamera(scene, camera);
  return scene;
}

void Scene_Delete(Scene* scene) {
  if (!scene) return;
  // Detaches the camera and refills the Elmvar globals from the scene's own defaults before the
  // memory goes. An attached camera is not freed.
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
  scene->sunColour[0] = 1.0f;
  scene->sunColour[1] = 210.0f / 255.0f;
  scene->sunColour[2] = 140.0f / 255.0f;
  scene->sunColour[3] = 1.0f;
  scene->sunValue = 20;
  scene->farValue = 300;
  // Comes last because it reads the camera and the frustum depth set above.
  Scene_UpdateCam(scene);
}

CamGame* Scene_Camera(Scene* scene) { return scene->attached ? scene->attached : &scene->camera; }

// Null goes back to the scene's own camera. The pointer is kept, not copied, so the camera must
// outlive its attachment.
void Scene_SetCamera(Scene* scene, CamGame* camera) {
  scene->attached = camera;
  Scene_UpdateCam(scene);
}

void Scene_SetDefaultLighting(Scene*) {}

void Scene_SetViewport(Scene* scene, int x, int y, int w, int h) {
  scene->viewport[0] = x;
  scene->viewport[1] = y;
  scene->viewport[2] = w;
  scene->viewport[3] = h;
  // Scene_Render does not apply the viewport again, so a later glViewport stays in force.
  glViewport(x, y, w, h);
}

// Every camera's matrix is built from its eye and target: the 4 by 4 a game
// camera stores is its projection, not where it stands.
void Scene_UpdateCam(Scene* scene) {
  CamGame* camera = Scene_Camera(scene);
  // A reference, so that the aspect read below is the one CamGame_Perspective leaves behind.
  const Cam& c = camera->cam;
  Elmvar_CamY = c.polar;
  Elmvar_CamXZ = c.azimuth;
  Elmvar_CamRoll = c.roll;
  Elmvar_CamNear = c.near;
  Elmvar_CamFar = c.far;
  Elmvar_CamFovY = c.fov;
  CamGame_Perspective(camera, &Elmvar_PerspMtx);
  // The perspective may widen the aspect; the horizontal field follows it.
  Elmvar_CamFovX = c.fov * c.aspect;
  CamGame_Mtx(camera, &Elmvar_CamToWorldMtx);
  Mtx_FastInverse(&Elmvar_WorldToCamMtx, &Elmvar_CamToWorldMtx);
  Elmvar_CamEye = c.eye;
  Elmvar_CamLook = c.target;
  const f32 depth = scene->frustumDepth;
  // The last two arguments are half extents at the given depth. With depth 300 and a 60 degree
  // field, 300 * tan(30 degrees) is about 173.
  Frustum_Init(&Elmvar_ScreenFrustum, &Elmvar_CamToWorldMtx, depth, depth * std::tan(0.5f * Elmvar_CamFovX * kDegToRad),
               depth * std::tan(0.5f * Elmvar_CamFovY * kDegToRad));
  BoundFrustum();
}

void Scene_Update(Scene* scene, float) {
  Scene_UpdateCam(scene);
  Elmvar_PolyFactor = -1.0f;
  Elmvar_PolyUnits = 1.0f;
}

void Scene_Render(Scene* scene) {
  Scene_UpdateCam(scene);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(Elmvar_PerspMtx.m);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(Elmvar_WorldToCamMtx.m);
  glEnable(GL_CULL_FACE);
  if (Scene::vpSceneRenderSetupFunc) {
    // The hook runs with both matrices loaded and culling on. Alpha test and fog are set after it,
    // so its changes to those do not last.
    Scene::vpSceneRenderSetupFunc(scene);
  } else {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(1);
    glDepthFunc(3);
  }
  glAlphaFunc(4, 0.5f);
  glDisable(GL_ALPHA_TEST);
  glTexEnvi(0, 0, 0);
  glDisable(GL_FOG);
  Scene_LightSetup(scene);
  glDisable(GL_LIGHTING);
  if (scene->flags & SCENE_FLAG_FADE) DrawFade(scene);
}

void Scene_LightSetup(Scene* scene) {
  const f32 one[4] = {1, 1, 1, 1};
  for (u32 face = 0; face < 2; ++face) {
    glMaterialfv(face, 0, one);
    glMaterialfv(face, 1, one);
  }
  const f32 k = scene->ambientIntensity;
  // Intensity scales the colour and is also the fourth component: the defaults give 0.2, 0.2, 0.2,
  // 1.
  const f32 ambient[4] = {scene->ambient[0] * k, scene->ambient[1] * k, scene->ambient[2] * k, k};
  Elmvar_Ambient = V_t{ambient[0], ambient[1], ambient[2]};
  glLightModelfv(0, ambient);
  glLightModeli(11, 0);
  glLightModeli(12, 0);
  glDisable(GL_LIGHTING);
  glLoadInverseMatrixf(Elmvar_WorldToCamMtx.m);
}
