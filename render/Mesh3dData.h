// Baked mesh records: the geometry block (header, vertex arrays, display list
// and material groups in one piece), the mesh instance that refers to it and
// carries the vertex-colour sets of its switchable external lights, and the
// skinning resource. All are read in place through big-endian fields.
//
// The vertex arrays and the display list stay in the graphics processor's own
// layout (big-endian): the console layer's vertex fetch reads them that way, so
// resolving only turns offsets into addresses and never rewrites the arrays.
//
// Every record is checked against its size before it is resolved: the
// Mesh3d*_Check functions refuse, with a message, a record whose counts,
// offsets or arrays run past its bytes.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  MESH3D_FMT_POSITIONS = 0x1,
  MESH3D_FMT_NORMALS = 0x2,
  MESH3D_FMT_TEXCOORDS = 0x8,
  MESH3D_FMT_TRANSLUCENT = 0x8000,
  MESH3D_FMT_LIGHTING_SHIFT = 16,

  MESH3D_EXTLIGHTS = 0x1,  // Mesh3d_Wii::flags
  MESH3D_NO_CAST_SHADOW = 0x4,
  MESH3D_NO_RECEIVE_SHADOW = 0x8,
  MESH3D_COLOURS_CHANGED = 0x20,

  MESH3D_MAX_EXTLIGHTS = 8,  // the lights-on mask is one byte
  MESH3D_MAX_TEXTURES = 16,  // texture entries of one geometry, all groups
  MESH3D_ARRAY_ALIGN = 32,
  MESH3D_HEADER_SIZE = 128,

  MESH3DMAT_USE_COLOUR = 0x200,  // Mesh3dTexEntry::flags

  SKIN4ROM_HEADER_SIZE = 96,
  SKIN4ROM_CHUNK = 4096,
  SKIN4ROM_GROUPS = 4,  // 1, 2, 3 and 4 weights
  SKIN4ROM_NORMALS = 0x10000,
};

// The oriented box as baked: three axes with their half extents, then the
// centre and one pad word.
struct be_OBB {
  be_f32 axis[3][4];
  be_f32 centre[4];
};
static_assert(sizeof(be_OBB) == 64);

struct Mesh3dTexEntry {
  be_u32 flags;
  be_Slot32 texture;  // a texture name until resolved, then its GL texture object
  be_u32 colour;      // alpha, blue, green, red; or an f32 amount
};
static_assert(sizeof(Mesh3dTexEntry) == 12);

struct Mesh3dMaterial {
  be_u32 kind;
  be_u16 flags;
  u8 unused6[6];
  be_f32 polygonOffset;
  be_u32 displayListBytes;
  u8 specularExponent;
  u8 numTextures;
  u8 unused22[2];
  // numTextures Mesh3dTexEntry records follow
};
static_assert(sizeof(Mesh3dMaterial) == 24);

struct Mesh3dData_Wii {
  be_u32 format;
  be_u32 unused4;
  be_u16 numVerts;
  u8 unused10[2];
  be_Ptr32<void> positions;
  be_Ptr32<void> normals;
  be_Ptr32<void> texCoords;
  be_Ptr32<void> displayList;
  be_u32 displayListSize;
  u8 unused32;
  u8 numGroups;
  u8 unused34[2];
  be_Ptr32<Mesh3dMaterial> groups;
  be_f32 texOffsetU;
  be_f32 texOffsetV;
  be_f32 sphere[4];  // centre x, y, z, radius
  be_OBB box;
  // positions follow at MESH3D_HEADER_SIZE
};
static_assert(sizeof(Mesh3dData_Wii) == MESH3D_HEADER_SIZE);
static_assert(offsetof(Mesh3dData_Wii, displayListSize) == 28 && offsetof(Mesh3dData_Wii, groups) == 36);
static_assert(offsetof(Mesh3dData_Wii, sphere) == 48 && offsetof(Mesh3dData_Wii, box) == 64);

struct ShadowMapList;

struct Mesh3d_Wii {
  be_u16 flags;
  u8 numLights;
  u8 lightsOn;
  be_Ptr32<be_u32> lightIds;
  be_Slot32 geometry;    // the geometry's identifier until resolved, then its address
  be_Ptr32<u8> colours;  // the current vertex-colour set
  be_Ptr32<ShadowMapList> shadows;
  be_u32 renderId;
  // numLights light identifiers, then 2^numLights sets of numVerts RGBA colours
};
static_assert(sizeof(Mesh3d_Wii) == 24);
static_assert(offsetof(Mesh3d_Wii, geometry) == 8 && offsetof(Mesh3d_Wii, renderId) == 20);

struct Skin4Rom_Wii {
  be_f32 matrix[16];
  be_Ptr32<void> records;
  be_u32 flags;
  u8 unused72[8];
  u8 chunks[SKIN4ROM_GROUPS];
  u8 lastChunkBlocks[SKIN4ROM_GROUPS];  // 32-byte blocks; 0 is a full chunk
  u8 lastInFullChunk[SKIN4ROM_GROUPS];
  u8 lastInLastChunk[SKIN4ROM_GROUPS];
  // records follow at SKIN4ROM_HEADER_SIZE
};
static_assert(sizeof(Skin4Rom_Wii) == SKIN4ROM_HEADER_SIZE);

struct SkinVtx1_Wii {
  be_f32 pos[3];
  be_u32 bone;
};
struct SkinVtx2_Wii {
  be_f32 pos[3];
  be_f32 weight[2];
  be_u16 bone[2];
};
struct SkinVtx4_Wii {
  be_f32 pos[3];
  be_f32 weight[4];
  u8 bone[4];
};
struct SkinVtx1N_Wii {
  be_f32 pos[3];
  be_f32 nrm[3];
  be_u32 bone;
};
struct SkinVtx2N_Wii {
  be_f32 pos[3];
  be_f32 nrm[3];
  be_f32 weight[2];
  be_u16 bone[2];
};
struct SkinVtx4N_Wii {
  be_f32 pos[3];
  be_f32 nrm[3];
  be_f32 weight[4];
  u8 bone[4];
};
static_assert(sizeof(SkinVtx1_Wii) == 16 && sizeof(SkinVtx2_Wii) == 24 && sizeof(SkinVtx4_Wii) == 32);
static_assert(sizeof(SkinVtx1N_Wii) == 28 && sizeof(SkinVtx2N_Wii) == 36 && sizeof(SkinVtx4N_Wii) == 44);

// Where each part of a geometry block lies, from its header alone.
struct Mesh3dLayout {
  u32 positions;
  u32 normals;  // 0 when absent
  u32 texCoords;
  u32 displayList;
  u32 groups;
};
// The array after one of `bytes` starts at the next multiple of 32, a whole
// 32 further when it is already aligned.
u32 Mesh3d_NextArray(u32 start, u32 bytes);
Mesh3dLayout Mesh3dData_Layout(const Mesh3dData_Wii* data);

// 1 when the record fits its size bytes; else a message and 0.
int Mesh3dData_Check(const Mesh3dData_Wii* data, u32 size);
// The mesh alone (its lights), and with the vertex count of its geometry
// (its colour sets).
int Mesh3d_Check(const Mesh3d_Wii* mesh, u32 size);
int Mesh3d_CheckColours(const Mesh3d_Wii* mesh, u32 size, u32 numVerts);
int Skin4Rom_Check(const Skin4Rom_Wii* rom, u32 size);

void Mesh3dData_Resolve(Mesh3dData_Wii* data);
int Mesh3dData_GetTexNames(const Mesh3dData_Wii* data, int max, u32* out);
// index -1: every group's first entry; otherwise the entry of that running
// index over all groups.
void Mesh3dData_SetTexID(Mesh3dData_Wii* data, u32 name, int index);
// The texture entry of the running index, or null.
Mesh3dTexEntry* Mesh3dData_TexEntry(Mesh3dData_Wii* data, int index);
Mesh3dMaterial* Mesh3dMaterial_Next(Mesh3dMaterial* group);
Mesh3dTexEntry* Mesh3dMaterial_Entries(Mesh3dMaterial* group);

Mesh3dData_Wii* Mesh3d_Data(const Mesh3d_Wii* mesh);
void Mesh3d_SetPtrs(Mesh3d_Wii* mesh);
void Mesh3d_SetPtrsMeshData(Mesh3d_Wii* mesh);
void Mesh3d_SetExtLightState(Mesh3d_Wii* mesh, int light, int on);
int Mesh3d_NumElements(const Mesh3d_Wii* mesh);
int Mesh3d_hasNormals(const Mesh3d_Wii* mesh);
void Mesh3d_Cleanup(Mesh3d_Wii* mesh);
void Skin4Rom_FixPtrs(Skin4Rom_Wii* rom);
void SwizzleI8(int width, int height, const u8* in, u8* out);
