/*
 * Overrides the rotation of one chosen bone in the pose its input has just written, working in the
 * same array and so needing no scratch pose of its own. A setter names the bone and how to turn
 * it; CalcBones then runs the input and applies the override to the fresh pose. Bone 0 stands for
 * no bone chosen. SetDestBones has to come before the setters, which look the bone up in dest and
 * do nothing without it.
 */
#include <cmath>
#include <cstring>

#include "anim/AnimTree.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "sdk/os/OS.h"

namespace {

constexpr Q_t kQIdentity = {0, 0, 0, 1};

// The turn by angle about the unit axis v.
Q_t AxisAngle(const V_t& v, float angle) {
  // A quaternion holds the half angle, in radians: a turn of pi about z gives sin(pi/2) = 1 and
  // cos(pi/2) = 0, so {0, 0, 1, 0}.
  const float s = std::sin(angle * 0.5f);
  return {v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f)};
}

Q_t Mul(const Q_t& a, const Q_t& b) {
  Q_t out;
  Q_MulQ(&out, &a, &b);
  return out;
}

// bone.rot = bone.rot x the turn by angle about axis carried by acc.
void TurnBone(Bone* bone, const Q_t& acc, const V_t& axis, float angle) {
  V_t v;
  Q_RotateV(&acc, &axis, &v);
  bone->rot.set(Mul(bone->rot.get(), AxisAngle(v, angle)));
}

bool IsBone(const BoneArray* ba, int i) { return i >= 0 && i < BoneArray_NumBones(ba); }

}  // namespace

AnimTreeBoneManipulator::AnimTreeBoneManipulator(AnimTreeBase* in)
    : input(in),
      dest(nullptr),
      bone(0),
      parentBone(0),
      childBone(0),
      singleChild(1),
      mode(BONEMANIP_ROTATE),
      axis{0, 0, 0},
      angle(0.0f),
      weight(0.0f),
      savedRotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}},
      callback(nullptr),
      callbackUser(nullptr),
      previousWorld{0, 0, 0, 0} {}

void AnimTreeBoneManipulator::SetDestBones(BoneArray* d, BoneArray** pool, int poolCount, BoneArray* spare) {
  dest = d;
  if (input) input->SetDestBones(d, pool, poolCount, spare);
}

void AnimTreeBoneManipulator::SetBoneAndParent(unsigned b) {
  bone = int(b);
  parentBone = BoneArray_Bone(dest, int(b))->parent;
}

void AnimTreeBoneManipulator::SetBoneRotation(unsigned b, u8 m, V_t* ax, float a, float w) {
  if (!dest) return;
  if (!IsBone(dest, int(b))) {
    OSReport("AnimTreeBoneManipulator: bone %u is not in a pose of %d bones\n", b, BoneArray_NumBones(dest));
    return;
  }
  // A new bone's children are looked for afresh; the same bone named every
  // frame keeps its one child.
  if (int(b) != bone) {
    childBone = 0;
    singleChild = 1;
  }
  SetBoneAndParent(b);
  for (int i = 0; i < BoneArray_NumBones(dest); ++i) {
    if (BoneArray_Bone(dest, i)->parent != b) continue;
    // Parents come before their bones, so bone 0 is nobody's child and 0 can mean none found. With
    // children 5 and 6, 5 is kept and 6 clears singleChild, and then no child takes a share.
    if (!childBone || childBone == i)
      childBone = i;
    else
      singleChild = 0;
  }
  mode = m < 2 ? m : u8(BONEMANIP_ROTATE);
  if (ax) {
    const float len = std::sqrt(ax->x * ax->x + ax->y * ax->y + ax->z * ax->z);
    // The caller's own vector is normalised too; one of zero length is left alone, as it cannot be
    // divided by.
    if (len != 0.0f) *ax = {ax->x / len, ax->y / len, ax->z / len};
    axis = *ax;
  }
  angle = a;
  // Held to 0..1: 1.5 becomes 1, while a negative number or a NaN fails both tests and becomes 0.
  weight = w > 1.0f ? 1.0f : (w > 0.0f ? w : 0.0f);
}

void AnimTreeBoneManipulator::SetBoneManipulatorCB(unsigned b, BoneManipCB cb, void* user) {
  if (!dest) return;
  if (!cb) {
    callback = nullptr;
    callbackUser = nullptr;
    if (mode == BONEMANIP_CALLBACK) bone = 0;
    return;
  }
  if (!IsBone(dest, int(b))) {
    OSReport("AnimTreeBoneManipulator: bone %u is not in a pose of %d bones\n", b, BoneArray_NumBones(dest));
    return;
  }
  SetBoneAndParent(b);
  callback = cb;
  callbackUser = user;
  mode = BONEMANIP_CALLBACK;
  // With no weight CalcBones gives the parent and the child no share, leaving the bone to the
  // callback alone.
  weight = 0.0f;
}

const M_t* AnimTreeBoneManipulator::GetUnModifiedBoneMtx(int b) const {
  return bone && b == bone ? &savedRotation : nullptr;
}

int AnimTreeBoneManipulator::CalcBones(const float* w, int side) {
  // The input has to write a new pose first; without one the turn would pile up on the last
  // frame's result.
  if (!dest || !input || !input->CalcBones(w, side)) return 0;
  // The pose may have changed skeleton since the bone was named.
  if (!bone || !IsBone(dest, bone)) return 1;
  Bone* target = BoneArray_Bone(dest, bone);
  // A root bone has no parent (its mark is no index) and so no parent share.
  Bone* parent = IsBone(dest, parentBone) && parentBone < bone ? BoneArray_Bone(dest, parentBone) : nullptr;
  Q_t acc = kQIdentity;
  if (parent) {
    int steps = 0;
    // The step cap ends the walk even if the parent links form a loop.
    for (int a = parent->parent; IsBone(dest, a) && steps < BoneArray_NumBones(dest);
         a = BoneArray_Bone(dest, a)->parent)
      acc = Mul(acc, BoneArray_Bone(dest, a)->rot.get()), ++steps;
  }
  const bool share = weight > 0.0f;
  if (parent) {
    // With angle 0.8 and weight 0.25 the parent turns by 0.2, the bone itself by the full 0.8, and
    // a single child by 0.2 at the end.
    if (share) {
      V_t v;
      Q_RotateV(&acc, &axis, &v);
      acc = Mul(acc, parent->rot.get());
      parent->rot.set(Mul(parent->rot.get(), AxisAngle(v, angle * weight)));
    } else {
      acc = Mul(acc, parent->rot.get());
    }
  }
  const Q_t unmodified = target->rot.get();
  M_Q(&savedRotation, &unmodified);
  Bone* child =
      share && singleChild && childBone && IsBone(dest, childBone) ? BoneArray_Bone(dest, childBone) : nullptr;
  if (child) acc = Mul(acc, target->rot.get());
  switch (mode) {
    case BONEMANIP_ROTATE:
      TurnBone(target, acc, axis, angle);
      break;
    case BONEMANIP_REPLACE:
      target->rot.set(AxisAngle(axis, angle));
      break;
    case BONEMANIP_CALLBACK:
      if (!callback) break;
      // All zeros is no rotation, so it marks that no callback has run yet; the first one gets the
      // bone's present value as its previous one.
      if (previousWorld.x == 0 && previousWorld.y == 0 && previousWorld.z == 0 && previousWorld.w == 0)
        previousWorld = Mul(target->rot.get(), acc);
      callback(bone, callbackUser, &acc, &previousWorld, target);
      previousWorld = Mul(target->rot.get(), acc);
      break;
    default:
      break;
  }
  if (child) TurnBone(child, acc, axis, angle * weight);
  return 1;
}
