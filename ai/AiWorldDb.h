// An NPC's perception: what it has noticed, one entry per perceived person,
// explosion, hotspot or trigger, each with awareness levels in [0, 1] that
// grow while the thing is seen, close or loud and decay otherwise. Entries
// come from one pool shared by every NPC and live while locked: the database
// holds one lock from adding to removal, goals, nodes and scripts their own.
// A removed entry still locked stays readable and reads as gone (no object)
// or at the origin (a position entry).
#pragma once
#include "core/VecTypes.h"
#include "platform/TriggerListener.h"
#include "script/VM.h"

class AiSpatialReader;
struct AiNpcVariables;
class MemPool;

// Entry kinds (AiWorldDbEntry::mnKind).
enum : s8 {
  AIDB_OTHER = 0,
  AIDB_PERSON = 1,
  AIDB_EXPLOSION = 3,
  AIDB_HOTSPOT = 5,
  AIDB_GRENADE = 6,  // searched for, never made
  AIDB_WORLDDB = 8,
};

// Entry flags (AiWorldDbEntry::mnFlags).
enum : u8 {
  AIDBENTRY_DELETED = 0x04,
  AIDBENTRY_KEEP = 0x20,      // kept until forgotten: outlives the trigger's exit
  AIDBENTRY_POSITION = 0x40,  // holds a position, not an object
  AIDBENTRY_TIMED = 0x80,     // told by another NPC; lives mfLifetime seconds
};
// AiWorldDbEntry::mnFlags2.
enum : u8 { AIDBENTRY_EXPLOSION_SET = 0x02 };

class AiWorldDbEntry {
 public:
  // A page of the pool with every level, age and lifetime 0, no lock and no
  // links; null when the pool is used up or absent. The position form is a
  // position entry kept until forgotten.
  static AiWorldDbEntry* Create(char kind, float distance, int owner, void* object);
  static AiWorldDbEntry* Create(char kind, float distance, int owner, const V_t* position);

  void Lock() { ++mnLocks; }
  // The last lock gives the page back to the pool.
  void UnLock();
  bool IsValid() const { return (mnFlags & AIDBENTRY_POSITION) || mpObject; }

  const V_t* GetPosition();
  float GetSpeed();
  VM::VMObject* GetTarnikTable();
  AiSpatialReader* GetSpatialReader();

  // The container owning the perceived trigger; entries are matched by it.
  u32 mnOwner;
  s8 mnKind;
  u8 mnLocks;
  u8 mnFlags;
  u8 mnFlags2;
  f32 mfDistance;
  f32 mfGlobal;
  f32 mfVision;
  f32 mfThreat;
  f32 mfLight;
  f32 mfAge;
  f32 mfLifetime;
  // A PersonSim for persons, a HotspotComponent for hotspots; a position
  // entry holds its point in the same place.
  union {
    void* mpObject;
    V_t mvPos;
  };
  AiWorldDbEntry* mpNext;
  AiWorldDbEntry* mpPrev;
};

class AiWorldDb {
 public:
  enum : int { POOL_ENTRIES = 400 };

  // Empty, with no listener; the blackboard is the NPC's.
  void Init(AiNpcVariables* vars);
  // The vision matrix becomes the body's, raised by 1.0.
  void InitVisionMtx();
  // The listener at position with the class's range and its three filter
  // masks, added to the trigger broad phase.
  void CreateListener(const V_t* position, float radius, u32 friends, u32 enemies, u32 neutral);
  // Destroys the listener and removes every entry.
  void Clear();
  // Once per brain update.
  void Update();

  // The entry pool shared by every NPC.
  static void MemPoolCreate();
  static void MemPoolDestroy();
  // Entries in use.
  static int EntriesInUse();
  static MemPool* sMemPoolDBEntries;

  // The factions scripts change: the listener's wanted filters, which the
  // next Update makes live.
  enum : int { FILTER_FRIENDS = 0, FILTER_ENEMIES = 1, FILTER_NEUTRAL = 2 };
  enum : u8 { FLAG_APPLY_FILTERS = 0x1 };
  // 0 without a listener.
  u32 GetWantedFilter(int which) const { return mpListener ? mpListener->filter[which].wanted : 0; }
  // Without a listener there is nothing to filter and nothing changes.
  void SetWantedFilter(int which, u32 mask) {
    if (!mpListener) return;
    mpListener->filter[which].wanted = mask;
    mnFlags |= FLAG_APPLY_FILTERS;
  }
  TriggerListener* mpListener = nullptr;
  u8 mnFlags = 0;
};
