/*
 * Turns a start message into one blast: TurnOn opens the trigger, starts the timer, runs the
 * sphere query and lays the decal, and Update closes the trigger again when the time is up. The
 * query hands its points to DynamicPusherCollector, which asks the same component for the falloff.
 * No blast happens without the trigger that Init looks up, so Init has to run first.
 */
#include "components/ExplosionComponent.h"

#include <cmath>

#include "components/HealthComponent.h"
#include "components/PhysicalBase.h"
#include "components/SurfaceComponents.h"
#include "components/TriggerTagComponents.h"
#include "entity/TriggerComponent.h"
#include "platform/HavokPhysics.h"
#include "render/DecalMgr.h"
#include "sdk/os/OS.h"
#include "sdk/physics/hkpPhantom.h"

// clang-format off
ComponentStructDescEntry aExplosionComponentStructDesc[6] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0xACDFFEF5, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},  // "ispushing"
    {0x8541406C, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // start message
    {0x7406D208, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // falloff radius
    {0x11C8546C, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "damage"
    {0x9884E60E, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::Texture},  // decal texture
};
// clang-format on

COMPONENT_FACTORY(ExplosionComponent)

namespace {

enum : u32 {
  LAYER_DEBRIS = 11,     // the query sphere's
  LAYER_EXPLOSION = 43,  // the decal ray's
  PROPERTY_GRENADE = 0x6AE0E3B1,
  PROPERTY_SEEKERFUME = 0x836D8BD9,
};

bool IsPushed(hkpMotion::MotionType type) {
  return type == hkpMotion::MOTION_DYNAMIC || type == hkpMotion::MOTION_SPHERE_INERTIA ||
         type == hkpMotion::MOTION_BOX_INERTIA;
}

// The root is asked because a point may lie on a child of a compound shape. The type test must
// come before the cast: a phantom's collidable, such as the query's own, has no rigid body as
// owner and gives null.
hkpRigidBody* EntityOf(const hkpCdBody& body) {
  const hkpCollidable* root = body.getRootCollidable();
  if (!root || root->getType() != HK_COLLIDABLE_ENTITY) return nullptr;
  return static_cast<hkpRigidBody*>(root->getOwner());
}

}  // namespace

void ExplosionComponent::Init() {
  trigger_ = container_ ? static_cast<TriggerComponent*>(container_->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)))
                        : nullptr;
  if (trigger_)
    TriggerTag_Apply(container_, "explosion");
  else
    OSReport("ExplosionComponent: container %08x has no trigger component; the explosion does nothing\n",
             container_ ? container_->id : 0u);
  // Sets the flag alone; the trigger, the timer and the query wait for TurnOn.
  active_ = mParams.isActive.get() ? 1 : 0;
}

void ExplosionComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get()) TurnOn();
}

void ExplosionComponent::PersistenceReset() { Component_Switch(this, mParams.isActive.get() != 0); }

float ExplosionComponent::GetTriggerRadius() const { return trigger_ ? trigger_->radius : 0.0f; }

// Works on squared distances, so callers need no root. With a trigger radius of 4 and a falloff
// radius of 2, a distance of 3 gives 1 - (9 - 4) / (16 - 4), about 0.58. Equal radii return early
// because they would divide by zero.
float ExplosionComponent::Falloff(float d2) const {
  const f32 R = GetTriggerRadius(), r = mParams.falloffRadius.get();
  const f32 outer = R * R, inner = r * r;
  if (outer == inner) return 1.0f;
  const f32 f = 1.0f - (d2 - inner) / (outer - inner);
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

float ExplosionComponent::CalcExplosionDamage(float d2) const {
  if (!active_) return 0.0f;
  return mParams.damage.get() * Falloff(d2);
}

void ExplosionComponent::TurnOff() {
  active_ = 0;
  if (trigger_) trigger_->TurnOff();
}

void ExplosionComponent::TurnOn() {
  if (!trigger_ || !container_) return;
  // Set before the trigger and the query, since CalcExplosionDamage answers 0 while this is 0.
  active_ = 1;
  // A trigger already on announces nothing new to listeners inside it, so a
  // second blast within the active period goes off and on again: every
  // listener inside hears an exit and then an enter.
  if (trigger_->on) trigger_->TurnOff();
  trigger_->TurnOn();
  timer_ = ACTIVE_TIME;
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!world) return;
  // Brings the matrix up to date before the centre is read from it.
  container_->UpdateCompMtx();
  const V_t* centre = container_->GetCompPos();
  hkVector4 at;
  at.set(centre->x, centre->y, centre->z);
  auto* sphere = new hkpSphereShape(GetTriggerRadius());
  auto* phantom = new hkpSimpleShapePhantom(sphere, at, hkQuaternion::getIdentity(), LAYER_DEBRIS);
  if (world->addPhantom(phantom)) {
    DynamicPusherCollector collector(this);
    collector.reset();
    phantom->getClosestPoints(collector, world->getCollisionInput());
    world->removePhantom(phantom);
  }
  // The references from new are given up whether or not the world took the phantom.
  phantom->removeReference();
  sphere->removeReference();
  Scorch();
}

void ExplosionComponent::Scorch() {
  const u32 texture = mParams.decalTexture.get();
  const V_t from = *container_->GetCompPos();
  const V_t to = {from.x, from.y - DECAL_DROP, from.z};
  f32 fraction = 0.0f;
  V_t normal;
  hkpRigidBody* body = nullptr;
  if (!HavokPhysics::DoRayCast(&from, &to, LAYER_EXPLOSION, &fraction, &normal, &body) || !body) return;
  const SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(body);
  if (!surface || !surface->IsBloodReceiver() || !texture) return;
  // The ray runs straight down, so only y changes: a fraction of 0.25 puts the hit 0.5 below the
  // centre.
  const V_t hit = {from.x, from.y - DECAL_DROP * fraction, from.z};
  DecalMgr::AddDecal(&hit, &normal, nullptr, DECAL_SIZE, int(texture), 0, 0.0f, 0.0f, 0.0f);
}

void ExplosionComponent::Update(float dt) {
  Component::Update(dt);
  if (!active_) return;
  // In steps of 0.06 s the fourth update takes the timer below 0 and ends the blast.
  timer_ -= dt;
  if (timer_ <= 0.0f) TurnOff();
}

void DynamicPusherCollector::addCdPoint(const hkpCdPoint& point) {
  // One side of the pair is the query's phantom, for which EntityOf gives null, so the other side
  // is tried.
  hkpRigidBody* body = EntityOf(point.m_cdBodyB);
  if (!body) body = EntityOf(point.m_cdBodyA);
  if (!body || !explosion_) return;
  if (PhysicalBaseComponent* physical = HavokPhysics::GetObjectComponent(body)) {
    ComponentContainer* owner = physical->GetContainer();
    auto* health =
        owner ? static_cast<HealthComponent*>(owner->GetComponentByType(int(HealthComponent::TYPE_ID))) : nullptr;
    if (health) health->HitByExplosion(explosion_);
  }
  // Health was dealt with above, so a body that is not pushed can still take damage.
  if (!explosion_->GetIsPushing() || !IsPushed(body->getMotionType())) return;
  if (HavokPhysics::GetObjectProperty(body, PROPERTY_GRENADE) ||
      HavokPhysics::GetObjectProperty(body, PROPERTY_SEEKERFUME))
    return;
  const ComponentContainer* container = explosion_->GetContainer();
  if (!container) return;
  const V_t c = *container->GetCompPos();
  const hkVector4 p = body->getPosition();
  const f32 dx = p(0) - c.x, dy = p(1) - c.y, dz = p(2) - c.z;
  const f32 d2 = dx * dx + dy * dy + dz * dz;
  // With no damage to divide by, the falloff itself is the push's share.
  const f32 f = explosion_->Falloff(d2);
  const f32 length = std::sqrt(d2);
  hkVector4 impulse;
  // The sideways part comes from the full 3D direction: an offset of (3, 4, 0) has length 5 and
  // pushes x by 3 * f, while a body straight overhead is only lifted. A body exactly at the centre
  // has no direction and goes along +x.
  if (length > 0.0f)
    impulse.set(dx / length * ExplosionComponent::PUSH * f, 0.0f, dz / length * ExplosionComponent::PUSH * f);
  else
    impulse.set(ExplosionComponent::PUSH * f, 0.0f, 0.0f);
  impulse(1) = ExplosionComponent::LIFT * f;
  hkVector4 at;
  at.set(c.x, c.y, c.z);
  body->activate();
  // Wakes a sleeping body before the impulse. The impulse acts at the blast's centre, not the
  // body's, so it can also make the body spin.
  body->applyPointImpulse(impulse, at);
}
