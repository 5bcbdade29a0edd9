// Holds its container alive (a container lock) while a message has locked
// it; a mission's end opens every such lock at once.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

struct ObjectLockParams {
  be_u32 isActive;  // locked by message after a reset
  be_u32 lockMessage;
  be_u32 unlockMessage;
  // The distance lock's settings: data carries them, nothing reads them.
  be_u32 isDistance;
  be_f32 createDist;
  be_f32 deleteDist;
  be_f32 cullDist;
  be_f32 cullTime;
};
static_assert(sizeof(ObjectLockParams) == 32 && offsetof(ObjectLockParams, cullTime) == 28);

extern ComponentStructDescEntry aObjectLockComponentStructDesc[8];

class ObjectLockComponent : public ComponentOf<ObjectLockComponent, ObjectLockParams> {
 public:
  COMPONENT_TYPE(0x0DAF3E71, 0, aObjectLockComponentStructDesc)  // "objectlock"
  enum : u32 { LOCK_MESSAGE = 0x1, LOCK_DISTANCE = 0x2 };

  ObjectLockComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}

  void Message(int msg) override;
  bool IsDead() override { return lockFlags_ == 0; }
  // Saved: whether the message lock is held.
  u32 PersistenceSize() override { return sizeof(OnRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Each takes or opens its one lock on the container; a second take (or an
  // open of a lock not held) does nothing.
  void MessageLock() { TakeLock(LOCK_MESSAGE); }
  void MessageUnlock() { OpenLock(LOCK_MESSAGE); }
  void DistanceLock() { TakeLock(LOCK_DISTANCE); }
  void DistanceUnlock() { OpenLock(LOCK_DISTANCE); }
  // The distance lock, then the message lock, each when held.
  void ForceUnlock();

  u32 LockFlags() const { return lockFlags_; }

 private:
  void TakeLock(u32 flag);
  void OpenLock(u32 flag);

  u32 lockFlags_ = 0;
};

// Opens every object lock, depth by depth, as a world or mission is left.
void ObjectLockComponent_ForceUnlockAll();
