// Text textures on the materials of entities' meshes: the mesh side of the
// text manager's "resetmeshtexture" and "applytexttexture". A material is a
// group of the mesh's geometry, counted from the first.
#pragma once
#include "sdk/Types.h"

struct Mesh3dData_Wii;
class Mesh3dStr;
class StreamDataEntry;

enum : u32 {
  MESHTEXT_HIDDEN = 0x8000,  // group flags
  MESHTEXT_OPAQUE = 0x20,
  MESHTEXT_FORMAT = 64,  // geometry format bit: a material was changed
  MESHTEXT_PENDING = 16,
};

// The mesh of an entity, or null; the component type that holds entities'
// meshes hands it in, before any text texture is asked for.
typedef Mesh3dStr* (*MeshTextTextureFindCB)(u32 entity);
void MeshTextTexture_SetFind(MeshTextTextureFindCB find);

// Hides the material of the entity's mesh, which must have loaded; false,
// with a message, when there is no such entity, mesh or material.
bool MeshTextTexture_Reset(u32 entity, u32 material);
// Puts the slot's texture, with the colour (alpha, blue, green, red bytes),
// on the material of the entity's mesh: at once when the mesh has loaded,
// else when its geometry is ready (an application whose mesh goes first is
// given up, and frees its place). False, with a message, when there is no
// such entity or mesh, no room to wait, or (applied at once) no texture in
// the slot, no such material or no texture entry in it.
bool MeshTextTexture_Apply(u32 slot, u32 entity, u32 material, u32 colour);
// The resolve callback of a waiting application.
void MeshTextTexture_ResolveCB(StreamDataEntry* entry, void* user);
// Puts the texture object and colour on the material of the geometry; false,
// with a message, when the geometry has no such material or it has no
// texture entry.
bool MeshTextTexture_Put(Mesh3dData_Wii* data, u32 material, u32 textureName, u32 colour);
// Waiting applications, for checks.
u32 MeshTextTexture_Pending();
