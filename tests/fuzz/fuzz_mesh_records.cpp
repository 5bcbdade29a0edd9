// Mesh, geometry, skin and cell records as streams and datasets hand them
// over: the first byte picks the kind (and, for a mesh, how many of the
// remaining bytes are its geometry); a record its check accepts is resolved,
// walked and, for a mesh with lights, switched through every light. Nothing
// may be read or written outside the record's own bytes.
#include <cstring>
#include <vector>

#include "city/CityGridCell.h"
#include "core/Mem.h"
#include "platform/SystemLayer.h"
#include "render/Mesh3dData.h"
#include "render/Skin4.h"

namespace {

volatile u32 gSink;

// The bytes in a block of the game's heap, exactly as large as given.
u8* Copy(const u8* data, size_t size) {
  auto* p = static_cast<u8*>(_Mem_AllocAlign(u32(size ? size : 1), 5));
  if (p && size) std::memcpy(p, data, size);
  return p;
}

void WalkGeometry(Mesh3dData_Wii* d) {
  Mesh3dData_Resolve(d);
  Mesh3dData_Resolve(d);
  u32 names[MESH3D_MAX_TEXTURES];
  const int n = Mesh3dData_GetTexNames(d, MESH3D_MAX_TEXTURES, names);
  for (int i = 0; i < n; ++i) gSink = gSink + names[i];
  Mesh3dData_SetTexID(d, 0, -1);
  Mesh3dData_SetTexID(d, 0, n - 1);
  const u8* list = static_cast<const u8*>(d->displayList.get());
  for (u32 i = 0; i < d->displayListSize; ++i) gSink = gSink + list[i];
}

void Geometry(u8* p, u32 size) {
  auto* d = reinterpret_cast<Mesh3dData_Wii*>(p);
  if (Mesh3dData_Check(d, size)) WalkGeometry(d);
}

void Mesh(u8* mesh, u32 meshSize, u8* geometry, u32 geometrySize) {
  auto* d = reinterpret_cast<Mesh3dData_Wii*>(geometry);
  auto* m = reinterpret_cast<Mesh3d_Wii*>(mesh);
  if (!Mesh3dData_Check(d, geometrySize) || !Mesh3d_CheckColours(m, meshSize, d->numVerts)) return;
  WalkGeometry(d);
  Mesh3d_SetPtrs(m);
  m->geometry.setPtr(d);
  Mesh3d_SetPtrsMeshData(m);
  gSink = gSink + u32(Mesh3d_NumElements(m)) + u32(Mesh3d_hasNormals(m));
  for (int light = 0; light < m->numLights; ++light) {
    Mesh3d_SetExtLightState(m, light, 1);
    const u8* colours = m->colours.get();
    if (!colours) break;
    for (u32 v = 0; v < d->numVerts * 4u; ++v) gSink = gSink + colours[v];
  }
}

// Skins every record of an accepted resource through the locked cache: its
// bone numbers are whatever the bytes say.
void Skin(u8* p, u32 size) {
  auto* rom = reinterpret_cast<Skin4Rom_Wii*>(p);
  if (!Skin4Rom_Check(rom, size)) return;
  Skin4Rom_FixPtrs(rom);
  gSink = gSink + u32(rom->flags);
  u32 vertices = 0;
  for (u32 g = 0; g < SKIN4ROM_GROUPS; ++g)
    if (rom->chunks[g])
      vertices += (rom->chunks[g] - 1u) * (rom->lastInFullChunk[g] + 1u) + rom->lastInLastChunk[g] + 1u;
  static Mtx_t identity[SKIN4_MAX_BONES];
  for (Mtx_t& m : identity) m = Mtx_t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  std::vector<be_V_t> positions(vertices + 1), normals(vertices + 1);
  Brashwing_SetUpLockedCache();
  Skin4* skin = Skin4_New(rom, identity);
  if (!skin) return;
  Skin4_Xform(skin, SKIN4_MAX_BONES, identity, positions.data(), normals.data());
  Skin4_Delete(skin);
  for (const be_V_t& v : positions) gSink = gSink + u32(v.x.get() != 0.0f);
}

void Cell(u8* p, u32 size) {
  auto* cell = reinterpret_cast<CityGridCell*>(p);
  if (!CityGridCell_Check(cell, size)) return;
  // What the city grid reads once the record is relocated.
  const auto* views = reinterpret_cast<const be_u32*>(cell + 1);
  for (u32 v = 0; v < cell->numViews; ++v) gSink = gSink + p[u32(views[v])] + p[u32(views[v]) + 1];
  CityGridCell_Relocate(cell);
  const be_u32* lists[] = {cell->planes.ptr<be_u32>(), cell->neighbours.ptr<be_u32>()};
  const u32 counts[] = {cell->numPlanes * 4u, cell->numNeighbours};
  for (int l = 0; l < 2; ++l)
    for (u32 i = 0; i < counts[l]; ++i) gSink = gSink + u32(lists[l][i]);
  for (u32 l = 0; l < CELL_LISTS; ++l) {
    for (u32 i = 0; i < cell->counts[l][1]; ++i) gSink = gSink + u32(cell->lists[l].ptr<be_u32>()[i]);
    for (u32 i = 0; i < cell->giveUpCounts[l]; ++i) gSink = gSink + u32(cell->giveUp[l].ptr<be_u32>()[i]);
  }
  for (u32 i = 0; i < cell->numExtras; ++i) gSink = gSink + u32(cell->extras.ptr<be_u16>()[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  Mem_Init();
  if (size < 2 || size > (1u << 20)) return 0;
  const u8 kind = data[0] % 4;
  data += 1, size -= 1;
  if (kind == 1) {
    // A mesh: the first byte says how many 32-byte units of the rest are its geometry.
    const size_t split = size_t(data[0]) * 32;
    if (split + 1 > size) return 0;
    u8* geometry = Copy(data + 1, split);
    u8* mesh = Copy(data + 1 + split, size - 1 - split);
    if (geometry && mesh) Mesh(mesh, u32(size - 1 - split), geometry, u32(split));
    Mem_Free(geometry);
    Mem_Free(mesh);
    return 0;
  }
  u8* p = Copy(data, size);
  if (!p) return 0;
  if (kind == 0) Geometry(p, u32(size));
  if (kind == 2) Skin(p, u32(size));
  if (kind == 3) Cell(p, u32(size));
  Mem_Free(p);
  return 0;
}
