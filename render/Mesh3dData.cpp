#include "render/Mesh3dData.h"

#include "core/LeastForm.h"

void Mesh3dData_Resolve(Mesh3dData_Wii*) { LEAST_FORM("Mesh3dData_Resolve"); }

void Mesh3d_SetPtrs(Mesh3d_Wii*) { LEAST_FORM("Mesh3d_SetPtrs"); }

void Mesh3d_SetPtrsMeshData(Mesh3d_Wii*) { LEAST_FORM("Mesh3d_SetPtrsMeshData"); }

void Skin4Rom_FixPtrs(Skin4Rom*) { LEAST_FORM("Skin4Rom_FixPtrs"); }
