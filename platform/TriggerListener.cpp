/*
 * Ties a pooled listener record to a broad-phase handle and passes overlap changes on to its
 * owner. A non-null handle means the listener holds a slot in the trigger manager; Add takes one,
 * Remove gives it up, and the manager calls CallEnter and CallExit through it.
 */
#include "platform/TriggerListener.h"

#include "core/MemPool.h"
#include "sdk/os/OS.h"

TriggerListener* TriggerListener::Create(const V_t* position, float radius, TriggerListenerCB enter,
                                         TriggerListenerCB exit, void* user, TriggerComponent** hitList, int* hitCount,
                                         int hitCapacity) {
  void* page = TriggerMgr::sMemPoolListeners ? TriggerMgr::sMemPoolListeners->AllocDataPage() : nullptr;
  if (!page) {
    OSReport("TriggerListener::Create - Error, all %d listeners are in use\n", TRIGGER_MAX_LISTENERS);
    return nullptr;
  }
  auto* l = new (page) TriggerListener;
  l->position = *position;
  l->radius = radius > 0.1f ? radius : 0.1f;
  l->handle = nullptr;
  l->enter = enter;
  l->exit = exit;
  l->user = user;
  l->hitList = hitList;
  l->hitCount = hitCount;
  l->hitCapacity = hitCapacity;
  // With all masks 0 no trigger matches, so the owner must set wanted and commit before any call
  // arrives.
  for (Filter& f : l->filter) f = {0, 0};
  l->filterCount = 1;
  return l;
}

void TriggerListener::Add() {
  if (handle) return;
  handle = TriggerMgrHkBroadPhaseHandle::Create(TRIGGER_HANDLE_LISTENER, this);
  if (!handle) return;
  // The box must be written before the handle is added, since the first overlaps are computed from
  // it.
  handle->SetSphereBox(position, radius);
  handle->AddToBroadPhase();
}

void TriggerListener::UpdateAABB() {
  if (handle) handle->SetSphereBox(position, radius);
}

void TriggerListener::UpdPos(const V_t* p) {
  position = *p;
  UpdateAABB();
}

void TriggerListener::CommitCollisionFilter() {
  if (handle) handle->RemoveFromBroadPhase();
  for (Filter& f : filter) f.live = f.wanted;
  if (handle) handle->AddToBroadPhase();
}

void TriggerListener::Remove() {
  if (!handle) return;
  TriggerMgrHkBroadPhaseHandle* h = handle;
  // Cleared first, so a Remove made from an exit callback during h->Destroy returns at once.
  handle = nullptr;
  h->Destroy();
}

void TriggerListener::Destroy() {
  Remove();
  if (TriggerMgr::sMemPoolListeners) TriggerMgr::sMemPoolListeners->DeletePage(this);
}

void TriggerListener::CallEnter(TriggerComponent* trigger) {
  if (hitList && hitCount && *hitCount < hitCapacity) hitList[(*hitCount)++] = trigger;
  if (enter) enter(trigger, user);
}

void TriggerListener::CallExit(TriggerComponent* trigger) {
  if (hitList && hitCount) {
    for (int i = 0; i < *hitCount; ++i) {
      if (hitList[i] != trigger) continue;
      // The last entry fills the gap, so order is lost: removing A from {A, B, C} leaves {C, B}.
      hitList[i] = hitList[--*hitCount];
      break;
    }
  }
  if (exit) exit(trigger, user);
}
