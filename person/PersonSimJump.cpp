// The jump and landing states: an ordinary jump or a ballistic jump to a
// destination, and a landing picked by how fast the body fell.
#include <cmath>

#include "ai/AiSpatialReader.h"
#include "ai/map/MapArea.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "components/MaterialPropertiesComponent.h"
#include "components/SurfaceComponents.h"
#include "core/Singleton.h"
#include "core/Vector.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimHelpers.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sound/SoundMgr.h"

namespace {

using person_sim::kStandingSpeedSq;
using person_sim::LengthSq;

constexpr f32 kJumpGravity = 9.8f;
constexpr f32 kDestJumpGravity = 9.81f;
// The feet start a little below where they stand, so the first frame rises.
constexpr f32 kJumpStartDrop = 0.05f;

enum : u32 {
  LAND_SOUND_PROPERTY = 0xED084F6A,
  LAND_PARTICLE_PROPERTY = 0xE6E67109,
};

enum : int {
  MOVE_JUMP = 16,
  MOVE_JUMP_FWD = 17,
  MOVE_LAND = 26,
  MOVE_LAND_WALK = 27,
  MOVE_LAND_RUN = 28,
  MOVE_LAND_HARD = 29,
  MOVE_LAND_VERY_HARD = 30,
};

void PlaySound(u32 sound, const V_t* at) {
  auto* mgr = Ostvale::Sound::Sounds::m_instance;
  if (sound && mgr) mgr->Play(Ostvale::Crc32(int(sound)), at);
}

}  // namespace

// ---- Jump -------------------------------------------------------------------------

void PersonSim::EnterJump() {
  const f32 extraGravity = mpDesc->airExtraGravity.get();
  f32 duration;
  if (mbJumpToDest) {
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
    V_t d;
    V_Sub(&d, &mvJumpDest, &mvPos);
    const f32 g = kDestJumpGravity - extraGravity;
    // A negative height or gravity would ask for the root of a negative.
    const f32 rise = 2.0f * g * mfJumpHeight;
    const f32 vy = rise > 0.0f ? std::sqrt(rise) : 0.0f;
    // The absolute value keeps a destination above the apex reachable.
    const f32 t = (vy + std::sqrt(std::fabs(vy * vy - 2.0f * g * d.y))) / g;
    V_t v = {0.0f, vy, 0.0f};
    // A flight of no time (height 0 to the same level) or a body that never
    // comes down has no horizontal speed to give; it only rises.
    if (std::isfinite(t) && t > 0.0f) {
      v.x = d.x / t;
      v.z = d.z / t;
      duration = t;
    } else {
      duration = 0.0f;
    }
    if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
  } else {
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
    const f32 speed = mpDesc->jumpSpeed.get();
    const f32 vy = mpLocoMotion ? mpLocoMotion->GetVelocity()->y : mvVelocity.y;
    const V_t change = {0.0f, speed - vy + mvGroundVel.y, 0.0f};
    duration = 2.0f * speed / (kJumpGravity - extraGravity);
    if (mpLocoMotion) mpLocoMotion->IncrVelChange(&change);
  }
  mfJumpDuration = duration;

  if (LengthSq(mvMoveVel) < kStandingSpeedSq) {
    SetFlag(PSF_STANDING_JUMP);
    PlayMove(MOVE_JUMP, duration);
  } else {
    PlayMove(MOVE_JUMP_FWD, duration);
  }
  PlaySound(mpDesc->jumpingSound.get(), &mvPos);
  if (const u32 tag = mpDesc->voTagJump.get(); tag && !TstFlag(PSF_VO_MUTED)) PlayVO(int(tag));
  if (TstFlag(PSF_AIR_SAFETY)) {
    ClrFlag(PSF_AIR_SAFETY);
    mfAirSafetyTime = 0.0f;
  }
  mfMaxFallSpeed = 0.0f;
  mfJumpTime = 0.0f;
  mnJumpPhase = 0;
  mfJumpLastY = mvPos.y - kJumpStartDrop;
}

void PersonSim::ExitJump() {
  mbJumpToDest = 0;
  // A jump may carry an NPC over sector borders the walking steering never
  // crossed: its reader is put back on the sector under its feet.
  if (mnPlayerNumber > 0 || !mpAiReader) return;
  unsigned sector = mpAiReader->mnSector;
  if (!MapArea_SectorTest(&mvPos, &sector)) {
    mpAiReader->mnSector = sector;
    MapArea_GetGndPlane(&mpAiReader->mGndPlane, sector);
  }
  mpAiReader->UpdateMapAreaEdges(int(sector));
}

void PersonSim::StateJump() {
  mfJumpTime += mfDeltaTime;
  if (mvVelocity.y < mfMaxFallSpeed) mfMaxFallSpeed = mvVelocity.y;
  if (mbJumpToDest) {
    // The flight is ballistic: no steering.
    if (mpLocoMotion) mpLocoMotion->CalcAirAcc(nullptr);
  } else {
    if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&mvMoveVel);
    ClrFlag(PSF_STUNNED);
  }
  mfTurnTarget = 0.0f;

  if (mnJumpPhase == 0) {
    if (mvPos.y - mfJumpLastY < 0.0f) mnJumpPhase = 1;
    mfJumpLastY = mvPos.y;
  }
  if (mnJumpPhase == 1) {
    if (mpLocoMotion && mpLocoMotion->IsHitGround()) mnNextState = PERSON_STATE_LAND;
    if (mfJumpTime >= mfJumpDuration) mnNextState = IsInAir() ? PERSON_STATE_AIR : PERSON_STATE_LAND;
  }
}

// ---- Land ----------------------------------------------------------------------------

void PersonSim::EnterLand() {
  const f32 fall = mfMaxFallSpeed;
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);

  const bool standing = LengthSq(mvMoveVel) < kStandingSpeedSq;
  const f32 maxSpeed = mpDesc->maxSpeed.get();
  const bool running = !standing && std::sqrt(LengthSq(mvMoveVel)) / maxSpeed > mpDesc->runFwdThreshold.get();
  const int moving = running ? MOVE_LAND_RUN : MOVE_LAND_WALK;
  if (fall <= -mpDesc->veryHardSpeed.get()) {
    mfLandTime = mpDesc->veryHardTime.get();
    PlayMove(MOVE_LAND_VERY_HARD, mfLandTime);
    if (!TstFlag(PSF_INVULNERABLE | PSF_IGNORE_DAMAGE)) {
      const f32 h = mfHealth - mpDesc->veryHardDamage.get() * mpDesc->damageFactor.get();
      const f32 adjustment = mpDesc->adjustment.get();
      mfHealth = h > mfHealth ? h + adjustment : h - adjustment;
      if (mpHealthChangedCB && VM::maObjects) {
        const int slot = VM::GetSafeStackIndex();
        if (VM::HasStackRoom(slot, 1)) {
          VM::SetNumber(VM::GetStack(slot), mfHealth);
          DScriptMgr::DelayedCall(mpHealthChangedCB, 1, slot);
        }
      }
      mnLastDamageType = 0;
    }
    if (const u32 tag = mpDesc->voTagVeryHard.get(); tag && !TstFlag(PSF_VO_MUTED)) PlayVO(int(tag));
  } else if (fall <= -mpDesc->hardSpeed.get()) {
    mfLandTime = 0.0f;
    PlayMove(standing ? MOVE_LAND_HARD : moving, 0.0f, LandAnimCB);
  } else {
    mfLandTime = 0.0f;
    PlayMove(standing ? MOVE_LAND : moving, 0.0f, LandAnimCB);
  }

  if (mpGroundSurface && mpMaterialProps && mpDesc->footstepSounds.get()) {
    const int material = int(mpGroundSurface->GetMaterialName());
    PlaySound(u32(mpMaterialProps->GetMaterialAttribute(material, int(LAND_SOUND_PROPERTY), std::fabs(fall))), &mvPos);
  }
  LandParticles(fall);
  mfMaxFallSpeed = 0.0f;

  // The fall stops at the ground; motion along it goes on.
  V_t v, along;
  V_Scale(&along, &mvGroundNormal, V_Dot(&mvVelocity, &mvGroundNormal));
  V_Sub(&v, &mvVelocity, &along);
  if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
}

void PersonSim::LandParticles(float fallSpeed) {
  if (!mpGroundSurface || !mpMaterialProps) return;
  const int material = int(mpGroundSurface->GetMaterialName());
  const int archetype =
      mpMaterialProps->GetMaterialAttribute(material, int(LAND_PARTICLE_PROPERTY), std::fabs(fallSpeed));
  if (!archetype) return;
  // The effect's x, y and z axes are the body's z, x and y axes.
  static const Mtx_t kAxes = {{0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
  Mtx_t at;
  ComponentContainer_MtxConcat(&kAxes, &mMtx, &at);
  if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, archetype, 0, 0, 0, nullptr)) c->Release();
}

void PersonSim::LandAnimCB(Character*, void* body, SkelAnim* anim) {
  auto* self = static_cast<PersonSim*>(body);
  if (self && anim) self->mfLandTime = SkelAnim_Duration(anim) / 4800.0f;
}

void PersonSim::ExitLand() {}

void PersonSim::StateLand() {
  mfLandTime -= mfDeltaTime;
  if (mfLandTime > 0.0f && mpLocoMotion) {
    const V_t still = {};
    mpLocoMotion->CalcMoveAcc(&still);
  }
  mfTurnTarget = 0.0f;
  if (LengthSq(mvMoveVel) >= kStandingSpeedSq)
    mnNextState = PERSON_STATE_RUN;
  else if (mfLandTime <= 0.0f)
    mnNextState = PERSON_STATE_IDLE;
}
