// A collision body made from the container's streamed collision shape: fixed
// when the container cannot move, keyframed when it can. A keyframed body is
// driven towards the container every frame (jumping there beyond 10 units),
// is stopped one settle time after the container last moved, and the
// container's world matrix is then taken from the body, its scale kept.
//
// The component shares the archetype's parameter block until instance
// records arrive, and lives in the three lists of its factory: fixed bodies
// leave the update once in the world.
#pragma once
#include <cstddef>

#include "components/PhysicalKeyframedBase.h"

struct PhysicalParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 shapeName;  // 0: the one the instance record names
  be_u32 collisionLayer;
};
static_assert(sizeof(PhysicalParams) == 20);
static_assert(offsetof(PhysicalParams, shapeName) == 12);
static_assert(offsetof(PhysicalParams, collisionLayer) == 16);

extern ComponentStructDescEntry aPhysicalComponentStructDesc[5];

class PhysicalComponent : public PhysicalKeyframedBase {
 public:
  using ParamBlock = PhysicalParams;
  COMPONENT_TYPE(0xD7293008, 10, aPhysicalComponentStructDesc)  // "physical"

  // defaults: the archetype's block, shared (null: zeros).
  PhysicalComponent(int name, ComponentContainer* owner, void* defaults);

  u32 GetType() override { return TYPE_ID; }
  void Init() override;
  void Update(float dt) override;
  // Puts the body at the container's pose at once when the container moves.
  void Beam();
  // The container's teleport (the argument form) is left to the base.
  using Component::Beam;

  const PhysicalParams& GetParams() const;
  IcsStr* GetCollisionEntry() const { return ics_; }

 protected:
  void MoveToPending() override;

 private:
  void MakeBody();
};
