// A baked mesh and its geometry in the game's memory, resolved, with its
// groups' texture names pointed at the GL layer's objects of those names.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Mem.h"
#include "render/Mesh3dData.h"
#include "tools/kit/MeshBake.h"

// Both blocks go to `blocks`, for the caller to free. Unlit: the geometry's
// lighting bits are cleared, so its normals light nothing.
inline Mesh3d_Wii* MeshTest_Make(const MeshBakeDesc& desc, bool lit, std::vector<void*>* blocks) {
  const std::vector<u8> g = MeshBake_Geometry(desc);
  auto* data = static_cast<Mesh3dData_Wii*>(_Mem_AllocAlign(u32(g.size()), 5));
  std::memcpy(data, g.data(), g.size());
  blocks->push_back(data);
  EXPECT_EQ(Mesh3dData_Check(data, u32(g.size())), 1);
  if (!lit) data->format = data->format.get() & ~(3u << MESH3D_FMT_LIGHTING_SHIFT);
  Mesh3dData_Resolve(data);
  u32 names[MESH3D_MAX_TEXTURES];
  const int count = Mesh3dData_GetTexNames(data, MESH3D_MAX_TEXTURES, names);
  for (int i = 0; i < count; ++i) Mesh3dData_SetTexID(data, names[i], i);
  const std::vector<u8> m = MeshBake_Instance(0, {}, {});
  auto* mesh = static_cast<Mesh3d_Wii*>(_Mem_AllocAlign(u32(m.size()), 5));
  std::memcpy(mesh, m.data(), m.size());
  blocks->push_back(mesh);
  Mesh3d_SetPtrs(mesh);
  mesh->geometry.setPtr(data);
  return mesh;
}
