// The states a body enters because something happens to it: being hit (7),
// stunned (12), dead (9), alert (10), spawn (1) and cutscene (13), and the hit
// effect the hit code places.
#include <initializer_list>

#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "core/Singleton.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimHelpers.h"
#include "person/PersonStates.h"
#include "script/ScriptMgr.h"
#include "sound/SoundMgr.h"

namespace {

constexpr int kRightHand = 1;
constexpr u32 kNoteDeathDrop = 0x8000;
constexpr u32 kNoteDeathNoCollide = 0x4000;

enum : int {
  kMoveSpawn = 2,
  kMoveAlertIn = 37,
  kMoveAlert = 38,
  kMoveAlertOut = 39,
  kMoveDeathWater = 42,
  kMoveDeathTemptation = 43,
};

void SetPhysicalInternal(PersonSim* b, int on) {
  if (b->mpLocoMotion) b->mpLocoMotion->SetPhysicalInternal(on);
}

// Without recursion, to those of the listed effect containers that exist.
void SendToEffects(PersonSim* b, u32 msg, std::initializer_list<int> which) {
  for (int i : which)
    if (b->mapEffectContainers[i]) b->mapEffectContainers[i]->SendMsg(int(msg), 0);
}

// Creates a container of archetype at m and lets it go at once: it lives on
// by itself.
void PlaceEffect(u32 archetype, const Mtx_t* m) {
  if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(m, int(archetype), 0, 0, 0, nullptr)) c->Release();
}

void QueueScriptCall(VM::VMObject* function) {
  if (function) DScriptMgr::DelayedCall(function, 0, 0);
}

}  // namespace

void PersonSim::CreateHitParticle(const V_t* at) {
  const u32 effect = mpDesc->hitEffect.get();
  if (!effect) return;
  const V_t where = at ? *at : V_t{mvPos.x, mvPos.y + mpDesc->hitOffsetY.get(), mvPos.z};
  const Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, where.x, where.y, where.z, 1}};
  PlaceEffect(effect, &m);
}

// ---- Being hit ----------------------------------------------------------------------------------------------------

void PersonSim::EnterHit() {
  mfHitTime = 0.0f;
  mnHitPhase = 100;
}

void PersonSim::ExitHit() { person_sim::CancelLoadingAnim(this); }

void PersonSim::StateHit() {
  person_sim::CalcIdleAcc(this);
  if (IsInAir()) mnNextState = kStateAir;
  mfHitTime -= mfDeltaTime;
  if (mnHitPhase == 100) {
    if (PlayMove(mnHitMove, 0.0f, HitAnimCB))
      mnHitPhase = 101;
    else
      mnNextState = kStateIdle;
  } else if (mnHitPhase == 102 && mfHitTime <= 0.0f) {
    mnNextState = kStateIdle;
  }
}

void PersonSim::HitAnimCB(Character*, void* body, SkelAnim* anim) {
  ++person_sim::Body(body)->mnHitPhase;
  person_sim::Body(body)->mfHitTime = person_sim::Seconds(anim);
}

// ---- Stunned ------------------------------------------------------------------------------------------------------

void PersonSim::EnterStunned() {
  mnStunPhase = 100;
  SetFlag(PSF_STUNNED);
}

void PersonSim::ExitStunned() {
  ClrFlag(PSF_STUNNED);
  person_sim::CancelLoadingAnim(this);
}

void PersonSim::StateStunned() {
  switch (mnStunPhase) {
    case 100:
      // Asked again every frame until the character starts it; without a
      // character nothing will, and the stun runs on its time alone.
      if (mpCharacter)
        mpCharacter->PlayAnim(mnStunAnim, 0, nullptr, 0.0f, StunnedAnimCB, this, mfStunBlend, 0, nullptr, nullptr, 0,
                              CHARACTER_TRANSITION_NEXT);
      else
        mnStunPhase = 102;
      break;
    case 101:
      mnStunPhase = 102;
      break;
    case 102:
      mfStunTime -= mfDeltaTime;
      if (mfStunTime > 0.0f)
        person_sim::CalcIdleAcc(this);
      else
        mnStunPhase = 103;
      break;
    case 103:
      mnNextState = kStateIdle;
      break;
  }
}

void PersonSim::StunnedAnimCB(Character*, void* body, SkelAnim*) { ++person_sim::Body(body)->mnStunPhase; }

// Nothing asks for the stunned effect yet: the container is only kept, and
// released with the body.
void PersonSim::StunnedEffectCB(void* body, ComponentContainer* container) {
  person_sim::Body(body)->mpStunnedContainer = container;
}

// ---- Dead ---------------------------------------------------------------------------------------------------------

void PersonSim::EnterDead() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  mnDeathPhase = 0;
  mfDeathTime = 0.0f;
  if (TriggerComponent* trigger = Trigger()) trigger->TurnOff();
  const bool pit = mnDeathType == DEATH_PIT;
  PlayMove(pit ? kMoveDeathWater : kMoveDeathTemptation, 0.0f, DeadAnimCB);
  if (const u32 effect = mpDesc->deathEffect.get())
    ComponentContainerMgr::CreateContainer(int(effect), &mMtx, 0, nullptr, nullptr, 0, nullptr);
  if (pit && mpDesc->deathBottomlessPit.get())
    Ostvale::Sound::Sounds::Instance()->Play(Ostvale::Crc32(int(mpDesc->deathBottomlessPit.get())), &mvPos);
  // Scripts hear of the death when it starts and again when it has played.
  QueueScriptCall(mpDeathCB);
}

void PersonSim::ExitDead() {}

void PersonSim::StateDead() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  ClrFlag(PSF_TURN_TO_MOVE);
  SetFlag(PSF_RENDER_TARGET_ANGLE);
  if (mpLocoMotion) {
    if (IsInAir())
      mpLocoMotion->CalcAirAcc(nullptr);
    else
      mpLocoMotion->CalcIdleAcc();
  }
  mfDeathTime -= mfDeltaTime;
  // Without a character no death animation will start: the death plays out
  // on its time alone.
  if (mnDeathPhase == 0 && !mpCharacter) mnDeathPhase = 1;
  if (mnDeathPhase == 1) {
    const u32 notes = mpCharacter ? u32(mpCharacter->GetNotesMainAnim()) : 0;
    if (notes & kNoteDeathDrop) {
      SetFlag(PSF_DEATH_NOTE);
      if (mapWeapons[kRightHand]) mapWeapons[kRightHand]->SendMsg(int(PERSON_MSG_START), 1);
    }
    if (notes & kNoteDeathNoCollide) SetPhysicalInternal(this, 0);
    if (mfDeathTime <= 0.0f) {
      if (mpCharacter) mpCharacter->ReleaseAllAnimsAndLockPose();
      if (mpHairCharacter) mpHairCharacter->ReleaseAllAnimsAndLockPose();
      QueueScriptCall(mpDeathCB);
      mnDeathPhase = 2;
    }
  }
  mfTurnTarget = mfTurn;
}

void PersonSim::DeadAnimCB(Character*, void* body, SkelAnim* anim) {
  ++person_sim::Body(body)->mnDeathPhase;
  person_sim::Body(body)->mfDeathTime = person_sim::Seconds(anim);
}

// ---- Alert --------------------------------------------------------------------------------------------------------

void PersonSim::EnterAlert() {
  mnAlertPhase = 0;
  mbAlertEnd = 0;
  mfAlertTime = 0.0f;
}

void PersonSim::ExitAlert() { person_sim::CancelLoadingAnim(this); }

void PersonSim::StateAlert() {
  person_sim::CalcIdleAcc(this);
  mfAlertTime -= mfDeltaTime;
  switch (mnAlertPhase) {
    case 1:
    case 101:
    case 201:
      break;
    case 2:
      SendToEffects(this, PERSON_MSG_STOP, {0, 1});
      if (mfAlertTime <= 0.0f) {
        SendToEffects(this, PERSON_MSG_STOP, {2, 3});
        mnAlertPhase = 100;
      }
      break;
    case 100:
      // A refused request skips the wait for its animation.
      mnAlertPhase = PlayMove(kMoveAlert, 0.0f, AlertAnimCB) ? 101 : 102;
      break;
    case 102:
      if (mbAlertEnd) mnAlertPhase = 200;
      break;
    case 200:
      mnAlertPhase = PlayMove(kMoveAlertOut, 0.0f, AlertAnimCB) ? 201 : 202;
      break;
    case 202:
      SendToEffects(this, PERSON_MSG_START, {0, 2, 3});
      if (mfAlertTime <= 0.0f) {
        SendToEffects(this, PERSON_MSG_START, {1});
        mnNextState = kStateIdle;
      }
      break;
    default:
      mnAlertPhase = PlayMove(kMoveAlertIn, 0.0f, AlertAnimCB) ? 1 : 2;
      break;
  }
}

void PersonSim::AlertAnimCB(Character*, void* body, SkelAnim* anim) {
  ++person_sim::Body(body)->mnAlertPhase;
  person_sim::Body(body)->mfAlertTime = person_sim::Seconds(anim);
}

// ---- Spawn --------------------------------------------------------------------------------------------------------

void PersonSim::EnterSpawn() {
  SetFlag(PSF_INVULNERABLE);
  SetPhysicalInternal(this, 1);
  mfPrevAngle = mfAngle > person_sim::kPi    ? mfAngle - 2.0f * person_sim::kPi
                : mfAngle < -person_sim::kPi ? mfAngle + 2.0f * person_sim::kPi
                                             : mfAngle;
  mnSpawnPhase = 100;
  mfSpawnTime = 0.0f;
  mfSpawnFadeRate = 0.0f;
  PlayMove(kMoveSpawn, 0.0f, SpawnAnimCB);
  if (const u32 effect = mpDesc->spawnEffect.get()) {
    // Laid over the body's feet: its y axis the body's back, its z axis up.
    const f32* r = mMtx.m;
    const Mtx_t m = {{r[0], r[1], r[2], 0, -r[8], -r[9], -r[10], 0, 0, 1, 0, 0, r[12], r[13], r[14], 1}};
    PlaceEffect(effect, &m);
  }
  if (mpDesc->isSpawnWithAlpha.get()) SetAlpha(0.0f);
}

void PersonSim::ExitSpawn() {
  ClrFlag(PSF_INVULNERABLE);
  SetAlpha(1.0f);
}

void PersonSim::StateSpawn() {
  person_sim::CalcIdleAcc(this);
  mfSpawnTime -= mfDeltaTime;
  mfTurnTarget = 0.0f;
  mfMaxFallSpeed = 0.0f;
  if (mnSpawnPhase != 200) return;
  if (mpDesc->isSpawnWithAlpha.get()) SetAlpha(1.0f - mfSpawnTime * mfSpawnFadeRate);
  if (mfSpawnTime <= 0.0f) mnNextState = kStateIdle;
}

void PersonSim::SpawnAnimCB(Character*, void* body, SkelAnim* anim) {
  PersonSim* b = person_sim::Body(body);
  b->mnSpawnPhase = 200;
  b->mfSpawnTime = person_sim::Seconds(anim);
  // An animation without length fades nothing in: the body shows at once.
  b->mfSpawnFadeRate = b->mfSpawnTime > 0.0f ? 1.0f / b->mfSpawnTime : 0.0f;
}

// ---- Cutscene -----------------------------------------------------------------------------------------------------

void PersonSim::EnterCutscene() {
  SetPhysicalInternal(this, 1);
  person_sim::CalcIdleAcc(this);
}

void PersonSim::ExitCutscene() {}

// The cutscene moves the body; the state only keeps it braked.
void PersonSim::StateCutscene() { person_sim::CalcIdleAcc(this); }
