// The body's frame: locomotion, the state machine and its forced
// transitions, zone damage, death, breath, the ground, the body and render
// matrices, the level of detail, the animation of the character and its hair,
// foot notes, and the companion containers it carries. Teleporting too.
#include <algorithm>
#include <cmath>

#include "anim/BoneArray.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "components/MaterialPropertiesComponent.h"
#include "components/SurfaceComponents.h"
#include "core/Matrix.h"
#include "core/Singleton.h"
#include "core/Vector.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimHelpers.h"
#include "person/PersonStates.h"
#include "render/DecalMgr.h"
#include "render/Elmvar.h"
#include "render/LightState.h"
#include "script/ScriptMgr.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"

namespace {

// Kept squared so that UpdateLod can compare against a squared distance without taking a root.
constexpr f32 kLodDistSq[3] = {17.0f * 17.0f, 30.0f * 30.0f, 45.0f * 45.0f};
constexpr f32 kBreathInterval = 2.0f;
constexpr f32 kAirSafetyTime = 3.0f;
constexpr f32 kTurnRate = 5.0f;
constexpr f32 kFootprintForward = 0.05f;
constexpr f32 kFootprintSize = 0.35f;

constexpr int kMoveIdle = 1;
constexpr int kMoveZoneHit = 44;

constexpr u32 kBlendMaskType = 0xBCF06440;  // "characterblendmask"
constexpr u32 kHitBlendMask = 0xF114E180;
constexpr u32 kZoneDamageType = 0x9A010F98;
constexpr u32 kDeathTypes[] = {0x11ABFEA5, 0x107F2A2E, 0xD74A6C2A, 0x90FDBC3E, kZoneDamageType, 0x363AC56C};

constexpr u32 kFootstepSoundAttr = 0x59EDCED5;
constexpr u32 kFootprintDecalAttr = 0x03C7C271;
constexpr u32 kFootprintEffectAttr = 0x8D5D1009;
// The note bits sit at the very top of the word, bit 31 being the sign bit of an int, so FootNotes
// converts its notes to unsigned before testing them.
constexpr u32 kNoteLeftFoot = 1u << 31;
constexpr u32 kNoteRightFoot = 1u << 30;

// Type 0 is accepted too. CheckDeath then stores 0 as the death type, which RunState reads as no
// death to enter.
bool IsDeathType(u32 type) {
  return type == 0 || std::find(std::begin(kDeathTypes), std::end(kDeathTypes), type) != std::end(kDeathTypes);
}

void SetTranslation(Mtx_t* m, f32 x, f32 y, f32 z) {
  m->m[12] = x;
  m->m[13] = y;
  m->m[14] = z;
  m->m[15] = 1.0f;
}

// Copies m into the container's local matrix and has it follow.
void PlaceContainer(ComponentContainer* c, const Mtx_t* m) {
  c->local = *m;
  c->flags |= CONTAINER_MOVABLE;
}

// The height of the proxy's centre over the feet, where the body container
// sits: a horizontal proxy lies one radius up.
f32 BodyContainerLift(const PersonSimDesc* d) {
  // With a radius of 0.3 and a length of 1.0, a lying proxy gives 0.3 and an upright one 0.5 + 0.3
  // = 0.8.
  const f32 radius = d->proxyRadius.get();
  return d->horizontalProxy.get() ? radius : 0.5f * d->proxyLength.get() + radius;
}

const CharacterBlendMaskDesc* HitBlendMask() {
  return static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(int(kHitBlendMask), int(kBlendMaskType)));
}

}  // namespace

// Gives the first marker of the kind on the skeleton of the given level, or null. The result
// points into the character's own array for that level, so a pointer kept across a change of level
// would go on reading the old level's matrices; the update looks its markers up again each frame.
const Mtx_t* PersonSim::MarkerOf(Character* c, int lod, int type) {
  if (!c) return nullptr;
  // The billboard level has no skeleton of its own: it reads level 2's.
  const int slot = lod >= CHARACTER_BILLBOARD_LOD ? 2 : std::max(0, lod);
  const BoneArray* bones = c->mapBones[slot];
  Mtx_t* markers = c->mapMarkerMtx[slot];
  if (!bones || !markers) return nullptr;
  const int count = BoneArray_NumMarkers(bones);
  for (int i = 0; i < count; ++i)
    if (int(BoneArray_Marker(bones, i)->kind) == type) return &markers[i];
  return nullptr;
}

// A null container is skipped, so callers may pass empty slots unchecked. A plain call only sets
// the local matrix and the movable flag; a teleport also beams the container to the same matrix.
void PersonSim::PlaceAtMarker(ComponentContainer* c, int marker, const Mtx_t* m, int teleport) {
  if (!c) return;
  Mtx_t at;
  // A marker the character lacks leaves the container at m itself.
  MarkerPlacement(marker, m, &at);
  PlaceContainer(c, &at);
  if (teleport) c->Beam(&at);
}

// Clearing the starting flag is what lets Update begin its countdown. The duration is turned into
// the unit of dt: 9600 becomes 2.0. Without an animation the time is 0 and the sub-state ends at
// the next countdown.
void PersonSim::SubStateAnimCB(Character*, void* body, SkelAnim* anim) {
  auto* self = static_cast<PersonSim*>(body);
  if (!self) return;
  self->mbSubStateAnimStarting = 0;
  self->mfSubStateTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

// ---- The frame --------------------------------------------------------------------------------------------------

void PersonSim::Update(float dt) {
  // The pelvis is worked out ahead of the frozen test, so mvPelvisPos, which voice-over is played
  // at, is refreshed for a frozen body as well. It uses the body matrix and position left by the
  // previous frame.
  const Mtx_t* pelvis = nullptr;
  if (mnPelvisBone >= 0 && mpCharacter) pelvis = mpCharacter->GetBoneByType(PERSON_BONE_PELVIS);
  mPelvisMtx = pelvis ? *pelvis : mMtx;
  const V_t pelvisLocal = {mPelvisMtx.m[12], mPelvisMtx.m[13], mPelvisMtx.m[14]};
  Mtx_MulV3(&mMtx, &pelvisLocal, &mvPelvisPos);
  V_Sum(&mvPelvisPos, &mvPelvisPos, &mvPos);

  // A frozen body gets no further: its state, damage timers, locomotion and mfDeltaTime all stay
  // as they were.
  if (TstFlag(PSF_FROZEN)) {
    PoseFrozen(dt);
    return;
  }
  mfDeltaTime = dt;

  TakeStunRequest();
  UpdateZoneDamage(dt);
  // Comes after the zone damage and before RunState, so a damage tick that empties the health can
  // lead to the dead state within the same frame.
  CheckDeath();
  UpdateBreath(dt);

  // DoAirSafetyChecks raises this flag when it lets a hanging body go to idle. While it is up
  // IsInAir answers 0, which keeps idle from sending the body straight back into the air.
  if (TstFlag(PSF_AIR_SAFETY)) {
    mfAirSafetyTime += dt;
    if (mfAirSafetyTime > kAirSafetyTime) {
      mfAirSafetyTime = 0.0f;
      ClrFlag(PSF_AIR_SAFETY);
    }
  }

  if (mpLocoMotion) {
    mpLocoMotion->UpdateMotion(dt);
    mpLocoMotion->CheckSupport(dt);
  }
  if (TstFlag(PSF_ATTACHED)) FollowAttachment(dt);

  RunState();
  // The state functions call the locomotion's acceleration methods from inside RunState, so the
  // new position has to be worked out after it.
  if (mpLocoMotion) mpLocoMotion->CalcNewPosition(dt);

  // From here each step feeds the next: the level of detail is measured from the body matrix, the
  // characters animate at that level, and the containers are placed at the markers of the animated
  // characters.
  const int pelvisRay = ProbeGround();
  TurnRenderAngle(dt);
  CalcPlayerMtx();
  UpdateLod();
  AnimateCharacters(dt);
  if (mpCharacter) FootNotes(mpCharacter->GetNotesMainAnim(), pelvisRay ? mfAnimGroundHeight : mfGroundHeight);
  UpdateContainers(&mRenderMtx);

  // The countdown waits for SubStateAnimCB. Until then mfSubStateTime still holds what an earlier
  // hit left, and counting it down would end the new sub-state at once.
  if (!mbSubStateAnimStarting && mbSubStateAnim == 1) {
    mfSubStateTime -= dt;
    if (mfSubStateTime <= 0.0f) mbSubStateAnim = 0;
  }
  if (mpLightState) mpLightState->Update(&mvPelvisPos, dt);

  // Both branches close a share of the remaining gap each frame. With dt at 0.02 the share is 0.1,
  // so a turn going from 0 towards 1 passes 0.1 and then 0.19; without the flag the target is 0.
  if (TstFlag(PSF_TURN_TO_MOVE))
    mfTurn += dt * kTurnRate * (mfTurnTarget - mfTurn);
  else
    mfTurn -= kTurnRate * mfTurn * dt;

  if (mnAmbientSound) {
    // A finished event leaves its handle behind: forget it to start anew.
    if (mpAmbientEvent && !Ostvale::Sound::SoundEmitter::IsPlaying(&mpAmbientEvent)) mpAmbientEvent = nullptr;
    // This also tries again, frame after frame, when an earlier start left no handle.
    if (!mpAmbientEvent) Ostvale::Sound::SoundEmitter::Start(int(mnAmbientSound), nullptr, nullptr, &mpAmbientEvent);
  }
}

// Serves one pose request while the body is frozen. If the character is not loaded yet the request
// flag stays up, so the pose is tried again next frame; it is cleared only once everything has
// been placed.
void PersonSim::PoseFrozen(float dt) {
  if (!TstFlag(PSF_SETUP_POSE) || !mpCharacter || !mpCharacter->IsLoaded()) return;
  mpCharacter->SetUp();
  if (mpLightState) mpLightState->Update(&mRenderMtx, dt);
  mpCharacter->Update(&mRenderMtx, dt, 0.0f, 0);
  if (mpHairCharacter) {
    // The hair hangs on a marker of the body, so it is placed after the body's own update.
    PlaceHair(0);
    mpHairCharacter->SetUp();
    mpHairCharacter->Update(&mHairMtx, dt, 0.0f, 0);
  }
  UpdateContainers(&mRenderMtx);
  ClrFlag(PSF_SETUP_POSE);
}

// Works down a chain: the body's marker places the hair, and the hair's marker places the head
// gear. A missing hair marker puts the hair at the render matrix, and a missing gear marker puts
// the gear at the hair matrix, so the hair matrix must be finished first.
void PersonSim::PlaceHair(int teleport) {
  mpHairMarkerMtx = GetMarkerMtx(PERSON_MARKER_HAIR);
  if (mpHairMarkerMtx)
    ComponentContainer_MtxConcat(mpHairMarkerMtx, &mRenderMtx, &mHairMtx);
  else
    mHairMtx = mRenderMtx;
  if (!mpHeadGear) return;
  mpHeadGearMarkerMtx = MarkerOf(mpHairCharacter, mpCharacter ? mpCharacter->mnLod : 0, PERSON_MARKER_HEAD_GEAR);
  Mtx_t at = mHairMtx;
  if (mpHeadGearMarkerMtx) ComponentContainer_MtxConcat(mpHeadGearMarkerMtx, &mHairMtx, &at);
  PlaceContainer(mpHeadGear, &at);
  if (teleport) mpHeadGear->Beam(&at);
}

void PersonSim::UpdateZoneDamage(float dt) {
  if (mfZoneDamage == 0.0f || mfHealth <= 0.0f) return;
  mfZoneDamageTimer -= dt;
  if (mfZoneDamageTimer >= 0.0f) return;
  // Adding the period rather than assigning it carries the overshoot over: with a period of 0.5, a
  // timer at -0.02 restarts at 0.48, so ticks do not drift with the frame rate. At most one tick
  // is taken per frame.
  mfZoneDamageTimer += mfZoneDamagePeriod;
  if (!TstFlag(PSF_INVULNERABLE)) {
    // The damage factor applies twice; zone damage has always been tuned so.
    const f32 factor = mpDesc->damageFactor.get();
    // Damage of 10 with a factor of 0.5 takes off 2.5.
    HealthTo(mfHealth - (mfZoneDamage * factor) * factor);
    mnLastDamageType = kZoneDamageType;
  }
  // The reaction lies outside the invulnerability test, so an invulnerable body still flinches.
  // The descriptor decides how: through DoHit, or as a masked animation laid over whatever the
  // current state plays.
  if (!mpDesc->meleeIsHitSubstate.get()) {
    DoHit(kMoveZoneHit, 0);
    return;
  }
  // A running reaction is not restarted by the next tick, though that tick's damage has already
  // been taken.
  if (mbSubStateAnim || mnState == kStateDead) return;
  // Both flags go up before the animation is requested, because SubStateAnimCB lowers the second
  // one. Raised afterwards, it would undo a callback that had already run.
  mbSubStateAnim = mbSubStateAnimStarting = 1;
  const CharacterBlendMaskDesc* mask = HitBlendMask();
  if (!mask || !mpCharacter) return;
  mpCharacter->PlayMaskOverrideAnim(kMoveZoneHit, mnMood, mask, SubStateAnimCB, this);
  // The hair passes no callback: the body's animation alone times the sub-state.
  if (mpHairCharacter) mpHairCharacter->PlayMaskOverrideAnim(kMoveZoneHit, mnMood, mask, nullptr, nullptr);
}

// Only records the cause of death; the change to the dead state is made by RunState, which looks
// at mnDeathType after the state function has run.
void PersonSim::CheckDeath() {
  if (mfHealth > 0.0f || mnState == kStateDead) return;
  // Every frame at or below 0 sets 0 again and tells the script again.
  HealthTo(0.0f);
  // While either flag is up the body stays at 0 health without a death type. The test is repeated
  // every frame, so death follows once both flags are down.
  if (TstFlag(PSF_INVULNERABLE | PSF_NO_DIE)) return;
  if (IsDeathType(mnLastDamageType)) mnDeathType = mnLastDamageType;
}

void PersonSim::UpdateBreath(float dt) {
  if (!mpBreathContainer) return;
  const Mtx_t* marker = GetMarkerMtx(PERSON_MARKER_BREATH);
  if (!marker) return;
  Mtx_t at;
  ComponentContainer_MtxConcat(marker, &mMtx, &at);
  PlaceContainer(mpBreathContainer, &at);
  if (mnBreathTemplate) {
    mfBreathTimer += dt;
    // The timer runs on in other states and is reset only by a start, so a body that comes to idle
    // after a longer run breathes at once.
    if (mfBreathTimer >= kBreathInterval && mnState == PERSON_STATE_IDLE) {
      mpBreathContainer->SendMsg(int(PERSON_MSG_START), 0);
      mfBreathTimer = 0.0f;
    }
  } else if (mpBreathContainer->IsDead()) {
    mpBreathContainer->Release();
    mpBreathContainer = nullptr;
    mfBreathTimer = 0.0f;
  }
}

void PersonSim::FollowAttachment(float dt) {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  // The matrix lives in the container: once that is gone the body lets go
  // where it stands rather than read freed memory.
  if (!NativeRegistry_Resolve(mnAttachHandle, TarnikObject::TYPE_ID)) {
    DoDetach();
    return;
  }
  // The velocity is already cleared here, so an attachment without a matrix simply holds the body
  // still.
  if (!mpAttachMtx) return;
  const Mtx_t& a = *mpAttachMtx;
  const V_t at = {a.m[12], a.m[13], a.m[14]};
  mvPos = at;
  mMtx = a;
  // The heading is measured from the x axis towards z: a forward axis along +x gives 0, one along
  // +z gives pi / 2. The folding below keeps it above -pi and up to pi, so -pi itself becomes pi.
  f32 angle = std::atan2(a.m[10], a.m[8]);
  if (angle <= -person_sim::kPi) angle += 2.0f * person_sim::kPi;
  if (angle > person_sim::kPi) angle -= 2.0f * person_sim::kPi;
  mfAttachAngle = angle;
  // Setting all three headings together leaves no difference for the body to turn through.
  if (TstFlag(PSF_ATTACH_TURNS)) mfAngle = mfTargetAngle = mfRenderAngle = mfAttachAngle;
  if (!TstFlag(PSF_ATTACH_MOVES)) return;
  // The velocity is derived from how far the attachment moved: 0.1 units in 0.02 s gives 5 units
  // per second. When dt is 0 the last position is kept, so the distance is counted in the next
  // frame that has a duration.
  V_Sub(&mvVelocity, &at, &mvLastAttachPos);
  if (dt > 0.0f) {
    mvLastAttachPos = at;
    V_Scale(&mvVelocity, &mvVelocity, 1.0f / dt);
  }
  SetMoveDirection(&mvVelocity);
}

// The result tells Update which height the footprints use: 1 for the animated ground height found
// under the pelvis, 0 for the body's ground height. A ray for a user animation is cast whatever
// the two raycast flags say.
int PersonSim::ProbeGround() {
  // The AI supplies the ground of a body with bit 24.
  if (TstFlag(PSF_GROUND_OVERRIDE)) return 0;
  // A user animation that moves the pelvis is probed under it.
  const int pelvisRay =
      mpCharacter && mnPelvisBone >= 0 && mpCharacter->mnLod < CHARACTER_BILLBOARD_LOD && mnState == kStateUserAnim;
  if (pelvisRay || (TstFlag(PSF_RAYCAST_ENABLED) && TstFlag(PSF_RAYCAST_ALLOWED))) {
    mpGroundBody = DoRayCast(mpLocoMotion && mpLocoMotion->GetMotionType() == 0);
    return pelvisRay;
  }
  // With no ray cast the ground is taken to be level with the feet.
  mfGroundHeight = mvPos.y;
  return 0;
}

void PersonSim::UpdateLod() {
  const V_t d = {mMtx.m[12] - Elmvar_CamToWorldMtx.m[12], mMtx.m[13] - Elmvar_CamToWorldMtx.m[13],
                 mMtx.m[14] - Elmvar_CamToWorldMtx.m[14]};
  const f32 distSq = V_Dot(&d, &d);
  // Counts the limits reached. At 35 units the square is 1225, past 289 and 900 but short of 2025,
  // which gives level 2; a distance of exactly 17 already gives level 1, and 45 or more gives 3.
  int lod = 0;
  while (lod < 3 && distSq >= kLodDistSq[lod]) ++lod;
  // A finished dead body far away keeps a skinned level, not the billboard.
  if (lod == CHARACTER_BILLBOARD_LOD && IsDead()) lod = 2;
  if (mpCharacter) mpCharacter->SetLod(lod);
  if (mpHairCharacter) mpHairCharacter->SetLod(lod);
}

void PersonSim::AnimateCharacters(float dt) {
  if (!mpCharacter) return;
  V_t relative;
  // Taken relative to the ground, so a body standing on something that moves animates at speed 0.
  V_Sub(&relative, &mvVelocity, &mvGroundVel);
  const f32 speed = std::sqrt(V_Dot(&relative, &relative));
  const int culled = TstFlag(PSF_CULLED) ? 1 : 0;
  mpCharacter->Update(&mRenderMtx, dt, speed, culled);
  if (!mpHairCharacter) return;
  PlaceHair(0);
  mpHairCharacter->Update(&mHairMtx, dt, speed, culled);
  // During a hair swap both hairs are kept and updated at the same matrix, until the new one's
  // texture is resolved and the swap is still flagged as pending.
  if (!mpOldHairCharacter) return;
  if (mpHairCharacter->IsSavedTexResolved() && TstFlag(PSF_HAIR_SWAP_PENDING)) {
    // The new hair is ready to be seen: the old one it stood in for goes.
    mpHairCharacter->SetAlpha(1.0f);
    delete mpOldHairCharacter;
    mpOldHairCharacter = nullptr;
    ClrFlag(PSF_HAIR_SWAP_PENDING);
  } else {
    mpOldHairCharacter->Update(&mHairMtx, dt, speed, culled);
  }
}

void PersonSim::FootNotes(int notes, float groundHeight) {
  if (!mpCharacter || !mpGroundSurface) return;
  const u32 bits = u32(notes);
  // Most frames carry neither foot's note and stop here, before any material is looked up.
  if (!(bits & (kNoteLeftFoot | kNoteRightFoot))) return;
  const int material = int(mpGroundSurface->GetMaterialName());
  auto attribute = [this, material](u32 id) {
    return mpMaterialProps ? mpMaterialProps->GetMaterialAttribute(material, int(id), 1.0f) : 0;
  };

  if (mpDesc->footstepSounds.get())
    if (const int sound = attribute(kFootstepSoundAttr))
      Ostvale::Sound::Sounds::Instance()->Play(Ostvale::Crc32(sound), &mvPos);

  // The footstep sound above needs no bones, but a print does: without both feet and the level 0
  // matrices there is no place to put it.
  if (mnLeftFootBone < 0 || mnRightFootBone < 0 || !mpCharacter->mapBoneMtx[0]) return;
  // If both notes arrive in one frame, the left foot is the one printed.
  const int foot = (bits & kNoteLeftFoot) ? mnLeftFootBone : mnRightFootBone;
  const int decal = attribute(kFootprintDecalAttr), effect = attribute(kFootprintEffectAttr);
  if (!decal && !effect) return;

  const Mtx_t& bone = mpCharacter->mapBoneMtx[0][foot];
  const V_t footLocal = {bone.m[12], bone.m[13], bone.m[14]};
  const V_t forward = {mMtx.m[8], mMtx.m[9], mMtx.m[10]};
  const V_t ground = {mMtx.m[12], groundHeight, mMtx.m[14]};
  const V_t& n = mvGroundNormal;
  V_t p;
  // Takes the foot from the body's space into the world; the shift forward that follows is along
  // the body's heading, not the foot's.
  Mtx_MulV(&mMtx, &footLocal, &p);
  V_t ahead;
  V_Scale(&ahead, &forward, kFootprintForward);
  V_Sum(&p, &p, &ahead);
  // Onto the ground plane through the point under the body.
  V_t drop;
  // The distance from the plane, measured along the normal, is removed. On level ground with a
  // normal of (0, 1, 0), a foot at height 1.30 over ground at 1.25 drops by 0.05. This relies on a
  // normal of length 1.
  V_Scale(&drop, &n, V_Dot(&n, &p) - V_Dot(&n, &ground));
  V_Sub(&p, &p, &drop);

  // Texture 0 is the decal manager's mark of a free slot: no decal then.
  if (decal) DecalMgr::AddDecal(&p, &n, &forward, kFootprintSize, decal, 0, 0.0f, 0.0f, 0.0f);
  if (!effect) return;
  // The third axis points straight up, whatever the slope or the body's heading. The last row is
  // left out here and filled by SetTranslation.
  Mtx_t at = {{0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}};
  SetTranslation(&at, p.x, p.y, p.z);
  // Nothing here keeps the container, so the reference from its creation is given back at once.
  if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, effect, 0, 0, 0, nullptr)) c->Release();
}

// ---- Companion containers -------------------------------------------------------------------------------------

void PersonSim::UpdateContainers(const Mtx_t* renderMtx) {
  if (mpHintContainer) {
    // Only the position is written, so the hint keeps its own orientation instead of turning with
    // the body.
    SetTranslation(&mpHintContainer->local, renderMtx->m[12], renderMtx->m[13] + mfHintHeight, renderMtx->m[14]);
    mpHintContainer->flags |= CONTAINER_MOVABLE;
  }
  if (mpBodyContainer) {
    Mtx_t at = mRenderMtx;
    at.m[13] += BodyContainerLift(mpDesc);
    PlaceContainer(mpBodyContainer, &at);
  }
  mpHandMtxA = GetMarkerMtx(PERSON_MARKER_HAND_A);
  mpHandMtxB = GetMarkerMtx(PERSON_MARKER_HAND_B);

  PlaceMarkerContainers(renderMtx, 0);
  // Bounded by the array's size as well as the count, so a count that is too large cannot read
  // past the slots.
  for (int i = 0; i < mnNumAttached && i < PERSON_ATTACH_SLOTS; ++i)
    PlaceAtMarker(maAttached[i].container, maAttached[i].marker, renderMtx);
}

void PersonSim::PlaceMarkerContainers(const Mtx_t* renderMtx, int teleport) {
  // Entry i of each table belongs to slot i of the matching container array, so the two must be
  // reordered together.
  static constexpr int kEffectMarkers[PERSON_EFFECTS] = {PERSON_MARKER_BODY, PERSON_MARKER_EYE_CENTRE,
                                                         PERSON_MARKER_EYE_LEFT, PERSON_MARKER_EYE_RIGHT};
  static constexpr int kWeaponMarkers[PERSON_WEAPONS] = {PERSON_MARKER_HAND_A, PERSON_MARKER_HAND_B, 65, 66,
                                                         PERSON_MARKER_HAIR};
  for (int i = 0; i < PERSON_EFFECTS; ++i)
    PlaceAtMarker(mapEffectContainers[i], kEffectMarkers[i], renderMtx, teleport);
  for (int i = 0; i < PERSON_WEAPONS; ++i) PlaceAtMarker(mapWeapons[i], kWeaponMarkers[i], renderMtx, teleport);
}

// ---- Teleport -----------------------------------------------------------------------------------------------------

int PersonSim::Beam(const V_t* pos, float angle, int resetState) {
  if (mnState == kStateDead) return 0;
  mvPos = *pos;
  const f32 radius = mpDesc->proxyRadius.get();
  if (TstFlag(PSF_PROXY_ACTIVE) && mpLocoMotion) {
    // The position given is that of the feet, while the proxy is moved by its centre: with a
    // radius of 0.3, feet at height 2.0 put it at 2.3.
    const V_t centre = {pos->x, pos->y + radius, pos->z};
    mpLocoMotion->Beam(&centre);
  }
  // A teleported body is drawn facing its new heading at once.
  mfAngle = mfLastAngle = mfRenderAngle = angle;
  // Both heights move along, since the old ones belong to the place the body has left.
  mfGroundHeight = mfAnimGroundHeight = pos->y;
  // Must follow the new position and heading and precede the placing below, which reads the body
  // and render matrices.
  CalcPlayerMtx();

  if (mpCharacter)
    mpCharacter->PlayAnim(mpCharacter->GetAnimFromTable(kMoveIdle, 0), 0, nullptr, 0.0f, nullptr, nullptr, 0.0f, 0,
                          AnimSelectedCB, this, 0, 3);
  if (mpHairCharacter) PlaceHair(1);
  PlaceAtMarker(mpBreathContainer, PERSON_MARKER_BREATH, &mMtx, 1);
  if (mpHintContainer) {
    SetTranslation(&mpHintContainer->local, pos->x, pos->y + mfHintHeight, pos->z);
    mpHintContainer->Beam(&mpHintContainer->local);
  }
  if (mpBodyContainer) {
    SetTranslation(&mpBodyContainer->local, pos->x, pos->y + BodyContainerLift(mpDesc), pos->z);
    mpBodyContainer->Beam(&mpBodyContainer->local);
  }

  // Everything the update places at a marker, attached objects aside.
  mpHandMtxA = GetMarkerMtx(PERSON_MARKER_HAND_A);
  mpHandMtxB = GetMarkerMtx(PERSON_MARKER_HAND_B);
  PlaceMarkerContainers(&mRenderMtx, 1);

  if (resetState) {
    // Here both characters are put into idle directly, without AnimSelectedCB, which would
    // otherwise pick the hair's animation from the body's.
    for (Character* c : {mpCharacter, mpHairCharacter})
      if (c)
        c->PlayAnim(c->GetAnimFromTable(kMoveIdle, 0), 0, nullptr, 0.0f, nullptr, nullptr, 0.0f, 0, nullptr, nullptr, 0,
                    3);
    // Goes through ChangeState so that the old state's exit function runs before idle is entered.
    ChangeState(PERSON_STATE_IDLE);
  }
  return 1;
}
