// Least forms of the scene and shadow-map functions that the mesh entries
// call, until their modules have them.
#include "render/MeshShadowHooks.h"

#include "core/LeastForm.h"

// The scene module's frustum stands here as a least form until that module
// has it; an empty frustum (every plane zero) culls nothing.
Frustum Elmvar_ScreenFrustum = {};

namespace {
u32 gRenderID = 0xFFFFFFFFu;
}

u32 GetNextRenderID() {
  LEAST_FORM("GetNextRenderID");
  return --gRenderID;
}

void ShadowMapList_Delete(ShadowMapList*) { LEAST_FORM("ShadowMapList_Delete"); }
