// Mesh drawing.
#pragma once

struct Mesh3d_Wii;
struct ShadowMapList;

// Draws the mesh now, with the current model-view matrix.
void Mesh3d_Render(Mesh3d_Wii* mesh);
// Frees the nodes of a mesh's shadow-map list and the list.
void ShadowMapList_Delete(ShadowMapList* list);
