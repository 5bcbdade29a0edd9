/*
 * Keeps a skeleton's pose in one block, the header followed by the bones and then the markers, and
 * samples, combines and converts such poses. BoneArray_Check tests a record's sizes and indices;
 * the accessors and pose functions test no bounds and rely on them being right. Animate fills a
 * pose from tracks, Blend, Mask and Add combine two poses bone by bone, and MakeMtx turns the
 * result into matrices in one pass over the bones.
 */
#include "anim/BoneArray.h"

#include <cstring>

#include "anim/SkelBone.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/Quat.h"
#include "sdk/os/OS.h"

namespace {

// Room for the widest key a track can hold (a rotation and a position), so
// that a track of an unexpected type cannot write past the field it feeds.
enum { kSampleFloats = 7 };

Bone* Bones(BoneArray* ba) { return reinterpret_cast<Bone*>(ba + 1); }
const Bone* Bones(const BoneArray* ba) { return reinterpret_cast<const Bone*>(ba + 1); }

V_t Lerp(const V_t& a, const V_t& b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// out = a x b with row vectors: a applies first.
void MulMtx(Mtx_t* out, const Mtx_t& a, const Mtx_t& b) {
  // Built in a local, so out may be the same matrix as a or b.
  Mtx_t r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      f32 sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * row + k] * b.m[4 * k + col];
      r.m[4 * row + col] = sum;
    }
  *out = r;
}

// Samples a track into out (count floats); false when there is no track.
bool Sample(const AnimTrack* track, u16* cursor, float* time, float* out, int count) {
  if (!track) return false;
  float buffer[kSampleFloats];
  // Starts from the present values, so a component the track does not write keeps its value. The
  // count must not exceed kSampleFloats.
  for (int i = 0; i < count; ++i) buffer[i] = out[i];
  AnimTrack_Interp(track, cursor, time, buffer);
  for (int i = 0; i < count; ++i) out[i] = buffer[i];
  return true;
}

void BlendBone(Bone* dst, const Bone& a, Bone* b, float t) {
  Q_t qa = a.rot.get(), qb = b->rot.get(), q;
  // A quaternion and its negative are the same rotation, so the sign of b's is matched to a's to
  // make the slerp take the short way. The result is stored back, which is why b is not const.
  Q_MakeClosest(&qb, &qa);
  b->rot.set(qb);
  Q_Slerp(&q, &qa, &qb, t);
  dst->rot.set(q);
  dst->pos.set(Lerp(a.pos, b->pos, t));
  dst->scale.set(Lerp(a.scale, b->scale, t));
}

// The parent and type of dst stay as they are.
void CopyPose(Bone* dst, const Bone& src) {
  dst->rot = src.rot;
  dst->pos = src.pos;
  dst->scale = src.scale;
}

bool Refuse(const char* what, int index) {
  OSReport("BoneArray_Check - Error, %s (%d)\n", what, index);
  return false;
}

}  // namespace

u32 BoneArray_Sizeof(u32 boneCapacity, u32 markerCapacity) {
  return u32(sizeof(BoneArray) + sizeof(Bone) * boneCapacity + sizeof(Marker) * markerCapacity);
}

bool BoneArray_Check(const BoneArray* ba, u32 bytes) {
  // Comes first because the later tests read header fields.
  if (bytes < sizeof(BoneArray)) return Refuse("record shorter than its header", int(bytes));
  if (BoneArray_Sizeof(ba->boneCapacity, ba->markerCapacity) > bytes)
    return Refuse("capacities run past the record's bytes", int(bytes));
  if (ba->numBones > ba->boneCapacity) return Refuse("more bones than room for them", ba->numBones);
  if (ba->numMarkers > ba->markerCapacity) return Refuse("more markers than room for them", ba->numMarkers);
  for (int i = 0; i < BoneArray_NumBones(ba); ++i) {
    const Bone* b = BoneArray_Bone(ba, i);
    // Bone 4 may name 0 to 3 or no parent, but not itself. MakeMtx depends on this: it reads the
    // parent's matrix while filling the array in index order.
    if (b->parent != BONE_NO_PARENT && b->parent >= i) return Refuse("parent not before its bone", i);
    if (b->type >= SKELBONE_TYPES) return Refuse("unknown bone type", i);
  }
  for (int i = 0; i < BoneArray_NumMarkers(ba); ++i)
    if (BoneArray_Marker(ba, i)->bone >= ba->numBones) return Refuse("marker on a missing bone", i);
  return true;
}

bool Limbs_Check(const Limbs* limbs, u32 bytes) {
  // The product is taken in 64 bits, so a huge count cannot wrap round to a small size and pass.
  if (bytes < sizeof(Limbs) || sizeof(Limbs) + u64(sizeof(Limb)) * limbs->numLimbs > bytes) {
    OSReport("Limbs_Check - Error, limbs run past the record's %u bytes\n", bytes);
    return false;
  }
  return true;
}

int BoneArray_NumBones(const BoneArray* ba) { return ba->numBones; }
Bone* BoneArray_Bone(BoneArray* ba, int i) { return Bones(ba) + i; }
const Bone* BoneArray_Bone(const BoneArray* ba, int i) { return Bones(ba) + i; }
int BoneArray_NumMarkers(const BoneArray* ba) { return ba->numMarkers; }
Marker* BoneArray_Marker(BoneArray* ba, int i) {
  // Markers start after the room for boneCapacity bones, not after numBones: with room for 10 and
  // 7 in use, marker 0 sits where bone 10 would.
  return reinterpret_cast<Marker*>(Bones(ba) + ba->boneCapacity.get()) + i;
}
const Marker* BoneArray_Marker(const BoneArray* ba, int i) {
  return reinterpret_cast<const Marker*>(Bones(ba) + ba->boneCapacity.get()) + i;
}
u32 BoneArray_BoneTypesHash(const BoneArray* ba) { return ba->boneTypesHash; }

int Limbs_NumLimbs(const Limbs* limbs) { return limbs->numLimbs; }
Limb* Limbs_Limb(Limbs* limbs, int i) { return reinterpret_cast<Limb*>(limbs + 1) + i; }
const Limb* Limbs_Limb(const Limbs* limbs, int i) { return reinterpret_cast<const Limb*>(limbs + 1) + i; }

BoneArray* BoneArray_Clone(const BoneArray* src) {
  auto* ba = static_cast<BoneArray*>(_Mem_AllocAlign(BoneArray_Sizeof(src->boneCapacity, src->markerCapacity), 2));
  if (!ba) return nullptr;
  *ba = *src;
  std::memcpy(Bones(ba), Bones(src), sizeof(Bone) * src->numBones);
  // Finding the markers reads ba's boneCapacity, so the header has to be copied before this.
  std::memcpy(BoneArray_Marker(ba, 0), BoneArray_Marker(src, 0), sizeof(Marker) * src->numMarkers);
  return ba;
}

void BoneArray_Delete(BoneArray* ba) { Mem_Free(ba); }

void BoneArray_CopyBones(BoneArray* dst, const BoneArray* src) {
  // Copies whole bones, parent and type included, by src's count; dst needs room for them and its
  // own count does not change.
  std::memcpy(Bones(dst), Bones(src), sizeof(Bone) * src->numBones);
}

void BoneArray_Animate(BoneArray* dst, const SkelAnim* sa, const short* trans, float time, u16* cursors) {
  for (int i = 0; i < BoneArray_NumBones(dst); ++i) {
    // Maps the bone to its slot in the animation; a negative one means the bone is not animated
    // and keeps its pose.
    const int slot = trans[i];
    if (slot < 0) continue;
    Bone* bone = BoneArray_Bone(dst, i);
    // Three cursors per bone, for position, rotation and scale: bone 5 uses 15, 16 and 17.
    u16* c = cursors + 3 * i;
    float rot[4] = {bone->rot.x, bone->rot.y, bone->rot.z, bone->rot.w};
    if (Sample(SkelAnim_RotAnim(sa, slot), &c[1], &time, rot, 4)) bone->rot.set({rot[0], rot[1], rot[2], rot[3]});
    float pos[3] = {bone->pos.x, bone->pos.y, bone->pos.z};
    if (Sample(SkelAnim_PosAnim(sa, slot), &c[0], &time, pos, 3)) bone->pos.set({pos[0], pos[1], pos[2]});
    // Without a scale track the bone goes back to scale 1, whereas a missing rotation or position
    // track leaves the old value.
    float scale[3] = {1, 1, 1};
    Sample(SkelAnim_ScaleAnim(sa, slot), &c[2], &time, scale, 3);
    bone->scale.set({scale[0], scale[1], scale[2]});
  }
}

void BoneArray_AnimateFast(BoneArray* dst, const SkelAnim* sa, const short* trans, float time, u16* cursors) {
  BoneArray_Animate(dst, sa, trans, time, cursors);
}

void BoneArray_Blend(BoneArray* dst, const BoneArray* a, BoneArray* b, float t) {
  for (int i = 0; i < BoneArray_NumBones(a); ++i)
    BlendBone(BoneArray_Bone(dst, i), *BoneArray_Bone(a, i), BoneArray_Bone(b, i), t);
}

void BoneArray_Mask(BoneArray* dst, const BoneArray* a, BoneArray* b, const float* weights) {
  for (int i = 0; i < BoneArray_NumBones(a); ++i) {
    const float w = weights[i];
    // Weights of exactly 0 and 1 copy one side and skip the slerp; 0.25 goes a quarter of the way
    // from a to b.
    if (w == 0.0f)
      CopyPose(BoneArray_Bone(dst, i), *BoneArray_Bone(a, i));
    else if (w == 1.0f)
      CopyPose(BoneArray_Bone(dst, i), *BoneArray_Bone(b, i));
    else
      BlendBone(BoneArray_Bone(dst, i), *BoneArray_Bone(a, i), BoneArray_Bone(b, i), w);
  }
}

void BoneArray_Add(BoneArray* dst, const BoneArray* a, const BoneArray* b) {
  for (int i = 0; i < BoneArray_NumBones(a); ++i) {
    // Only rotations are written, so dst must already hold the positions and scales wanted. Both
    // inputs are read first, which lets dst be a or b.
    Q_t qa = BoneArray_Bone(a, i)->rot.get(), qb = BoneArray_Bone(b, i)->rot.get(), q;
    Q_MulQ(&q, &qa, &qb);
    BoneArray_Bone(dst, i)->rot.set(q);
  }
}

void BoneArray_MakeMtx(const BoneArray* ba, float offset, Mtx_t* boneMtx, Mtx_t* markerMtx) {
  for (int i = 0; i < BoneArray_NumBones(ba); ++i) {
    const Bone* bone = BoneArray_Bone(ba, i);
    const Q_t q = bone->rot.get();
    const V_t p = bone->pos.get(), s = bone->scale.get();
    Mtx_t local;
    Mtx_QV(&local, &q, &p);
    // Scaling first: rows 0-2 take the scale of their axis.
    for (int col = 0; col < 4; ++col) {
      local.m[col] *= s.x;
      local.m[4 + col] *= s.y;
      local.m[8 + col] *= s.z;
    }
    if (bone->parent == BONE_NO_PARENT)
      boneMtx[i] = local;
    else
      MulMtx(&boneMtx[i], local, boneMtx[bone->parent]);
    // Moves bone 1 along its own third axis. It happens before later bones are computed, so those
    // below bone 1 move with it, and so do their markers.
    if (i == 1)
      for (int col = 0; col < 3; ++col) boneMtx[1].m[12 + col] += offset * boneMtx[1].m[8 + col];
  }
  if (!markerMtx) return;
  for (int j = 0; j < BoneArray_NumMarkers(ba); ++j) {
    const Marker* m = BoneArray_Marker(ba, j);
    const Q_t q = m->rot.get();
    const V_t p = m->pos.get();
    Mtx_t local;
    Mtx_QV(&local, &q, &p);
    MulMtx(&markerMtx[j], local, boneMtx[m->bone]);
  }
}

void BoneArray_MakeInvMtx(const BoneArray* ba, float, Mtx_t* out) {
  BoneArray_MakeMtx(ba, 0.0f, out, nullptr);
  for (int i = 0; i < BoneArray_NumBones(ba); ++i) {
    // The copy keeps the source apart from the slot being overwritten.
    const Mtx_t m = out[i];
    Mtx_Inverse(&out[i], &m);
  }
}
