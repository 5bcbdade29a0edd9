/*
 * Builds the collision object at the first update, a body or a phantom as the phantom parameter
 * says, and then keeps it in step with the flags and the container. For a body, Update compares
 * the wanted state with the reached one and adds or removes it; a phantom is dropped directly on
 * deactivation and made again by the next update. Only after that does Update move the object,
 * either by a one-time placement or by following a movable container.
 */
#include "components/PhysicalShapeComponent.h"

#include "components/PhysicalDynamicShapeComponent.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aPhysicalShapeComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x3B7C6E5A, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "radius"
    {0x017D9EB2, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "length"
    {0xC1EC9CF2, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::Archetype},  // phantom
    {0x39931633, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::CollisionLayer},  // "collisionlayer"
};
// clang-format on

THREE_LIST_FACTORY(PhysicalShapeComponent)

namespace {

const PhysicalShapeParams kNoParams = {};

}  // namespace

PhysicalShapeComponent::PhysicalShapeComponent(int name, ComponentContainer* owner, void* defaults)
    : PhysicalKeyframedBase(name, owner, defaults, sizeof(PhysicalShapeParams), aPhysicalShapeComponentStructDesc,
                            STRUCT_DESC_COUNT, "PhysicalShapeComponent"),
      phantom_(nullptr) {}

// The phantom holds this component as its property, so it leaves the world before the base
// destructor runs.
PhysicalShapeComponent::~PhysicalShapeComponent() { DropPhantom(); }

const PhysicalShapeParams& PhysicalShapeComponent::GetParams() const {
  return Block() ? *reinterpret_cast<const PhysicalShapeParams*>(Block()) : kNoParams;
}

void PhysicalShapeComponent::MoveToPending() { ThreeListFactoryOf<PhysicalShapeComponent>::MoveToPending(this); }

hkpShape* PhysicalShapeComponent::CreateShape() const {
  return PhysicalShape_Create(GetParams().radius.get(), GetParams().length.get());
}

void PhysicalShapeComponent::DropPhantom() {
  // Deactivation and destruction both come here, so a second call must find null and do nothing.
  if (!phantom_) return;
  // A phantom made while there was no world was not added to one, hence the test; the world lets
  // go before the last reference is dropped.
  if (hkpWorld* world = phantom_->getWorld()) world->removePhantom(phantom_);
  phantom_->removeReference();
  phantom_ = nullptr;
}

void PhysicalShapeComponent::Beam() {
  // An object on a container that does not move keeps the pose it was created with.
  if (!container_ || !container_->IsMovable()) return;
  if (body_) {
    PhysicalBase_PlaceAtContainer(body_, container_);
  } else if (phantom_) {
    const PhysicalPose pose = PhysicalBase_ContainerPose(container_);
    phantom_->setTransform(pose.position, pose.rotation);
  }
}

void PhysicalShapeComponent::MakePhantom() {
  hkpShape* shape = CreateShape();
  PhysicalPose pose;
  pose.position.set(0.0f, 0.0f, 0.0f);
  if (container_) pose = PhysicalBase_ContainerPose(container_);
  phantom_ = new hkpSimpleShapePhantom(shape, pose.position, pose.rotation,
                                       PhysicalBase_Layer(GetParams().collisionLayer.get()));
  // The phantom holds its own reference to the shape, so the one from CreateShape is given back.
  shape->removeReference();
  // A phantom carries its name and component only.
  HavokPhysics::SetObjectName(phantom_, container_ ? int(container_->GetName()) : 0);
  HavokPhysics::SetObjectComponent(phantom_, this);
  if (hkpWorld* world = HavokPhysics::GetWorld()) world->addPhantom(phantom_);
}

void PhysicalShapeComponent::MakeBody() {
  // A movable container needs a keyframed body that can be driven along; otherwise the body is
  // fixed.
  const bool movable = container_ && container_->IsMovable();
  hkpShape* shape = CreateShape();
  body_ = PhysicalBase_CreateBody(container_, shape, PhysicalBase_Layer(GetParams().collisionLayer.get()),
                                  movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED, 1.0f, 0.5f, 0.4f,
                                  0.0f, 0.05f, nullptr, nullptr);
  shape->removeReference();
  // With body_ still null, the next update tries again.
  if (!body_) return;
  PhysicalBase_Tag(body_, this, container_);
  // An inactive component gets its body too, but outside the world. If the add fails, the in-world
  // bit stays clear and Update tries again.
  if ((flags_ & PHYSICAL_ACTIVE) && PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)) {
    body_->activate();
    flags_ |= PHYSICAL_IN_WORLD;
  }
}

void PhysicalShapeComponent::Update(float dt) {
  Component::Update(dt);
  const bool phantomMode = GetParams().phantom.get() != 0;
  // The phantom exists whatever the active state: one removed by a
  // deactivation comes back here.
  if (phantomMode && !phantom_) MakePhantom();
  if (!phantomMode && !body_) MakeBody();
  if (body_) {
    // Only the state at update time counts: a destroy message followed by a create message between
    // two updates leaves both bits set, and the body never leaves the world.
    if ((flags_ & PHYSICAL_IN_WORLD) && !(flags_ & PHYSICAL_ACTIVE)) {
      PhysicalBase_Remove(body_);
      flags_ &= ~u32(PHYSICAL_IN_WORLD);
    } else if (!(flags_ & PHYSICAL_IN_WORLD) && (flags_ & PHYSICAL_ACTIVE)) {
      // The container may have moved while the body was out, so the body is placed before it
      // enters.
      Beam();
      if (PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)) flags_ |= PHYSICAL_IN_WORLD;
    }
  }
  // MakePhantom has already put the phantom into the world, so activation only sets the in-world
  // bit that lets the code below move it. Until a first activation, Update leaves the phantom
  // where it was made.
  if (phantom_ && (flags_ & PHYSICAL_ACTIVE)) {
    flags_ &= ~u32(PHYSICAL_ACTIVE);
    flags_ |= PHYSICAL_IN_WORLD;
  }
  if (!(flags_ & PHYSICAL_IN_WORLD)) return;
  // The request stays set while the object is out of the world. Once served, it takes the place of
  // following for this update.
  if (flags_ & PHYSICAL_REPOSITION) {
    Beam();
    flags_ &= ~u32(PHYSICAL_REPOSITION);
    return;
  }
  if (!container_ || !container_->IsMovable()) return;
  if (body_) {
    PhysicalBase_Follow(body_, container_, dt, &flags_, &settle_);
  } else if (phantom_) {
    const PhysicalPose pose = PhysicalBase_ContainerPose(container_);
    phantom_->setTransform(pose.position, pose.rotation);
  }
}
