// What the two keyframed body types (PhysicalComponent, PhysicalShapeComponent)
// share: the archetype's parameter block until instance records arrive, the
// active state switched by messages and kept in a 4-byte record when the
// block names a message, the three lists the state moves them between, and
// the body they follow their container with.
#pragma once
#include "components/PhysicalBase.h"
#include "core/BigEndian.h"

// The words both types' blocks start with.
struct PhysicalHeadParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
};
static_assert(sizeof(PhysicalHeadParams) == 12);

// The saved record: the active flag bit as it stands.
struct PhysicalRecord {
  be_u32 active;
};
static_assert(sizeof(PhysicalRecord) == 4);

class PhysicalKeyframedBase : public PhysicalBaseComponent {
 public:
  // The type's block size and table; className labels its messages.
  PhysicalKeyframedBase(int name, ComponentContainer* owner, void* defaults, u32 blockSize,
                        const ComponentStructDescEntry* table, int rows, const char* className);
  // The body out of the world and released, the shape entry released.
  ~PhysicalKeyframedBase() override;

  void LoadParams(const ComponentHeader* records, int arg) override;
  void Message(int msg) override;
  u32 PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkpRigidBody* GetRigidBody() const override { return body_; }

  void CreatePhysical() { SetActive(true); }
  void DestroyPhysical() { SetActive(false); }
  bool IsLoaded() const { return (flags_ & PHYSICAL_IN_WORLD) != 0; }
  bool IsNeedUpdate() const;
  u32 GetFlags() const { return flags_; }
  f32 GetSettleTime() const { return settle_; }

 protected:
  // Front of the pending list of the type's factory.
  virtual void MoveToPending() = 0;
  // The component was made inactive.
  virtual void OnInactive() {}
  // The block (null: none, read as zeros).
  const u8* Block() const { return params_.block; }
  void SetActive(bool on);

  hkpRigidBody* body_;
  IcsStr* ics_;  // the collision-shape entry, for the type that has one
  u32 flags_;
  f32 settle_;

 private:
  const PhysicalHeadParams& Head() const;
  bool HasMessages() const;

  ComponentParams params_;
  const ComponentStructDescEntry* table_;
  int rows_;
  const char* className_;
};
