#include "render/Mesh3dData.h"

#include <cstring>

#include "render/GLTexture.h"
#include "render/Mesh3d.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXDisplayList.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"

namespace {

u8* Bytes(void* p) { return static_cast<u8*>(p); }
const u8* Bytes(const void* p) { return static_cast<const u8*>(p); }

// The record's host address would make a fixed-step run's log differ from
// one run to the next; whoever checked it names the record.
bool Refuse(const char* what, const void*, const char* why) {
  OSReport("%s refused: %s\n", what, why);
  return false;
}

u32 ColourSetBytes(u32 numVerts) { return numVerts * 4u; }

u32 LightsEnd(const Mesh3d_Wii* mesh) { return u32(sizeof(Mesh3d_Wii)) + 4u * mesh->numLights; }

// Bytes of one group's header and texture entries.
u32 GroupBytes(const Mesh3dMaterial* group) {
  return u32(sizeof(Mesh3dMaterial) + sizeof(Mesh3dTexEntry) * group->numTextures);
}

u32 SkinRecordBytes(u32 group, bool normals) {
  static const u32 kPlain[SKIN4ROM_GROUPS] = {sizeof(SkinVtx1_Wii), sizeof(SkinVtx2_Wii), 0, sizeof(SkinVtx4_Wii)};
  static const u32 kNormals[SKIN4ROM_GROUPS] = {sizeof(SkinVtx1N_Wii), sizeof(SkinVtx2N_Wii), 0, sizeof(SkinVtx4N_Wii)};
  return normals ? kNormals[group] : kPlain[group];
}

// Whether every vertex a group's display list draws lies within the arrays:
// the graphics processor takes each index as it stands, and the arrays hold
// numVerts entries each. A vertex is a position, a normal or colour, and a
// texture coordinate where the format has them, each a 16-bit index, as the
// renderer sets the vertex up; a list stops, as it is drawn, at a command
// that is no draw.
bool ListIndicesFit(const Mesh3dData_Wii* data, const u8* list, u64 groupsAt) {
  const u32 n = data->numVerts;
  const u32 tuple = 2 + ((data->format.get() & MESH3D_FMT_TEXCOORDS) ? 1 : 0);
  const u8* base = Bytes(data);
  u64 at = groupsAt;
  for (u32 g = 0; g < data->numGroups; ++g) {
    Mesh3dMaterial group;
    std::memcpy(&group, base + at, sizeof group);
    at += GroupBytes(&group);
    const u8* p = list;
    const u8* end = list + group.displayListBytes.get();
    list = end;
    GXDLDraw draw;
    while (GXDL_Next(&p, end, tuple * 2, &draw) == GXDL_DRAW)
      for (u32 i = 0; i < draw.count * tuple; ++i)
        if ((u32{draw.tuples[2 * i]} << 8 | draw.tuples[2 * i + 1]) >= n) return false;
  }
  return true;
}

}  // namespace

u32 Mesh3d_NextArray(u32 start, u32 bytes) { return start + bytes + (MESH3D_ARRAY_ALIGN - bytes % MESH3D_ARRAY_ALIGN); }

Mesh3dLayout Mesh3dData_Layout(const Mesh3dData_Wii* data) {
  const u32 n = data->numVerts;
  const u32 format = data->format;
  Mesh3dLayout l{};
  l.positions = MESH3D_HEADER_SIZE;
  u32 at = Mesh3d_NextArray(l.positions, 12 * n);
  if (format & MESH3D_FMT_NORMALS) {
    l.normals = at;
    at = Mesh3d_NextArray(at, 12 * n);
  }
  if (format & MESH3D_FMT_TEXCOORDS) {
    l.texCoords = at;
    at = Mesh3d_NextArray(at, 8 * n);
  }
  l.displayList = at;
  const u32 dl = data->displayListSize;
  // Counted in 64 bits by the check; here the sizes are already known to fit.
  l.groups = at + dl + (4 - dl % 4);
  return l;
}

int Mesh3dData_Check(const Mesh3dData_Wii* data, u32 size) {
  const char* what = "Mesh3dData";
  if (!data || size < MESH3D_HEADER_SIZE) return Refuse(what, data, "shorter than its header");
  const u32 format = data->format;
  const u32 nibble = format & 0xF;
  if (nibble != 1 && nibble != 3 && nibble != 9 && nibble != 11)
    return Refuse(what, data, "its format has no positions or an unknown array");
  // The arrays end before the display list, which ends before the groups:
  // all within 2^16 x 32 + 2^32 bytes, so 64 bits cannot overflow.
  const u64 dlSize = data->displayListSize;
  if (dlSize > size) return Refuse(what, data, "its display list is larger than the record");
  const Mesh3dLayout l = Mesh3dData_Layout(data);
  const u64 groupsAt = u64(l.displayList) + dlSize + (4 - dlSize % 4);
  if (u64(l.displayList) + dlSize > size) return Refuse(what, data, "its arrays or display list run past it");
  u64 at = groupsAt;
  u64 dlBytes = 0;
  u32 textures = 0;
  const u8* base = Bytes(data);
  for (u32 g = 0; g < data->numGroups; ++g) {
    if (at + sizeof(Mesh3dMaterial) > size) return Refuse(what, data, "a material group runs past it");
    Mesh3dMaterial group;
    std::memcpy(&group, base + at, sizeof group);
    at += GroupBytes(&group);
    if (at > size) return Refuse(what, data, "a group's texture entries run past it");
    dlBytes += group.displayListBytes;
    textures += group.numTextures;
  }
  if (dlBytes > dlSize) return Refuse(what, data, "its groups claim more display list than it has");
  if (textures > MESH3D_MAX_TEXTURES) return Refuse(what, data, "more than 16 texture entries");
  if (!ListIndicesFit(data, base + l.displayList, groupsAt))
    return Refuse(what, data, "its display list names a vertex past its arrays");
  return 1;
}

int Mesh3d_Check(const Mesh3d_Wii* mesh, u32 size) {
  const char* what = "Mesh3d";
  if (!mesh || size < sizeof(Mesh3d_Wii)) return Refuse(what, mesh, "shorter than its header");
  if (!(mesh->flags.get() & MESH3D_EXTLIGHTS)) return 1;
  if (mesh->numLights > MESH3D_MAX_EXTLIGHTS) return Refuse(what, mesh, "more than 8 external lights");
  if (LightsEnd(mesh) > size) return Refuse(what, mesh, "its light identifiers run past it");
  if (mesh->lightsOn >> mesh->numLights) return Refuse(what, mesh, "its lights-on mask names lights it does not have");
  return 1;
}

int Mesh3d_CheckColours(const Mesh3d_Wii* mesh, u32 size, u32 numVerts) {
  if (!Mesh3d_Check(mesh, size)) return 0;
  if (!(mesh->flags.get() & MESH3D_EXTLIGHTS)) return 1;
  const u64 sets = u64(1) << mesh->numLights;
  if (LightsEnd(mesh) + sets * ColourSetBytes(numVerts) > size)
    return Refuse("Mesh3d", mesh, "its vertex-colour sets run past it");
  return 1;
}

int Skin4Rom_Check(const Skin4Rom_Wii* rom, u32 size) {
  const char* what = "Skin4Rom";
  if (!rom || size < SKIN4ROM_HEADER_SIZE) return Refuse(what, rom, "shorter than its header");
  const bool normals = (rom->flags.get() & SKIN4ROM_NORMALS) != 0;
  u64 at = SKIN4ROM_HEADER_SIZE;
  for (u32 g = 0; g < SKIN4ROM_GROUPS; ++g) {
    const u32 chunks = rom->chunks[g];
    if (chunks == 0) continue;
    const u32 record = SkinRecordBytes(g, normals);
    if (record == 0) return Refuse(what, rom, "its 3-weight group is not empty");
    const u32 last = rom->lastChunkBlocks[g] ? rom->lastChunkBlocks[g] * 32u : SKIN4ROM_CHUNK;
    if (last > SKIN4ROM_CHUNK) return Refuse(what, rom, "a last chunk is larger than a chunk");
    if ((rom->lastInFullChunk[g] + 1u) * record > SKIN4ROM_CHUNK || (rom->lastInLastChunk[g] + 1u) * record > last)
      return Refuse(what, rom, "a chunk's last record runs past its chunk");
    // The next group follows the last chunk's bytes, as skinning reads it.
    at += u64(chunks - 1) * SKIN4ROM_CHUNK + last;
    if (at > size) return Refuse(what, rom, "its records run past it");
  }
  return 1;
}

void Mesh3dData_Resolve(Mesh3dData_Wii* data) {
  u8* base = Bytes(data);
  const Mesh3dLayout l = Mesh3dData_Layout(data);
  const u32 n = data->numVerts;
  // Pointers come from the layout, never from the slots, so a second resolve
  // (or one after a re-read) gives the same result.
  data->positions = base + l.positions;
  DCStoreRange(base + l.positions, 12 * n);
  data->normals = l.normals ? base + l.normals : nullptr;
  if (l.normals) DCStoreRange(base + l.normals, 12 * n);
  data->texCoords = l.texCoords ? base + l.texCoords : nullptr;
  if (l.texCoords) DCStoreRange(base + l.texCoords, 8 * n);
  data->displayList = base + l.displayList;
  DCStoreRange(base + l.displayList, data->displayListSize);
  data->groups = reinterpret_cast<Mesh3dMaterial*>(base + l.groups);
}

Mesh3dMaterial* Mesh3dMaterial_Next(Mesh3dMaterial* group) {
  return reinterpret_cast<Mesh3dMaterial*>(Bytes(group) + GroupBytes(group));
}

Mesh3dTexEntry* Mesh3dMaterial_Entries(Mesh3dMaterial* group) {
  return reinterpret_cast<Mesh3dTexEntry*>(Bytes(group) + sizeof(Mesh3dMaterial));
}

int Mesh3dData_GetTexNames(const Mesh3dData_Wii* data, int max, u32* out) {
  Mesh3dMaterial* group = data->groups.get();
  int count = 0;
  for (u32 g = 0; g < data->numGroups && count < max; ++g, group = Mesh3dMaterial_Next(group)) {
    // A group is copied whole or not at all, so out never overflows.
    if (count + group->numTextures > max) break;
    Mesh3dTexEntry* e = Mesh3dMaterial_Entries(group);
    for (u32 t = 0; t < group->numTextures; ++t) out[count++] = e[t].texture.id();
  }
  return count;
}

Mesh3dTexEntry* Mesh3dData_TexEntry(Mesh3dData_Wii* data, int index) {
  Mesh3dMaterial* group = data->groups.get();
  for (u32 g = 0; g < data->numGroups && index >= 0; ++g, group = Mesh3dMaterial_Next(group)) {
    if (index < group->numTextures) return Mesh3dMaterial_Entries(group) + index;
    index -= group->numTextures;
  }
  return nullptr;
}

void Mesh3dData_SetTexID(Mesh3dData_Wii* data, u32 name, int index) {
  TextureObject_t* object = _glTextureManager_Find(name);
  if (index == -1) {
    Mesh3dMaterial* group = data->groups.get();
    for (u32 g = 0; g < data->numGroups; ++g, group = Mesh3dMaterial_Next(group))
      if (group->numTextures) Mesh3dMaterial_Entries(group)[0].texture.setPtr(object);
    return;
  }
  if (Mesh3dTexEntry* e = Mesh3dData_TexEntry(data, index)) e->texture.setPtr(object);
}

Mesh3dData_Wii* Mesh3d_Data(const Mesh3d_Wii* mesh) { return mesh->geometry.ptr<Mesh3dData_Wii>(); }

void Mesh3d_SetPtrs(Mesh3d_Wii* mesh) {
  mesh->lightIds = nullptr;
  mesh->colours = nullptr;
  mesh->shadows = nullptr;
  mesh->renderId = 0u;
  if (!(mesh->flags.get() & MESH3D_EXTLIGHTS)) return;
  u8* base = Bytes(mesh);
  mesh->lightIds = reinterpret_cast<be_u32*>(base + sizeof(Mesh3d_Wii));
  mesh->colours = base + LightsEnd(mesh);
}

void Mesh3d_SetPtrsMeshData(Mesh3d_Wii* mesh) {
  if (!(mesh->flags.get() & MESH3D_EXTLIGHTS)) return;
  const u32 sets = 1u << mesh->numLights;
  DCStoreRange(Bytes(mesh) + LightsEnd(mesh), sets * ColourSetBytes(Mesh3d_Data(mesh)->numVerts));
}

void Mesh3d_SetExtLightState(Mesh3d_Wii* mesh, int light, int on) {
  // Without the flag the mesh has no colour sets to select, and a light past
  // its own would select a set past its last.
  if (light < 0 || light >= mesh->numLights || !(mesh->flags.get() & MESH3D_EXTLIGHTS)) return;
  const u8 old = mesh->lightsOn;
  const u8 mask = on ? u8(old | (1u << light)) : u8(old & ~(1u << light));
  if (mask == old) return;
  mesh->lightsOn = mask;
  mesh->flags = u16(mesh->flags.get() | MESH3D_COLOURS_CHANGED);
  // Set number mask, counted from the first set: the same place the game's
  // relative move reaches, without trusting the current pointer.
  const u32 n = Mesh3d_Data(mesh)->numVerts;
  mesh->colours = Bytes(mesh) + LightsEnd(mesh) + mask * ColourSetBytes(n);
}

int Mesh3d_NumElements(const Mesh3d_Wii* mesh) { return Mesh3d_Data(mesh)->numVerts; }

int Mesh3d_hasNormals(const Mesh3d_Wii* mesh) {
  const u32 lighting = (Mesh3d_Data(mesh)->format.get() >> MESH3D_FMT_LIGHTING_SHIFT) & 3;
  return lighting == 2 || lighting == 3;
}

void Mesh3d_Cleanup(Mesh3d_Wii* mesh) {
  ShadowMapList* list = mesh->shadows.get();
  if (!list) return;
  ShadowMapList_Delete(list);
  mesh->shadows = nullptr;
}

void Skin4Rom_FixPtrs(Skin4Rom_Wii* rom) { rom->records = Bytes(rom) + SKIN4ROM_HEADER_SIZE; }

void SwizzleI8(int width, int height, const u8* in, u8* out) {
  // Tiles of 8 by 4 texels, row after row of tiles; texels past the image's
  // edge in a partial tile are 0.
  for (int ty = 0; ty < height; ty += 4)
    for (int tx = 0; tx < width; tx += 8)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
          const int x = tx + c, y = ty + r;
          *out++ = x < width && y < height ? in[y * width + x] : 0;
        }
}
