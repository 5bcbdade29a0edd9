/*
 * Skins vertices on the CPU and hands the results to the mesh renderer. Skin4_Xform builds one
 * matrix per bone in locked-cache block 0, then SkinGroup streams each weight group's records
 * through a pair of regions, loading one while it reads the other. The record cursor and both
 * output pointers carry on from group to group, so the groups must run in the order they are
 * stored. The matrix pointer and the current region are file-wide state, so only one skin can be
 * transformed at a time. SkinMesh remembers the outputs and draws from them.
 */
#include "render/Skin4.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/BigEndian.h"
#include "platform/SystemLayer.h"
#include "render/GLTexture.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dData.h"
#include "sdk/mtx/MTX.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"

// The region the next group loads into first. SkinGroup leaves it on the one it did not read last.
LCBuffer* gpCurrentLCRegion = nullptr;

namespace {

constexpr u32 kFullChunkBlocks = 0;  // LCLoadBlocks: 0 is 128 blocks

// Set by Skin4_Xform before any record is read; it points into the locked cache, whose contents
// the next skin replaces.
const Mtx44* gpSkinMatrices = nullptr;

void* RegionPointer(const LCBuffer* region) { return OS_FromConsole(region->address); }

Vec Blend(const Vec& sum, f32 w, const Vec& v) { return Vec{sum.x + w * v.x, sum.y + w * v.y, sum.z + w * v.z}; }

Vec Read(const be_f32* v) { return Vec{v[0].get(), v[1].get(), v[2].get()}; }

void Write(be_V_t* out, const Vec& v) { out->set(V_t{v.x, v.y, v.z}); }

Vec Normalise(const Vec& v) {
  const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector comes back unchanged, which avoids dividing by zero.
  return length > 0.0f ? Vec{v.x / length, v.y / length, v.z / length} : v;
}

// A bone past the matrices the locked cache holds reads the first one.
const Mtx44& Bone(u32 bone) { return gpSkinMatrices[bone < SKIN4_MAX_BONES ? bone : 0]; }

// The weights and bones of each record form, read alike.
template <class V>
constexpr int Weights() {
  if constexpr (std::is_same_v<V, SkinVtx1_Wii> || std::is_same_v<V, SkinVtx1N_Wii>)
    return 1;
  else if constexpr (std::is_same_v<V, SkinVtx2_Wii> || std::is_same_v<V, SkinVtx2N_Wii>)
    return 2;
  else
    return 4;
}

// The choice must be made at compile time: the record forms hold their bones in different kinds of
// field, and the branches for the other forms would not compile.
template <class V>
u32 BoneOf(const V& r, int k) {
  if constexpr (Weights<V>() == 1)
    return r.bone.get();
  else if constexpr (Weights<V>() == 2)
    return r.bone[k].get();
  else
    return r.bone[k];
}

// A single-bone record has no weight to read, so its weight is a constant 1.
template <class V>
f32 WeightOf(const V& r, int k) {
  if constexpr (Weights<V>() == 1)
    return 1.0f;
  else
    return r.weight[k].get();
}

template <class V>
constexpr bool HasNormal() {
  return std::is_same_v<V, SkinVtx1N_Wii> || std::is_same_v<V, SkinVtx2N_Wii> || std::is_same_v<V, SkinVtx4N_Wii>;
}

// Sums the vertex as moved by each bone, scaled by that bone's weight. If two bones with weights
// 0.75 and 0.25 move x to 4 and 8, the result is 0.75 * 4 + 0.25 * 8 = 5. Each output pointer
// advances by one entry per record, and the normal pointer only for forms that carry normals.
template <class V>
void XformRecord(const V& r, be_V_t** positionsOut, be_V_t** normalsOut) {
  const Vec p = Read(r.pos);
  Vec position{0, 0, 0};
  for (int k = 0; k < Weights<V>(); ++k) {
    Vec moved;
    // This call takes a 3 by 4 matrix and so uses the first three rows. The transposition in
    // Skin4_Xform is what puts the translation in their fourth column.
    PSMTXMultVec(Bone(BoneOf(r, k)), &p, &moved);
    position = Weights<V>() == 1 ? moved : Blend(position, WeightOf(r, k), moved);
  }
  Write((*positionsOut)++, position);
  if constexpr (HasNormal<V>()) {
    const Vec n = Read(r.nrm);
    Vec normal{0, 0, 0};
    for (int k = 0; k < Weights<V>(); ++k) {
      Vec turned;
      // Applies only the upper 3 by 3 part: a normal must not pick up the translation.
      PSMTX44MultVecSR(Bone(BoneOf(r, k)), &n, &turned);
      normal = Weights<V>() == 1 ? turned : Blend(normal, WeightOf(r, k), turned);
    }
    // A weighted sum of turned normals is generally shorter than unit length, so it is rescaled.
    Write((*normalsOut)++, Normalise(normal));
  }
}

template <class V>
void XformChunk(const LCBuffer* region, u32 last, be_V_t** positionsOut, be_V_t** normalsOut) {
  const u8* bytes = static_cast<const u8*>(RegionPointer(region));
  // last is the index of the final record, not a count, so 0 still transforms one record.
  for (u32 i = 0; i <= last; ++i) {
    V r;
    std::memcpy(&r, bytes + i * sizeof(V), sizeof(V));
    XformRecord(r, positionsOut, normalsOut);
  }
}

// Only queues the transfer. The region must not be read until a LockedCacheWait shows that it has
// arrived.
void Load(const LCBuffer* region, const u8* source, u32 blocks) {
  LCLoadBlocks(RegionPointer(region), const_cast<u8*>(source), blocks);
}

template <class V>
void SkinGroup(const Skin4Rom_Wii* rom, const u8** cursor, int group, be_V_t** positionsOut, be_V_t** normalsOut) {
  const u32 chunks = rom->chunks[group];
  if (chunks == 0) return;
  const u32 lastBlocks = rom->lastChunkBlocks[group];
  // A block is 32 bytes and 0 stands for a full chunk, as it does for LCLoadBlocks: 5 blocks are
  // 160 bytes, 0 is 4096.
  const u32 lastBytes = lastBlocks ? lastBlocks * 32u : SKIN4ROM_CHUNK;
  const u32 fullLast = rom->lastInFullChunk[group], lastLast = rom->lastInLastChunk[group];
  const u8* src = *cursor;
  LCBuffer* region = gpCurrentLCRegion;
  if (chunks == 1) {
    Load(region, src, lastBlocks);
    LockedCacheWait(0);
    XformChunk<V>(region, lastLast, positionsOut, normalsOut);
  } else {
    // Two chunks in flight: the next one loads while the one before it is
    // transformed.
    Load(region, src, kFullChunkBlocks);
    // With three chunks and regions A and B: chunk 0 goes to A, chunk 1 to B, A is transformed,
    // chunk 2 goes to A, then B and A are transformed. A region is refilled only after its records
    // have been used. With two chunks this loop does not run.
    for (u32 k = 1; k + 1 < chunks; ++k) {
      Load(region->other, src + k * SKIN4ROM_CHUNK, kFullChunkBlocks);
      // Waits until at most one transfer is queued. That one is the load just issued, so the
      // earlier region is complete.
      LockedCacheWait(1);
      XformChunk<V>(region, fullLast, positionsOut, normalsOut);
      region = region->other;
    }
    Load(region->other, src + (chunks - 1) * SKIN4ROM_CHUNK, lastBlocks);
    LockedCacheWait(1);
    XformChunk<V>(region, fullLast, positionsOut, normalsOut);
    // The last chunk has nothing queued behind it, so the queue has to drain completely.
    LockedCacheWait(0);
    region = region->other;
    XformChunk<V>(region, lastLast, positionsOut, normalsOut);
  }
  // The next group starts in the other region. The cursor moves by the bytes stored: three chunks
  // ending in 5 blocks advance it by 2 * 4096 + 160 = 8352.
  gpCurrentLCRegion = region->other;
  *cursor = src + (chunks - 1) * SKIN4ROM_CHUNK + lastBytes;
}

// Views the same sixteen floats as rows for the matrix library; nothing is copied.
Mtx44* ToMtx44(Mtx_t* m) { return reinterpret_cast<Mtx44*>(m->m); }
const Mtx44* ToMtx44(const Mtx_t* m) { return reinterpret_cast<const Mtx44*>(m->m); }

}  // namespace

template <class V>
void SkinVerts(const Skin4Rom_Wii* rom, const u8** cursor, int group, be_V_t** positionsOut, be_V_t** normalsOut) {
  SkinGroup<V>(rom, cursor, group, positionsOut, normalsOut);
}
// The template's body is in this source file, so other files can link only against the forms
// instantiated here.
template void SkinVerts<SkinVtx1_Wii>(const Skin4Rom_Wii*, const u8**, int, be_V_t**, be_V_t**);
template void SkinVerts<SkinVtx2_Wii>(const Skin4Rom_Wii*, const u8**, int, be_V_t**, be_V_t**);
template void SkinVerts<SkinVtx4_Wii>(const Skin4Rom_Wii*, const u8**, int, be_V_t**, be_V_t**);
template void SkinVerts<SkinVtx1N_Wii>(const Skin4Rom_Wii*, const u8**, int, be_V_t**, be_V_t**);
template void SkinVerts<SkinVtx2N_Wii>(const Skin4Rom_Wii*, const u8**, int, be_V_t**, be_V_t**);
template void SkinVerts<SkinVtx4N_Wii>(const Skin4Rom_Wii*, const u8**, int, be_V_t**, be_V_t**);

void* LockedCacheGetRegion(int i) {
  if (i < 0 || u32(i) >= LC_BLOCKS || !pLCBuffers[i]) return nullptr;
  return OS_FromConsole(pLCBuffers[i]);
}

void LockedCacheWait(int n) { LCQueueWait(u32(n)); }

// Both pointers are borrowed: they must stay valid while the skin is in use, and Skin4_Delete
// frees only the record.
Skin4* Skin4_New(const Skin4Rom_Wii* rom, const Mtx_t* bindMatrices) {
  auto* skin = static_cast<Skin4*>(_Mem_AllocAlign(sizeof(Skin4), 4));
  if (!skin) return nullptr;
  skin->bindMatrices = bindMatrices;
  skin->rom = rom;
  return skin;
}

void Skin4_Delete(Skin4* skin) {
  if (skin) Mem_Free(skin);
}

void Skin4_Xform(Skin4* skin, int boneCount, const Mtx_t* boneMatrices, be_V_t* positionsOut, be_V_t* normalsOut) {
  auto* matrices = static_cast<Mtx44*>(LockedCacheGetRegion(0));
  if (!skin || !matrices || !gpBuffer1) {
    OSReport("Skin4_Xform: the locked cache is not set up\n");
    return;
  }
  // Lets transfers still in the queue finish before the locked cache is written again.
  LockedCacheWait(0);
  const Skin4Rom_Wii* rom = skin->rom;
  Mtx44 header;
  for (int i = 0; i < 16; ++i) header[i / 4][i % 4] = rom->matrix[i].get();
  const int bones = boneCount < int(SKIN4_MAX_BONES) ? boneCount : int(SKIN4_MAX_BONES);
  for (int i = 0; i < bones; ++i) {
    Mtx44 m;
    // Row-vector order: the resource's matrix applies first, then the bind matrix, then the bone.
    // The result is transposed because the vector routines expect column vectors.
    PSMTX44Concat(header, *ToMtx44(&skin->bindMatrices[i]), m);
    PSMTX44Concat(m, *ToMtx44(&boneMatrices[i]), m);
    PSMTX44Transpose(m, matrices[i]);
  }
  gpSkinMatrices = matrices;
  gpCurrentLCRegion = gpBuffer1;
  const u8* cursor = static_cast<const u8*>(rom->records.get());
  // The flag decides the record type, and with it the stride of the cursor. Without normals,
  // normalsOut is never written.
  if (rom->flags.get() & SKIN4ROM_NORMALS) {
    SkinVerts<SkinVtx1N_Wii>(rom, &cursor, 0, &positionsOut, &normalsOut);
    SkinVerts<SkinVtx2N_Wii>(rom, &cursor, 1, &positionsOut, &normalsOut);
    SkinVerts<SkinVtx4N_Wii>(rom, &cursor, 3, &positionsOut, &normalsOut);
  } else {
    SkinVerts<SkinVtx1_Wii>(rom, &cursor, 0, &positionsOut, &normalsOut);
    SkinVerts<SkinVtx2_Wii>(rom, &cursor, 1, &positionsOut, &normalsOut);
    SkinVerts<SkinVtx4_Wii>(rom, &cursor, 3, &positionsOut, &normalsOut);
  }
}

// ---- Skinned meshes -------------------------------------------------------------------------

SkinMesh::SkinMesh()
    : mpSkin(nullptr), mpMesh(nullptr), mpPositions(nullptr), mpNormals(nullptr), mnBones(0), mnBank(0), mnPrevBank(1) {
  for (auto& bank : maBanks)
    for (Mtx_t& m : bank) PSMTX44Identity(*ToMtx44(&m));
}

SkinMesh::~SkinMesh() {}

Mtx_t* SkinMesh::SetBoneMatrix(int boneCount, const Mtx_t* boneMatrices, Skin4* skin, be_V_t* positionsOut,
                               be_V_t* normalsOut) {
  mpSkin = skin;
  mpPositions = positionsOut;
  mpNormals = normalsOut;
  mnBones = boneCount < int(SKIN4_MAX_BONES) ? boneCount : int(SKIN4_MAX_BONES);
  // Render is what sets mpMesh, so skinning starts with the first call made after a Render.
  if (mpMesh) Skin4_Xform(skin, mnBones, boneMatrices, positionsOut, normalsOut);
  // Starting from bank 0, the first call returns bank 0 and leaves 1 current; the next returns
  // bank 1. The pointer refers to storage inside this object.
  const int former = mnBank;
  mnPrevBank = mnBank;
  mnBank ^= 1;
  return maBanks[former];
}

void SkinMesh::Render(Mesh3d_Wii* mesh, float alpha, int flags) {
  // Stored before the early return, so that the next SetBoneMatrix skins even if nothing is drawn
  // now.
  mpMesh = mesh;
  // Nothing has been skinned into yet.
  if (!mpPositions || !mpNormals) return;
  Mesh3d_RenderAlpha_v(mesh, mpPositions, mpNormals, alpha, flags);
}

void SkinMesh::SetRenderingGroupWithTexture(u32 name, int show) {
  if (!mpMesh) return;
  Mesh3dData_Wii* data = Mesh3d_Data(mpMesh);
  Mesh3dMaterial* group = data->groups.get();
  // Groups are reached one from another, so the step sits in the loop header, where a continue
  // still advances it.
  for (u32 g = 0; g < data->numGroups; ++g, group = Mesh3dMaterial_Next(group)) {
    if (!group->numTextures) continue;
    const TextureObject_t* t = Mesh3dMaterial_Entries(group)[0].texture.ptr<TextureObject_t>();
    if (!t || t->name != name) continue;
    const u16 flags = group->flags.get();
    // Bit 0x8000 hides a group and the other bits are kept: showing 0x8003 leaves 0x0003. The
    // change is made in the mesh's own data, so it lasts beyond this draw.
    group->flags = show ? u16(flags & ~0x8000u) : u16(flags | 0x8000u);
  }
}
