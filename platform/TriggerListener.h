// A sphere that is told which trigger components it starts and stops
// overlapping, filtered by trigger kind and group. It lives in the trigger
// manager's broad phase as the box around the sphere; records come from the
// manager's pool of 200.
#pragma once
#include "core/VecTypes.h"
#include "platform/TriggerMgr.h"

typedef void (*TriggerListenerCB)(TriggerComponent* trigger, void* user);

enum { TRIGGER_LISTENER_FILTERS = 3 };

class TriggerListener {
 public:
  MEM_CLASS_ALLOC

  struct Filter {
    u32 wanted;  // the owner writes it
    u32 live;    // what the broad phase tests
  };

  // A record from the pool, out of the broad phase, all masks 0, one filter
  // slot; radius at least 0.1. Null with a message when the pool is empty
  // or there is no trigger manager.
  static TriggerListener* Create(const V_t* position, float radius, TriggerListenerCB enter, TriggerListenerCB exit,
                                 void* user, TriggerComponent** hitList, int* hitCount, int hitCapacity);

  // Into the broad phase: enter calls for what it already overlaps.
  void Add();
  // The box from the position and radius, seen at the next manager update.
  void UpdateAABB();
  void UpdPos(const V_t* position);
  // wanted -> live; in the broad phase it leaves (exit calls under the old
  // masks) and comes back (enter calls under the new ones).
  void CommitCollisionFilter();
  // Out of the broad phase (exit calls); the record stays.
  void Remove();
  // Out of the broad phase, and the record back to the pool.
  void Destroy();
  void CallEnter(TriggerComponent* trigger);
  void CallExit(TriggerComponent* trigger);

  V_t position;
  f32 radius;
  TriggerMgrHkBroadPhaseHandle* handle;
  TriggerListenerCB enter;
  TriggerListenerCB exit;
  void* user;
  TriggerComponent** hitList;
  int* hitCount;
  int hitCapacity;
  Filter filter[TRIGGER_LISTENER_FILTERS];
  u32 filterCount;
};
