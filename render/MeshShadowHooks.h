// What the mesh records and mesh entries need of the scene module and the
// shadow maps.
#pragma once
#include "core/Geometry.h"
#include "sdk/Types.h"

struct ShadowMapList;

// The scene's five-plane view frustum, set each frame by the scene module.
extern Frustum Elmvar_ScreenFrustum;
// A fresh render identifier: one lower than the last.
u32 GetNextRenderID();
// Frees the nodes of a mesh's shadow-map list and the list.
void ShadowMapList_Delete(ShadowMapList* list);
