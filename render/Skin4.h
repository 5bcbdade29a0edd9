// Skinning on the CPU: every frame the skeleton's bone matrices are combined
// with the skin's bind matrices into skinning matrices in the locked cache,
// and the skinning resource's vertex records (grouped by weight count) are
// streamed through two locked-cache regions, 4 KB at a time, and transformed
// by one, two or four of them. Outputs are in the processor's byte order, so
// the mesh's alpha pass can draw them as they are.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"

struct Skin4Rom_Wii;
struct Mesh3d_Wii;
struct LCBuffer;
struct be_V_t;

enum : u32 { SKIN4_MAX_BONES = 64 };

struct alignas(16) Skin4 {
  const Mtx_t* bindMatrices;  // one a bone, the caller's
  const Skin4Rom_Wii* rom;
};

// Null, with the heap's message, when out of memory.
Skin4* Skin4_New(const Skin4Rom_Wii* rom, const Mtx_t* bindMatrices);
void Skin4_Delete(Skin4* skin);
// Skins every record into the outputs, in group order (1, 2, then 4
// weights); normals only when the resource carries them. Bones past 64 do
// not fit the locked cache and are left out.
void Skin4_Xform(Skin4* skin, int boneCount, const Mtx_t* boneMatrices, be_V_t* positionsOut, be_V_t* normalsOut);

// The i-th locked-cache block (0 holds the skinning matrices); null before the
// locked cache is set up.
void* LockedCacheGetRegion(int i);
void LockedCacheWait(int n);
extern LCBuffer* gpCurrentLCRegion;

// Streams one group (0, 1 or 3: 1, 2 or 4 weights) of records of type V
// through the ring; the cursor and the outputs advance past it.
template <class V>
void SkinVerts(const Skin4Rom_Wii* rom, const u8** cursor, int group, be_V_t** positionsOut, be_V_t** normalsOut);

class SkinMesh {
 public:
  MEM_CLASS_ALLOC

  SkinMesh();
  virtual ~SkinMesh();

  // Stores the skin, the outputs and the bone count (at most 64); once a
  // mesh has been drawn, skins into the outputs. Flips the matrix banks and
  // returns the former one.
  Mtx_t* SetBoneMatrix(int boneCount, const Mtx_t* boneMatrices, Skin4* skin, be_V_t* positionsOut, be_V_t* normalsOut);
  void Render(Mesh3d_Wii* mesh, float alpha, int flags);
  // Shows or hides every group of the last drawn mesh whose first texture
  // has that name.
  void SetRenderingGroupWithTexture(u32 name, int show);

  Mtx_t maBanks[2][SKIN4_MAX_BONES];
  Skin4* mpSkin;
  Mesh3d_Wii* mpMesh;
  be_V_t* mpPositions;
  be_V_t* mpNormals;
  int mnBones;
  int mnBank;
  int mnPrevBank;
};
