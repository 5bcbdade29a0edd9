/*
 * Keeps one rigid body, fixed or keyframed, in step with its container. Init asks for the
 * collision-shape entry, and Update makes the body in the first frame that entry has a shape. From
 * then on Update first brings world membership in line with PHYSICAL_ACTIVE, then, for a body in
 * the world, either carries out a pending reposition or follows a movable container. The steps
 * share flags_, and following also keeps its countdown in settle_.
 */
#include "components/PhysicalComponent.h"

#include <cmath>

#include "core/Matrix.h"
#include "data/StreamEntries.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"
#include "sdk/physics/hkpUtilities.h"

// clang-format off
ComponentStructDescEntry aPhysicalComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x40BA79C2, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Mesh},  // collision shape name
    {0x39931633, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::CollisionLayer},  // "collisionlayer"
};
// clang-format on

THREE_LIST_FACTORY(PhysicalComponent)

namespace {

// Stands in for a missing parameter block: with zeros, shapeName is 0 and so the instance record's
// shape is requested.
const PhysicalParams kNoParams = {};

}  // namespace

PhysicalComponent::PhysicalComponent(int name, ComponentContainer* owner, void* defaults)
    : PhysicalKeyframedBase(name, owner, defaults, sizeof(PhysicalParams), aPhysicalComponentStructDesc,
                            STRUCT_DESC_COUNT, "PhysicalComponent") {}

const PhysicalParams& PhysicalComponent::GetParams() const {
  return Block() ? *reinterpret_cast<const PhysicalParams*>(Block()) : kNoParams;
}

void PhysicalComponent::MoveToPending() { ThreeListFactoryOf<PhysicalComponent>::MoveToPending(this); }

void PhysicalComponent::Init() { ics_ = PhysicalBase_RequestShape(GetParams().shapeName, container_); }

void PhysicalComponent::MakeBody() {
  const bool movable = container_ && container_->IsMovable();
  body_ = PhysicalBase_CreateBody(container_, ics_->shape, PhysicalBase_Layer(GetParams().collisionLayer.get()),
                                  movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED, 1.0f, 0.5f, 0.4f,
                                  0.0f, 0.05f, nullptr, nullptr);
  if (!body_) return;
  PhysicalBase_Tag(body_, this, container_);
  if ((flags_ & PHYSICAL_ACTIVE) && PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE))
    flags_ |= PHYSICAL_IN_WORLD;
}

void PhysicalComponent::Update(float dt) {
  Component::Update(dt);
  if (!body_ && ics_ && ics_->shape) MakeBody();
  if (!body_) return;
  const bool movable = container_ && container_->IsMovable();
  // PHYSICAL_ACTIVE is the wish and PHYSICAL_IN_WORLD the fact. A refused add leaves the second
  // clear, so the next Update tries again.
  if ((flags_ & PHYSICAL_IN_WORLD) && !(flags_ & PHYSICAL_ACTIVE)) {
    PhysicalBase_Remove(body_);
    flags_ &= ~u32(PHYSICAL_IN_WORLD);
  } else if (!(flags_ & PHYSICAL_IN_WORLD) && (flags_ & PHYSICAL_ACTIVE)) {
    // A movable container may have moved while the body was out; a fixed body stays where it was
    // made.
    if (movable) PhysicalBase_PlaceAtContainer(body_, container_);
    if (PhysicalBase_Add(body_, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE)) flags_ |= PHYSICAL_IN_WORLD;
  }
  if (!(flags_ & PHYSICAL_IN_WORLD)) return;
  if (flags_ & PHYSICAL_REPOSITION) {
    if (movable) PhysicalBase_PlaceAtContainer(body_, container_);
    flags_ &= ~u32(PHYSICAL_REPOSITION);
    // The jump replaces this frame's following, which resumes at the next Update.
    return;
  }
  if (movable) PhysicalBase_Follow(body_, container_, dt, &flags_, &settle_);
}

void PhysicalComponent::Beam() {
  if (body_ && container_ && container_->IsMovable()) PhysicalBase_PlaceAtContainer(body_, container_);
}
