// Character animation playback: requests go into a ring of ten records; the
// loading one's animations are asked of the skeletal animation cache, and
// once both its main and mask animations have arrived they go into the tree,
// cross-faded when the last update posed the current level. A mask override
// and an additive animation play beside the ring. Update advances the ring,
// the tree, the bone matrices and the skinning once a frame.
#include <cmath>

#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "data/DB.h"
#include "render/Mesh3dData.h"
#include "render/Mesh3dStr.h"
#include "render/Skin4.h"

namespace {

// Durations are kept in ticks and divided by this to get seconds: an animation of 9600 ticks lasts
// 2 seconds.
const float kTicksPerSecond = 4800.0f;
const float kOverrideStopFade = 0.2f;  // seconds back to the saved mask animation

// Drawing bits the skinned levels need: the geometry's skinned-arrays format
// and the instance's skinned flags.
const u32 kSkinnedFormat = 0x40;
const u16 kSkinnedFlag = 0x8, kUnskinnedFlag = 0x10;

void SetStopped(AnimTreeSkelAnim* leaf, bool stopped) {
  if (stopped)
    leaf->flags |= ANIMLEAF_STOPPED;
  else
    leaf->flags &= ~ANIMLEAF_STOPPED;
}

void SetLoop(AnimTreeSkelAnim* leaf, bool loop) {
  if (loop)
    leaf->flags |= ANIMLEAF_LOOP;
  else
    leaf->flags &= ~ANIMLEAF_LOOP;
}

bool Ended(const AnimTreeSkelAnim* leaf) { return (leaf->flags & ANIMLEAF_ENDED) != 0; }

}  // namespace

// ---- Requests -----------------------------------------------------------------------------------------------------

int Character::PlayAnim(int move, int mood, float duration, OverrideCB cb, void* user, MoveCB moveCB, void* moveUser) {
  // The ring counts as full when the slot after the write index is the read index. The record at
  // the read index belongs to the playing or loading request, so it must not be overwritten.
  if (Locked() || !mpAnimTable) return 0;
  int slot = NextSlot(mnReqWrite);
  if (slot == mnReqRead) return 0;
  // The row is looked up straight into the free slot. A refusal below is harmless because the
  // record only becomes part of the queue when mnReqWrite moves onto it.
  AnimTable::AnimData& r = maRequest[slot];
  if (mnReqWrite >= 0) {
    const AnimTable::AnimData& last = maRequest[mnReqWrite];
    mpAnimTable->GetAnimData(&r, move, mood, last.moveType);
    // With read at 2 and write at 5, the row is looked up into slot 6, copied to slot 3, and write
    // becomes 3. Slots 4 and 5 then lie past the write index and are not played.
    if (r.transition == CHARACTER_TRANSITION_NEXT) {
      // Follows the playing request; whatever was queued after it is dropped.
      const int next = NextSlot(mnReqRead);
      if (next != slot) maRequest[next] = r;
      slot = next;
    } else if (r.key == last.key && r.transition != CHARACTER_TRANSITION_AFTER_END) {
      // Repeating the last request is normally ignored so that it does not restart. It is accepted
      // again only when that request is the one at the read index, its main animation has ended
      // and the row allows a rekick.
      const bool rekick = mnReqWrite == mnReqRead && Ended(mpMainSkelAnim) && r.randomRekick;
      if (!rekick) return 0;
    } else if (last.loops && r.key != last.key && r.anim == last.anim && r.maskAnim == last.maskAnim) {
      return 0;  // the looping animation goes on
    }
  } else {
    mpAnimTable->GetAnimData(&r, move, mood, 0);
  }
  // The slot may have changed above, so the record is fetched again by its final index. The table
  // row supplies the rest; these fields belong to the caller and are replaced on every accepted
  // request.
  AnimTable::AnimData& stored = maRequest[slot];
  stored.flush = 0;
  stored.duration = duration;
  stored.callback = cb;
  stored.user = user;
  mnReqWrite = slot;
  if (moveCB) {
    MoveData_t data = {move, mood};
    moveCB(moveUser, &stored, &data);
  }
  return 1;
}

int Character::PlayAnim(int anim, int maskAnim, const CharacterBlendMaskDesc* mask, float duration, OverrideCB cb,
                        void* user, float blend, int loop, MoveCB moveCB, void* moveUser, int flushPrevious,
                        int transition) {
  if (Locked()) return 0;
  // Asking again for the loop that was requested last would only restart it, so it is refused. A
  // request that does not loop may repeat the same animation.
  if (loop && mnReqWrite >= 0 && maRequest[mnReqWrite].anim == u32(anim)) return 0;
  // The record goes right after the read index and mnReqWrite is set to it, so requests still
  // waiting are dropped in favour of this one.
  const int slot = NextSlot(mnReqRead);
  if (NextSlot(mnReqWrite) == mnReqRead) return 0;
  AnimTable::AnimData& r = maRequest[slot];
  r = AnimTable::AnimData{};
  r.anim = u32(anim);
  r.maskAnim = u32(maskAnim);
  r.mask = mask;
  r.moveType = 0;
  r.loops = u8(loop ? 1 : 0);
  r.third = 0;
  r.flush = u8(flushPrevious ? 1 : 0);
  r.transition = u8(transition);
  r.blendRate = blend;
  r.locomotion = 0;
  // With a velocity of 1 a frozen character's phase is simply the fractional part of mfFrozenTime:
  // 2.25 gives 0.25. Since locomotion is 0, the velocity does not affect the playing speed.
  r.velocity = 1.0f;
  r.key = 0xFFFFFFFFu;
  r.duration = duration;
  r.callback = cb;
  r.user = user;
  mnReqWrite = slot;
  if (moveCB) {
    MoveData_t data = {-1, 0};
    moveCB(moveUser, &r, &data);
  }
  return 1;
}

// The caller's record is copied whole, so mask, blend rate, loop flag and transition match the
// source, and only the main animation, duration and callback differ. When the last request was a
// NEXT one, this takes the slot after the read index instead of joining the end.
int Character::SyncAnim(int anim, float duration, const AnimTable::AnimData* data, OverrideCB cb, void* user) {
  if (Locked() || !data) return 0;
  int slot = NextSlot(mnReqWrite);
  if (slot == mnReqRead) return 0;
  if (mnReqWrite >= 0 && maRequest[mnReqWrite].transition == CHARACTER_TRANSITION_NEXT) slot = NextSlot(mnReqRead);
  AnimTable::AnimData& r = maRequest[slot];
  r = *data;
  r.anim = u32(anim);
  r.duration = duration;
  r.callback = cb;
  r.user = user;
  mnReqWrite = slot;
  return 1;
}

int Character::GetAnimFromTable(int move, int mood) {
  if (!mpAnimTable) return 0;
  AnimTable::AnimData data{};
  return mpAnimTable->GetAnimData(&data, move, mood, 0) ? int(data.anim) : 0;
}

// Gives an animation back to the cache under the same callback and user it was asked with, whether
// it is still loading or already in use. Zeroing the id makes a second drop do nothing, so callers
// need not check first.
void Character::DropAnim(s32* id, SkelAnimCacheCB cb, int flush) {
  if (*id) SkelAnimCache::ReleaseAnim(*id, cb, this, flush);
  *id = 0;
}

// Stops only what is still loading; the animations already in the tree play on. The callbacks of
// all ten records are cleared, so requests still queued will play without telling their callers.
void Character::CancelLoadingAnim() {
  DropAnim(&mnMainAnimPending, AnimCB, 0);
  DropAnim(&mnMaskAnimPending, MaskAnimCB, 0);
  mpMainAnimArrived = mpMaskAnimArrived = nullptr;
  for (AnimTable::AnimData& r : maRequest) {
    r.callback = nullptr;
    r.user = nullptr;
  }
}

// ---- Arrival ------------------------------------------------------------------------------------------------------

void Character::AnimCB(void* user, SkelAnim* anim) {
  auto* c = static_cast<Character*>(user);
  c->mpMainAnimArrived = anim;
  // A pending mask id without an arrived mask means the other half is still loading. Whichever
  // delivery comes last calls AnimLoaded, so the order of arrival does not matter; a request
  // without a mask animation has id 0 and does not wait.
  if (!c->mnMaskAnimPending || c->mpMaskAnimArrived) c->AnimLoaded();
}

void Character::MaskAnimCB(void* user, SkelAnim* anim) {
  auto* c = static_cast<Character*>(user);
  c->mpMaskAnimArrived = anim;
  if (!c->mnMainAnimPending || c->mpMainAnimArrived) c->AnimLoaded();
}

void Character::AnimLoaded() {
  if (mnReqRead < 0 || !mpMainSkelAnim) return;
  const AnimTable::AnimData& r = maRequest[mnReqRead];
  // The flush flag is that of the request being replaced, not of the new one: it decides how the
  // outgoing main animation is released. For a flushing release the leaf lets go of the animation
  // first.
  const int flush = mnReqApplied >= 0 ? maRequest[mnReqApplied].flush : 0;
  if (mnMainAnim) {
    if (flush) mpMainSkelAnim->SetAnim(nullptr);
    DropAnim(&mnMainAnim, AnimCB, flush);
  }
  DropAnim(&mnMaskAnim, MaskAnimCB, 0);
  // The old pointers are kept only to be compared with the new ones, since their ids have just
  // been released. They must not be read through here.
  const SkelAnim* oldMain = mpMainAnim;
  const SkelAnim* oldMask = mpMaskAnim;
  mnMainAnim = mnMainAnimPending;
  mnMaskAnim = mnMaskAnimPending;
  mpMainAnim = mpMainAnimArrived;
  mpMaskAnim = mpMaskAnimArrived;
  mnMainAnimPending = mnMaskAnimPending = 0;
  mpMainAnimArrived = mpMaskAnimArrived = nullptr;

  const float length = mpMainAnim ? SkelAnim_Duration(mpMainAnim) / kTicksPerSecond : 0.0f;
  // A requested duration stretches or squeezes the animation: 2 seconds of animation asked to last
  // 1 second gives speed 2. A duration of 0 means the character's general speed.
  mpMainSkelAnim->speed = r.duration != 0.0f ? length / r.duration : mfAnimSpeed;
  const float phase = mpMainSkelAnim->phase;
  const bool changed = mpMainAnim != oldMain || mpMaskAnim != oldMask;
  // The blend rate is per second, so a rate of 5 fades over 0.2 seconds. There is no fade when the
  // leaf was empty, when neither animation changed, or when the bones of the current level were
  // not computed in the last step, as there is then no valid pose to fade from.
  if (mpMainSkelAnim->anim && mnBonesLod == mnLod && r.blendRate > 0.0f && changed && mpTransition)
    mpTransition->StartTransition(1.0f / r.blendRate);
  mpMainSkelAnim->SetAnim(mpMainAnim);
  SetLoop(mpMainSkelAnim, r.loops != 0);
  // The request's mask is remembered even while an override plays. StopMaskOverrideAnim thus
  // returns to the mask of the newest applied request, not to the one that was current when the
  // override began.
  mpSavedMaskAnim = mpMaskAnim;
  mpSavedMask = r.mask;
  if (!mbOverrideActive) {
    mpMaskSkelAnim->SetAnim(mpMaskAnim);
    SetLoop(mpMaskSkelAnim, true);
    mpMasker->SetMask(r.mask);
  }
  if (r.transition == CHARACTER_TRANSITION_KEEP_PHASE) mpMainSkelAnim->phase = phase;
  if (r.callback) r.callback(this, r.user, const_cast<SkelAnim*>(mpMainAnim));
  mnReqApplied = mnReqRead;
}

// ---- Mask override and additive ----------------------------------------------------------------------------------

void Character::SetMaskOverride(int anim, const CharacterBlendMaskDesc* mask, float blend, OverrideCB cb, void* user,
                                int loop, int withTransition) {
  // Only one override can be loading, so an earlier ask is withdrawn first. The settings are
  // stored before GetAnim because the delivery, which may come at once, reads them. An override
  // already playing continues until the new one arrives.
  DropAnim(&mnOverrideAnimPending, MaskOverrideAnimCB, 0);
  mnOverrideAnimPending = anim;
  mpOverrideMask = mask;
  mpOverrideCB = cb;
  mpOverrideUser = user;
  mfOverrideBlend = blend;
  mbOverrideLoop = u8(loop ? 1 : 0);
  mbOverrideTransition = u8(withTransition ? 1 : 0);
  SkelAnimCache::GetAnim(anim, MaskOverrideAnimCB, this, AnimsFrom());
}

void Character::PlayMaskOverrideAnim(int anim, const CharacterBlendMaskDesc* mask, float blend, OverrideCB cb,
                                     void* user, int loop, int withTransition) {
  if (Locked()) return;
  SetMaskOverride(anim, mask, blend, cb, user, loop, withTransition);
}

void Character::PlayMaskOverrideAnim(int move, int mood, const CharacterBlendMaskDesc* mask, OverrideCB cb,
                                     void* user) {
  if (Locked() || !mpAnimTable) return;
  AnimTable::AnimData data{};
  if (!mpAnimTable->GetAnimData(&data, move, mood, 0) || !data.anim) return;
  SetMaskOverride(int(data.anim), mask, data.blendRate, cb, user, data.loops, 1);
}

void Character::MaskOverrideAnimCB(void* user, SkelAnim* anim) {
  auto* c = static_cast<Character*>(user);
  c->mbOverrideActive = 1;
  // The mask leaf is shared by requests and overrides. mbOverrideActive, set just before, keeps
  // AnimLoaded from replacing the animation and mask put in here.
  c->mpMaskSkelAnim->SetAnim(anim);
  SetLoop(c->mpMaskSkelAnim, c->mbOverrideLoop != 0);
  // A rate of 0 or less (a row without a blend time) is a cut: a fade of
  // 1 / 0 seconds would hold the snapshot for ever.
  if (c->mnBonesLod == c->mnLod && c->mbOverrideTransition && c->mfOverrideBlend > 0.0f && c->mpTransition)
    c->mpTransition->StartTransition(1.0f / c->mfOverrideBlend);
  c->mpMasker->SetMask(c->mpOverrideMask);
  if (c->mpOverrideCB) c->mpOverrideCB(c, c->mpOverrideUser, anim);
  c->DropAnim(&c->mnOverrideAnim, MaskOverrideAnimCB, 0);
  c->mnOverrideAnim = c->mnOverrideAnimPending;
  c->mnOverrideAnimPending = 0;
  c->mpOverrideMask = nullptr;
  c->mpOverrideCB = nullptr;
  c->mpOverrideUser = nullptr;
}

void Character::StopMaskOverrideAnim() {
  if (Locked()) return;
  DropAnim(&mnOverrideAnimPending, MaskOverrideAnimCB, 0);
  DropAnim(&mnOverrideAnim, MaskOverrideAnimCB, 0);
  mpOverrideCB = nullptr;
  mpOverrideUser = nullptr;
  // An override that was still loading has not touched the leaf, so dropping it is enough.
  // Otherwise the animation and mask saved by AnimLoaded are put back.
  if (!mbOverrideActive) return;
  mpMaskSkelAnim->SetAnim(mpSavedMaskAnim);
  SetLoop(mpMaskSkelAnim, false);
  mpMasker->SetMask(mpSavedMask);
  mbOverrideActive = 0;
  if (mnBonesLod == mnLod && mpTransition) mpTransition->StartTransition(kOverrideStopFade);
}

void Character::CancelLoadingMaskOverrideAnim() {
  DropAnim(&mnOverrideAnimPending, MaskOverrideAnimCB, 0);
  mpOverrideCB = nullptr;
  mpOverrideUser = nullptr;
}

void Character::PlayAddAnim(int anim) {
  if (Locked()) return;
  DropAnim(&mnAddAnimPending, AddAnimCB, 0);
  mnAddAnimPending = anim;
  SkelAnimCache::GetAnim(anim, AddAnimCB, this, AnimsFrom());
}

void Character::AddAnimCB(void* user, SkelAnim* anim) {
  auto* c = static_cast<Character*>(user);
  c->mbAddPlaying = 1;
  c->mpAddSkelAnim->SetAnim(anim);
  c->mpAddSkelAnim->flags &= ~(ANIMLEAF_LOOP | ANIMLEAF_STOPPED);
  c->DropAnim(&c->mnAddAnim, AddAnimCB, 0);
  c->mnAddAnim = c->mnAddAnimPending;
  c->mnAddAnimPending = 0;
}

// ---- Lock, table, leaf access -------------------------------------------------------------------------------------

bool Character::LodHasPose(int lod) const {
  // The range tests must come first because they guard the array reads. mapSkin has no entry for
  // the shadow slot, so that slot can only qualify through its limbs.
  return lod >= 0 && lod < CHARACTER_SLOTS && mapDestBones[lod] &&
         ((lod < CHARACTER_LODS && mapSkin[lod]) || mapLimbs[lod]);
}

// Leaves the tree writing to this slot's arrays. A caller that goes on with another level must
// point the tree back, as StepRequests does after the shadow slot.
void Character::PoseSlot(int slot) {
  mpTreeRoot->SetDestBones(mapDestBones[slot], mapTempBones[slot], 2, nullptr);
  mpTreeRoot->CalcBones(nullptr, 0);
  BoneArray_MakeMtx(mapDestBones[slot], mpDesc->skeletonOffset, mapBoneMtx[slot], mapMarkerMtx[slot]);
}

void Character::ReleaseAllAnimsAndLockPose() {
  if (mpTreeRoot) {
    // Once locked, Update no longer runs the tree, yet the level may still change and Skin reads
    // the matrices of whichever level is current. Each level therefore needs its final pose now,
    // while the animations are still attached.
    for (int n = 0; n < CHARACTER_LODS; ++n)
      if (LodHasPose(n)) PoseSlot(n);
    if (mapDestBones[CHARACTER_SHADOW_SLOT] && mapLimbs[CHARACTER_SHADOW_SLOT]) PoseSlot(CHARACTER_SHADOW_SLOT);
  }
  mbPoseLocked = 1;
  if (mpMainSkelAnim) mpMainSkelAnim->SetAnim(nullptr);
  if (mpMaskSkelAnim) mpMaskSkelAnim->SetAnim(nullptr);
  DropAnim(&mnMainAnimPending, AnimCB, 0);
  DropAnim(&mnMainAnim, AnimCB, 0);
  DropAnim(&mnMaskAnimPending, MaskAnimCB, 0);
  DropAnim(&mnMaskAnim, MaskAnimCB, 0);
  DropAnim(&mnOverrideAnimPending, MaskOverrideAnimCB, 0);
  DropAnim(&mnOverrideAnim, MaskOverrideAnimCB, 0);
  mpMainAnimArrived = mpMaskAnimArrived = nullptr;
}

// Affects later lookups only: requests already in the ring hold their own copies of the old
// table's rows.
void Character::ChangeAnimTable(int table) {
  mnAnimTable = table;
  mpAnimTable = AnimTableMgr::GetAnimTable(table);
}

float Character::GetAnimTime() { return mpMainSkelAnim ? mpMainSkelAnim->phase : 0.0f; }

void Character::SetAnimTime(float phase) {
  if (mpMainSkelAnim) mpMainSkelAnim->phase = phase;
}

float Character::GetAnimDuration() { return mpMainSkelAnim ? mpMainSkelAnim->GetDuration() : 0.0f; }

// Takes effect at once and also serves later requests without a duration. A locomotion request
// with a positive velocity sets the leaf's speed anew on each step, overriding this.
void Character::SetAnimSpeed(float speed) {
  mfAnimSpeed = speed;
  if (mpMainSkelAnim) mpMainSkelAnim->speed = speed;
}

int Character::GetNotesMainAnim() { return mpMasker ? mpMasker->NotesA() : 0; }

int Character::GetNotesMaskAnim() { return mpMasker ? mpMasker->NotesB() : 0; }

// ---- The frame ------------------------------------------------------------------------------------------------------

void Character::Update(const Mtx_t*, float dt, float moveSpeed, int skipBones) {
  // SetLod's wish is carried out here, before any bones are computed, so that mnLod and the tree's
  // target change together. mnBonesLod still names the old level until the next pose, which
  // suppresses fades in between.
  if (mnWantedLod != mnLod) {
    if (mpTreeRoot && mapDestBones[mnWantedLod])
      mpTreeRoot->SetDestBones(mapDestBones[mnWantedLod], mapTempBones[mnWantedLod], 2, nullptr);
    mnLod = mnWantedLod;
  }
  for (int lod = 0; lod < CHARACTER_LODS; ++lod) {
    Mesh3d_Wii* mesh = GetMesh(lod);
    if (!mesh) continue;
    if (Mesh3dData_Wii* data = Mesh3d_Data(mesh)) data->format = data->format.get() | kSkinnedFormat;
    mesh->flags = u16((mesh->flags.get() & ~kUnskinnedFlag) | kSkinnedFlag);
  }
  if (mfScaleRate != 0.0f) {
    // With scale 1, target 0.5, rate -2 and steps of 0.1 seconds, the scale goes 0.8, 0.6, 0.4 and
    // stays at 0.4.
    mfScale += mfScaleRate * dt;
    // The fade stops once the target is reached or passed; the scale is kept.
    if ((mfScaleRate > 0.0f && mfScale >= mfTargetScale) || (mfScaleRate < 0.0f && mfScale <= mfTargetScale))
      mfScaleRate = 0.0f;
  }
  if (!mapPositions[0]) AllocVertexBuffer();
  if (!Locked() && mpTreeRoot) StepRequests(dt, moveSpeed, skipBones);
  Skin(skipBones);
}

// The character's animations come with its skeleton: the file that holds the
// bones of its first level that has them is the one a missing animation is
// said of.
const char* Character::AnimsFrom() const {
  for (const BoneArray* bones : mapBones)
    if (bones) return DB_FileOf(bones);
  return nullptr;
}

void Character::StartNextRequest() {
  const int next = NextSlot(mnReqRead);
  // A leaf with nothing playing has nothing to wait for.
  const bool playing = mpMainSkelAnim->anim && !Ended(mpMainSkelAnim);
  // Returning without moving mnReqRead leaves the request queued, so it is tried again on the next
  // step.
  if (playing && maRequest[next].transition == CHARACTER_TRANSITION_AFTER_END) return;
  // Only AFTER_END requests wait; the others start one per step. If the previous request's
  // animations have not arrived by then, their load is dropped and that request is passed over.
  DropAnim(&mnMainAnimPending, AnimCB, 0);
  DropAnim(&mnMaskAnimPending, MaskAnimCB, 0);
  mnReqRead = next;
  mnMainAnimPending = s32(maRequest[next].anim);
  mnMaskAnimPending = s32(maRequest[next].maskAnim);
  mpMainAnimArrived = mpMaskAnimArrived = nullptr;
  // The cache may deliver at once: both ids are pending before either is asked.
  if (mnMainAnimPending) SkelAnimCache::GetAnim(mnMainAnimPending, AnimCB, this, AnimsFrom());
  if (mnMaskAnimPending) SkelAnimCache::GetAnim(mnMaskAnimPending, MaskAnimCB, this, AnimsFrom());
}

void Character::ApplyRequestState(AnimTable::AnimData& a, float moveSpeed) {
  a.third = mbFrozen;
  if (mbOverrideActive) {
    SetStopped(mpMaskSkelAnim, false);
    if (Ended(mpMaskSkelAnim) && !mbOverrideLoop) StopMaskOverrideAnim();
  } else if (a.maskAiming) {
    SetStopped(mpMaskSkelAnim, true);
    mpMaskSkelAnim->phase = mfMaskFrozenTime;
  } else {
    SetStopped(mpMaskSkelAnim, false);
  }
  if (mbAddPlaying && Ended(mpAddSkelAnim)) {
    DropAnim(&mnAddAnimPending, AddAnimCB, 0);
    DropAnim(&mnAddAnim, AddAnimCB, 0);
    mpAddSkelAnim->SetAnim(nullptr);
    mbAddPlaying = 0;
  }
  // A velocity of 0 or less gives no speed and no frozen period: the leaf
  // keeps its speed and a frozen leaf shows its start.
  const bool period = a.velocity > 0.0f;
  // Scales the cycle to the character's movement: a moveSpeed of 3 with a velocity of 1.5 plays at
  // speed 2.
  if (a.locomotion && period) mpMainSkelAnim->speed = moveSpeed / a.velocity;
  if (a.third) {
    SetStopped(mpMainSkelAnim, true);
    // Here velocity serves as the period that the frozen time wraps around: time 5 with velocity 2
    // leaves 1, which is phase 0.5.
    mpMainSkelAnim->phase = period ? std::fmod(mfFrozenTime, a.velocity) / a.velocity : 0.0f;
  } else {
    SetStopped(mpMainSkelAnim, false);
  }
}

void Character::StepRequests(float dt, float moveSpeed, int skipBones) {
  if (mnReqRead != mnReqWrite) StartNextRequest();
  // The applied request is used rather than the one at the read index, because the latter may
  // still be loading while the former's animation is in the tree. It must run before the tree's
  // update so that speeds and stop flags count for this step.
  if (mnReqApplied >= 0) ApplyRequestState(maRequest[mnReqApplied], moveSpeed);
  mpTreeRoot->Update(dt);
  if (skipBones || !LodHasPose(mnLod)) {
    // Time has advanced but the bone arrays are stale. The value -1 matches no level, so an
    // animation arriving before the next pose is cut in rather than faded from old bones.
    mnBonesLod = -1;
    return;
  }
  mpTreeRoot->CalcBones(nullptr, 0);
  BoneArray_MakeMtx(mapDestBones[mnLod], mpDesc->skeletonOffset, mapBoneMtx[mnLod], mapMarkerMtx[mnLod]);
  mnBonesLod = mnLod;
  if (mapDestBones[CHARACTER_SHADOW_SLOT]) {
    PoseSlot(CHARACTER_SHADOW_SLOT);
    // CalcBones above relies on the target left from the previous step, so it must be the current
    // level again before this returns.
    mpTreeRoot->SetDestBones(mapDestBones[mnLod], mapTempBones[mnLod], 2, nullptr);
  }
}

void Character::Skin(int skipBones) {
  if (skipBones || mnLod < 0 || mnLod >= CHARACTER_LODS) return;
  Skin4* skin = mapSkin[mnLod];
  if (!skin || !GetMesh(mnLod) || !mpSkinMesh || !mapDestBones[mnLod]) return;
  // Switching banks leaves the vertices written last time untouched while new ones are made. The
  // early returns above come first, so the bank only moves on when it is about to be filled.
  mnVertexBank = (mnVertexBank + 1) % 2;
  mpSkinMesh->SetBoneMatrix(BoneArray_NumBones(mapDestBones[mnLod]), mapBoneMtx[mnLod], skin,
                            mapPositions[mnVertexBank], mapNormals[mnVertexBank]);
}
