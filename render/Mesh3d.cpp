#include "render/Mesh3d.h"

#include "core/LeastForm.h"

void Mesh3d_Render(Mesh3d_Wii*) { LEAST_FORM("Mesh3d_Render"); }

void ShadowMapList_Delete(ShadowMapList*) { LEAST_FORM("ShadowMapList_Delete"); }
