// A sphere or capsule (along the container's local z) collision body made
// at the first update: fixed or keyframed as PhysicalComponent's body, or,
// in phantom mode, a shape phantom that collects what overlaps it and is
// placed at the container. It shares the archetype's parameter block until
// instance records arrive and lives in the three lists of its factory.
#pragma once
#include <cstddef>

#include "components/PhysicalComponent.h"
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

class PhysicalShapeComponent : public PhysicalBaseComponent {
 public:
  using ParamBlock = PhysicalShapeParams;
  COMPONENT_TYPE(0xE48E620F, 10, aPhysicalShapeComponentStructDesc)  // "physicalshape"

  // defaults: the archetype's block, shared (null: zeros).
  PhysicalShapeComponent(int name, ComponentContainer* owner, void* defaults);
  ~PhysicalShapeComponent() override;

  u32 GetType() override { return TYPE_ID; }
  void LoadParams(const ComponentHeader* records, int arg) override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  // Null in phantom mode.
  hkpRigidBody* GetRigidBody() const override { return body_; }

  // A new sphere or capsule of the parameters; one reference, the caller's.
  hkpShape* CreateShape() const;
  void CreatePhysical();
  void DestroyPhysical();
  // When the container moves: the body, or without one the phantom, to its pose.
  void Beam();
  bool IsLoaded() const { return (flags_ & PHYSICAL_IN_WORLD) != 0; }
  bool IsNeedUpdate() const;

  const PhysicalShapeParams& GetParams() const;
  hkpSimpleShapePhantom* GetPhantom() const { return phantom_; }
  u32 GetFlags() const { return flags_; }

 private:
  void SetActive(bool on);
  bool HasMessages() const;
  void DropPhantom();
  void MakePhantom();
  void MakeBody();

  ComponentParams params_;
  hkpRigidBody* body_;
  hkpSimpleShapePhantom* phantom_;
  u32 flags_;
  f32 settle_;
};
