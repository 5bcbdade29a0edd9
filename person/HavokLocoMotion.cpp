/*
 * Carries a person through the Havok world as a rigid body or as a character proxy over a phantom,
 * and moves the person directly while neither is active. InitPhysical builds the objects, and the
 * physical-state methods move them in and out of the world. The Calc methods write mvLocoVel,
 * CalcNewPosition passes it on, and the next UpdateMotion reads position and velocity back.
 * PSF_PROXY_ACTIVE selects the path in both. Kit positions are proxy centres, while mvPos is at
 * the feet, one proxy radius lower.
 */
#include "person/HavokLocoMotion.h"

#include <bit>
#include <vector>

#include "components/PhysicalBase.h"
#include "components/SurfaceComponents.h"
#include "components/ZoneList.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "person/PersonProxy.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpPhantom.h"

namespace {

constexpr f32 kGroundPull = 20.0f;       // how hard idle and walking bodies keep to the ground
constexpr f32 kGroundClearance = 0.01f;  // the height above the ground they keep
constexpr f32 kGravity = 9.8f;
constexpr f32 kWalkableNormalY = 0.4f;  // flatter ground projects the walking velocity onto itself
constexpr f32 kHitGroundHeight = 0.05f;
constexpr f32 kCrouchMaxPenetration = 0.15f;
// Just below the largest float: the proxy pushes with no practical limit.
const f32 kCharacterStrength = std::bit_cast<f32>(0x7F7FFFEEu);

hkVector4 Hk(const V_t& v) {
  hkVector4 h;
  h.set(v.x, v.y, v.z);
  return h;
}

V_t V(const hkVector4& h) { return {h(0), h(1), h(2)}; }

void SetFlags(PersonSim* p, u64 mask, bool on) {
  if (on)
    p->SetFlag(mask);
  else
    p->ClrFlag(mask);
}

}  // namespace

LocoMotion* CreateHavokLocoMotion(PersonSim* person) { return new HavokLocoMotion(person); }

// No kit object exists until InitPhysical. A period of 0 makes UpdateMotion integrate on each
// update with time in it, and a period of 3 on each fourth one.
HavokLocoMotion::HavokLocoMotion(PersonSim* person)
    : mpPerson(person),
      mvLocoVel{},
      mvVelChange{},
      mnIntegratePeriod(person->mnPlayerNumber > 0 ? 0 : s32(HAVOKLOCO_AI_PERIOD)),
      mfAirTime(0.0f),
      mpRigidBody(nullptr),
      mpCollisionListener(nullptr),
      mpPhantom(nullptr),
      mpProxy(nullptr),
      mpProxyListener(nullptr) {}

// TearDown can still reach the zone list through mpPerson, so the person has to outlive its
// locomotion.
HavokLocoMotion::~HavokLocoMotion() { TearDown(); }

// ---- Kit objects ------------------------------------------------------------------

u32 HavokLocoMotion::Layer() const {
  return mpPerson->mnPlayerNumber > 0 ? HAVOKLOCO_LAYER_PLAYER : HAVOKLOCO_LAYER_AI;
}

hkVector4 HavokLocoMotion::ProxyCentre() const {
  V_t p = mpPerson->mvPos;
  p.y += mpPerson->mpDesc->proxyRadius.get();
  return Hk(p);
}

// Both shapes have their origin at the centre of the bottom sphere, so a change of stance leaves
// the feet in place. With radius 0.3 and length 1.2 the capsule is 1.8 high and the crouching
// sphere 0.6.
hkpShape* HavokLocoMotion::MakeShape(bool crouch) const {
  const f32 radius = mpPerson->mpDesc->proxyRadius.get();
  const f32 length = mpPerson->mpDesc->proxyLength.get();
  if (crouch || !(length > 0.0f)) return new hkpSphereShape(radius);
  hkVector4 a, b;
  a.set(0.0f, 0.0f, 0.0f);
  b.set(0.0f, length, 0.0f);
  return new hkpCapsuleShape(a, b, radius);
}

void HavokLocoMotion::Tag(hkpWorldObject* object) const {
  HavokPhysics::SetObjectProperty(object, HAVOKLOCO_PROPERTY_PERSON, mpPerson);
  // "owner" holds a container wherever it is read, so the body's own
  // container stands for the body there.
  HavokPhysics::SetObjectProperty(object, HAVOK_PROPERTY_OWNER, mpPerson->mpBodyContainer);
  HavokPhysics::SetObjectSurfaceComponent(
      object, SurfacePropertiesComponent::FromComponentContainer(mpPerson->mpBodyContainer));
  HavokPhysics::SetObjectName(object, int(mpPerson->mnName));
}

void HavokLocoMotion::AddRigidBody() {
  hkpWorld* world = HavokPhysics::GetWorld();
  // A body already in a world is left alone, so a repeated call adds neither the body nor a second
  // action.
  if (!world || mpRigidBody->getWorld()) return;
  world->addEntity(mpRigidBody);
  // The action is appended to the world's list; keep it, so that it leaves
  // the world with the body and a body put back is not lifted twice.
  const size_t before = world->getActions().size();
  HavokPhysics::AddAntiGravityAction(mpRigidBody);
  if (world->getActions().size() > before) {
    mpAntiGravity = world->getActions().back();
    mpAntiGravity->addReference();
  }
}

// Needs a rigid body, though it may already be out of the world. The action refers to the body, so
// it leaves first.
void HavokLocoMotion::RemoveRigidBody() {
  if (mpAntiGravity) {
    if (hkpWorld* world = mpAntiGravity->getWorld()) world->removeAction(mpAntiGravity);
    mpAntiGravity->removeReference();
    mpAntiGravity = nullptr;
  }
  if (hkpWorld* world = mpRigidBody->getWorld()) world->removeEntity(mpRigidBody);
}

// Needs mpPhantom, which the proxy moves and casts. Callers put the phantom in the world first.
void HavokLocoMotion::CreateProxy(const hkVector4& position) {
  hkpCharacterProxyCinfo info;
  info.m_position = position;
  info.m_velocity.set(0.0f, 0.0f, 0.0f);
  info.m_dynamicFriction = 1.0f;
  info.m_staticFriction = 0.0f;
  info.m_keepContactTolerance = 0.1f;
  info.m_up.set(0.0f, 1.0f, 0.0f);
  info.m_extraUpStaticFriction = 0.0f;
  info.m_extraDownStaticFriction = 0.0f;
  info.m_shapePhantom = mpPhantom;
  info.m_keepDistance = 0.01f;
  info.m_contactAngleSensitivity = 10.0f;
  info.m_userPlanes = 4;
  info.m_maxCharacterSpeedForSolver = 10.0f;
  info.m_characterStrength = kCharacterStrength;
  info.m_characterMass = 0.0f;
  // A right angle in radians, so this limit rules out no upward-facing slope; IsSupported takes
  // the walkable verdict from the listener instead.
  info.m_maxSlope = 1.5707964f;
  info.m_penetrationRecoverySpeed = 1.0f;
  info.m_maxCastIterations = 10;
  info.m_refreshManifoldInCheckSupport = false;
  mpProxy = new PersonProxy(info, mnIntegratePeriod);
  if (!mpProxy) return;
  mpProxyListener = new PersonProxyInteractionListener(mpPerson);
  if (mpProxyListener) mpProxy->addCharacterProxyListener(mpProxyListener);
}

void HavokLocoMotion::DeleteProxy() {
  // The listener is detached before it is deleted, or the proxy would keep a dangling pointer to
  // it.
  if (mpProxyListener) {
    if (mpProxy) mpProxy->removeCharacterProxyListener(mpProxyListener);
    delete mpProxyListener;
    mpProxyListener = nullptr;
  }
  if (mpProxy) mpProxy->removeReference();
  mpProxy = nullptr;
}

// Users go before what they use: listener before body, proxy before phantom, and each object
// leaves the world before our reference is dropped. Pointers are nulled on the way, so a second
// call finds nothing to do.
void HavokLocoMotion::TearDown() {
  if (mpCollisionListener) {
    if (mpRigidBody) mpRigidBody->removeCollisionListener(mpCollisionListener);
    delete mpCollisionListener;
    mpCollisionListener = nullptr;
  }
  if (mpRigidBody) {
    RemoveRigidBody();
    // The zone list hangs on this body: it goes with it.
    delete mpPerson->mpZoneList;
    mpPerson->mpZoneList = nullptr;
    mpRigidBody->removeReference();
    mpRigidBody = nullptr;
  }
  DeleteProxy();
  if (mpPhantom) {
    if (hkpWorld* world = mpPhantom->getWorld()) world->removePhantom(mpPhantom);
    mpPhantom->removeReference();
    mpPhantom = nullptr;
  }
}

void HavokLocoMotion::InitPhysical(int physical) {
  TearDown();
  // The flags are set directly, because the objects built below already match them;
  // ProcessPhysicalStateChange would compare against the state of the objects just torn down.
  SetFlags(mpPerson, PSF_PROXY_ACTIVE | PSF_PHYSICAL_WANTED, physical != 0);
  mpPerson->ClrFlag(PSF_PHYSICAL_FORCED);

  const hkVector4 p = ProxyCentre();
  hkpShape* shape = MakeShape(false);
  if (!shape) return;
  if (mpPerson->mpDesc->rigidBody.get()) {
    const V_t at = V(p);
    // The huge inertia keeps contacts from noticeably turning the body.
    const V_t inertia = {100000.0f, 100000.0f, 100000.0f};
    mpRigidBody = HavokPhysics::CreateRigidBody(shape, &at, nullptr, Layer(), hkpMotion::MOTION_DYNAMIC, 1.0f, 0.0f,
                                                0.0f, 0.002f, 0.0f, &inertia, nullptr);
    // The body holds its own reference to the shape. Ours is dropped before the null test so that
    // a failed creation does not leak the shape.
    shape->removeReference();
    if (!mpRigidBody) return;
    Tag(mpRigidBody);
    mpCollisionListener = new PersonCollisionListener(mpPerson);
    if (mpCollisionListener) mpRigidBody->addCollisionListener(mpCollisionListener);
    // The body's zones are found through this body from now on.
    delete mpPerson->mpZoneList;
    mpPerson->mpZoneList = new ZoneList(mpRigidBody, mpPerson);
    if (physical) AddRigidBody();
    return;
  }
  // The phantom is made even when the person is not physical, so that a later state change only
  // has to add it to the world and make a proxy.
  mpPhantom = new hkpCachingShapePhantom(shape, p, hkQuaternion::getIdentity(), Layer());
  shape->removeReference();
  Tag(mpPhantom);
  if (!physical || !HavokPhysics::GetWorld()) return;
  HavokPhysics::GetWorld()->addPhantom(mpPhantom);
  CreateProxy(p);
}

void HavokLocoMotion::SetPhysicalInternal(int on) {
  SetFlags(mpPerson, PSF_PHYSICAL_WANTED, on != 0);
  ProcessPhysicalStateChange();
}

void HavokLocoMotion::ForcePhysicalInternal(int on) {
  SetFlags(mpPerson, PSF_PHYSICAL_FORCED, on != 0);
  ProcessPhysicalStateChange();
}

void HavokLocoMotion::ProcessPhysicalStateChange() {
  // The force flag wins over the other two, which must both be set. With PSF_PHYSICAL clear and
  // the wish set the result is false; setting PSF_PHYSICAL_FORCED makes it true.
  const bool wanted = (mpPerson->TstFlag(PSF_PHYSICAL) && mpPerson->TstFlag(PSF_PHYSICAL_WANTED)) ||
                      mpPerson->TstFlag(PSF_PHYSICAL_FORCED);
  // PSF_PROXY_ACTIVE remembers the state last applied, so objects change only on a real
  // transition.
  if (wanted == mpPerson->TstFlag(PSF_PROXY_ACTIVE)) return;
  SetFlags(mpPerson, PSF_PROXY_ACTIVE, wanted);

  hkpWorld* world = HavokPhysics::GetWorld();
  if (wanted) {
    const hkVector4 p = ProxyCentre();
    if (mpRigidBody) {
      // While out of the world the body did not follow mvPos, so it is brought to the person
      // before it is added again.
      mpRigidBody->setPosition(p);
      AddRigidBody();
    } else if (mpPhantom && world && !mpPhantom->getWorld()) {
      world->addPhantom(mpPhantom);
      CreateProxy(p);
    }
    return;
  }
  if (mpRigidBody) {
    RemoveRigidBody();
  } else if (mpPhantom) {
    // The proxy is made again the next time the body becomes physical.
    DeleteProxy();
    if (hkpWorld* in = mpPhantom->getWorld()) in->removePhantom(mpPhantom);
  }
}

hkpShapePhantom* HavokLocoMotion::GetPhantomShape() { return mpPhantom; }

// ---- Shape ------------------------------------------------------------------------

int HavokLocoMotion::SetCrouch(int crouch) {
  // Without a proxy there is no shape to swap, and the request counts as granted.
  if (mpRigidBody || !mpProxy) return 1;
  hkpShape* shape = MakeShape(crouch != 0);
  if (!shape) return 0;
  // On success the swap has taken over our reference to the shape; on failure it is still ours to
  // release.
  if (mpPerson->SwapPhantomShape(shape, mpProxy->getPosition())) return 1;
  shape->removeReference();
  return 0;
}

int HavokLocoMotion::SwapPhantomShape(hkpShape* shape, const hkVector4& position) {
  if (!mpPhantom || !shape) return 0;
  auto* old = const_cast<hkpShape*>(mpPhantom->getCollidable()->getShape());
  // setShape drops the phantom's reference to the old shape. This extra one keeps it alive in case
  // it must be put back.
  old->addReference();
  const hkVector4 oldPosition = mpProxy ? mpProxy->getPosition() : mpPhantom->getPosition();

  mpPhantom->setShape(shape);
  hkpLinearCastInput cast;
  cast.m_to = position;
  cast.m_maxExtraPenetration = 0.01f;
  cast.m_startPointTolerance = 0.01f;
  hkpClosestCdPointCollector castCollector;
  hkpAllCdPointCollector startCollector;
  // The phantom is placed at the very point the cast aims for, so the cast has no length. Only the
  // start collector matters: it gathers what the new shape touches or overlaps there.
  mpPhantom->setPositionAndLinearCast(position, cast, castCollector, &startCollector);

  for (const hkpRootCdPoint& point : startCollector.getHits()) {
    // Negative distances are penetration. A contact at -0.10 is tolerated, while one at -0.20 is
    // deeper than 0.15 and restores the old shape and position.
    if (point.m_contact.getDistance() >= -kCrouchMaxPenetration) continue;
    mpPhantom->setShape(old);
    old->removeReference();
    mpPhantom->setPosition(oldPosition);
    return 0;
  }
  old->removeReference();
  // The phantom has its own reference by now, so the caller's is given up here and only on this
  // path.
  shape->removeReference();
  // Leaving and re-entering the world makes the phantom rebuild its cached collision pairs for the
  // new shape. The added reference holds it while the world lets go.
  if (hkpWorld* world = mpPhantom->getWorld()) {
    mpPhantom->addReference();
    world->removePhantom(mpPhantom);
    world->addPhantom(mpPhantom);
    mpPhantom->removeReference();
  }
  if (mpProxy) mpProxy->setPosition(position);
  return 1;
}

void HavokLocoMotion::RotatePhantomShape(const hkRotation& rotation, const hkVector4& position) {
  if (mpPhantom) mpPhantom->setTransform(position, hkQuaternion_FromRotation(rotation));
}

// Nothing is drawn for the shape.
void HavokLocoMotion::RenderShape() {}

// ---- Velocity ---------------------------------------------------------------------

V_t* HavokLocoMotion::GetDirection() { return reinterpret_cast<V_t*>(&mpPerson->mMtx.m[8]); }

void HavokLocoMotion::SetPosition(const V_t* pos) {
  // mvSmoothPos stays behind, so the shown position glides over in UpdateMotion; Beam moves both
  // at once.
  if (mpProxy) mpProxy->setPosition(Hk(*pos));
}

void HavokLocoMotion::IncrVelocity(const V_t* vel) { mvLocoVel = V_Sum(mvLocoVel, *vel); }

void HavokLocoMotion::IncrVelChange(const V_t* vel) { mvVelChange = V_Sum(mvVelChange, *vel); }

// The ground terms below always apply: nothing asks to switch them off.
void HavokLocoMotion::CalcIdleAcc() {
  const PersonSim& p = *mpPerson;
  mvLocoVel = p.mvGroundVel;
  // A spring towards the clearance height. With ground at 0, feet at 0.04 and a step of 0.02, the
  // term is 20 * (0.01 - 0.04) * 0.02 = -0.012, a slight downward velocity.
  mvLocoVel.y += kGroundPull * (p.mfGroundHeight + kGroundClearance - p.mvPos.y) * p.mfDeltaTime;
}

// No ground pull here, so a climbing body is not drawn down to the ground height.
void HavokLocoMotion::CalcClimbIdleAcc() { mvLocoVel = mpPerson->mvGroundVel; }

void HavokLocoMotion::CalcMoveAcc(const V_t* wanted) {
  const PersonSim& p = *mpPerson;
  V_t v = *wanted;
  const V_t& n = p.mvGroundNormal;
  // Removes the part of the velocity along the normal. Wanted (5, 0, 0) on normal (0.6, 0.8, 0)
  // gives a dot product of 3 and leaves (3.2, -2.4, 0), which runs down the slope. The pull and
  // the ground's own velocity are added afterwards so that they are not projected away.
  if (p.TstFlag(PSF_INITIAL) && n.y > kWalkableNormalY) v = V_Sub(v, V_Scale(n, V_Dot(v, n)));
  v.y += kGroundPull * (p.mfGroundHeight + kGroundClearance - p.mvPos.y) * p.mfDeltaTime;
  mvLocoVel = V_Sum(v, p.mvGroundVel);
}

void HavokLocoMotion::CalcAirAcc(const V_t* wanted) {
  const PersonSim& p = *mpPerson;
  const PersonSimDesc& d = *p.mpDesc;
  V_t a = {};
  if (wanted) {
    // Steering is proportional to the velocity still lacking along each body axis. With 3 lacking
    // sideways and a side acceleration of 2, a step of 0.02 adds 0.12.
    const V_t diff = V_Sub(*wanted, p.mvVelocity);
    const V_t side = Mtx_Row(&p.mMtx, 0), forward = Mtx_Row(&p.mMtx, 2);
    const bool standing = p.TstFlag(PSF_STANDING_JUMP);
    const f32 sideAccel = standing ? d.standSideAccel.get() : d.moveSideAccel.get();
    const f32 fwdAccel = standing ? d.standFwdAccel.get() : d.moveFwdAccel.get();
    a = V_Sum(V_Scale(side, sideAccel * V_Dot(side, diff)), V_Scale(forward, fwdAccel * V_Dot(forward, diff)));
  }
  // Assigned, not added: steering never contributes to the vertical acceleration. An extra gravity
  // of -2 gives -11.8.
  a.y = d.airExtraGravity.get() - kGravity;
  // Starts from the velocity read back from the kit, so speed lost in a collision stays lost.
  mvLocoVel = V_Sum(p.mvVelocity, V_Scale(a, p.mfDeltaTime));
}

// ---- The frame ----------------------------------------------------------------------

void HavokLocoMotion::UpdateMotion(float dt) {
  PersonSim& p = *mpPerson;
  // CalcNewPosition has already moved mvPos, so only the velocity is recorded.
  if (!p.TstFlag(PSF_PROXY_ACTIVE)) {
    p.mvVelocity = mvLocoVel;
    return;
  }
  if (mpRigidBody) {
    p.mvPos = V(mpRigidBody->getPosition());
    p.mvVelocity = V(mpRigidBody->getLinearVelocity());
  } else if (mpProxy) {
    PersonProxy& proxy = *mpProxy;
    if (dt > 0.0f) {
      ++proxy.mnFrame;
      proxy.mfAccumTime += dt;
      if (proxy.mnFrame > proxy.mnPeriod) {
        proxy.setLinearVelocity(Hk(proxy.mvWantVel));
        // Sums only positive steps, so the division by t below is sound.
        const f32 t = proxy.mfAccumTime;
        const hkStepInfo step = {0.0f, t, t, 1.0f / t};
        hkpWorld* world = HavokPhysics::GetWorld();
        hkVector4 gravity;
        gravity.set(0.0f, -kGravity, 0.0f);
        proxy.integrate(step, world ? world->getGravity() : gravity);
        proxy.mnFrame = 0;
        proxy.mfAccumTime = 0.0f;
      }
      // One frame's share of the way left before the next integration.
      const V_t toProxy = V_Sub(V(proxy.getPosition()), proxy.mvSmoothPos);
      // With period 3 the shares run 1/4, 1/3, 1/2 and 1 from the integrating update on, so a gap
      // of 0.4 closes in four equal moves of 0.1. With period 0 the share is 1 and the shown
      // position follows at once. The counter is reset above once it passes the period, so the
      // divisor stays at least 1.
      proxy.mvSmoothPos = V_Sum(proxy.mvSmoothPos, V_Scale(toProxy, 1.0f / f32(proxy.mnPeriod - proxy.mnFrame + 1)));
    }
    p.mvPos = proxy.mvSmoothPos;
    p.mvVelocity = V(proxy.getLinearVelocity());
  } else {
    // With no kit object mvPos was not read from a proxy centre, so the radius must not be
    // subtracted.
    return;
  }
  p.mvPos.y -= p.mpDesc->proxyRadius.get();
}

void HavokLocoMotion::CalcNewPosition(float dt) {
  const V_t v = V_Sum(mvLocoVel, mvVelChange);
  // Cleared before the branches, so the change counts once whichever path is taken.
  mvVelChange = {};
  if (!mpPerson->TstFlag(PSF_PROXY_ACTIVE)) {
    mpPerson->mvPos = V_Sum(mpPerson->mvPos, V_Scale(v, dt));
    return;
  }
  if (mpRigidBody) {
    mpRigidBody->activate();
    mpRigidBody->setLinearVelocity(Hk(v));
  } else if (mpProxy) {
    // Only stored: UpdateMotion gives it to the proxy when it integrates, so of several frames'
    // velocities the last one counts.
    mpProxy->mvWantVel = v;
  }
}

bool HavokLocoMotion::IsSupported() {
  hkVector4 down;
  down.set(0.0f, -1.0f, 0.0f);
  hkpSurfaceInfo info;
  // Callers must have checked mpProxy. Sliding counts as support unless the listener has found no
  // walkable ground.
  mpProxy->checkSupport(down, info);
  const bool held =
      info.m_supportedState == hkpSurfaceInfo::SUPPORTED || info.m_supportedState == hkpSurfaceInfo::SLIDING;
  return held && !(mpProxyListener && mpProxyListener->mbNoWalkableGround);
}

void HavokLocoMotion::CheckSupport(float dt) {
  if (!mpProxy) {
    mfAirTime = 0.0f;
    return;
  }
  if (IsSupported())
    mfAirTime = 0.0f;
  else
    mfAirTime += dt;
}

int HavokLocoMotion::IsHitGround() {
  if (mpProxy) return IsSupported() ? 1 : 0;
  // Without a proxy, feet less than 0.05 above the ground height count as landed.
  return mpPerson->mvPos.y - mpPerson->mfGroundHeight < kHitGroundHeight ? 1 : 0;
}

int HavokLocoMotion::IsInAir(float minTime, float minHeight) {
  const PersonSim& p = *mpPerson;
  const f32 height = p.mvPos.y - p.mfGroundHeight;
  // With ground probing on, both limits must be passed: for limits of 0.2 seconds and 0.5 height,
  // 0.3 seconds at height 0.4 is not in the air. Otherwise the arguments are ignored and the
  // descriptor's ground distance decides.
  if (mpProxy && p.TstFlag(PSF_RAYCAST_ENABLED) && p.TstFlag(PSF_RAYCAST_ALLOWED))
    return mfAirTime > minTime && height > minHeight ? 1 : 0;
  return height > p.mpDesc->maxGroundDist.get() ? 1 : 0;
}

// ---- Teleport and freeze ----------------------------------------------------------

void HavokLocoMotion::Beam(const V_t* pos) {
  // The position is a proxy centre, not the feet; UpdateMotion takes the radius off again.
  if (mpRigidBody) {
    mpRigidBody->setPositionAndRotation(Hk(*pos), hkQuaternion::getIdentity());
  } else if (mpProxy) {
    mpProxy->setPosition(Hk(*pos));
    // Without this the shown position would glide across the whole distance.
    mpProxy->mvSmoothPos = *pos;
    // The next update integrates.
    mpProxy->mnFrame = mpProxy->mnPeriod;
  }
}

// Leaves mvLocoVel alone, so the next CalcNewPosition replaces the zero velocity set here.
void HavokLocoMotion::Freeze() {
  if (mpRigidBody) {
    mpRigidBody->activate();
    mpRigidBody->setLinearVelocity(Hk({}));
  } else if (mpProxy) {
    mpProxy->mvWantVel = {};
  }
}
