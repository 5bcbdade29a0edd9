// The states that play animations chosen from outside the body: interact (6)
// walks to an interaction point and plays its in, loop and out animations,
// the user animation (8) plays what a script or the AI named, and throw (11)
// makes the thrown object at the hand on the release note and launches it.
#include <bit>
#include <cmath>

#include "anim/AnimTable.h"
#include "anim/Notetrack.h"
#include "anim/SkelAnim.h"
#include "anim/SkelBone.h"
#include "anim/character/Character.h"
#include "components/PhysicalDynamicComponent.h"
#include "core/Vector.h"
#include "data/RomInstanceStr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "person/BodyServices.h"
#include "person/LocoMotion.h"
#include "person/PersonProxy.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimHelpers.h"
#include "person/PersonStates.h"
#include "platform/HavokPhysics.h"
#include "script/ScriptMgr.h"
#include "sdk/physics/hkpRigidBody.h"

namespace {

constexpr f32 kInteractTurnRate = 5.0f;
constexpr f32 kInteractBlendRate = 5.0f;
// A user animation ends once the move wish is above 0.5.
constexpr f32 kUserAnimMoveWishSq = 0.25f;
constexpr f32 kThrowGravity = 9.8f;
// The note bits of a loop animation that the interaction hears of.
constexpr int kInteractNoteBits = 0x0F000000;

enum : int {
  kMoveWalkFwd = 5,
  kMoveThrow = 102,
};

// Words of the "person" record that only the throw reads.
enum { kThrowElevationLimit = 0, kThrowReleaseMarker = 1, kThrowReleaseNote = 2 };

void ReleaseThrown(PersonSim* b) {
  if (b->mpThrownContainer) b->mpThrownContainer->Release();
  b->mpThrownContainer = nullptr;
}

}  // namespace

// ---- Interact -----------------------------------------------------------------------------------------------------

void PersonSim::EnterInteract() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mnInteractPhase = 0;
  mfTurnTarget = 0.0f;
  mfInteractTime = 0.0f;
  // Entered only through a use of a component; anything else leaves at once.
  if (!mpInteract) return;
  V_t pos, dir, d;
  BodyServices_Get().interactAnimPos(mpInteract, &pos, &dir);
  V_Sub(&d, &pos, &mvPos);
  // A record without a walking speed cannot approach: the body starts where
  // it stands rather than waiting forever on an infinite time.
  const f32 walk = mpDesc->walkSpeed.get();
  mfInteractTime = walk > 0.0f ? V_Mag(&d) / walk : 0.0f;
}

void PersonSim::ExitInteract() { person_sim::CancelLoadingAnim(this); }

// The in, loop or out animation: a move of the animation table when the
// component names moves, else the animation itself.
static void RequestInteractAnim(PersonSim* b, int anim) {
  if (BodyServices_Get().interactRead(b->mpInteract).moveAnims) {
    b->mpCharacter->PlayAnim(AnimTable::ParseMoveFromCrc32(anim), b->mnMood, 0.0f, PersonSim::InteractAnimCB, b,
                             PersonSim::AnimSelectedCB, b);
    return;
  }
  b->mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, PersonSim::InteractAnimCB, b, kInteractBlendRate, 0,
                           PersonSim::AnimSelectedCB, b, 0, CHARACTER_TRANSITION_NEXT);
}

void PersonSim::StateInteract() {
  InteractComponent* ic = mpInteract;
  if (!ic) {
    mnNextState = kStateIdle;
    return;
  }
  mfInteractTime -= mfDeltaTime;
  mfAngle += kInteractTurnRate * mfDeltaTime * person_sim::WrapHeading(mfInteractAngle - mfAngle);

  switch (mnInteractPhase) {
    case 0:
      if (BodyServices_Get().interactRead(ic).noWalk) {
        mnInteractPhase = 100;
        break;
      }
      if (mpLocoMotion) {
        V_t pos, dir, v;
        BodyServices_Get().interactAnimPos(ic, &pos, &dir);
        V_Sub(&v, &pos, &mvPos);
        V_SetLength(&v, &v, mpDesc->walkSpeed.get());
        mpLocoMotion->SetVelocity(&v);
      }
      PlayMove(kMoveWalkFwd);
      if (mfInteractTime <= 0.0f) mnInteractPhase = 100;
      break;
    case 100:
      person_sim::CalcIdleAcc(this);
      if (!mpCharacter || !mnInteractInAnim) {
        mnInteractPhase = 200;
        break;
      }
      mnInteractPhase = 101;
      RequestInteractAnim(this, mnInteractInAnim);
      break;
    case 102:
      if (mfInteractTime <= 0.0f) {
        BodyServices_Get().interactSend(ic, BODY_INTERACT_IN_DONE);
        mnInteractPhase = 200;
      }
      break;
    case 200:
      if (!mpCharacter) {
        mnInteractPhase = 300;
        break;
      }
      mnInteractPhase = 201;
      RequestInteractAnim(this, mnInteractLoopAnim);
      break;
    case 202:
      if (mpCharacter && (mpCharacter->GetNotesMainAnim() & kInteractNoteBits))
        BodyServices_Get().interactSend(ic, BODY_INTERACT_NOTE);
      if (mnInteractLoops != -1) {
        if (mfInteractTime > 0.0f) break;
        if (--mnInteractLoops > 0) {
          mnInteractPhase = 200;
        } else {
          mnInteractPhase = 300;
          BodyServices_Get().interactSend(ic, BODY_INTERACT_LOOP_DONE);
        }
      } else if (mbInteractRepeat) {
        if (mfInteractTime <= 0.0f) mnInteractPhase = 200;
      } else {
        mnInteractPhase = 300;
        BodyServices_Get().interactSend(ic, BODY_INTERACT_LOOP_DONE);
      }
      break;
    case 300:
      if (!mpCharacter || !mnInteractOutAnim) {
        mnNextState = kStateIdle;
        break;
      }
      mnInteractPhase = 301;
      RequestInteractAnim(this, mnInteractOutAnim);
      break;
    case 302:
      if (mfInteractTime <= 0.0f) {
        BodyServices_Get().interactSend(ic, BODY_INTERACT_OUT_DONE);
        mnNextState = kStateIdle;
      }
      break;
    default:  // 101, 201, 301: the start callback moves on
      break;
  }
}

void PersonSim::InteractAnimCB(Character*, void* body, SkelAnim* anim) {
  ++person_sim::Body(body)->mnInteractPhase;
  person_sim::Body(body)->mfInteractTime = person_sim::Seconds(anim);
}

// ---- User animation -----------------------------------------------------------------------------------------------

void PersonSim::EnterUserAnim() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mnUserAnimPhase = mnUserAnimIn ? 0 : 100;
  mbUserAnimCancel = 0;
  mfUserAnimBlend = 0.0f;
}

void PersonSim::ExitUserAnim() {
  ClrFlag(PSF_BLEND_ANIM);
  person_sim::CancelLoadingAnim(this);
  // Kept: the next user animation calls the same function unless the script
  // sets another.
  if (mpUserAnimEndCB) DScriptMgr::DelayedCall(mpUserAnimEndCB, 0, 0);
}

// A blend animation keeps the playing animation's phase.
static void RequestUserAnim(PersonSim* b, int anim) {
  const int transition = b->TstFlag(PSF_BLEND_ANIM) ? CHARACTER_TRANSITION_KEEP_PHASE : CHARACTER_TRANSITION_NEXT;
  b->mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, PersonSim::UserAnimCB, b, b->mfUserAnimBlendRate, 0,
                           PersonSim::AnimSelectedCB, b, 0, transition);
}

void PersonSim::StateUserAnim() {
  person_sim::CalcIdleAcc(this);
  mfUserAnimTime -= mfDeltaTime * mfAnimSpeed;
  if (IsInAir()) mnNextState = kStateAir;
  if (TstFlag(PSF_BLEND_ANIM) && mpBlendAnimEndCB) {
    mfUserAnimBlend += mfUserAnimBlendRate * mfDeltaTime;
    if (mfUserAnimBlend >= 1.0f) {
      // The queued call holds a lock of its own.
      DScriptMgr::DelayedCall(mpBlendAnimEndCB, 0, 0);
      person_sim::UnlockCB(&mpBlendAnimEndCB);
    }
  }

  bool end = false;
  switch (mnUserAnimPhase) {
    case 1:
    case 101:
    case 201:
      break;  // the start callback moves on
    case 2:
      if (mfUserAnimTime <= 0.0f) mnUserAnimPhase = 100;
      break;
    case 100:
      if (!mpCharacter) {
        mnUserAnimPhase = 200;
        break;
      }
      mnUserAnimPhase = 101;
      RequestUserAnim(this, mnUserAnim);
      break;
    case 102:
      if (mbUserAnimCancel || V_Dot(&mvMoveVel, &mvMoveVel) > kUserAnimMoveWishSq) {
        end = true;
      } else if (mfUserAnimTime <= 0.0f) {
        // Counted plays end at 0; 0 or less from the start plays on.
        if (mnUserAnimLoops > 0 && --mnUserAnimLoops == 0)
          end = true;
        else
          mnUserAnimPhase = 100;
      }
      break;
    case 200:
      end = true;
      break;
    case 202:
      if (mfUserAnimTime <= 0.0f) mnNextState = kStateIdle;
      break;
    default:  // 0 and any value not listed
      if (!mpCharacter || !mnUserAnimIn) {
        mnUserAnimPhase = 100;
        break;
      }
      mnUserAnimPhase = 1;
      RequestUserAnim(this, mnUserAnimIn);
      break;
  }
  if (end) {
    if (!mpCharacter || !mnUserAnimOut) {
      mnNextState = kStateIdle;
    } else {
      mnUserAnimPhase = 201;
      RequestUserAnim(this, mnUserAnimOut);
    }
  }
  mfTurnTarget = 0.0f;
}

void PersonSim::UserAnimCB(Character*, void* body, SkelAnim* anim) {
  ++person_sim::Body(body)->mnUserAnimPhase;
  person_sim::Body(body)->mfUserAnimTime = person_sim::Seconds(anim);
}

// ---- Throw --------------------------------------------------------------------------------------------------------

int PersonSim::DoThrow(const V_t* target, float speed) {
  if (mnState == kStateUserAnim) ChangeState(kStateIdle);
  if (mnState != kStateIdle && mnState != kStateRun) return 0;
  mfThrowSpeed = speed;
  mvThrowTarget = *target;

  V_t d;
  V_Sub(&d, target, &mvPos);
  V_SetLength(&d, &d, 1.0f);
  const V_t up = {mRenderMtx.m[4], mRenderMtx.m[5], mRenderMtx.m[6]};
  // Rounding must not take the cosine out of acos's domain: a NaN angle
  // would pass every limit.
  const double c = std::fmax(-1.0, std::fmin(1.0, double(V_Dot(&d, &up))));
  const double angle = std::acos(c) * 180.0 / M_PI;
  const f32 limit = std::bit_cast<f32>(mpDesc->throwWords[kThrowElevationLimit].get());
  if (angle < 90.0 - double(limit)) return 0;
  ChangeState(kStateThrow);
  return 1;
}

void PersonSim::EnterThrow() {
  mpThrownContainer = nullptr;
  mnThrowPhase = 0;
  mfThrowTime = 0.0f;
}

void PersonSim::ExitThrow() {
  person_sim::CancelLoadingAnim(this);
  ReleaseThrown(this);
}

// On the release note: the thrown object's container at the release marker,
// or at the render matrix when the character has no such marker.
static ComponentContainer* MakeThrown(PersonSim* b) {
  const Mtx_t* marker =
      b->GetMarkerMtx(SkelMarker_GetSkelMarker(int(b->mpDesc->throwWords[kThrowReleaseMarker].get())));
  Mtx_t at = b->mRenderMtx;
  if (marker) ComponentContainer_MtxConcat(marker, &b->mRenderMtx, &at);
  RomInstanceStr* instance = RomInstanceStr::Create(b->mnThrowObject, 0, 0);
  if (!instance) return nullptr;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, instance, 0, 0, nullptr);
  if (c) {
    c->local = at;
    c->flags |= CONTAINER_MOVABLE;
  }
  instance->Delete(0);
  return c;
}

// A ballistic launch toward the target at the throw's horizontal speed. A
// speed of 0 or less, or a target straight above or below, has no flight
// time to aim by: the object is left to fall.
static void Launch(PersonSim* b) {
  auto* dynamic = static_cast<PhysicalDynamicComponent*>(
      b->mpThrownContainer->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
  if (!dynamic) return;
  hkpRigidBody* body = dynamic->GetRigidBody();
  if (!body) return;
  HavokPhysics::SetObjectProperty(body, PERSONPROXY_PROPERTY_THROWN, b->mpThrownContainer);
  const V_t* from = b->mpThrownContainer->GetCompPos();
  V_t d;
  V_Sub(&d, &b->mvThrowTarget, from);
  const f32 h = std::sqrt(d.x * d.x + d.z * d.z);
  const f32 speed = b->mfThrowSpeed;
  if (!(speed > 0.0f) || !(h > 0.0f)) return;
  const f32 t = h / speed;
  V_t v = {d.x, 0.0f, d.z};
  V_SetLength(&v, &v, speed);
  v.y = d.y / t + 0.5f * kThrowGravity * t;
  V_Scale(&v, &v, body->getMass());
  hkVector4 impulse, point;
  HavokV_V(impulse, &v);
  HavokV_V(point, from);
  body->activate();
  body->applyPointImpulse(impulse, point);
}

void PersonSim::StateThrow() {
  person_sim::CalcIdleAcc(this);
  switch (mnThrowPhase) {
    case 1:
      mnThrowPhase = 2;
      break;
    case 2:
      if (!mnThrowObject) {
        mnNextState = kStateIdle;
        break;
      }
      if (mpCharacter &&
          (mpCharacter->GetNotesMainAnim() & Notetrack_GetNoteFlag(int(mpDesc->throwWords[kThrowReleaseNote].get())))) {
        mpThrownContainer = MakeThrown(this);
        ++mnThrowPhase;
      }
      mfThrowTime -= mfDeltaTime;
      if (mfThrowTime <= 0.0f) {
        // Held until released: a container made on the last frame would
        // otherwise stay in the world with nobody to delete it.
        ReleaseThrown(this);
        mnNextState = kStateIdle;
      }
      break;
    case 3:
      if (mpThrownContainer) Launch(this);
      mnThrowPhase = 4;
      mfThrowTime -= mfDeltaTime;
      break;
    case 4:
      mfThrowTime -= mfDeltaTime;
      if (mfThrowTime <= 0.0f) {
        ReleaseThrown(this);
        mnNextState = kStateIdle;
      }
      break;
    default:  // 0, and any value outside 0-4
      if (!PlayMove(kMoveThrow, 0.0f, ThrowAnimCB)) ++mnThrowPhase;
      break;
  }
}

void PersonSim::ThrowAnimCB(Character*, void* body, SkelAnim* anim) {
  ++person_sim::Body(body)->mnThrowPhase;
  person_sim::Body(body)->mfThrowTime = person_sim::Seconds(anim);
}
