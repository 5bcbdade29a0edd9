// The body's small services: requests into the jump, interact, user
// animation and cutscene states, freezing, voice-over, the physics switches
// and the setters zones call while the body is inside them.
#include <cmath>

#include "ai/AiVoManager.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "person/BodyServices.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimHelpers.h"
#include "sound/SoundEmitter.h"

namespace {

enum : int {
  kIdle = 0,
  kRun = 2,
  kAir = 3,
  kJump = 4,
  kInteract = 6,
  kUserAnim = 8,
  kDead = 9,
  kCutscene = 13,
  // Held while the interact block is filled, so that nothing reads a
  // half-written block as the interact state's.
  kFilling = -1,
};

constexpr int kDeathFinished = 2;
constexpr int kUserAnimPlaying = 102;

// The halves of a transition, for requests that fill the new state's block
// between them: the block is the new state's once the old one has exited.
void ExitState(PersonSim* body) {
  const int state = body->mnState;
  if (state >= 0 && state < PERSON_STATES && PersonSim::maFuncTable[state].exit)
    (body->*PersonSim::maFuncTable[state].exit)();
  body->mnPrevState = state;
}

void EnterState(PersonSim* body, int state) {
  body->mnState = state;
  if (PersonSim::maFuncTable[state].enter) (body->*PersonSim::maFuncTable[state].enter)();
}

bool RefusesUserAnim(int state) {
  switch (state) {
    case 12:
    case kCutscene:
    case kAir:
    case kInteract:
    case kDead:
    case PERSON_STATE_SPAWN:
      return true;
    default:
      return false;
  }
}

}  // namespace

int PersonSim::DoJumpToDest(const V_t* dest, float height, int) {
  ExitState(this);
  mbJumpToDest = 1;
  mvJumpDest = *dest;
  mfJumpHeight = height;
  EnterState(this, kJump);
  return 1;
}

int PersonSim::UseInteractComponent(InteractComponent* component, int arg) {
  if (!component) return 0;
  if (mnState == kInteract) {
    // A second use ends an endless loop at its next turn.
    if (BodyServices_Get().interactActivate(component, arg, this)) mbInteractRepeat = 0;
    return 0;
  }
  if (mnState != kIdle && mnState != kRun && mnState != kUserAnim) return 0;
  if (!BodyServices_Get().interactActivate(component, arg, this)) return 0;
  const BodyInteract use = BodyServices_Get().interactRead(component);
  if (!use.loopAnim) return 1;

  ExitState(this);
  mnState = kFilling;
  mnInteractInAnim = s32(use.inAnim);
  mnInteractLoopAnim = s32(use.loopAnim);
  mnInteractOutAnim = s32(use.outAnim);
  mnInteractLoops = use.loops;
  mbInteractRepeat = use.repeat;
  mpInteract = component;
  V_t pos, dir;
  BodyServices_Get().interactAnimPos(component, &pos, &dir);
  if (use.noWalk)
    mfInteractAngle = std::atan2(pos.z - mvPos.z, pos.x - mvPos.x);
  else
    mfInteractAngle = std::atan2(dir.z, dir.x);
  EnterState(this, kInteract);
  return 1;
}

int PersonSim::PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int restart, float blendRate) {
  if (RefusesUserAnim(mnState) || (mnState == kUserAnim && !restart)) return 0;
  ExitState(this);
  mnUserAnim = anim;
  mnUserAnimIn = inAnim;
  mnUserAnimOut = outAnim;
  mnUserAnimLoops = loops;
  mfUserAnimBlendRate = blendRate;
  EnterState(this, kUserAnim);
  return 1;
}

int PersonSim::CancelUserAnim() {
  if (mnState != kUserAnim) return 0;
  if (!TstFlag(PSF_BLEND_ANIM)) mbUserAnimCancel = 1;
  return 1;
}

void PersonSim::SetCutsceneMode(int on) {
  ExitState(this);
  if (on) {
    EnterState(this, kCutscene);
    SetFlag(PSF_CUTSCENE);
  } else {
    EnterState(this, kIdle);
    ClrFlag(PSF_CUTSCENE);
  }
}

int PersonSim::IsDead() const { return mnState == kDead && mnDeathPhase == kDeathFinished ? 1 : 0; }

void PersonSim::Freeze() {
  SetFlag(PSF_FROZEN);
  if (mpLocoMotion) mpLocoMotion->Freeze();
}

void PersonSim::Unfreeze() {
  if (TstFlag(PSF_POSE_LOCKED)) return;
  ClrFlag(PSF_FROZEN);
  if (mpCharacter) mpCharacter->mbFrozen = 0;
}

void PersonSim::FreezeAnimCB(Character*, void* body, SkelAnim* anim) {
  auto* self = static_cast<PersonSim*>(body);
  if (!self || !anim) return;
  // The pose holds at the fraction of the animation the script asked for.
  const f32 duration = SkelAnim_Duration(anim) / person_sim::kTicksPerSecond;
  self->mnUserAnimPhase = kUserAnimPlaying;
  self->mfUserAnimTime = duration * (1.0f - self->mfFreezeFraction);
}

void PersonSim::AnimSelectedCB(void* body, const AnimTable::AnimData* data, MoveData_t* move) {
  auto* self = static_cast<PersonSim*>(body);
  if (!self || !data || !self->mpHairCharacter) return;
  // An explicit request, or a row that names its hair animation by the
  // cross-reference, takes the hair's match; a table move takes the hair
  // table's own row for the same move and mood.
  int hairAnim;
  if (!move || move->move < 0 || data->third)
    hairAnim = self->mpHairDesc ? PersonHairDesc_FindAnimXRef(self->mpHairDesc, data->anim) : -1;
  else
    hairAnim = self->mpHairCharacter->GetAnimFromTable(move->move, move->mood);
  // The request's own duration, so hair and body play at one rate.
  self->mpHairCharacter->SyncAnim(hairAnim, data->duration, data, SyncAnimCB, self);
}

void PersonSim::PlayVO(int tag) {
  AiVoManager::Play(&mvPelvisPos, mpOwner, mpVOTable, Ostvale::Crc32(tag), nullptr, 0);
}

void PersonSim::StopVO() { AiVoManager::Stop(&mvPelvisPos); }

void PersonSim::SetPhysical(int on) {
  if (on)
    SetFlag(PSF_PHYSICAL);
  else
    ClrFlag(PSF_PHYSICAL);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
}

int PersonSim::SwapPhantomShape(hkpShape* shape, const hkVector4& offset) {
  return mpLocoMotion ? mpLocoMotion->SwapPhantomShape(shape, offset) : 0;
}

void PersonSim::SetBreathParticles(int archetype) {
  if (u32(archetype) == mnBreathTemplate) return;
  if (archetype) {
    if (mpBreathContainer) mpBreathContainer->Release();
    // Made quiet: the frame update starts it every few seconds in idle.
    mpBreathContainer = ComponentContainerMgr::CreateContainer(&mMtx, archetype, 1, 0, 0, nullptr);
    if (mpBreathContainer) mpBreathContainer->SendMsg(int(PERSON_MSG_STOP), 0);
  }
  // 0 leaves the container to the update, which lets it die out first.
  mnBreathTemplate = u32(archetype);
}

void PersonSim::SetAmbientSound(u32 sound) {
  if (sound == mnAmbientSound) return;
  if (mpAmbientEvent) Ostvale::Sound::SoundEmitter::Stop(&mpAmbientEvent, 1);
  mpAmbientEvent = nullptr;
  mnAmbientSound = sound;
  if (sound) Ostvale::Sound::SoundEmitter::Start(int(sound), nullptr, nullptr, &mpAmbientEvent);
}
