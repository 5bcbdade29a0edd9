/*
 * Stands between the physics kit's character proxy and the body that walks with it. During a solve
 * the kit hands over its contact planes and the listener edits them in place; on contacts and
 * pushes it turns the touched object's surface parameters and properties into damage, a sound, a
 * report to a listener component or an impulse. Parameters are looked up by key and type, and an
 * absent one reads as zero, so a switch that is not there counts as off. Contact and object
 * callbacks reach the body through one PersonSim pointer and give up early when it is null.
 */
#include "person/PersonProxy.h"

#include <cmath>
#include <cstring>

#include "components/CollisionListenerComponent.h"
#include "components/MaterialPropertiesComponent.h"
#include "components/PhysicalBase.h"
#include "components/SurfaceComponents.h"
#include "core/Assert.h"
#include "core/Singleton.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "person/BodyServices.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "platform/HavokPhysics.h"
#include "sound/SoundMgr.h"

namespace {

constexpr int kMaxWalls = 4;
constexpr float kMaxSurfaceSpeed = 10.0f;
// Plane normals with y above this face up; below kSteepY they are too steep
// to walk on (about 30.7 degrees).
constexpr float kFacingUpY = 0.01f;
constexpr float kSteepY = 0.86f;
constexpr float kFumeImpulse = 3.0f;
constexpr int kLayerPlayer = 18, kLayerAi = 19;

// The surface parameter with that identifier, read as Field; 0 when the
// surface type has no such parameter of that parameter type.
template <class Field>
auto SurfaceParam(const SurfacePropertiesComponent* surface, u32 key, u32 type) {
  // Starts as zero, so a missing row falls through to a result of 0. The bytes are copied in their
  // stored form and get() turns them into a native number; the copy asks nothing of the row's
  // alignment.
  Field value{};
  const ComponentStructDescEntry* row = Component_FindEntry(SurfacePropertiesComponent::STRUCT_DESC,
                                                            u32(SurfacePropertiesComponent::STRUCT_DESC_COUNT), key);
  // A key found under another type counts as absent, so the bits of a float are never handed out
  // as a word.
  if (row && row->type == type) {
    BRASH_ASSERT(row->offset + sizeof(Field) <= sizeof(SurfacePropertiesParams), "surface parameter outside its block");
    std::memcpy(&value, reinterpret_cast<const u8*>(&surface->GetParams()) + row->offset, sizeof(value));
  }
  return value.get();
}

u32 SurfaceWord(const SurfacePropertiesComponent* surface, u32 key) {
  return SurfaceParam<be_u32>(surface, key, COMPTYPE_WORD);
}

f32 SurfaceFloat(const SurfacePropertiesComponent* surface, u32 key) {
  return SurfaceParam<be_f32>(surface, key, COMPTYPE_FLOAT1);
}

// The owner may be cast to a rigid body only for an entity collidable. Any other kind, a phantom
// for instance, gives null, as does a null collidable, and callers test for that.
hkpRigidBody* EntityOf(const hkpCollidable* c) {
  return c && c->getType() == HK_COLLIDABLE_ENTITY ? static_cast<hkpRigidBody*>(c->getOwner()) : nullptr;
}

V_t Velocity(const hkpRigidBody* body) {
  V_t v;
  V_HavokV(&v, body->getLinearVelocity());
  return v;
}

// The body's velocity relative to the object's.
V_t Relative(const PersonSim* person, const hkpRigidBody* object) {
  // The object's velocity is subtracted from the body's: a body moving at 3 along x behind an
  // object moving at 1 gives 2.
  const V_t objectVel = Velocity(object);
  V_t rel;
  V_Sub(&rel, &person->mvVelocity, &objectVel);
  return rel;
}

// Looks at both sides of each contact, so it does not matter on which one the proxy stands.
bool TouchesThrownObject(const std::vector<hkpRootCdPoint>& manifold) {
  for (const hkpRootCdPoint& p : manifold)
    for (const hkpCollidable* c : {p.m_rootCollidableA, p.m_rootCollidableB})
      if (hkpRigidBody* body = EntityOf(c); body && HavokPhysics::GetObjectProperty(body, PERSONPROXY_PROPERTY_THROWN))
        return true;
  return false;
}

}  // namespace

// ---- PersonProxy ---------------------------------------------------------------

PersonProxy::PersonProxy(const hkpCharacterProxyCinfo& info, int period)
    : hkpCharacterProxy(info),
      mnFrame(SysRand_Next()),
      mnPeriod(period),
      mvWantVel{0.0f, 0.0f, 0.0f},
      mfAccumTime(0.0f) {
  BRASH_ASSERT(period >= 0, "an integration period is a count of frames");
  // The remainder is taken by period + 1 because the counter has that many phases: with a period
  // of 3, a draw of 10 starts at 2. A period of 0 has no phase and starts at 0.
  mnFrame = period > 0 ? mnFrame % (period + 1) : 0;
  V_HavokV(&mvSmoothPos, getPosition());
}

PersonProxy::~PersonProxy() = default;

// ---- PersonProxyInteractionListener --------------------------------------------

hkpSurfaceConstraintInfo PersonProxyInteractionListener::Wall(const hkpSurfaceConstraintInfo& c) {
  // A normal of (0.6, 0.8, 0) has a horizontal length of 0.6, so k is 1.667, the normal becomes
  // (1, 0, 0) and the distance grows by the same factor. The horizontal part must not be zero; the
  // caller passes only normals with y below kSteepY, which leaves about 0.51 for a unit normal.
  hkpSurfaceConstraintInfo wall = c;
  wall.m_velocity.set(0.0f, 0.0f, 0.0f);
  wall.m_plane(1) = 0.0f;
  const f32 k = 1.0f / std::sqrt(wall.m_plane(0) * wall.m_plane(0) + wall.m_plane(2) * wall.m_plane(2));
  wall.m_plane(0) *= k;
  wall.m_plane(2) *= k;
  wall.m_plane(3) *= k;
  return wall;
}

PersonProxyInteractionListener::PersonProxyInteractionListener(PersonSim* person)
    : mpPerson(person), mbNoWalkableGround(0) {}

PersonProxyInteractionListener::~PersonProxyInteractionListener() = default;

void PersonProxyInteractionListener::processConstraintsCallback(const std::vector<hkpRootCdPoint>& manifold,
                                                                hkpSimplexSolverInput& input) {
  input.m_maxSurfaceVelocity.set(kMaxSurfaceSpeed, kMaxSurfaceSpeed, kMaxSurfaceSpeed);
  // The proxy does not ride on what was thrown: touching one stills every
  // plane the loop visits.
  const bool thrown = TouchesThrownObject(manifold);
  int up = 0, steep = 0, walls = 0;
  // The count is read again on each pass, since appending a wall raises it.
  for (int i = 0; i < input.m_numConstraints && walls < kMaxWalls; ++i) {
    hkpSurfaceConstraintInfo& c = input.m_constraints[i];
    if (thrown) c.m_velocity.set(0.0f, 0.0f, 0.0f);
    // Walls appended below are visited too, and face sideways.
    const f32 y = c.m_plane(1);
    if (y <= kFacingUpY) continue;
    ++up;
    // A y of exactly kSteepY still counts as walkable.
    if (y >= kSteepY) continue;
    ++steep;
    // The plane is already counted as steep here, so a full array costs the wall but does not
    // change the ground flag.
    if (input.m_numConstraints >= input.m_maxNumConstraints) continue;  // no room left for its wall
    input.m_constraints[input.m_numConstraints++] = Wall(c);
    ++walls;
  }
  // With no upward plane both counts are 0 and the flag is 1, as in the air. A slope at y 0.7
  // beside a floor at y 1 counts 2 against 1 and gives 0.
  mbNoWalkableGround = up == steep ? 1 : 0;
}

void PersonProxyInteractionListener::contactPointAddedCallback(const hkpRootCdPoint& point) {
  if (!mpPerson) return;
  // The other object is the one that is not the body's own: its rigid body,
  // or the phantom of its proxy (a proxy body has no rigid body).
  const hkpWorldObject* ownBody = mpPerson->GetRigidBody();
  const hkpWorldObject* ownPhantom = mpPerson->mpLocoMotion ? mpPerson->mpLocoMotion->GetPhantomShape() : nullptr;
  const hkpWorldObject* ownerA = point.m_rootCollidableA ? point.m_rootCollidableA->getOwner() : nullptr;
  // Either own pointer may be null, so ownerA is tested first; otherwise a missing owner would
  // match a null one and pass for the body's own.
  const bool aIsOwn = ownerA && (ownerA == ownBody || ownerA == ownPhantom);
  hkpRigidBody* other = EntityOf(aIsOwn ? point.m_rootCollidableB : point.m_rootCollidableA);
  if (!other) return;

  if (const SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(other);
      surface && SurfaceWord(surface, PERSONPROXY_SURFACE_CONTACT_DAMAGE))
    mpPerson->Damage(SurfaceFloat(surface, PERSONPROXY_SURFACE_CONTACT_DAMAGE_AMOUNT), 0);

  PhysicalBaseComponent* physical = HavokPhysics::GetObjectComponent(other);
  ComponentContainer* container = physical ? physical->GetContainer() : nullptr;
  auto* listener = container ? static_cast<CollisionListenerComponent*>(
                                   container->GetComponentByType(int(CollisionListenerComponent::TYPE_ID)))
                             : nullptr;
  if (!listener) return;
  const V_t rel = Relative(mpPerson, other);
  V_t n;
  V_HavokV(&n, point.m_contact.getNormal());
  // Only the part of the relative velocity along the contact normal is reported: (3, 0, 4) against
  // a normal of (1, 0, 0) gives a speed of 3 and an impulse of (3, 0, 0). No mass enters into it.
  const f32 s = V_Dot(&rel, &n);
  V_t impulse;
  V_Scale(&impulse, &n, s);
  listener->HitByPerson(s, &impulse, mpPerson->mnPlayerNumber > 0 ? kLayerPlayer : kLayerAi);
}

void PersonProxyInteractionListener::characterInteractionCallback(hkpCharacterProxy*, hkpCharacterProxy*,
                                                                  const hkContactPoint&) {}

void PersonProxyInteractionListener::objectInteractionCallback(hkpCharacterProxy*,
                                                               const hkpCharacterObjectInteractionEvent& input,
                                                               hkpCharacterObjectInteractionResult& output) {
  hkpRigidBody* object = input.m_body;
  if (!mpPerson || !object) return;
  const SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(object);
  // The sound is settled before the push, so an object that cannot be pushed is still heard.
  // Without material properties on the body there is no sound.
  if (surface && mpPerson->mpMaterialProps) {
    const V_t rel = Relative(mpPerson, object);
    const int sound = mpPerson->mpMaterialProps->GetMaterialAttribute(
        int(SurfaceWord(surface, PERSONPROXY_SURFACE_MATERIAL)), int(PERSONPROXY_ATTRIBUTE_BUMP_SOUND), V_Mag(&rel));
    if (sound) {
      V_t at;
      V_HavokV(&at, input.m_position);
      Ostvale::Sound::Sounds::Instance()->Play(Ostvale::Crc32(sound), &at);
    }
  }

  auto* fume = static_cast<SeekerFume*>(HavokPhysics::GetObjectProperty(object, PERSONPROXY_PROPERTY_SEEKERFUME));
  // A fume counts as pushable even when it has no surface component.
  const bool push = (surface && SurfaceWord(surface, PERSONPROXY_SURFACE_PUSHABLE)) || fume;
  if (!push) {
    output.m_objectImpulse.set(0.0f, 0.0f, 0.0f);
    return;
  }
  if (!fume) return;  // the kit's own impulse
  // A nonzero answer ends the matter with no push; only on zero is the fume blown away below.
  if (BodyServices_Get().seekerFumeHit(fume, mpPerson, 1)) {
    output.m_objectImpulse.set(0.0f, 0.0f, 0.0f);
    return;
  }
  // A fume is blown away from the body's feet at a fixed strength.
  V_t objectPos, away;
  V_HavokV(&objectPos, object->getPosition());
  V_Sub(&away, &objectPos, &mpPerson->mvPos);
  // Scaling by strength over distance makes the push equally hard at any range: an offset of
  // length 0.5 is scaled by 6 and one of length 2 by 1.5, both giving 3. A fume exactly at the
  // body's position has no direction and gets a zero impulse instead of a division by zero.
  const f32 length = V_Mag(&away);
  V_Scale(&away, &away, length > 0.0f ? kFumeImpulse / length : 0.0f);
  HavokV_V(output.m_objectImpulse, &away);
}

// ---- PersonCollisionListener ----------------------------------------------------

void PersonCollisionListener::contactPointAddedCallback(hkpContactPointAddedEvent&) {}
void PersonCollisionListener::contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) {}
void PersonCollisionListener::contactPointRemovedCallback(hkpContactPointRemovedEvent&) {}
PersonCollisionListener::~PersonCollisionListener() = default;
