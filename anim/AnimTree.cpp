/*
 * Nodes of an animation tree, which together write one pose into a bone array. SetDestBones goes
 * down the tree first and hands out the destination and the scratch poses; Update then advances
 * the time, and CalcBones writes the poses, inputs before the nodes that combine them. CalcBones
 * returns 0 when nothing was written, and the combining nodes use this to decide whether to mix,
 * copy or leave the pose alone. Translation tables and bone weights are borrowed from the caches
 * of AnimTableMgr, so they stay valid only as long as the manager.
 */
#include "anim/AnimTree.h"

#include <cmath>
#include <cstring>

#include "anim/AnimTable.h"
#include "anim/Notetrack.h"
#include "sdk/os/OS.h"

namespace {

constexpr float kTicksPerSecond = 4800.0f;

// Poses are combined bone by bone, so a scratch pose of another size than
// its partner would be read or written past its bones.
bool SamePoseSize(const BoneArray* a, const BoneArray* b) {
  if (!a || !b) return false;
  if (BoneArray_NumBones(a) == BoneArray_NumBones(b)) return true;
  OSReport("AnimTree: poses of %d and %d bones cannot be combined\n", BoneArray_NumBones(a), BoneArray_NumBones(b));
  return false;
}

}  // namespace

// Each class compares its own identifier and then asks its base, so a node also answers to the
// types it derives from.
bool AnimTreeBase::IsTarnikType(int typeId) {
  return u32(typeId) == ANIMTREE_TYPE_ID || TarnikObject::IsTarnikType(typeId);
}

// ---- Leaf -----------------------------------------------------------------------------------------------------

AnimTreeSkelAnim::AnimTreeSkelAnim(AnimNoteCB cb, void* user)
    : anim(nullptr),
      dest(nullptr),
      trans(nullptr),
      phase(0.0f),
      speed(1.0f),
      flags(ANIMLEAF_STOPPED),
      cursors(),
      noteCB(cb),
      noteUser(user) {}

bool AnimTreeSkelAnim::IsTarnikType(int typeId) {
  return u32(typeId) == ANIMTREESKELANIM_TYPE_ID || AnimTreeBase::IsTarnikType(typeId);
}

void AnimTreeSkelAnim::ResetCursors() { std::memset(cursors, 0, sizeof cursors); }

float AnimTreeSkelAnim::GetDuration() const { return anim ? SkelAnim_Duration(anim) / kTicksPerSecond : 0.0f; }

void AnimTreeSkelAnim::SetAnim(const SkelAnim* a) {
  // The table needs both an animation and a destination, so whichever of SetAnim and SetDestBones
  // comes second builds it. It is kept while the bone types' hash is unchanged. When the manager
  // has no room for it the result is null, and CalcBones then writes nothing.
  if (a && dest && (!anim || SkelAnim_BoneTypesHash(a) != SkelAnim_BoneTypesHash(anim)))
    trans = reinterpret_cast<const short*>(AnimTableMgr::GetTranslationTable(dest, a));
  anim = a;
  phase = 0.0f;
  // Only the ended mark is cleared. A leaf that is stopped, as a new one is, stays so until
  // ANIMLEAF_STOPPED is cleared as well.
  flags &= ~ANIMLEAF_ENDED;
  ResetCursors();
}

// A leaf writes straight into its destination and has no use for the pool or the spare pose.
void AnimTreeSkelAnim::SetDestBones(BoneArray* d, BoneArray**, int, BoneArray*) {
  if (!d) {
    dest = nullptr;
    trans = nullptr;
    ResetCursors();
    return;
  }
  if (anim && (!dest || BoneArray_BoneTypesHash(d) != BoneArray_BoneTypesHash(dest)))
    trans = reinterpret_cast<const short*>(AnimTableMgr::GetTranslationTable(d, anim));
  dest = d;
  ResetCursors();
}

int AnimTreeSkelAnim::Update(float dt) {
  if ((flags & ANIMLEAF_STOPPED) || !anim) return 0;
  // In ticks, while phase runs from 0 to 1 over the whole length. At speed 1, a step of 0.1
  // seconds in an animation of 2400 ticks adds 0.1 * 4800 / 2400 = 0.2.
  const float duration = SkelAnim_Duration(anim);
  const float old = phase;
  // An animation without length (or without tracks) is over at once rather
  // than dividing by its length.
  if (duration > 0.0f)
    phase += dt * speed * kTicksPerSecond / duration;
  else
    phase = 1.0f;
  if (phase >= 1.0f) {
    // Set for looping animations too, and Update does not clear it again: there it says that the
    // end was passed at least once.
    flags |= ANIMLEAF_ENDED;
    if (flags & ANIMLEAF_LOOP) {
      phase -= 1.0f;
      ResetCursors();
    } else {
      flags |= ANIMLEAF_STOPPED;
      phase = 1.0f;
    }
  }
  const AnimTrack* notes = SkelAnim_Notetrack(anim);
  // Notes need a real span of time, so an animation without length fires none. After a loop the
  // new time passed below lies before the old one.
  if (!notes || !(duration > 0.0f)) return 0;
  const float start = SkelAnim_StartTime(anim);
  int fired = 0;
  Notetrack_Interp(notes, start + phase * duration, start + old * duration, duration, &fired, noteCB, noteUser, 0);
  return fired;
}

int AnimTreeSkelAnim::CalcBones(const float*, int) {
  if (!anim || !dest || !trans) return 0;
  // The cursors hold three per bone for at most 64 bones.
  if (BoneArray_NumBones(dest) > ANIMLEAF_MAX_BONES) {
    OSReport("AnimTreeSkelAnim: a pose of %d bones is more than %d\n", BoneArray_NumBones(dest), ANIMLEAF_MAX_BONES);
    return 0;
  }
  BoneArray_AnimateFast(dest, anim, trans, SkelAnim_StartTime(anim) + phase * SkelAnim_Duration(anim), cursors);
  return 1;
}

// ---- Masker and adder -----------------------------------------------------------------------------------------

AnimTreeCombiner::AnimTreeCombiner(AnimTreeBase* a, AnimTreeBase* b)
    : inputA(a), inputB(b), dest(nullptr), temp(nullptr), flags(0) {}

void AnimTreeCombiner::SetDestBones(BoneArray* d, BoneArray** pool, int poolCount, BoneArray* spare) {
  dest = d;
  flags &= ~ANIMCOMBINE_B_FIRST;
  if (!d) {
    temp = nullptr;
    if (inputA) inputA->SetDestBones(nullptr, nullptr, 0, nullptr);
    if (inputB) inputB->SetDestBones(nullptr, nullptr, 0, nullptr);
    OnDestChanged();
    return;
  }
  // A spare is a pose the parent can lend during this node's calculation. Taking it first leaves
  // the pool for the inputs; otherwise the first pose of the pool is used up here.
  if (spare) {
    temp = spare;
  } else if (pool && poolCount > 0) {
    temp = pool[0];
    ++pool;
    --poolCount;
  } else {
    temp = nullptr;
    OSReport("AnimTreeCombiner: no scratch pose for the second input\n");
  }
  if (!poolCount) pool = nullptr;
  const bool aNeeds = inputA && inputA->IsTemporaryNeeded();
  const bool bNeeds = inputB && inputB->IsTemporaryNeeded();
  // A is calculated first, while the scratch pose is still unused, so A may borrow it. B then
  // overwrites it with its own result, and if B needs a scratch pose too it has to come from the
  // pool.
  if (aNeeds) {
    inputA->SetDestBones(dest, pool, poolCount, temp);
    if (inputB) inputB->SetDestBones(temp, pool, poolCount, nullptr);
  } else if (!bNeeds) {
    if (inputA) inputA->SetDestBones(dest, pool, poolCount, nullptr);
    if (inputB) inputB->SetDestBones(temp, pool, poolCount, nullptr);
  } else {
    // Only B needs a scratch pose. It is calculated first and borrows the destination, which A
    // overwrites afterwards. CalcBoth must keep to this order, or B would destroy A's finished
    // pose.
    flags |= ANIMCOMBINE_B_FIRST;
    if (inputA) inputA->SetDestBones(dest, pool, poolCount, nullptr);
    inputB->SetDestBones(temp, pool, poolCount, dest);
  }
  OnDestChanged();
}

int AnimTreeCombiner::Update(float dt) {
  lastNotesA_ = inputA ? inputA->Update(dt) : 0;
  lastNotesB_ = inputB ? inputB->Update(dt) : 0;
  // Both inputs advance whatever the flags say; these only choose whose notes are reported. The
  // counts are joined by OR, not added: 2 and 3 give 3, so the result tells whether notes fired,
  // not how many.
  return ((flags & ANIMCOMBINE_NOTES_A) ? lastNotesA_ : 0) | ((flags & ANIMCOMBINE_NOTES_B) ? lastNotesB_ : 0);
}

int AnimTreeCombiner::CalcBoth(const float* w) {
  // Without a scratch pose, or with one of another size, B is left out and the node goes on with A
  // alone.
  const bool canB = inputB && SamePoseSize(dest, temp);
  int wroteA = 0, wroteB = 0;
  if ((flags & ANIMCOMBINE_B_FIRST) && canB) wroteB = inputB->CalcBones(w, 1);
  if (inputA) wroteA = inputA->CalcBones(w, 0);
  if (!(flags & ANIMCOMBINE_B_FIRST) && canB) wroteB = inputB->CalcBones(w, 1);
  // Bit 1 says that A's pose is in dest, bit 2 that B's is in temp. The callers mix on 3 and copy
  // temp over on 2; on 1 the result is already in place.
  return (wroteA ? 1 : 0) | (wroteB ? 2 : 0);
}

int AnimTreeAdder::CalcBones(const float* w, int) {
  if (!dest) return 0;
  const int wrote = CalcBoth(w);
  if (wrote == 3)
    BoneArray_Add(dest, dest, temp);
  else if (wrote == 2)
    BoneArray_CopyBones(dest, temp);
  return wrote ? 1 : 0;
}

bool AnimTreeMasker::IsTarnikType(int typeId) {
  return u32(typeId) == ANIMTREEMASKER_TYPE_ID || AnimTreeBase::IsTarnikType(typeId);
}

// The weights belong to a pair of mask and skeleton, so they are fetched again here and in
// OnDestChanged, whichever side changes.
void AnimTreeMasker::SetMask(const CharacterBlendMaskDesc* desc) {
  mask = desc;
  weights = desc && dest ? AnimTableMgr::GetMask(desc, dest) : nullptr;
}

void AnimTreeMasker::OnDestChanged() { weights = mask && dest ? AnimTableMgr::GetMask(mask, dest) : nullptr; }

int AnimTreeMasker::CalcBones(const float*, int) {
  if (!dest) return 0;
  // Without a mask or its weights only input A is shown, and B is not calculated at all.
  if (!mask || !weights) return inputA ? inputA->CalcBones(weights, 0) : 0;
  const int wrote = CalcBoth(weights);
  if (wrote == 3)
    BoneArray_Mask(dest, dest, temp, weights);
  else if (wrote == 2)
    BoneArray_CopyBones(dest, temp);
  return wrote ? 1 : 0;
}

// ---- Transition -----------------------------------------------------------------------------------------------

AnimTreeTransition::AnimTreeTransition(AnimTreeBase* in)
    : input(in), dest(nullptr), snapshot(nullptr), weight(1.0f), rate(0.0f) {}

bool AnimTreeTransition::IsTarnikType(int typeId) {
  return u32(typeId) == ANIMTREETRANSITION_TYPE_ID || AnimTreeBase::IsTarnikType(typeId);
}

namespace {

// The old snapshot's pose in the new one's bones, matched by bone type: the
// root position and every matched rotation.
void MoveSnapshot(BoneArray* to, const BoneArray* from) {
  const u16* map = AnimTableMgr::GetTranslationTable(to, from);
  if (!map) return;
  const int n = BoneArray_NumBones(to), fromBones = BoneArray_NumBones(from);
  // The map gives, for each new bone, the old bone of the same type. 0xFFFF reads as -1 when
  // signed and means no match; such a bone keeps what the new array holds. Only the root takes
  // over a position, the others just a rotation.
  if (n > 0 && s16(map[0]) >= 0 && map[0] < fromBones) BoneArray_Bone(to, 0)->pos = BoneArray_Bone(from, map[0])->pos;
  for (int i = 0; i < n; ++i)
    if (s16(map[i]) >= 0 && map[i] < fromBones) BoneArray_Bone(to, i)->rot = BoneArray_Bone(from, map[i])->rot;
}

}  // namespace

void AnimTreeTransition::SetDestBones(BoneArray* d, BoneArray** pool, int poolCount, BoneArray* spare) {
  BoneArray* old = snapshot;
  dest = d;
  // The snapshot has to last from frame to frame, so it takes a pool pose for itself and the input
  // gets the rest. The spare would not do, as it is overwritten during each calculation; it is
  // passed on to the input instead.
  snapshot = d && pool && poolCount > 0 ? pool[0] : nullptr;
  if (d && !snapshot) OSReport("AnimTreeTransition: no pose for the snapshot\n");
  // A fade still running goes on in the new array. The old snapshot is read here, so its memory
  // must still exist when the new pool is handed over.
  if (weight < 1.0f && old && snapshot && old != snapshot) MoveSnapshot(snapshot, old);
  if (!input) return;
  if (snapshot)
    input->SetDestBones(d, poolCount > 1 ? pool + 1 : nullptr, poolCount - 1, spare);
  else
    input->SetDestBones(d, nullptr, 0, spare);
}

void AnimTreeTransition::StartTransition(float seconds) {
  if (!dest || !snapshot) return;
  // A fade of no time (or of a time that is no number) is a cut: a rate of
  // 1 / 0 would keep the snapshot on screen for good.
  if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
    weight = 1.0f;
    rate = 0.0f;
    return;
  }
  // dest holds the pose last calculated, including any unfinished fade, so a new fade starts from
  // what was showing. A fade of 0.25 seconds has rate 4, and a step of 0.05 then adds 0.2 to the
  // weight.
  BoneArray_CopyBones(snapshot, dest);
  weight = 0.0f;
  rate = 1.0f / seconds;
}

int AnimTreeTransition::Update(float dt) {
  // The weight is not held at 1 and may run past it; CalcBones only asks whether it is still below
  // 1.
  weight += rate * dt;
  return input ? input->Update(dt) : 0;
}

int AnimTreeTransition::CalcBones(const float* w, int side) {
  if (!dest || !snapshot || !input) return 0;
  const int wrote = input->CalcBones(w, side);
  // The input has just written its pose into dest, and the blend replaces it there. The weight is
  // the input's share: 0 shows the snapshot, and from 1 on the input stands unblended.
  if (wrote && weight < 1.0f && SamePoseSize(dest, snapshot)) BoneArray_Blend(dest, snapshot, dest, weight);
  return wrote ? 1 : 0;
}
