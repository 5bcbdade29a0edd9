// What the two simulated body types share: a body that is dynamic (the kit
// moves it and the container follows) or keyframed (it is driven towards the
// container), put into and out of the world by messages and game code, one
// action slot whose action enters and leaves the world with the body, and
// the 32-byte saved record of the mode and, while dynamic, the body's pose.
// A type supplies its parameters' answers and the making of its body.
#pragma once
#include <cstddef>

#include "components/PhysicalBase.h"
#include "core/BigEndian.h"
#include "sdk/physics/hkpAction.h"

// The rotation is the engine's (the kit's conjugate). With pose valid 0 the
// pose bytes and the last byte are 0.
struct PhysicalDynamicRecord {
  be_f32 rotation[4];
  be_f32 position[3];
  u8 active;
  u8 dynamic;
  u8 poseValid;
  u8 unused;
};
static_assert(sizeof(PhysicalDynamicRecord) == 32);
static_assert(offsetof(PhysicalDynamicRecord, active) == 28);

enum : u32 {
  DYNAMIC_DYNAMIC = 0x1,  // simulated; clear: keyframed
  DYNAMIC_IN_WORLD = 0x2,
  DYNAMIC_ACTIVE = 0x4,        // wanted in the world
  DYNAMIC_PLACE_ON_ADD = 0x8,  // set to the container's pose when it next enters the world
  DYNAMIC_KEYFRAME_MOVING = 0x10,
  DYNAMIC_POSE_PINNED = 0x20,  // the world matrix holds a restored pose until the body is made
  DYNAMIC_ACTION_IN_WORLD = 0x40,
  // Ours: the body is at a pose loaded since its last update, which a save
  // writes back as it was read (the kit's own copy of a rotation is not
  // bit for bit the one it was given).
  DYNAMIC_POSE_AS_LOADED = 0x80,
};

// What a type's parameters say.
struct PhysicalDynamicSettings {
  bool isActive, startDynamic, startAsleep;
  u32 createMessage, destroyMessage, dynamicMessage, nonDynamicMessage;
};

class PhysicalDynamicBase : public PhysicalBaseComponent {
 public:
  static constexpr f32 MIN_KEYFRAME_DT = 0.02f;

  PhysicalDynamicBase(int name, ComponentContainer* owner);
  ~PhysicalDynamicBase() override;

  void Update(float dt) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(PhysicalDynamicRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkpRigidBody* GetRigidBody() const override { return body_; }

  void CreatePhysical() { flags_ |= DYNAMIC_ACTIVE; }
  void DestroyPhysical() { flags_ &= ~u32(DYNAMIC_ACTIVE); }
  void SetDynamic(int dynamic);
  void ActivateDynamic();
  // Only while the action is in the world: out, released, slot emptied.
  void RemoveAction();
  void Beam();
  // The container's teleport (the argument form) is left to the base.
  using Component::Beam;
  // The common end of loading and of a restored pose.
  void HandlePersistanceFlags(int usePose, const Mtx_t* pose);

  u32 GetFlags() const { return flags_; }
  hkpAction* GetAction() const { return action_; }

 protected:
  virtual PhysicalDynamicSettings Settings() const = 0;
  // A body at the container's pose, not in the world, made with the type's
  // own motion type; null while it cannot be made yet.
  virtual hkpRigidBody* NewBody() = 0;

  hkpRigidBody* body_;
  hkpAction* action_;
  IcsStr* ics_;  // the collision-shape entry, for the types that have one
  u32 flags_;
  bool actionAfterBody_;  // order of entering the world
  f32 loadedPose_[7];     // rotation and position as last loaded

 private:
  void MakeBody();
  void AddSlotAction();
  void TakeOutOfWorld();
  void PutInWorld(bool asleep);
  void FollowContainer(float dt);
};
