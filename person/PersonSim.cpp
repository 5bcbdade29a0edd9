/*
 * Brings a pooled body into use and takes it out again. Create resets the fields, builds light,
 * locomotion, character, hair, containers and extras in that order, and then enters the first
 * state; Destroy runs the current state's exit, releases what is held and leaves the object ready
 * for another Create. The mbActive flag separates the two conditions and decides whether the
 * destructor has work to do and whether a script table names an object. In between, position and
 * heading are turned into one matrix for placement and another for drawing, and descriptor or
 * animation table can be swapped on the live body.
 */
#include "person/PersonSim.h"

#include <algorithm>
#include <cmath>

#include "anim/BoneArray.h"
#include "anim/character/Character.h"
#include "components/MaterialPropertiesComponent.h"
#include "components/TriggerTagComponents.h"
#include "components/ZoneList.h"
#include "core/LeastForm.h"
#include "core/NamesGiven.h"
#include "data/RomInstanceStr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "entity/TriggerComponent.h"
#include "person/LocoMotion.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimHelpers.h"
#include "platform/TriggerMgr.h"
#include "render/LightMgr.h"
#include "render/LightState.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"
#include "sound/SoundEmitter.h"

namespace {

using person_sim::UnlockCB;

// The base bit goes into the filter of each body's trigger; the attract bit is added at creation
// only when the descriptor asks for it.
constexpr u32 kTriggerBaseFilter = 0x1;
constexpr u32 kTriggerAttractFilter = 0x100;

// Emptying the slot makes a second release of it do nothing, so teardown need not know which
// containers were ever made.
void ReleaseContainer(ComponentContainer** c) {
  if (*c) (*c)->Release();
  *c = nullptr;
}

// The rotation rows of a body matrix facing the heading.
void SetPersonHeading(Mtx_t* m, f32 heading) {
  // At heading 0 the third row, the body's own z axis, points along world x; at a quarter turn the
  // rows are the identity.
  const f32 s = std::sin(heading), c = std::cos(heading);
  const f32 rows[12] = {s, 0.0f, -c, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, c, 0.0f, s, 0.0f};
  // Stops before element 12, so the translation already in the matrix survives.
  for (int i = 0; i < 12; ++i) m->m[i] = rows[i];
}

}  // namespace

// State -1 lies outside the function table, which is why Destroy checks the range before it looks
// for an exit.
PersonSim::PersonSim()
    : mbActive(0),
      mnState(-1),
      mnPrevState(-1),
      mnNextState(-1),
      mpDesc(nullptr),
      mpHairDesc(nullptr),
      mpLocoMotion(nullptr),
      mfTargetAngle(0.0f),
      mFlags(0),
      mpCharacter(nullptr),
      mpHairCharacter(nullptr),
      mpOldHairCharacter(nullptr),
      mpBodyContainer(nullptr),
      mnPlayerNumber(0),
      mpBreathContainer(nullptr),
      mapEffectContainers{},
      mpStunnedContainer(nullptr),
      mapWeapons{},
      mpHeadGear(nullptr),
      maAttachStreams{},
      maAttached{},
      mnNumAttached(0),
      mnNumAttachStreams(0),
      mnUseCount(0),
      mpZoneList(nullptr),
      mpLightState(nullptr),
      mpHealthChangedCB(nullptr),
      mpMeleeHitCB(nullptr),
      mpMagicHitCB(nullptr),
      mpFumesHitCB(nullptr),
      mpDeathCB(nullptr),
      mpVOTable(nullptr),
      mpLoadedCB(nullptr),
      mpAmbientEvent(nullptr),
      mpHintContainer(nullptr) {}

PersonSim::~PersonSim() {
  // A body already destroyed is not torn down a second time.
  if (mbActive) Destroy();
}

void PersonSim::InitTarnikFields(VM::VMObject* table) {
  // A table asked for while the body is out of use names no object.
  if (mbActive)
    TarnikObject::InitTarnikFields(table);
  else
    VM::SetTableUserdata(table, HIDDEN_KEY, 0);
}

bool PersonSim::IsTarnikType(int type) { return u32(type) == PERSONSIM_TYPE_ID || TarnikObject::IsTarnikType(type); }

// ---- Creation -----------------------------------------------------------------

void PersonSim::Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* charDesc,
                       int animTable, int charOption, int noExtras, int throwObject, int physical, int createOption,
                       int playerNumber, VM::VMObject* voTable, TarnikObject* owner, int /*spare*/) {
  mbActive = 1;
  mpVOTable = voTable;
  mpOwner = owner;
  mnPrevState = mnNextState = -1;
  mpDesc = desc;
  mvPos = *pos;

  mvVelocity = {};
  mfAttachAngle = 0.0f;
  mvMoveVel = {};
  mfTurnTarget = mfTurn = 0.0f;
  mfMoveLockTime = 0.0f;
  mvGroundVel = {};
  mnMoveMode = 0;
  mpHandMtxA = mpHandMtxB = nullptr;
  mpAttachMtx = nullptr;
  mnAttachHandle = 0;
  mfAngle = mfLastAngle = mfRenderAngle = angle;
  mfGroundHeight = mfAnimGroundHeight = pos->y;
  mvGroundNormal = {0.0f, 1.0f, 0.0f};

  // Only bit 10 is added: the head-turning bit stays as every body starts.
  mnState = -1;
  // The flags must be set before CalcPlayerMtx, which tests them to choose between a heading and
  // an outside rotation. Position, angles and turn are read there too, and the containers below
  // are placed with its result.
  mFlags = PSF_CREATE_FLAGS;
  if (createOption) SetFlag(PSF_CREATE_OPTION);
  CalcPlayerMtx();

  mnName = 0;
  // Kept in eight bits, so the number has to fit a signed byte.
  mnPlayerNumber = s8(playerNumber);
  if (playerNumber > 0) mnName = PERSON_PLAYER_NAME;

  mfMaxFallSpeed = mfAirNearGroundTime = mfAirHangTime = 0.0f;
  mbFallVOPlayed = 0;
  mfPrevAngle = 0.0f;
  mnHitMove = 0;
  mnStateWord = 0;
  mfStateTime = 0.0f;
  // The pointers are overwritten, not released. A body has to pass through Destroy before it is
  // created again, or whatever it still held would be lost.
  mpBodyContainer = nullptr;
  mfZoneDamage = mfZoneDamagePeriod = mfZoneDamageTimer = 0.0f;
  mpBreathContainer = nullptr;
  mnBreathTemplate = 0;
  mfBreathTimer = 0.0f;
  for (ComponentContainer*& c : mapEffectContainers) c = nullptr;
  for (ComponentContainer*& c : mapWeapons) c = nullptr;
  mpStunnedContainer = mpHeadGear = nullptr;
  mpHeadGearMesh = mpHandMeshA = mpHandMeshB = nullptr;
  mnHeadGearWord = 0;
  mpHairMarkerMtx = mpHeadGearMarkerMtx = nullptr;
  mnNumAttached = mnNumAttachStreams = 0;
  mbSubStateAnim = mbSubStateAnimStarting = 0;
  mfSubStateTime = 0.0f;
  mfDeltaTime = 0.0f;
  mnUseCount = 0;
  mnNumSeekerFumes = 0;
  mnMood = 0;
  mpZoneList = nullptr;
  mfAirSafetyTime = 0.0f;
  mfHealth = 1.0f;
  mfAnimSpeed = 1.0f;
  // Pointers into the world of an earlier life of this pooled body.
  mpGroundSurface = nullptr;
  mpGroundBody = nullptr;
  mpMaterialProps = nullptr;

  // Half of radius plus length: a proxy radius of 0.4 and a length of 1.2 give 0.8.
  const f32 radius = (desc->proxyRadius.get() + desc->proxyLength.get()) * 0.5f;
  mpLightState = LightMgr::NewLightState(1, pos, radius, nullptr);
  if (mpLightState) {
    // Bit 0 is set for a player and cleared for anyone else, with the other flags kept. Having no
    // light state is tolerated.
    mpLightState->flags = s16(playerNumber > 0 ? mpLightState->flags | 1 : mpLightState->flags & ~1);
    mpLightState->flags = s16(mpLightState->flags | LIGHTSTATE_DYNAMIC);
  }

  mnDeathType = mnLastDamageType = 0;
  mpHealthChangedCB = mpMeleeHitCB = mpMagicHitCB = mpFumesHitCB = mpDeathCB = mpLoadedCB = nullptr;
  mpWindZone = nullptr;
  mpMirrorZone = nullptr;
  mpSoundBankZone = nullptr;
  mnAmbientSound = 0;
  mpAmbientEvent = nullptr;
  mpHintContainer = nullptr;
  mfHintHeight = 0.0f;
  mnThrowObject = throwObject;
  ClrFlag(PSF_STANDING_JUMP | PSF_HINT_STREAMING | PSF_POSE_LOCKED);

  // Every caller moves the body through its locomotion unchecked, so a body
  // of another mode gets one too.
  if (desc->mode.get() != PERSONSIMDESC_MODE_NORMAL)
    OSReport("PersonSim::Create - Error, movement mode 0x%08X is not supported; the body moves as \"normal\"\n",
             desc->mode.get());
  // The factory receives nothing but the body, so position, descriptor and flags have to be in
  // place by now.
  mpLocoMotion = CreateHavokLocoMotion(this);

  // SetCharacter deletes whatever this pointer holds, so a stale one from an earlier life must be
  // cleared first. The animation table is stored before the call because the new character is
  // built with it.
  mpCharacter = nullptr;
  mpCharDesc = charDesc;
  mnAnimTable = animTable;
  mnLeftFootBone = mnRightFootBone = mnPelvisBone = -1;
  SetCharacter(charDesc, charOption);

  mpHairCharacter = mpOldHairCharacter = nullptr;
  mpHairDesc = nullptr;
  if (desc->hairDesc.get() && !noExtras) CreateHair(desc);

  CreateBodyContainer(desc);
  // Comes after the character, whose markers place the effects. Skipping the extras still leaves
  // the body its container and trigger.
  if (!noExtras) CreateExtras(desc);

  ClrFlag(PSF_PHYSICAL_FORCED);
  if (physical)
    SetFlag(PSF_PHYSICAL);
  else
    ClrFlag(PSF_PHYSICAL);
  if (mpLocoMotion) mpLocoMotion->InitPhysical(physical);

  // The first state is entered last, so its enter function finds character, containers and
  // locomotion already set up. No exit runs for the -1 before it.
  mnState = desc->spawnEffect.get() ? PERSON_STATE_SPAWN : PERSON_STATE_IDLE;
  if (maFuncTable[mnState].enter) (this->*maFuncTable[mnState].enter)();

  // Scripts see the body from here on; its table is made when they first do.
  if (VM::maObjects && mpTarnikTable) TarnikActivate();
}

void PersonSim::CreateHair(const PersonSimDesc* desc) {
  mpHairDesc = static_cast<const PersonHairDesc*>(DescMgr::FindID(int(desc->hairDesc.get()), -1));
  MakeHairCharacter();
}

TriggerComponent* PersonSim::Trigger() {
  if (!mpBodyContainer) return nullptr;
  return static_cast<TriggerComponent*>(mpBodyContainer->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
}

// Both masks end up equal. A trigger without a handle is not in the broad phase and only has its
// masks set.
void PersonSim::ApplyTriggerFilter(TriggerComponent* trigger, u32 filter) {
  trigger->triggerMask = filter;
  // The broad phase matches by the copy it was given: re-add to apply it.
  if (trigger->handle) trigger->handle->RemoveFromBroadPhase();
  trigger->broadPhaseMask = trigger->triggerMask;
  if (trigger->handle) trigger->handle->AddToBroadPhase();
}

void PersonSim::CreateBodyContainer(const PersonSimDesc* desc) {
  mpBodyContainer = ComponentContainerMgr::CreateContainer(&mMtx, int(desc->archetype.get()), 1, 0, 0, nullptr);
  if (!mpBodyContainer) {
    if (NamesGiven_FirstSaid("PersonSim::Create", desc->archetype.get()))
      OSReport("PersonSim::Create - Error, no body container of archetype %s: the body has none\n",
               NamesGiven_Show(desc->archetype.get()).text);
    // The body lives on without a container: Trigger() then gives null, and the material
    // properties stay null as Create left them.
    return;
  }
  if (TriggerComponent* trigger = Trigger()) {
    trigger->person = this;
    const u32 attract = desc->attract.get() ? kTriggerAttractFilter : 0;
    // Creation adds to the archetype's own bits: a mask of 0x10 with group 0x4 and attract set
    // becomes 0x115.
    ApplyTriggerFilter(trigger, trigger->triggerMask | desc->group.get() | kTriggerBaseFilter | attract);
  } else {
    OSReport("PersonSim::Create - Error, body container archetype 0x%08X has no trigger\n", desc->archetype.get());
  }
  if (auto* heat = static_cast<HeatComponent*>(mpBodyContainer->GetComponentByType(int(HeatComponent::TYPE_ID))))
    heat->SetHeat(desc->heatFactor.get());
  // Borrowed from the container without a reference of its own, so it is good only as long as the
  // container is.
  mpMaterialProps = static_cast<MaterialPropertiesComponent*>(
      mpBodyContainer->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)));
}

// The marker's matrix is applied first and the given one after it. Without a character or such a
// marker the result is the given matrix itself.
void PersonSim::MarkerPlacement(int marker, const Mtx_t* m, Mtx_t* out) {
  if (const Mtx_t* at = GetMarkerMtx(marker))
    ComponentContainer_MtxConcat(at, m, out);
  else
    *out = *m;
}

void PersonSim::CreateExtras(const PersonSimDesc* desc) {
  // Effects and markers are paired by index, so the two lists must keep the same order.
  const u32 effects[PERSON_EFFECTS] = {desc->bodyEffect.get(), desc->eyeCenterEffect.get(), desc->eyeLeftEffect.get(),
                                       desc->eyeRightEffect.get()};
  static constexpr int kEffectMarkers[PERSON_EFFECTS] = {PERSON_MARKER_BODY, PERSON_MARKER_EYE_CENTRE,
                                                         PERSON_MARKER_EYE_LEFT, PERSON_MARKER_EYE_RIGHT};
  for (int i = 0; i < PERSON_EFFECTS; ++i) {
    if (!effects[i]) continue;
    Mtx_t at;
    MarkerPlacement(kEffectMarkers[i], &mMtx, &at);
    mapEffectContainers[i] = ComponentContainerMgr::CreateContainer(&at, int(effects[i]), 1, 0, 0, nullptr);
    // Only the body effect is sent the start message here; the eye effects are just created.
    if (i == 0 && mapEffectContainers[i]) mapEffectContainers[i]->SendMsg(int(PERSON_MSG_START), 0);
  }
  // The position in this list is the location handed to SetWeapon: 0 and 1 are the hands, 2 and 3
  // the feet, 4 the head.
  const u32 weapons[PERSON_WEAPONS] = {desc->handLeft.get(), desc->handRight.get(), desc->footLeft.get(),
                                       desc->footRight.get(), desc->head.get()};
  for (int location = 0; location < PERSON_WEAPONS; ++location) {
    if (!weapons[location]) continue;
    RomInstanceStr* instance = RomInstanceStr::Create(int(weapons[location]), 0, 0);
    if (!instance) continue;
    if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mRenderMtx, instance, 1, 0, nullptr))
      SetWeapon(location, c, 0);
    // The instance serves only to create the container and is deleted whether or not that worked.
    instance->Delete(0);
  }
}

void PersonSim::SetCharacter(const CharacterDesc* desc, int charOption) {
  delete mpCharacter;
  mpCharacter = nullptr;
  // Reset before the early returns, so a body without a character or bones keeps no index into the
  // old skeleton.
  mnLeftFootBone = mnRightFootBone = mnPelvisBone = -1;
  if (!desc) return;
  mpCharacter = new Character(desc, mnAnimTable, NoteTrackCB, this, charOption);
  const BoneArray* bones = mpCharacter ? mpCharacter->mapBones[0] : nullptr;
  if (!bones) return;
  const int count = BoneArray_NumBones(bones);
  for (int i = 0; i < count; ++i) {
    // The whole skeleton is walked, so if two bones share a type the later one is kept.
    const u32 type = BoneArray_Bone(bones, i)->type.get();
    if (type == PERSON_BONE_LEFT_FOOT) mnLeftFootBone = i;
    if (type == PERSON_BONE_RIGHT_FOOT) mnRightFootBone = i;
    if (type == PERSON_BONE_PELVIS) mnPelvisBone = i;
  }
}

// Only the locomotion and the trigger filter are brought up to date here. Character, hair,
// containers and weapons stay as the earlier descriptor made them. The new pointer is stored
// before InitPhysical runs, and the proxy's present condition is passed on unchanged.
void PersonSim::ChangeDesc(const PersonSimDesc* desc) {
  mpDesc = desc;
  if (mpLocoMotion) mpLocoMotion->InitPhysical(TstFlag(PSF_PROXY_ACTIVE) ? 1 : 0);
  // The archetype's own filter bits and the attract bit are not kept.
  if (TriggerComponent* trigger = Trigger()) ApplyTriggerFilter(trigger, desc->group.get() | kTriggerBaseFilter);
}

void PersonSim::ChangeAnimTable(int table) {
  // Stored even without a character, so that one set later is built with this table.
  mnAnimTable = table;
  if (mpCharacter) mpCharacter->ChangeAnimTable(table);
}

void PersonSim::Loaded() {
  if (mpCharacter) mpCharacter->Loaded();
  if (mpHairCharacter) mpHairCharacter->Loaded();
  if (!mpLoadedCB) return;
  // The callback is handed over before its lock is dropped, so it is still held at that moment.
  DScriptMgr::DelayedCall(mpLoadedCB, 0, 0);
  UnlockCB(&mpLoadedCB);
}

const Mtx_t* PersonSim::GetMarkerMtx(int type) {
  return mpCharacter ? MarkerOf(mpCharacter, mpCharacter->mnLod, type) : nullptr;
}

int PersonSim::IsInZone(int kind) { return mpZoneList && mpZoneList->IsInZone(kind) ? 1 : 0; }

hkpRigidBody* PersonSim::GetRigidBody() { return mpLocoMotion ? mpLocoMotion->GetRigidBody() : nullptr; }

void PersonSim::CalcPlayerMtx() {
  // With an external matrix the rotation is left as someone else wrote it, but the position still
  // comes from mvPos.
  if (!TstFlag(PSF_EXTERNAL_MATRIX)) SetPersonHeading(&mMtx, mfAngle);
  mMtx.m[12] = mvPos.x;
  mMtx.m[13] = mvPos.y;
  mMtx.m[14] = mvPos.z;
  mMtx.m[15] = 1.0f;
  if (TstFlag(PSF_EXTERNAL_MATRIX)) {
    mRenderMtx = mMtx;
  } else {
    // The body is drawn with its render heading, leaning into the turn and a
    // centimetre lower.
    Mtx_t drawn = mMtx;
    SetPersonHeading(&drawn, mfRenderAngle);
    // mfTurn is the sine of an extra angle about the vertical axis and the cosine follows from it:
    // 0.6 gives 0.8. The clamp at zero keeps the root from a negative argument when the sine goes
    // beyond 1.
    const f32 s = mfTurn, c = std::sqrt(std::max(0.0f, 1.0f - s * s));
    const Mtx_t turn = {{c, 0.0f, s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -s, 0.0f, c, 0.0f, 0.0f, -0.01f, 0.0f, 1.0f}};
    // The turn comes first in the product, so it acts in the body's own space. The heading leaves
    // the vertical axis alone, so the offset still points straight down.
    ComponentContainer_MtxConcat(&turn, &drawn, &mRenderMtx);
  }
  // Until the next call, a difference between the two angles means the heading has changed since
  // the matrices were built.
  mfLastAngle = mfAngle;
}

void PersonSim::TurnRenderAngle(float dt) {
  const f32 to = TstFlag(PSF_RENDER_TARGET_ANGLE) ? mfTargetAngle : mfAngle;
  // The remainder picks the shorter way round: from -3.0 to 3.0 the plain difference is 6.0, but
  // this gives about -0.28, a small turn back across the half circle. It also copes with a render
  // angle that has run past a full turn.
  const f32 left = std::remainder(to - mfRenderAngle, 2.0f * person_sim::kPi);
  // Without a descriptor the step is 0, and a body that turns to move then holds its angle until
  // the target matches.
  const f32 step = mpDesc ? mpDesc->turnSpeed.get() * dt : 0.0f;
  // Taking the target itself once it is within one step prevents overshoot and swinging about it.
  // Bodies without the flag face the target at once.
  if (!TstFlag(PSF_TURN_TO_MOVE) || std::fabs(left) <= step)
    mfRenderAngle = to;
  else
    mfRenderAngle += std::copysign(step, left);
}

// ---- Destruction ----------------------------------------------------------------

void PersonSim::ReleaseContainers() {
  ReleaseContainer(&mpBodyContainer);
  ReleaseContainer(&mpBreathContainer);
  for (ComponentContainer*& c : mapEffectContainers) ReleaseContainer(&c);
  for (ComponentContainer*& c : mapWeapons) ReleaseContainer(&c);
  ReleaseContainer(&mpHeadGear);
  // A head gear still streaming would land on the pooled body.
  ComponentContainerMgr::CancelStreamingContainer(this, HeadGearCB);
  mpHandMeshA = mpHandMeshB = mpHeadGearMesh = nullptr;
  // Either the effect has arrived and is released, or it may still be streaming and its request is
  // cancelled; a descriptor that names no effect has nothing to cancel.
  if (mpStunnedContainer)
    ReleaseContainer(&mpStunnedContainer);
  else if (mpDesc && mpDesc->stunnedEffect.get())
    ComponentContainerMgr::CancelStreamingContainer(this, StunnedEffectCB);
}

void PersonSim::ReleaseAttachments() {
  // Each pending creation is known by its own request slot.
  for (AttachRequest& r : maAttachStreams) {
    // A slot with a body is a request under way. It is cancelled before the slot is wiped, since
    // the slot's address is what identifies it.
    if (r.body) ComponentContainerMgr::CancelStreamingContainer(&r, AttachObjectCB);
    r = {};
  }
  mnNumAttachStreams = 0;
  // Bounded by the array as well as by the count, so a count that is too high cannot run past the
  // slots.
  for (int i = 0; i < mnNumAttached && i < PERSON_ATTACH_SLOTS; ++i) ReleaseContainer(&maAttached[i].container);
  mnNumAttached = 0;
}

void PersonSim::DeleteCharacters() {
  delete mpCharacter;
  delete mpHairCharacter;
  delete mpOldHairCharacter;
  // Deleting null does nothing, so with these cleared the method can run again, and lookups that
  // test mpCharacter see that it is gone.
  mpCharacter = mpHairCharacter = mpOldHairCharacter = nullptr;
  delete mpZoneList;
  mpZoneList = nullptr;
}

void PersonSim::Destroy() {
  SetFlag(PSF_BEING_DESTROYED);
  // The exit runs before anything is released, so it can still use the character, containers and
  // locomotion. Some states have no exit function.
  if (mnState >= 0 && mnState < PERSON_STATES && maFuncTable[mnState].exit) (this->*maFuncTable[mnState].exit)();

  LightMgr::DeleteLightState(mpLightState);
  mpLightState = nullptr;
  if (mnAmbientSound) {
    if (mpAmbientEvent) Ostvale::Sound::SoundEmitter::Stop(&mpAmbientEvent, 1);
    mpAmbientEvent = nullptr;
    mnAmbientSound = 0;
  }
  UnlockCB(&mpHealthChangedCB);
  UnlockCB(&mpMeleeHitCB);
  UnlockCB(&mpMagicHitCB);
  UnlockCB(&mpFumesHitCB);
  UnlockCB(&mpDeathCB);
  // Ours: a load callback that never ran is not left locked either.
  UnlockCB(&mpLoadedCB);
  UnlockCB(&mpUserAnimEndCB);
  UnlockCB(&mpBlendAnimEndCB);

  ReleaseContainers();
  ReleaseAttachments();
  DeleteCharacters();

  ClrFlag(PSF_BEING_DESTROYED);
  // From here a script table being filled is given object 0 instead of this body, even though the
  // locomotion is still to be taken down.
  mbActive = 0;
  if (mpLocoMotion) mpLocoMotion->Destroy();
  delete mpLocoMotion;
  mpLocoMotion = nullptr;

  // The hint container is not among those ReleaseContainers handles, so it is told to stop and
  // released here.
  if (mpHintContainer) {
    mpHintContainer->SendMsg(int(PERSON_MSG_STOP), 1);
    ReleaseContainer(&mpHintContainer);
  }
  if (TstFlag(PSF_HINT_STREAMING)) ComponentContainerMgr::CancelStreamingContainer(this, HintCreationCB);

  // Without the script objects, or when no script ever asked for a table, there is nothing to
  // detach.
  if (VM::maObjects && mpTarnikTable) {
    TarnikDeactivate();
    // Cut the table off as well: a script still holding it reads nil even
    // once this pooled body is created again (which makes a new table).
    ClrTarnikTable();
  }
}

// ---- Callbacks and members of later steps -------------------------------------------

void PersonSim::SyncAnimCB(Character* character, void* body, SkelAnim*) {
  // The untyped pointer must be the PersonSim given at registration. The calling character is set
  // to the time of the body's own, so the two play in step; if either is missing nothing changes.
  auto* self = static_cast<PersonSim*>(body);
  if (self && self->mpCharacter && character) character->SetAnimTime(self->mpCharacter->GetAnimTime());
}
