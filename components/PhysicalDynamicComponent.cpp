/*
 * Supplies the parameters and the body for a simulated type whose shape is streamed. Init requests
 * the shape entry, and the base's Update calls NewBody each frame until that entry has a shape.
 * The entry also gives the inertia and the centre of mass, while mass, friction and damping come
 * from the parameters.
 */
#include "components/PhysicalDynamicComponent.h"

#include "data/StreamEntries.h"
#include "platform/HavokPhysics.h"

// clang-format off
ComponentStructDescEntry aPhysicalDynamicComponentStructDesc[14] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0xE2D160E8, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::NotAName},  // start dynamic
    {0xD400088D, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::NotAName},  // start asleep
    {0x750F694A, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x88FE0911, COMPTYPE_WORD,   20, 0, nullptr, 0, false, NameKind::Message},  // dynamic message
    {0xBA8D99D8, COMPTYPE_WORD,   24, 0, nullptr, 0, false, NameKind::Message},  // non-dynamic message
    {0x40BA79C2, COMPTYPE_WORD,   28, 0, nullptr, 0, false, NameKind::Mesh},  // collision shape name
    {0x39931633, COMPTYPE_WORD,   32, 0, nullptr, 0, false, NameKind::CollisionLayer},  // "collisionlayer"
    {0x6C035B66, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},  // "mass"
    {0x120C180B, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // "friction"
    {0x4FA8209D, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // "restitution"
    {0x67A5E7AA, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // "lineardamping"
    {0x5017B8A0, COMPTYPE_FLOAT1, 52, 0, nullptr, 0},  // "angulardamping"
};
// clang-format on

COMPONENT_FACTORY(PhysicalDynamicComponent)

void PhysicalDynamicComponent::Init() { ics_ = PhysicalBase_RequestShape(mParams.shapeName.get(), container_); }

PhysicalDynamicSettings PhysicalDynamicComponent::Settings() const {
  return {mParams.isActive.get() != 0,    mParams.startDynamic.get() != 0, mParams.startAsleep.get() != 0,
          mParams.createMessage.get(),    mParams.destroyMessage.get(),    mParams.dynamicMessage.get(),
          mParams.nonDynamicMessage.get()};
}

hkpRigidBody* PhysicalDynamicComponent::NewBody() {
  // Null here is no failure: MakeBody gives up for this frame and the next Update asks again.
  if (!ics_ || !ics_->shape) return nullptr;
  const f32 mass = mParams.mass.get();
  // The entry's diagonal is per unit of mass: 0.4 with a mass of 10 gives 4.
  const V_t inertia = {ics_->diagonal[0] * mass, ics_->diagonal[1] * mass, ics_->diagonal[2] * mass};
  const V_t centre = {ics_->offset[0], ics_->offset[1], ics_->offset[2]};
  // Made with a simulated motion type even when it is to start keyframed; MakeBody switches it
  // afterwards.
  return PhysicalBase_CreateBody(container_, ics_->shape, PhysicalBase_Layer(mParams.collisionLayer.get()),
                                 hkpMotion::MOTION_BOX_INERTIA, mass, mParams.friction.get(), mParams.restitution.get(),
                                 mParams.linearDamping.get(), mParams.angularDamping.get(), &inertia, &centre);
}

void PhysicalDynamicComponent::AddAction(hkpAction* action) {
  if (action_ || !action) return;
  action_ = action;
  hkpWorld* world = HavokPhysics::GetWorld();
  // Does not wait for the body to be in the world. If the world is null or refuses, the action
  // stays in the slot and PutInWorld tries again.
  if (world && world->addAction(action)) flags_ |= DYNAMIC_ACTION_IN_WORLD;
}
