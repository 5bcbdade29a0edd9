// A simulated sphere or capsule body (the capsule along the container's
// local z) with a gravity factor, continuous collision and, on request, no
// sleep; made at the first update, since it waits for no stream. Its action
// slot adds a reference of its own, and the action enters the world with
// the body, after it.
#pragma once
#include <cstddef>

#include "components/PhysicalDynamicBase.h"

struct PhysicalDynamicShapeParams {
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 dynamicMessage;
  be_u32 nonDynamicMessage;
  be_u32 collisionLayer;
  be_f32 radius;
  be_f32 length;  // 0: a sphere
  be_f32 mass;
  be_f32 friction;
  be_f32 restitution;
  be_f32 linearDamping;
  be_f32 angularDamping;
  be_f32 gravityFactor;
  be_u32 bits;  // DYNAMIC_SHAPE_*
};
static_assert(sizeof(PhysicalDynamicShapeParams) == 56);
static_assert(offsetof(PhysicalDynamicShapeParams, gravityFactor) == 48);
static_assert(offsetof(PhysicalDynamicShapeParams, bits) == 52);

enum : u32 {
  DYNAMIC_SHAPE_ACTIVE = 0x1,
  DYNAMIC_SHAPE_START_DYNAMIC = 0x2,
  DYNAMIC_SHAPE_START_ASLEEP = 0x4,
  DYNAMIC_SHAPE_NEVER_DEACTIVATE = 0x8,
};

extern ComponentStructDescEntry aPhysicalDynamicShapeComponentStructDesc[17];

class PhysicalDynamicShapeComponent
    : public ComponentOf<PhysicalDynamicShapeComponent, PhysicalDynamicShapeParams, PhysicalDynamicBase> {
 public:
  COMPONENT_TYPE(0x7C22AC2F, 10, aPhysicalDynamicShapeComponentStructDesc)  // "physicaldynamicshape"

  PhysicalDynamicShapeComponent(int name, ComponentContainer* owner, void* defaults)
      : ComponentOf(name, owner, defaults) {
    actionAfterBody_ = true;
  }

  // Keeps the action with a reference of its own; it enters the world with
  // the body the next time the body does. A full slot ignores the call.
  void AddAction(hkpAction* action);

 protected:
  PhysicalDynamicSettings Settings() const override;
  hkpRigidBody* NewBody() override;
};

// A sphere of the radius, or (length not 0) a capsule from z = -length/2 to
// z = +length/2; one reference, the caller's.
hkpShape* PhysicalShape_Create(float radius, float length);
