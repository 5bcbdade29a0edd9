/*
 * Draws a streamed mesh as a backdrop around the eye. Render only queues RenderCB with the object
 * as user pointer, so the object must outlive the queued draw. A mesh that could not be created
 * stays null, and the destructor and the draw then return early.
 */
#include "game/Skydome.h"

#include "core/VecTypes.h"
#include "data/StreamMgr.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/Mesh3dStr.h"
#include "render/RenderMgr.h"
#include "sdk/os/OSMemory.h"

Skydome::Skydome(u32 meshId) : mpMesh(Mesh3dStr::Create(meshId, 0, 0)) {
  if (!mpMesh) {
    StreamMgr::SayUnheldOnce("Skydome", "the world's sky dome", STREAM_TYPE_MESH, meshId, "the world has no sky");
    return;
  }
  const u32 key = OS_ToConsole(this);
  mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotCastShadowsCallback, mpMesh, key);
  mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotReceiveShadowsCallback, mpMesh, key);
}

Skydome::~Skydome() {
  if (!mpMesh) return;
  // Both callbacks were added under this one key and were given the mesh, so they go before it.
  mpMesh->DeleteResolveCallback(OS_ToConsole(this));
  mpMesh->Delete(0);
}

void Skydome::Render() {
  static const V_t kOrigin = {0, 0, 0};
  RenderObj_AddCB(RENDER_BIN, 0, RenderCB, this, &kOrigin);
}

void Skydome::RenderCB(void* user) {
  Mesh3dStr* mesh = static_cast<Skydome*>(user)->mpMesh;
  if (!mesh) return;
  const u32 fog = glIsEnabled(GL_FOG);
  if (fog) glDisable(GL_FOG);
  // The camera's rotation without its position: the sky stays centred on
  // the eye however far it moves.
  Mtx_t view = Elmvar_WorldToCamMtx;
  view.m[12] = view.m[13] = view.m[14] = 0;
  view.m[15] = 1;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(view.m);
  // Without depth writes, whatever is drawn later lands in front, however small the dome.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(0);
  mesh->RenderNow(nullptr);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
  glPopMatrix();
  if (fog) glEnable(GL_FOG);
}
