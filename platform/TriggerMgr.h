// Trigger volumes: listener spheres (TriggerListener) and trigger components
// (entity/TriggerComponent.h) as boxes in a broad phase of their own. Every
// update the boxes are sent again and the broad phase's new and lost
// overlaps become the listeners' enter and exit calls.
//
// Trigger kinds are the bits of a 32-bit word, named by a fixed table: bits
// 0-16 say what a trigger is (trip bits), bits 27-31 whose it is (group
// bits). A listener is told of a trigger when one of its filter words,
// masked by the trigger's, keeps a group bit and a trip bit.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "sdk/physics/hkpWorld.h"

class MemPool;
class TriggerComponent;
class TriggerListener;

enum { TRIGGER_KINDS = 32, TRIGGER_MAX_HANDLES = 400, TRIGGER_MAX_LISTENERS = 200 };
enum { TRIGGER_HANDLE_LISTENER = 1, TRIGGER_HANDLE_COMPONENT = 2 };

extern const char* TriggerMgr_apzParse[TRIGGER_KINDS];
extern const int TriggerMgr_apiParse[TRIGGER_KINDS];
const char** TriggerMgr_GetParseArrayString();
const int* TriggerMgr_GetParseArrayCrc32();

class TriggerMgrHkBroadPhaseHandle : public hkpBroadPhaseHandle {
 public:
  MEM_CLASS_ALLOC

  // Takes the handle of the first free slot; null with a message when all
  // are in use. The handle is not in the broad phase yet.
  static TriggerMgrHkBroadPhaseHandle* Create(int type, void* user);
  // The handle's box; callers write it.
  hkAabb* GetAABB();
  // The box around a sphere (fourth components 0).
  void SetSphereBox(const V_t& centre, f32 radius);
  // Enter calls for the pairs the box makes at once.
  void AddToBroadPhase();
  // Exit calls for the pairs it had; the slot stays taken.
  void RemoveFromBroadPhase();
  // Removes it, then frees the slot: the last handle in use moves into it.
  void Destroy();

  static void DoEnterCallbacks(const std::vector<hkpBroadPhaseHandlePair>& pairs);
  static void DoExitCallbacks(const std::vector<hkpBroadPhaseHandlePair>& pairs);

  u32 type;  // TRIGGER_HANDLE_*
  u32 slot;  // in sapBroadPhaseObjects and saAABBs
  void* user;

  static u32 sGroupMask;
  static u32 sTripMask;
  // The mask a trigger component is matched with; set by the component's
  // factory, which lives above this layer.
  static u32 (*spTriggerMaskCB)(const TriggerComponent* trigger);
};

class TriggerMgr {
 public:
  MEM_CLASS_ALLOC

  static TriggerMgr* spTriggerMgr;
  static hkpBroadPhase* spBroadPhase;
  static TriggerMgrHkBroadPhaseHandle* sapBroadPhaseObjects[TRIGGER_MAX_HANDLES];
  static int scBroadPhaseObjects;
  static hkAabb saAABBs[TRIGGER_MAX_HANDLES];
  static MemPool* sMemPoolListeners;

  // Once; later calls return the existing manager.
  static TriggerMgr* Create(int groupMask, int tripMask, const char** names, const int* ids);
  static void Destroy();
  // When dt > 0: steps the trigger world, sends every box in use again, then
  // the enter calls for new pairs and the exit calls for lost ones.
  static void Update(float dt);
  static void Flush();

  static int ParseCollisionFilterStr(const char* text);
  static int ParseCollisionFilterCrc32(const int* ids, int count);
  static void ParseCollisionFilterToStr(int mask, char* out);
  // A descriptor's filter word: parsed from its names, and printed from the
  // big-endian word of a record into a buffer of at least 256 bytes.
  static u32 ParseCollisionFilterField(const char* text);
  static void CollisionFilterFieldToStr(const void* field, char* out);

  hkpWorld* mpWorld;
  const char** mpNames;
  const int* mpIds;

 private:
  TriggerMgrHkBroadPhaseHandle* mpHandles;  // the 400, one block
};
