// How a body takes its steering (a wanted move and a heading each frame),
// finds the ground under it, and answers the small geometric questions about
// its character.
#include <algorithm>
#include <cmath>

#include "anim/character/Character.h"
#include "components/SurfaceComponents.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonStates.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpRigidBody.h"

namespace {

enum { kMoveForward = 0, kMoveBackward = 1, kMoveLeft = 2, kMoveRight = 3 };

// A snapped wanted speed below this is a stop.
constexpr f32 kStopSpeed = 0.3f;
// The player's collision layer: the ground ray meets what the player stands on.
constexpr u32 kGroundRayFilter = 18;
// The surface word that marks ground the body reacts to (bit 4 of its flags).
constexpr int kSurfaceGroundWord = 5;  // "0x2FD4AB25", at byte 48 of the block
constexpr int kHeadZone = 2;
constexpr int kBodyZone = 1;

// The ground's own velocity under the body: its linear velocity and what its
// spin carries the point at the body's feet along at.
V_t GroundVelocity(const hkpRigidBody* body, const V_t& feet) {
  V_t v, w, centre;
  V_HavokV(&v, body->getLinearVelocity());
  V_HavokV(&w, body->getAngularVelocity());
  if (w.x == 0.0f && w.y == 0.0f && w.z == 0.0f) return v;
  V_HavokV(&centre, body->getCenterOfMassInWorld());
  V_t arm, spin;
  V_Sub(&arm, &feet, &centre);
  V_Cross(&spin, &w, &arm);
  V_Sum(&v, &v, &spin);
  return v;
}

}  // namespace

bool PersonSim::FollowsPelvis() const {
  return mpCharacter && mnPelvisBone >= 0 && mpCharacter->mnLod < CHARACTER_BILLBOARD_LOD && mnState == kStateUserAnim;
}

int PersonSim::SetMoveDirection(const V_t* direction) {
  if (mfMoveLockTime > 0.0f) return 0;
  const PersonSimDesc* d = mpDesc;
  const f32 max = d->maxSpeed.get();
  switch (mnState) {
    case kStateAir:
    case kStateJump:
      // In the air the wish is taken as it comes: no factors, no snapping.
      mfTurnTarget = 0.0f;
      V_Scale(&mvMoveVel, direction, max);
      ClrFlag(PSF_RUNNING);
      return 1;
    case kStateSpawn:
    case kStateInteract:
    case kStateBeingHit:
    case kStateDead:
    case kStateAlert:
    case kStateCutscene:
      mvMoveVel = {};
      mfTurnTarget = 0.0f;
      ClrFlag(PSF_RUNNING);
      return 0;
    default:
      break;
  }

  // The mode comes from the previous wish; after a stop that is a zero
  // vector, which scales to the world x axis.
  mnMoveMode = kMoveForward;
  if (TstFlag(PSF_MOVE_MODES)) {
    V_t u;
    V_SetLength(&u, &mvMoveVel, 1.0f);
    const f32 c = std::cos(mfAngle), s = std::sin(mfAngle);
    const f32 along = c * u.x + s * u.z;
    const f32 strafe = d->strafeAngle.get();
    if (along >= strafe)
      mnMoveMode = kMoveForward;
    else if (along <= -strafe)
      mnMoveMode = kMoveBackward;
    else
      mnMoveMode = -s * u.x + c * u.z <= 0.0f ? kMoveLeft : kMoveRight;
  }

  const V_t side = Mtx_Row(&mMtx, 0), up = Mtx_Row(&mMtx, 1), forward = Mtx_Row(&mMtx, 2);
  const f32 z = V_Dot(direction, &forward), x = V_Dot(direction, &side), y = V_Dot(direction, &up);
  const f32 k = z < 0.0f ? d->bwdFactor.get() : 1.0f;
  f32 m = std::sqrt(z * z * k + x * x * d->strafeFactor.get() + y * y);
  V_SetLength(&mvMoveVel, direction, m * max);

  if (d->analogMoveSpd.get() == 0) {
    const f32 speed = V_Mag(&mvMoveVel);
    if (speed < kStopSpeed) {
      mvMoveVel = {};
    } else if (speed < d->runFwdThreshold.get() * max) {
      V_SetLength(&mvMoveVel, &mvMoveVel, d->walkSpeed.get());
      m = d->runFwdThreshold.get();
    } else {
      V_SetLength(&mvMoveVel, &mvMoveVel, max);
      m = 1.0f;
    }
  }

  const bool sideways = mnMoveMode == kMoveLeft || mnMoveMode == kMoveRight;
  f32 threshold = d->runStrafeThreshold.get();
  if (!sideways) threshold = z >= 0.0f ? d->runFwdThreshold.get() : d->runBwdThreshold.get();
  if (m > threshold)
    SetFlag(PSF_RUNNING);
  else
    ClrFlag(PSF_RUNNING);

  mfTurnTarget = 0.0f;
  if (!sideways && (mvMoveVel.x != 0.0f || mvMoveVel.y != 0.0f || mvMoveVel.z != 0.0f)) {
    V_t v;
    V_SetLength(&v, &mvMoveVel, 1.0f);
    const f32 s = V_Dot(&v, &side);
    mfTurnTarget = z >= 0.0f ? -s : s;
  }
  return 1;
}

void PersonSim::SetAngle(float angle, int /*snap*/) {
  if (TstFlag(PSF_STUNNED)) return;
  mfTargetAngle = angle;
  switch (mnState) {
    case kStateInteract:
    case kStateBeingHit:
    case kStateUserAnim:
    case kStateSpawn:
    case kStateStunned:
      return;
    case kStateIdle:
      // The idle state turns on the spot by how far the heading moved.
      mfPrevAngle = mfAngle;
      mfAngle = angle;
      return;
    default:
      mfAngle = angle;
  }
}

hkpRigidBody* PersonSim::DoRayCast(int update) {
  const f32 radius = mpDesc->proxyRadius.get();
  const f32 length = mpDesc->maxGroundDist.get() + radius + 1.0f;
  auto setSurface = [this](hkpRigidBody* body) {
    mpGroundSurface = HavokPhysics::GetObjectSurfaceComponent(body);
    if (mpGroundSurface && mpGroundSurface->GetParams().words1[kSurfaceGroundWord].get() != 0)
      SetFlag(PSF_GROUND_SURFACE_FLAG);
    else
      ClrFlag(PSF_GROUND_SURFACE_FLAG);
  };

  V_t start = {mvPos.x, mvPos.y + radius, mvPos.z};
  V_t end = {start.x, start.y - length, start.z};
  f32 fraction = 0.0f;
  V_t normal = {0.0f, 1.0f, 0.0f};
  hkpRigidBody* hit = nullptr;
  if (HavokPhysics::DoRayCast(&start, &end, kGroundRayFilter, &fraction, &normal, &hit) && hit) {
    if (update) {
      mfGroundHeight = start.y - fraction * length;
      mvGroundNormal = normal;
    }
    mvGroundVel = GroundVelocity(hit, mvPos);
    setSurface(hit);
  } else {
    hit = nullptr;
    if (update) {
      mfGroundHeight = std::min(mfGroundHeight, end.y);
      mvGroundNormal = {0.0f, 1.0f, 0.0f};
    }
    ClrFlag(PSF_GROUND_SURFACE_FLAG);
    mvGroundVel = {};
    mpGroundSurface = nullptr;
  }

  // A user animation may carry the body off its origin: the ground it poses
  // on is under the pelvis. A pelvis over nothing keeps the origin's ground,
  // so the answer is always the body whose ray gave the height in use.
  if (update && FollowsPelvis()) {
    start = {mvPos.x + mPelvisMtx.m[12], mvPos.y + mPelvisMtx.m[13], mvPos.z + mPelvisMtx.m[14]};
    end = {start.x, start.y - length, start.z};
    hkpRigidBody* pelvisHit = nullptr;
    if (HavokPhysics::DoRayCast(&start, &end, kGroundRayFilter, &fraction, &normal, &pelvisHit) && pelvisHit) {
      mfAnimGroundHeight = start.y - fraction * length;
      mvGroundNormal = normal;
      setSurface(pelvisHit);
      hit = pelvisHit;
    }
  }
  return hit;
}

void PersonSim::SetGroundNormal(const V_t* normal, float height) {
  if (!TstFlag(PSF_GROUND_OVERRIDE)) return;
  mvGroundNormal = *normal;
  mfGroundHeight = mfAnimGroundHeight = height;
  mvGroundVel = {};
  ClrFlag(PSF_GROUND_SURFACE_FLAG);
}

float PersonSim::GetBallRadius() { return mpDesc->proxyRadius.get(); }

int PersonSim::IntersectSegmentCapsules(const V_t* from, const V_t* to, float* fraction, int* capsule, V_t* normal) {
  if (!mpCharacter) return 0;
  return mpCharacter->IntersectSegmentCapsules(&mRenderMtx, from, to, fraction, capsule, normal) ? 1 : 0;
}

void PersonSim::CapsulePosition(int zone, V_t* out) {
  if (!mpCharacter) {
    *out = mvPos;
    return;
  }
  V_t local;
  mpCharacter->GetCapsulePosition(&local, zone);
  Mtx_MulV(&mRenderMtx, &local, out);
}

void PersonSim::GetHeadPosition(V_t* out) { CapsulePosition(kHeadZone, out); }

void PersonSim::GetBodyPosition(V_t* out) { CapsulePosition(kBodyZone, out); }
