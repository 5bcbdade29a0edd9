/*
 * Creates a phantom shaped by the params, moves it with its container each frame, and turns the
 * bodies it penetrates into hits. Update drives it all: a refresh collects the penetrating pairs,
 * filters out the attack's own side, compares the rest with the remembered overlaps and calls the
 * listener. ProcessCollision then reads who attacks and with what from the properties that
 * AttackPhantomCreate put on the phantom, so owner, type bits and shock wave must be settled
 * before creation. The two listeners are static and stateless, shared by the attacks, and differ
 * only in which callback leads to a hit.
 */
#include "game/types/AttackPhantomComponent.h"

#include <algorithm>
#include <cmath>

#include "components/MaterialPropertiesComponent.h"
#include "components/MeshShockwaveComponent.h"
#include "components/PhysicalBase.h"
#include "components/SurfaceComponents.h"
#include "core/Vector.h"
#include "entity/ComponentContainer.h"
#include "game/types/AttackListenerComponent.h"
#include "game/types/TargetComponent.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpWorld.h"
#include "sound/SoundMgr.h"

// clang-format off
ComponentStructDescEntry aAttackPhantomComponentStructDesc[15] = {
    {0x8DDAF3EE, COMPTYPE_WORD,      0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,      4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,      8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0xE293906B, COMPTYPE_WORD,      12, 0, nullptr, 0, false, NameKind::Message},  // "oncollisionmessage"
    {0x11C8546C, COMPTYPE_FLOAT,     16, 0, nullptr, 0},  // "damage"
    {0x3B7C6E5A, COMPTYPE_FLOAT,     20, 0, nullptr, 0},  // "radius"
    {0x017D9EB2, COMPTYPE_FLOAT,     24, 0, nullptr, 0},  // "length"
    {0xB823FE47, COMPTYPE_WORD,      28, 0, nullptr, 0, false, NameKind::Descriptor},  // "attacktype"
    {0x39931633, COMPTYPE_WORD,      32, 0, nullptr, 0, false, NameKind::CollisionLayer},  // "collisionlayer"
    {0x33066074, COMPTYPE_WORD,      36, 0, nullptr, 0, false, NameKind::NotAName},  // continuous
    {0xDC627C7B, COMPTYPE_WORD,      40, 0, nullptr, 0, false, NameKind::NotAName},  // "isbox"
    {0xBA776817, COMPTYPE_FLOAT,     44, 0, nullptr, 0},  // "boxhalfwidth"
    {0xDD7930BC, COMPTYPE_FLOAT,     48, 0, nullptr, 0},  // "boxhalfheight"
    {0xCCCE3151, COMPTYPE_FLOAT,     52, 0, nullptr, 0},  // "boxhalfdepth"
    {0x319B9E70, COMPTYPE_MULTILIST, 56, 0, nullptr, sizeof(AttributesTableEntry), false, NameKind::Nothing},  // "attributes"
};
// clang-format on

COMPONENT_FACTORY(AttackPhantomComponent)

AttackPhantomListener AttackPhantomComponent::mAttackPhantomListener;
AttackPhantomOverlapListener AttackPhantomComponent::mAttackPhantomDOTListener;

namespace {

enum : u32 {
  // Must equal ATTACK_AOE, since Init compares it with the bit that ConvertCRCtoAttackType
  // returns.
  ATTACK_TYPE_AOE = 0x8,
  MATERIAL_HIT_SOUND = 0xCC490E68,
};
// The length of the impulse given to a touched body, whatever its mass: a body of mass 10 gains a
// speed of 0.5, one of mass 2 gains 2.5.
constexpr float kPushImpulse = 5.0f;

hkpRigidBody* RigidBodyOf(const hkpCollidable* c) {
  // The cast below holds only for entities. A phantom's owner is another type, so it gives null
  // here and PositionOf handles it apart.
  if (!c || c->getType() != HK_COLLIDABLE_ENTITY) return nullptr;
  return static_cast<hkpRigidBody*>(c->getOwner());
}

void* Property(const hkpCollidable* c, u32 key) {
  return c && c->getOwner() ? HavokPhysics::GetObjectProperty(c->getOwner(), key) : nullptr;
}

// The world position of a body or shape phantom. A null collidable, or one of another type, gives
// the origin.
V_t PositionOf(const hkpCollidable* c) {
  V_t v = {0.0f, 0.0f, 0.0f};
  if (!c || !c->getOwner()) return v;
  if (hkpRigidBody* body = RigidBodyOf(c))
    V_HavokV(&v, body->getPosition());
  else if (c->getType() == HK_COLLIDABLE_PHANTOM)
    V_HavokV(&v, static_cast<const hkpShapePhantom*>(c->getOwner())->getPosition());
  return v;
}

V_t Normalised(V_t v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector is returned as it is, which avoids a division by zero when two positions
  // coincide.
  if (l > 0.0f) V_Scale(&v, &v, 1.0f / l);
  return v;
}

}  // namespace

// ---- Phantoms and collectors ------------------------------------------------------

NarrowPhaseOverlapPhantom::~NarrowPhaseOverlapPhantom() {
  // Gives back the references taken on entry. Overlaps still open at this point get no exit
  // callback.
  for (const hkpCollidable* c : m_overlaps) c->getOwner()->removeReference();
}

int NarrowPhaseOverlapPhantom::refreshNarrowPhaseCollisions() {
  HitObjectsCollection collection;
  getPenetrations(collection);
  return ProcessCollisions(collection.m_collidables);
}

int AOEPhantom::refreshNarrowPhaseCollisions() {
  // The phantom's shape is only the outer limit of the blast. This collector cuts its contacts
  // down to the height band and the current radius.
  AOECollection collection(m_height, m_radius);
  getPenetrations(collection);
  return ProcessCollisions(collection.m_collidables);
}

// Compares this refresh with the last one and reports in three passes: enters, then overlaps, then
// exits. A new body therefore gets its enter and its first overlap callback in the same refresh.
// The result is 1 if at least one body entered, not the number of them.
int NarrowPhaseOverlapPhantom::ProcessCollisions(const std::vector<const hkpCollidable*>& collected) {
  int entered = 0;
  for (const hkpCollidable* c : collected) {
    // m_overlaps grows inside this loop, so a body collected twice, through two of its parts for
    // example, is entered and referenced only once.
    if (std::find(m_overlaps.begin(), m_overlaps.end(), c) != m_overlaps.end()) continue;
    c->getOwner()->addReference();
    m_overlaps.push_back(c);
    entered = 1;
    if (m_listener) m_listener->collisionEnterCallback({getCollidable(), c});
  }
  for (const hkpCollidable* c : collected)
    if (m_listener) m_listener->collisionOverlapCallback({getCollidable(), c});
  for (size_t i = 0; i < m_overlaps.size();) {
    const hkpCollidable* c = m_overlaps[i];
    if (std::find(collected.begin(), collected.end(), c) != collected.end()) {
      ++i;
      continue;
    }
    // The last entry fills the gap and i stays put so that the moved entry is tested too. With A,
    // B, C and A gone, the list becomes C, B and slot 0 is looked at again.
    m_overlaps[i] = m_overlaps.back();
    m_overlaps.pop_back();
    // The exit callback comes before the release, since that may be the last reference and the
    // callback still receives the collidable.
    if (m_listener) m_listener->collisionExitCallback({getCollidable(), c});
    c->getOwner()->removeReference();
  }
  return entered;
}

bool HitObjectsCollection::Apart(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
  const hkpCollidable* a = bodyA.getRootCollidable();
  const hkpCollidable* b = bodyB.getRootCollidable();
  // A person's weapon names the person as its owner while the person's own
  // body names its body container, so the owner test alone would let a
  // weapon strike the body that holds it: the "person" tag catches that.
  const void* person = Property(a, ATTACKPHANTOM_PROPERTY_PERSON);
  // The null test matters: without it two bodies that belong to no person would match each other
  // and never count as apart.
  if (person && person == Property(b, ATTACKPHANTOM_PROPERTY_PERSON)) return false;
  // Both keys must differ, and two null values count as equal. The owner test spares the holder
  // and the holder's other attacks; the container test spares bodies of the attack itself.
  return Property(a, ATTACKPHANTOM_PROPERTY_OWNER) != Property(b, ATTACKPHANTOM_PROPERTY_OWNER) &&
         Property(a, ATTACKPHANTOM_PROPERTY_CONTAINER) != Property(b, ATTACKPHANTOM_PROPERTY_CONTAINER);
}

void HitObjectsCollection::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
  if (Apart(bodyA, bodyB)) m_collidables.push_back(bodyB.getRootCollidable());
}

void AOECollection::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
  if (!Apart(bodyA, bodyB)) return;
  // Distances run between the positions of the two objects, not their surfaces, so a large body
  // whose edge is inside the blast is left out until the radius reaches its position.
  const V_t centre = PositionOf(bodyA.getRootCollidable());
  const V_t at = PositionOf(bodyB.getRootCollidable());
  V_t d;
  V_Sub(&d, &at, &centre);
  // The band reaches m_height both up and down: with 2, a body 1.5 below passes and one 2.5 above
  // does not.
  if (m_height != 0.0f && std::fabs(d.y) > m_height) return;
  const float r = m_radius ? *m_radius : 0.0f;
  // Squares are compared to save the root. The height difference counts here too, so the volume is
  // a sphere cut by the band: an offset of (2, 1, 2) gives 9 and is still kept at radius 3. A null
  // radius counts as 0.
  if (d.x * d.x + d.y * d.y + d.z * d.z > r * r) return;
  m_collidables.push_back(bodyB.getRootCollidable());
}

// ---- Hits -------------------------------------------------------------------------

void AttackPhantomListener::ProcessCollision(const PhantomCollisionEvent& event) {
  const V_t p = PositionOf(event.m_phantom);
  // The property holds the type bits themselves in the pointer's value, as AttackPhantomCreate
  // stored them, not an address.
  const int bits = int(reinterpret_cast<uintptr_t>(Property(event.m_phantom, ATTACKPHANTOM_PROPERTY_TYPE)));
  const hkpWorldObject* other = event.m_other ? event.m_other->getOwner() : nullptr;
  if (!other) return;

  // Listeners, targets and the push need a physical component. Sound and person damage below do
  // not, so they are still tried without one.
  if (PhysicalBaseComponent* physical = HavokPhysics::GetObjectComponent(other)) {
    if (ComponentContainer* touched = physical->GetContainer()) {
      Component* listeners[5];
      const int n = touched->GetAllComponentsByType(int(AttackListenerComponent::TYPE_ID), listeners, 5);
      for (int i = n - 1; i >= 0; --i) static_cast<AttackListenerComponent*>(listeners[i])->Hit(bits);
      // A target scores the phantom as it scores a projectile, with no speed.
      if (auto* target = static_cast<TargetComponent*>(touched->GetComponentByType(int(TargetComponent::TYPE_ID))))
        target->Hit(const_cast<hkpWorldObject*>(event.m_phantom->getOwner()), event.m_phantom, 0.0f);
    }
    hkpRigidBody* body = RigidBodyOf(event.m_other);
    // Without a rigid body the motion counts as fixed, so the push is skipped. Keyframed and fixed
    // bodies are left out because impulses do not move them.
    const auto motion = body ? body->getMotionType() : hkpMotion::MOTION_FIXED;
    if (body && motion != hkpMotion::MOTION_KEYFRAMED && motion != hkpMotion::MOTION_FIXED) {
      const hkVector4 com = body->getCenterOfMassInWorld();
      V_t c;
      V_HavokV(&c, com);
      V_t push;
      V_Sub(&push, &c, &p);
      push = Normalised(push);
      V_Scale(&push, &push, kPushImpulse);
      hkVector4 impulse;
      HavokV_V(impulse, &push);
      body->activate();
      // Applied at the centre of mass, the impulse pushes the body away from the phantom without
      // making it spin.
      body->applyPointImpulse(impulse, com);
    }
  }

  auto* attack = static_cast<ComponentContainer*>(Property(event.m_phantom, ATTACKPHANTOM_PROPERTY_CONTAINER));
  auto* materials = attack ? static_cast<MaterialPropertiesComponent*>(
                                 attack->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)))
                           : nullptr;
  if (materials) {
    if (SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(other)) {
      // The attack's own materials choose the sound for the surface that was touched; 0 means
      // there is none to play.
      const int sound = materials->GetMaterialAttribute(int(surface->GetMaterialName()), int(MATERIAL_HIT_SOUND), 1.0f);
      auto* mgr = Ostvale::Sound::Sounds::m_instance;
      if (sound && mgr) mgr->Play(Ostvale::Crc32(sound), &p);
    }
  }

  float damage = 0.0f;
  AttributesTable* attributes = nullptr;
  // The fallback when the attack's container has no phantom component: zero damage, no attributes
  // and the bits as type. Otherwise the type becomes the name id from the params, so HitByAttack
  // gets an id while the flag test below still uses the bits.
  int typeId = bits;
  auto* phantomComponent =
      attack ? static_cast<AttackPhantomComponent*>(attack->GetComponentByType(int(AttackPhantomComponent::TYPE_ID)))
             : nullptr;
  if (phantomComponent) {
    damage = phantomComponent->GetDamage();
    attributes = const_cast<AttributesTable*>(phantomComponent->GetAttributes());
    typeId = int(phantomComponent->GetAttackTypeId());
  }

  auto* victim = static_cast<PersonSim*>(HavokPhysics::GetObjectProperty(other, ATTACKPHANTOM_PROPERTY_PERSON));
  // From here on only persons with a description are concerned; other objects are done.
  if (!victim || !victim->mpDesc) return;
  V_t dir;
  V_Sub(&dir, &victim->mvPos, &p);
  dir = Normalised(dir);
  auto* attacker = static_cast<PersonSim*>(Property(event.m_phantom, ATTACKPHANTOM_PROPERTY_PERSON));
  // An attack with no person behind it, or one without a description, lands on every group.
  // Otherwise the groups must share a bit: affectedGroup 0x6 reaches group 0x2 but not 0x1.
  const bool lands =
      !attacker || !attacker->mpDesc || (attacker->mpDesc->affectedGroup.get() & victim->mpDesc->group.get()) != 0;
  if (lands && (u32(bits) & victim->mpDesc->attackableFlags.get())) {
    victim->CreateHitParticle(&p);
    victim->HitByAttack(damage, typeId, attributes, &dir);
  }
  if (victim->mpDesc->isMeleeReflectDamage.get() && attacker) {
    V_t back;
    V_Scale(&back, &dir, -1.0f);
    attacker->HitByAttack(damage, typeId, attributes, &back);
  }
}

// ---- The component ----------------------------------------------------------------

void AttackPhantomComponent::Init() {
  // An owner given before Init is kept; without one the container stands in, so the phantom's
  // owner property is its own container.
  if (!owner_) owner_ = container_;
  attackBits_ = u32(AttackListenerComponent::ConvertCRCtoAttackType(mParams.attackType.get()));
  // Only an area attack looks for a shock wave. Where it finds none the pointer stays null and
  // size and damage come from the params alone.
  if (attackBits_ == ATTACK_TYPE_AOE && container_)
    shockwave_ =
        static_cast<MeshShockwaveComponent*>(container_->GetComponentByType(int(MeshShockwaveComponent::TYPE_ID)));
  // Must come last, as creation copies the owner and the bits and picks the phantom type by the
  // shock wave.
  if (mParams.isActive.get()) AttackPhantomCreate();
}

void AttackPhantomComponent::SetOwner(void* owner, int isPerson) {
  // Takes effect at the next AttackPhantomCreate: a live phantom keeps the owner it was created
  // with. With isPerson set, owner must point to a PersonSim, because ProcessCollision casts it to
  // one.
  owner_ = owner;
  ownerIsPerson_ = isPerson;
}

float AttackPhantomComponent::GetDamage() const {
  float damage;
  if (mParams.isContinuous.get()) {
    // A rate times the last frame's length: 30 per second over 0.02 seconds gives 0.6 for this
    // frame.
    damage = lastDt_ * (shockwave_ ? shockwave_->GetDamageValue() : mParams.damage.get());
  } else {
    damage = mParams.damage.get();
    if (shockwave_) {
      const float inner = shockwave_->GetInnerRadius();
      const float span = shockwave_->GetEndRange() - inner;
      const float radius = shockwave_->GetRadius();
      // Full damage up to the inner radius, then a straight fall to zero at the end range. With
      // inner 2, end 10 and a current radius of 6, the factor is 1 - 4 / 8 = 0.5. The clamp keeps
      // a wave past its end from giving negative damage.
      if (radius > inner && span > 0.0f) damage *= std::max(0.0f, 1.0f - (radius - inner) / span);
    }
  }
  return damage * dmgMultiplier_;
}

void AttackPhantomComponent::AttackPhantomCreate() {
  hkpWorld* world = HavokPhysics::GetWorld();
  // A second start message while the phantom exists does nothing, so the first one is neither
  // replaced nor leaked.
  if (phantom_ || !world || !container_) return;
  // The shape does not grow, so a shock wave's volume is built at its final range and
  // AOECollection narrows it to the live radius.
  const float radius = shockwave_ ? shockwave_->GetEndRange() : mParams.radius.get();
  hkpShape* volume;
  if (mParams.isBox.get()) {
    hkVector4 half;
    half.set(mParams.boxHalfWidth.get(), mParams.boxHalfHeight.get(), mParams.boxHalfDepth.get());
    volume = new hkpBoxShape(half);
  } else if (mParams.length.get() <= 0.0f) {
    volume = new hkpSphereShape(radius);
  } else {
    // The capsule starts at the container's origin and runs along its local z axis, so it reaches
    // forward and is not centred.
    hkVector4 a, b;
    a.set(0.0f, 0.0f, 0.0f);
    b.set(0.0f, 0.0f, mParams.length.get());
    volume = new hkpCapsuleShape(a, b, radius);
  }
  auto* callback = new PhantomCallbackShape;
  auto* shape = new hkpBvShape(volume, callback);
  // The bounding shape holds its own references to both parts, so the creator's are dropped here.
  // The same goes for shape once the phantom has it.
  volume->removeReference();
  callback->removeReference();
  const u32 layer = HavokPhysics::GivenCollisionLayer(mParams.collisionLayer.get(), "an attack's \"collisionlayer\"");
  const PhysicalPose pose = PhysicalBase_ContainerPose(container_);
  // The area phantom keeps the address of the shock wave's radius, so that component must outlive
  // the phantom.
  if (shockwave_)
    phantom_ =
        new AOEPhantom(shape, pose.position, pose.rotation, layer, shockwave_->GetHeight(), &shockwave_->GetRadius());
  else
    phantom_ = new NarrowPhaseOverlapPhantom(shape, pose.position, pose.rotation, layer);
  phantom_->addListener(mParams.isContinuous.get() ? static_cast<PhantomCollisionListener*>(&mAttackPhantomDOTListener)
                                                   : &mAttackPhantomListener);
  world->addPhantom(phantom_);
  shape->removeReference();
  // The properties must be in place before the first refresh, when Apart and ProcessCollision read
  // them. Adding the phantom to the world calls no listener of ours.
  HavokPhysics::SetObjectProperty(phantom_, ATTACKPHANTOM_PROPERTY_OWNER, owner_);
  HavokPhysics::SetObjectProperty(phantom_, ATTACKPHANTOM_PROPERTY_CONTAINER, container_);
  HavokPhysics::SetObjectProperty(phantom_, ATTACKPHANTOM_PROPERTY_TYPE,
                                  reinterpret_cast<void*>(uintptr_t(attackBits_)));
  if (ownerIsPerson_) HavokPhysics::SetObjectProperty(phantom_, ATTACKPHANTOM_PROPERTY_PERSON, owner_);
}

void AttackPhantomComponent::AttackPhantomDestroy() {
  NarrowPhaseOverlapPhantom* phantom = phantom_;
  if (!phantom) return;
  // Cleared first, so the component no longer points at a phantom being torn down; a repeated stop
  // returns above. Removal drops the world's reference and the last line the creator's, and the
  // phantom's destructor releases its overlaps.
  phantom_ = nullptr;
  if (hkpWorld* world = phantom->getWorld()) world->removePhantom(phantom);
  phantom->removeReference();
}

void AttackPhantomComponent::Update(float dt) {
  container_->UpdateCompMtx();
  // Stored before the refresh, because a continuous attack's callbacks call GetDamage during it
  // and need this frame's length.
  lastDt_ = dt;
  if (!phantom_) return;
  const PhysicalPose pose = PhysicalBase_ContainerPose(container_);
  // A sphere looks the same from every side, so it needs only the position; a box or capsule must
  // turn with the container.
  if (mParams.isBox.get() || mParams.length.get() > 0.0f)
    phantom_->setTransform(pose.position, pose.rotation);
  else
    phantom_->setPosition(pose.position);
  // Sent once per refresh in which something new entered, however many bodies did, and not again
  // while they stay inside. This holds for continuous attacks too.
  if (phantom_->refreshNarrowPhaseCollisions() && mParams.onCollisionMessage.get())
    container_->SendMsg(int(mParams.onCollisionMessage.get()), 1);
}

void AttackPhantomComponent::Message(int msg) {
  const u32 m = u32(msg);
  // The two fixed collision messages work alongside the names from the params, so an attack can be
  // switched without naming messages of its own.
  if (m == mParams.startMessage.get() || m == MSG_STARTCOLLISION)
    AttackPhantomCreate();
  else if (m == mParams.stopMessage.get() || m == MSG_STOPCOLLISION)
    AttackPhantomDestroy();
}
