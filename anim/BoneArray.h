// Poses and skeletons. A BoneArray is the bind pose loaded from a dataset and
// every intermediate pose of the blend tree: bones (rotation, position and
// scale relative to the parent, the parent's index and the bone's type)
// followed by markers, attachment points on bones. The record is read and
// written in place, big-endian, whether it came from a file or was cloned.
//
// Limbs are the rigid meshes a character model hangs on its bones.
#pragma once
#include "anim/SkelAnim.h"
#include "core/VecTypes.h"

enum : u8 { BONE_NO_PARENT = 255 };

struct be_Q_t {
  be_f32 x, y, z, w;
  Q_t get() const { return {x.get(), y.get(), z.get(), w.get()}; }
  void set(const Q_t& q) {
    x = q.x;
    y = q.y;
    z = q.z;
    w = q.w;
  }
};
static_assert(sizeof(be_Q_t) == 16);

struct Bone {
  be_Q_t rot;  // relative to the parent
  be_V_t pos;
  be_V_t scale;
  u8 parent;  // BONE_NO_PARENT or a lower index
  u8 unused41;
  be_u16 type;  // index into apzSkelBoneNames
};
static_assert(sizeof(Bone) == 44);

struct Marker {
  be_Q_t rot;  // relative to its bone
  be_V_t pos;
  u8 bone;
  u8 kind;
  u8 unused30[2];
};
static_assert(sizeof(Marker) == 32);

struct BoneArray {
  be_u16 boneCapacity;
  be_u16 numBones;
  u8 markerCapacity;
  u8 numMarkers;
  u8 unused6[2];
  be_u32 boneTypesHash;  // records with the same hash have the same bone types in the same order
  // boneCapacity Bones, then markerCapacity Markers
};
static_assert(sizeof(BoneArray) == 12);

struct Limb {
  be_f32 offset[16];    // Mtx_t, row by row
  be_Slot32 meshEntry;  // the mesh's identifier until the dataset's fix-up makes it a Mesh3dStr
  u8 unused68[4];
  be_u16 bone;
  u8 lodMask;  // selection sets the limb belongs to
  u8 unused75[5];
};
static_assert(sizeof(Limb) == 80);

struct Limbs {
  be_u16 unused0;
  be_u16 numLimbs;
  be_u32 selectionSet[3];  // identifiers of the sets whose bits are 1, 2 and 4 in a limb's mask
  // numLimbs Limb records follow
};
static_assert(sizeof(Limbs) == 16);

// Bytes of a record with these capacities.
u32 BoneArray_Sizeof(u32 boneCapacity, u32 markerCapacity);
// Whether a record from outside fits its bytes and can be posed: capacities
// inside the bytes, counts within the capacities, each parent the root mark
// or a lower index, each bone type known, each marker on a counted bone.
// Prints what is wrong.
bool BoneArray_Check(const BoneArray* ba, u32 bytes);
bool Limbs_Check(const Limbs* limbs, u32 bytes);

// Accessors; no range checks.
int BoneArray_NumBones(const BoneArray* ba);
Bone* BoneArray_Bone(BoneArray* ba, int i);
const Bone* BoneArray_Bone(const BoneArray* ba, int i);
int BoneArray_NumMarkers(const BoneArray* ba);
Marker* BoneArray_Marker(BoneArray* ba, int i);
const Marker* BoneArray_Marker(const BoneArray* ba, int i);
u32 BoneArray_BoneTypesHash(const BoneArray* ba);

int Limbs_NumLimbs(const Limbs* limbs);
Limb* Limbs_Limb(Limbs* limbs, int i);
const Limb* Limbs_Limb(const Limbs* limbs, int i);

// A copy from the current heap with the same capacities; null when memory is
// short.
BoneArray* BoneArray_Clone(const BoneArray* src);
void BoneArray_Delete(BoneArray* ba);
// src's counted bones into dst; dst's header stays.
void BoneArray_CopyBones(BoneArray* dst, const BoneArray* src);

// Samples the animation at time into the bones of dst: trans[i] is the slot
// that drives bone i (negative: the bone keeps its values); cursors holds
// three per bone. A missing scale track gives scale 1.
void BoneArray_Animate(BoneArray* dst, const SkelAnim* sa, const short* trans, float time, u16* cursors);
void BoneArray_AnimateFast(BoneArray* dst, const SkelAnim* sa, const short* trans, float time, u16* cursors);

// Pose arithmetic over a's bone count. Blend and Mask turn b's rotations to
// a's side in place; neither writes parents or types; Add writes rotations
// only.
void BoneArray_Blend(BoneArray* dst, const BoneArray* a, BoneArray* b, float t);
void BoneArray_Mask(BoneArray* dst, const BoneArray* a, BoneArray* b, const float* weights);
void BoneArray_Add(BoneArray* dst, const BoneArray* a, const BoneArray* b);

// World matrices of the bones and, when markerMtx is given, of the markers;
// bone 1's translation moves offset along its third axis.
void BoneArray_MakeMtx(const BoneArray* ba, float offset, Mtx_t* boneMtx, Mtx_t* markerMtx);
// The bone matrices at offset 0, each inverted; the float is not used.
void BoneArray_MakeInvMtx(const BoneArray* ba, float, Mtx_t* out);
