// A rigid body the kit can simulate, made from the container's streamed
// collision shape with the shape's inertia and centre of mass. Dynamic, the
// kit moves it and the container's world matrix follows the body; keyframed,
// the body is driven towards the container every frame. Messages and game
// code switch the mode and put the body in or out of the world; one slot
// holds a kit action that enters and leaves the world with the body.
//
// The saved record holds the mode and, for a dynamic body, its pose.
#pragma once
#include <cstddef>

#include "components/PhysicalBase.h"
#include "core/BigEndian.h"
#include "sdk/physics/hkpAction.h"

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
};

extern ComponentStructDescEntry aPhysicalDynamicComponentStructDesc[14];

class PhysicalDynamicComponent
    : public ComponentOf<PhysicalDynamicComponent, PhysicalDynamicParams, PhysicalBaseComponent> {
 public:
  COMPONENT_TYPE(0x0B6C8F2B, 10, aPhysicalDynamicComponentStructDesc)  // "physicaldynamic"
  static constexpr f32 MIN_KEYFRAME_DT = 0.02f;

  PhysicalDynamicComponent(int name, ComponentContainer* owner, void* defaults);
  ~PhysicalDynamicComponent() override;

  void Init() override;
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
  // Takes over the caller's reference when the slot is empty; else ignored
  // and the caller keeps it.
  void AddAction(hkpAction* action);
  // Only while the action is in the world: out, released, slot emptied.
  void RemoveAction();
  void Beam();
  // The common end of loading and of a restored pose.
  void HandlePersistanceFlags(int usePose, const Mtx_t* pose);

  u32 GetFlags() const { return flags_; }
  hkpAction* GetAction() const { return action_; }
  IcsStr* GetCollisionEntry() const { return ics_; }

 private:
  void MakeBody();
  void TakeOutOfWorld();
  void PutInWorld(bool asleep);
  void FollowContainer(float dt);

  hkpRigidBody* body_;
  hkpAction* action_;
  IcsStr* ics_;
  u32 flags_;
};
