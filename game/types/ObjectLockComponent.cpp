/*
 * Two independent reasons for holding the container are kept as bits in one word, and a change of
 * a bit is paired with one Lock or Release. Messages, loads and resets drive only the message bit,
 * while the forced opening clears both. With no bit left the component reports itself dead.
 */
#include "game/types/ObjectLockComponent.h"

#include "entity/ComponentContainerMgr.h"

// clang-format off
ComponentStructDescEntry aObjectLockComponentStructDesc[8] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0xD21B0463, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "lockmessage"
    {0xD050838C, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "unlockmessage"
    {0x7EE6FD34, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::NotAName},  // "isdistance"
    {0xD39C6DD9, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},  // "createdist"
    {0x12E16620, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "deletedist"
    {0x06DADD3B, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "culldist"
    {0xE8329589, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "culltime"
};
// clang-format on

// The factory opens every lock of its components in one pass.
class ObjectLockComponentFactory final : public ComponentFactoryOf<ObjectLockComponent> {
 public:
  void ForceUnlock() {
    // An opened lock may be its container's last: the walk keeps every
    // container, and so the lists, whole until the pass is over.
    ContainerWalk walk;
    for (int depth = 0; depth < COMPONENT_DEPTHS; ++depth) {
      Component* sentinel = List(depth);
      if (!sentinel) continue;
      // The list is a ring: the walk starts after the sentinel and ends on coming round to it.
      for (Component* c = NextOf(sentinel); c != sentinel; c = NextOf(c))
        static_cast<ObjectLockComponent*>(c)->ForceUnlock();
    }
  }
};
ObjectLockComponentFactory gObjectLockComponentFactory;

void ObjectLockComponent_ForceUnlockAll() { gObjectLockComponentFactory.ForceUnlock(); }

void ObjectLockComponent::TakeLock(u32 flag) {
  // Without a container the bit stays clear, so a later open cannot release a lock that was never
  // taken.
  if ((lockFlags_ & flag) || !container_) return;
  container_->Lock();
  lockFlags_ |= flag;
}

void ObjectLockComponent::OpenLock(u32 flag) {
  if (!(lockFlags_ & flag)) return;
  // The bit is cleared before the release, because the release may end the container's last hold;
  // nothing here touches a member afterwards.
  lockFlags_ &= ~flag;
  if (container_) container_->Release();
}

void ObjectLockComponent::ForceUnlock() {
  // The second call reads the flags after a possible release, so the caller must keep the
  // container alive, as the factory's walk does.
  DistanceUnlock();
  MessageUnlock();
}

void ObjectLockComponent::Message(int msg) {
  if (u32(msg) == mParams.lockMessage.get())
    MessageLock();
  else if (u32(msg) == mParams.unlockMessage.get())
    MessageUnlock();
}

void* ObjectLockComponent::PersistenceLoad(void* p) {
  return OnRecord_Load(p, this, &ObjectLockComponent::MessageLock, &ObjectLockComponent::MessageUnlock);
}

void* ObjectLockComponent::PersistenceSave(void* p) { return OnRecord_Save(p, lockFlags_ & LOCK_MESSAGE); }

void ObjectLockComponent::PersistenceReset() {
  // Going through the lock methods instead of writing the bit keeps the container's hold in step
  // with it.
  Component_Switch(this, mParams.isActive.get() != 0, &ObjectLockComponent::MessageLock,
                   &ObjectLockComponent::MessageUnlock);
}
