// A rigid body the kit can simulate, made from the container's streamed
// collision shape with the shape's inertia and centre of mass (the modes,
// the world and the saved record are PhysicalDynamicBase's). Its action
// slot takes over the caller's reference and puts the action into the world
// at once.
#pragma once
#include <cstddef>

#include "components/PhysicalDynamicBase.h"

struct PhysicalDynamicParams {
  be_u32 isActive;
  be_u32 startDynamic;
  be_u32 startAsleep;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 dynamicMessage;
  be_u32 nonDynamicMessage;
  be_u32 shapeName;  // 0: the one the instance record names
  be_u32 collisionLayer;
  be_f32 mass;
  be_f32 friction;
  be_f32 restitution;
  be_f32 linearDamping;
  be_f32 angularDamping;
};
static_assert(sizeof(PhysicalDynamicParams) == 56);
static_assert(offsetof(PhysicalDynamicParams, shapeName) == 28);
static_assert(offsetof(PhysicalDynamicParams, mass) == 36);
static_assert(offsetof(PhysicalDynamicParams, angularDamping) == 52);

extern ComponentStructDescEntry aPhysicalDynamicComponentStructDesc[14];

class PhysicalDynamicComponent
    : public ComponentOf<PhysicalDynamicComponent, PhysicalDynamicParams, PhysicalDynamicBase> {
 public:
  COMPONENT_TYPE(0x0B6C8F2B, 10, aPhysicalDynamicComponentStructDesc)  // "physicaldynamic"

  PhysicalDynamicComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  // Takes over the caller's reference when the slot is empty; else ignored
  // and the caller keeps it.
  void AddAction(hkpAction* action);
  IcsStr* GetCollisionEntry() const { return ics_; }

 protected:
  PhysicalDynamicSettings Settings() const override;
  hkpRigidBody* NewBody() override;
};
