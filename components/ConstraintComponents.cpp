/*
 * Joins an entity's rigid body to its parent's with Havok constraints built from the entity's
 * parameters. The updates poll for the bodies, so the order in which entities and shapes arrive
 * doesn't matter: a missing body means another try at the next update. A chain link first makes a
 * body of its own, while hinges and springs use the entity's simulated body and also need the
 * create request that Init sets. Hinges and springs build their constraint data and pass it to
 * AddToWorld, and later updates go through Rejoin. Each component holds one reference to its
 * joint, dropped after the joint has left the world.
 */
#include "components/ConstraintComponents.h"

#include <cmath>

#include "components/PhysicalComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "data/StreamEntries.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"
#include "sdk/physics/hkpWorld.h"

// clang-format off
ComponentStructDescEntry aPhysicalChainComponentStructDesc[5] = {
    {0x6C035B66, COMPTYPE_FLOAT1, 0,  0, nullptr, 0},  // "mass"
    {0xF030C6CB, COMPTYPE_FLOAT1, 4,  0, nullptr, 0},  // "tau"
    {0x67A5E7AA, COMPTYPE_FLOAT1, 8,  0, nullptr, 0},  // "lineardamping"
    {0x5017B8A0, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "angulardamping"
    {0xC4420F7B, COMPTYPE_VECTOR, 16, 0, nullptr, 0},  // "endpoint"
};
// The last entry covers two fields of the block, pivot and rotation: seven floats, 28 bytes from
// offset 12, which end the block at 40.
ComponentStructDescEntry aPhysicalHingeComponentStructDesc[4] = {
    {0x401444C9, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::NotAName},  // hinge mode
    {0xE2A2A68E, COMPTYPE_WORD,    4,  0, nullptr, 0, false, NameKind::NotAName},  // second flag
    {0x00814509, COMPTYPE_FLOAT1,  8,  0, nullptr, 0},  // "angle"
    {0xF5F72503, COMPTYPE_POSQUAT, 12, 0, nullptr, 0},  // hinge axis: pivot offset and rotation
};
// The offsets must follow SpringParams. The vector takes 12 bytes from offset 12 and so ends the
// block at 24.
ComponentStructDescEntry aSpringComponentStructDesc[4] = {
    {0x78B00A0B, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // rigid
    {0xADFA1B85, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},  // spring
    {0x47CDF614, COMPTYPE_FLOAT1, 8,  0, nullptr, 0},  // "springconstant"
    {0x43AB9672, COMPTYPE_VECTOR, 12, 0, nullptr, 0},  // anchor offset
};
// clang-format on

COMPONENT_FACTORY(PhysicalChainComponent)
COMPONENT_FACTORY(PhysicalHingeComponent)
COMPONENT_FACTORY(SpringComponent)

namespace {

constexpr f32 kPi = 3.14159265f;

// Null can mean no container, no such component or a component whose body isn't made yet; callers
// wait in each case. The cast is unchecked, so the type passed must be one that derives from
// PhysicalBaseComponent.
hkpRigidBody* BodyOf(ComponentContainer* c, u32 type) {
  auto* p = c ? static_cast<PhysicalBaseComponent*>(c->GetComponentByType(int(type))) : nullptr;
  return p ? p->GetRigidBody() : nullptr;
}

// Looks for the components, not their bodies, which tells a body that is still to come from one
// that can't.
bool HasAny(ComponentContainer* c, u32 first, u32 second) {
  return c && (c->GetComponentByType(int(first)) || c->GetComponentByType(int(second)));
}

// The parent's body: its "physical" one, else that of the fallback type.
hkpRigidBody* ParentBody(ComponentContainer* parent, u32 fallback) {
  hkpRigidBody* body = BodyOf(parent, PhysicalComponent::TYPE_ID);
  // The fallback counts only if the parent has no "physical" component at all. If it has one whose
  // body isn't there yet, the result stays null and the joint waits, rather than being tied to the
  // other body.
  if (!body && parent && !parent->GetComponentByType(int(PhysicalComponent::TYPE_ID))) body = BodyOf(parent, fallback);
  return body;
}

hkVector4 Kit(const V_t& v) {
  hkVector4 out;
  out.set(v.x, v.y, v.z, 0.0f);
  return out;
}

// The joint leaves its world before the component's reference goes. A joint that is in no world,
// as after one of its bodies was taken out, has no owner and only loses the reference. The pointer
// is cleared, so a second call does nothing.
void RemoveFromWorld(hkpConstraintInstance** constraint) {
  if (!*constraint) return;
  if (hkpWorld* world = (*constraint)->getOwner()) world->removeConstraint(*constraint);
  (*constraint)->removeReference();
  *constraint = nullptr;
}

// A body taken out of the world takes its joints with it. The component's
// joint goes back in once its two bodies are in the world again; a joint of
// bodies since made anew is dropped, to be made again for the new ones.
void Rejoin(hkpConstraintInstance** constraint, hkpRigidBody* a, hkpRigidBody* b) {
  hkpConstraintInstance* c = *constraint;
  // A joint with an owner is still in its world and needs nothing.
  if (!c || c->getOwner()) return;
  // The bodies must be given in the order used when the joint was made, the entity's own first and
  // the parent's second. Dropping the joint clears the caller's pointer, so the same update can go
  // on to make a new one.
  if (!a || !b || c->getEntityA() != a || c->getEntityB() != b) {
    RemoveFromWorld(constraint);
    return;
  }
  hkpWorld* world = HavokPhysics::GetWorld();
  // Until both bodies are back in this world the joint is kept outside it and looked at again at
  // the next update.
  if (world && a->getWorld() == world && b->getWorld() == world) world->addConstraint(c);
}

// Data naming a joint whose bodies can never be found is reported once.
// True when the joint can still be made later.
bool JointCanBeMade(ComponentContainer* c, u32 fallback, const char* type, bool* reported) {
  const char* missing = nullptr;
  // Only components are looked for, so a body that is merely late is not reported.
  if (!c->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)))
    missing = "a physicaldynamic component";
  else if (!HasAny(c->parent, PhysicalComponent::TYPE_ID, fallback))
    missing = "a parent with a physical body component";
  if (!missing) return true;
  // The check itself runs at each call, so a joint once reported can still be made if the
  // components turn up later.
  if (!*reported) OSReport("%s: container %08x lacks %s; nothing is joined\n", type, c->id, missing);
  *reported = true;
  return false;
}

// Takes over the caller's reference to the data. On success the caller owns one reference to the
// joint returned; on null nothing is left over, and the caller builds data and joint afresh at a
// later update.
hkpConstraintInstance* AddToWorld(hkpRigidBody* a, hkpRigidBody* b, hkpConstraintData* data) {
  auto* constraint = new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_PSI);
  // The constraint holds the data from here on, so the data goes when the constraint does.
  data->removeReference();
  hkpWorld* world = HavokPhysics::GetWorld();
  if (world && world->addConstraint(constraint)) return constraint;
  // A body not in the world yet: tried again at the next update.
  constraint->removeReference();
  return nullptr;
}

}  // namespace

// ---- Chain links --------------------------------------------------------------

PhysicalChainComponent::~PhysicalChainComponent() {
  // RemoveFromWorld needs the address of a base class pointer, and the address of chain_ doesn't
  // convert to that; hence the local copy and the separate clearing.
  hkpConstraintInstance* chain = chain_;
  RemoveFromWorld(&chain);
  chain_ = nullptr;
  // The chain is gone by now, so the body is no longer tied to anything by it. The body may be
  // null if the shape never arrived, and the test keeps getWorld from being called on it.
  ComponentContainerMgr::DeletePhysical(body_, ics_, body_ && body_->getWorld() ? 1 : 0);
  body_ = nullptr;
  ics_ = nullptr;
}

// Only asks for the shape. Whether it has arrived is looked at in CreateRigidBody, at each update
// until the chain is made.
void PhysicalChainComponent::Init() { ics_ = PhysicalBase_RequestShape(0, container_); }

void PhysicalChainComponent::CreateRigidBody() {
  // Does nothing once there is a body, so Update can call it again while the link still waits for
  // its neighbours.
  if (!ics_ || body_ || !ics_->shape || !container_) return;
  body_ = PhysicalBase_CreateBody(container_, ics_->shape,
                                  PhysicalBase_Layer(Ostvale::Crc32("layer_dynamic_chain").GetValue()),
                                  hkpMotion::MOTION_DYNAMIC, 1.0f, 0.5f, 0.4f, 0.0f, 0.05f, nullptr, nullptr);
  if (!body_) return;
  PhysicalBase_Tag(body_, this, container_);
  // Mass and damping come from the data and are set before the body enters the world.
  body_->setMass(mParams.mass.get());
  body_->setLinearDamping(mParams.linearDamping.get());
  body_->setAngularDamping(mParams.angularDamping.get());
  PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  container_->EnableMovable();
}

// Builds a chain of two or three bodies in the order parent, this link, child, with one constraint
// info for each neighbouring pair. The two counts must stay in step: two bodies take one info,
// three take two.
void PhysicalChainComponent::Link(hkpRigidBody* parentBody) {
  ComponentContainer* child = container_->firstChild;
  PhysicalBaseComponent* childPhysical = nullptr;
  if (child) {
    // The child's "physical" component is preferred to its "physicaldynamic" one. A child that is
    // a chain link itself is not looked for here; it ties itself to this link, which is its
    // parent.
    childPhysical = static_cast<PhysicalBaseComponent*>(child->GetComponentByType(int(PhysicalComponent::TYPE_ID)));
    if (!childPhysical)
      childPhysical =
          static_cast<PhysicalBaseComponent*>(child->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
  }
  hkpRigidBody* childBody = childPhysical ? childPhysical->GetRigidBody() : nullptr;
  // A child that will have a body is waited for.
  if (childPhysical && !childBody) return;
  auto* data = new hkpBallSocketChainData;
  data->m_tau = mParams.tau.get();
  const hkVector4 origin = Kit({0.0f, 0.0f, 0.0f});
  const V_t endpoint = {mParams.endpoint[0].get(), mParams.endpoint[1].get(), mParams.endpoint[2].get()};
  // The pivot is the origin of the parent's body and the endpoint in this link's body. An endpoint
  // of (0, 2, 0) keeps the point two units up the link's own Y axis at the parent's origin, so the
  // link hangs below it.
  data->addConstraintInfoInBodySpace(origin, Kit(endpoint));
  auto* chain = new hkpConstraintChainInstance(data);
  // The chain instance holds the data now, so the pointer stays good for the second info below.
  data->removeReference();
  chain->addEntity(parentBody);
  chain->addEntity(body_);
  if (childBody) {
    // The child's origin is held at this link's origin; the endpoint plays no part in this pair.
    data->addConstraintInfoInBodySpace(origin, origin);
    chain->addEntity(childBody);
  }
  hkpWorld* world = HavokPhysics::GetWorld();
  if (world && world->addConstraint(chain)) {
    chain_ = chain;
    return;
  }
  // The world didn't take the chain. It is let go whole and chain_ stays null, so the next update
  // builds it again.
  chain->removeReference();
}

void PhysicalChainComponent::Update(float) {
  if (!container_) return;
  if (!chain_ && container_->parent) {
    if (!reported_ && !HasAny(container_->parent, PhysicalComponent::TYPE_ID, TYPE_ID)) {
      OSReport("PhysicalChainComponent: container %08x has no parent with a physical body component\n", container_->id);
      reported_ = true;
    }
    hkpRigidBody* parentBody = ParentBody(container_->parent, TYPE_ID);
    // The body doesn't wait for the parent's, so a link further down can already find it as its
    // own parent's body.
    CreateRigidBody();
    if (body_ && parentBody) Link(parentBody);
  }
  // From here the simulation drives the entity: the container takes its matrix from the body.
  if (body_) {
    Mtx_t m;
    PhysicalBase_BodyMtx(body_, &m);
    container_->SetCompMtx(&m);
  }
}

// ---- Hinges ---------------------------------------------------------------------

PhysicalHingeComponent::~PhysicalHingeComponent() { RemoveFromWorld(&constraint_); }

void PhysicalHingeComponent::Update(float) {
  if (!container_) return;
  container_->UpdateCompMtx();
  if (constraint_)
    Rejoin(&constraint_, BodyOf(container_, PhysicalDynamicComponent::TYPE_ID),
           ParentBody(container_->parent, PhysicalDynamicComponent::TYPE_ID));
  // Clearing the request only stops new hinges; one already made has been seen to by Rejoin above.
  if (constraint_ || !(flags_ & CONSTRAINT_CREATE_REQUEST) || !container_->parent) return;
  if (!JointCanBeMade(container_, PhysicalDynamicComponent::TYPE_ID, "PhysicalHingeComponent", &reported_)) return;
  hkpRigidBody* a = BodyOf(container_, PhysicalDynamicComponent::TYPE_ID);
  hkpRigidBody* b = ParentBody(container_->parent, PhysicalDynamicComponent::TYPE_ID);
  if (!a || !b) return;
  const V_t offset = {mParams.pivot[0].get(), mParams.pivot[1].get(), mParams.pivot[2].get()};
  V_t pivot;
  // The offset is added along the world's axes and isn't turned with the entity. An entity at (10,
  // 5, 0) with the offset (0, 2, 0) gets its pivot at (10, 7, 0).
  V_Sum(&pivot, container_->GetCompPos(), &offset);
  const hkTransform ta = hkpConstraint_BodyTransform(a), tb = hkpConstraint_BodyTransform(b);
  hkpConstraintData* data = nullptr;
  if (mParams.hingeMode.get()) {
    const Q_t q = {mParams.rotation[0].get(), mParams.rotation[1].get(), mParams.rotation[2].get(),
                   mParams.rotation[3].get()};
    Mtx_t r;
    Mtx_Q(&r, &q);
    // The Z axis of the rotation; an identity quaternion gives (0, 0, 1).
    const V_t axis = {r.m[8], r.m[9], r.m[10]};
    const f32 angle = mParams.angle.get();
    // Both ends belong to the limited hinge: 0 gives equal limits and 360 a full turn, while -1 or
    // 361 gives a free one.
    if (angle < 0.0f || angle > 360.0f) {
      auto* hinge = new hkpHingeConstraintData;
      hinge->setInWorldSpace(ta, tb, Kit(pivot), Kit(axis));
      data = hinge;
    } else {
      auto* hinge = new hkpLimitedHingeConstraintData;
      hinge->setInWorldSpace(ta, tb, Kit(pivot), Kit(axis));
      // The limits lie evenly around the axis's heading in the XZ plane. For the axis (0, 0, 1)
      // and an angle of 90, base is 1.571 and half is 0.785, so the hinge moves between 0.785 and
      // 2.356 radians. A vertical axis has x and z of zero, which makes base 0.
      const f32 base = std::atan2(axis.z, axis.x);
      const f32 half = angle * kPi / 180.0f * 0.5f;
      hinge->setMinAngularLimit(base - half);
      hinge->setMaxAngularLimit(base + half);
      data = hinge;
    }
  } else {
    // Only the pivot matters in this mode; angle and rotation are not read.
    auto* ball = new hkpBallAndSocketConstraintData;
    ball->setInWorldSpace(ta, tb, Kit(pivot));
    data = ball;
  }
  constraint_ = AddToWorld(a, b, data);
}

// ---- Springs --------------------------------------------------------------------

SpringComponent::~SpringComponent() { RemoveFromWorld(&constraint_); }

// Fixes the anchor in the world once, from where the entity stands now. Update measures from this
// point later, even if the entity has moved by the time the joint is made. Without a container the
// anchor is the bare offset.
void SpringComponent::Init() {
  CreateSpring();
  const V_t offset = {mParams.anchorOffset[0].get(), mParams.anchorOffset[1].get(), mParams.anchorOffset[2].get()};
  V_t at = {0.0f, 0.0f, 0.0f};
  if (container_) {
    container_->UpdateCompMtx();
    at = *container_->GetCompPos();
  }
  V_Sum(&anchor_, &offset, &at);
}

void SpringComponent::Update(float) {
  if (!container_) return;
  container_->UpdateCompMtx();
  if (constraint_)
    Rejoin(&constraint_, BodyOf(container_, PhysicalDynamicComponent::TYPE_ID),
           ParentBody(container_->parent, PhysicalDynamicComponent::TYPE_ID));
  if (constraint_ || !(flags_ & CONSTRAINT_CREATE_REQUEST)) return;
  // The rigid flag, or neither flag, leaves a constraint of no strength.
  f32 strength = 0.0f;
  // Rigid 0, spring 1 and a constant of 0.3 give 0.3; with rigid 1 the same data gives 0.
  if (!mParams.rigid.get() && mParams.spring.get()) strength = mParams.springConstant.get();
  if (!container_->parent) return;
  if (!JointCanBeMade(container_, PhysicalDynamicComponent::TYPE_ID, "SpringComponent", &reported_)) return;
  hkpRigidBody* a = BodyOf(container_, PhysicalDynamicComponent::TYPE_ID);
  hkpRigidBody* b = ParentBody(container_->parent, PhysicalDynamicComponent::TYPE_ID);
  if (!a || !b) return;
  const V_t here = *container_->GetCompPos();
  V_t between;
  V_Sub(&between, &anchor_, &here);
  const hkTransform ta = hkpConstraint_BodyTransform(a), tb = hkpConstraint_BodyTransform(b);
  auto* spring = new hkpStiffSpringConstraintData;
  // Each end is stored in the space of its own body, the entity's position in a and the anchor in
  // b. The rest length is the distance between them at this moment: an offset of (0, 3, 4) and an
  // entity that hasn't moved since Init give 5.
  spring->setInBodySpace(hkpConstraint_ToBodySpace(ta, Kit(here)), hkpConstraint_ToBodySpace(tb, Kit(anchor_)),
                         V_Mag(&between));
  auto* malleable = new hkpMalleableConstraintData(spring);
  // The malleable wrapper holds the spring data from here on.
  spring->removeReference();
  malleable->setStrength(strength);
  constraint_ = AddToWorld(a, b, malleable);
}
