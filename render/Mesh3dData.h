// Baked mesh, mesh-geometry and skin records: resolving their inner pointers
// once the image holding them is loaded.
#pragma once

struct Mesh3d_Wii;
struct Mesh3dData_Wii;
struct Skin4Rom;

void Mesh3dData_Resolve(Mesh3dData_Wii* data);
void Mesh3d_SetPtrs(Mesh3d_Wii* mesh);
void Mesh3d_SetPtrsMeshData(Mesh3d_Wii* mesh);
void Skin4Rom_FixPtrs(Skin4Rom* rom);
