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

#include "components/PhysicalBase.h"
#include "core/BigEndian.h"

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

// The saved record: the active flag bit as it stands.
struct PhysicalRecord {
  be_u32 active;
};
static_assert(sizeof(PhysicalRecord) == 4);

extern ComponentStructDescEntry aPhysicalComponentStructDesc[5];

class PhysicalComponent : public PhysicalBaseComponent {
 public:
  using ParamBlock = PhysicalParams;
  COMPONENT_TYPE(0xD7293008, 10, aPhysicalComponentStructDesc)  // "physical"

  // defaults: the archetype's block, shared (null: zeros).
  PhysicalComponent(int name, ComponentContainer* owner, void* defaults);
  ~PhysicalComponent() override;

  u32 GetType() override { return TYPE_ID; }
  void LoadParams(const ComponentHeader* records, int arg) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkpRigidBody* GetRigidBody() const override { return body_; }

  void CreatePhysical();
  void DestroyPhysical();
  // Puts the body at the container's pose at once when the container moves.
  void Beam();
  bool IsLoaded() const { return (flags_ & PHYSICAL_IN_WORLD) != 0; }
  bool IsNeedUpdate() const;

  const PhysicalParams& GetParams() const;
  u32 GetFlags() const { return flags_; }
  f32 GetSettleTime() const { return settle_; }
  IcsStr* GetCollisionEntry() const { return ics_; }

 private:
  void SetActive(bool on);
  bool HasMessages() const;
  void MakeBody();

  ComponentParams params_;
  hkpRigidBody* body_;
  IcsStr* ics_;
  u32 flags_;
  f32 settle_;
};
