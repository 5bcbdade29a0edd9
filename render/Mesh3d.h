// Mesh drawing: a mesh instance is drawn by walking the material groups of
// its geometry; each group sets the GL layer's states and a texture
// environment chosen by its kind, then calls its piece of the display list.
// The same walk serves the ordinary pass, the shadow-map identifier pass (a
// flat colour that encodes the mesh's render identifier) and the alpha pass
// of skinned meshes, whose vertices the CPU computed.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

struct Mesh3d_Wii;
struct Mesh3dData_Wii;
struct Mesh3dMaterial;
struct ShadowMap;
struct be_V_t;

struct ShadowMapNode {
  MEM_CLASS_ALLOC
  ShadowMap* map;
  ShadowMapNode* next;
};

// The shadow maps that fall on one mesh this frame. Nodes are kept from frame
// to frame; only the count is reset after each draw.
struct ShadowMapList {
  MEM_CLASS_ALLOC
  ShadowMapNode* head = nullptr;
  int count = 0;

  // Puts the map at position count, reusing a node or appending a new one.
  void AddShadow(ShadowMap* map);
};

// A group's material initialiser: sets texturing, culling, blending and the
// current colour from the group; returns the texture kind of its first entry
// (0 none, 1 one texture map, 2 a palette texture split into colour and alpha
// maps).
typedef int (*Mesh3dMaterialInit)(Mesh3dMaterial* group, int fogWasOn, f32* colour);

// The GL layer's material set-up number, by lighting row (0 unlit, 1 lit,
// 2 specular, 3 specular with a specular map) and texture kind - 1.
extern const u32 vMaterialOptions[4][2];

// Draws the mesh now, with the current model-view matrix.
void Mesh3d_Render(Mesh3d_Wii* mesh);
void Mesh3d_RenderElements(Mesh3d_Wii* mesh);
void NewMeshSetup(Mesh3dData_Wii* data, u32 shadowFlag, int lit, u32 format, Mesh3dMaterialInit init);
void SetupAndRenderWiiMaterial(Mesh3dMaterial* group, Mesh3dData_Wii* data, u32 shadowFlag, int lit, u32 format,
                               Mesh3dMaterialInit init, const u8* displayList);
int Mesh3dInitMaterial(Mesh3dMaterial* group, int fogWasOn, f32* colour);
int SetupMeshGroup_Wii(Mesh3dMaterial* group, int fogWasOn, f32* colour);
// The identifier pass: every visible textured group in the mesh's render
// identifier's colour, where its texture's alpha is above 16.
void Mesh3d_RenderIDForShadowMap(Mesh3d_Wii* mesh);
// Draws the mesh over caller-made (skinned) positions and normals, in the
// processor's byte order, at a fixed alpha; flags are not read.
void Mesh3d_RenderAlpha_v(Mesh3d_Wii* mesh, const be_V_t* positions, const be_V_t* normals, float alpha, int flags);
// Frees the nodes of a mesh's shadow-map list and the list.
void ShadowMapList_Delete(ShadowMapList* list);
