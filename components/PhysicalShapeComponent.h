// A sphere or capsule (along the container's local z) collision body made
// at the first update: fixed or keyframed as PhysicalComponent's body, or,
// in phantom mode, a shape phantom that collects what overlaps it and is
// placed at the container. It shares the archetype's parameter block until
// instance records arrive and lives in the three lists of its factory.
#pragma once
#include <cstddef>

#include "components/PhysicalKeyframedBase.h"
#include "sdk/physics/hkpPhantom.h"

struct PhysicalShapeParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;  // also removes the phantom
  be_f32 radius;
  be_f32 length;   // 0: a sphere
  be_u32 phantom;  // non-zero: phantom mode
  be_u32 collisionLayer;
};
static_assert(sizeof(PhysicalShapeParams) == 28);
static_assert(offsetof(PhysicalShapeParams, phantom) == 20);

extern ComponentStructDescEntry aPhysicalShapeComponentStructDesc[7];

class PhysicalShapeComponent : public PhysicalKeyframedBase {
 public:
  using ParamBlock = PhysicalShapeParams;
  COMPONENT_TYPE(0xE48E620F, 10, aPhysicalShapeComponentStructDesc)  // "physicalshape"

  // defaults: the archetype's block, shared (null: zeros).
  PhysicalShapeComponent(int name, ComponentContainer* owner, void* defaults);
  ~PhysicalShapeComponent() override;

  u32 GetType() override { return TYPE_ID; }
  void Update(float dt) override;

  // A new sphere or capsule of the parameters; one reference, the caller's.
  hkpShape* CreateShape() const;
  // When the container moves: the body, or without one the phantom, to its pose.
  void Beam();
  // The container's teleport (the argument form) is left to the base.
  using Component::Beam;

  const PhysicalShapeParams& GetParams() const;
  // Null in body mode.
  hkpSimpleShapePhantom* GetPhantom() const { return phantom_; }

 protected:
  void MoveToPending() override;
  // Deactivation removes the phantom (the next update makes another).
  void OnInactive() override { DropPhantom(); }

 private:
  void DropPhantom();
  void MakePhantom();
  void MakeBody();

  hkpSimpleShapePhantom* phantom_;
};
