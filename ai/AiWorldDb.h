// An NPC's perception: what it has noticed, one entry per perceived person,
// explosion, hotspot or trigger, each with awareness levels in [0, 1] that
// grow while the thing is seen, close or loud and decay otherwise. Entries
// come from one pool shared by every NPC and live while locked: the database
// holds one lock from adding to removal, goals, nodes and scripts their own.
// A removed entry still locked stays readable and reads as gone (no object)
// or at the origin (a position entry).
#pragma once
#include "core/Assert.h"
#include "core/VecTypes.h"
#include "platform/TriggerListener.h"
#include "script/NativeRegistry.h"
#include "script/VM.h"

class AiNpc;
class AiSpatialReader;
class PersonSim;
struct AiNpcVariables;
class ComponentContainer;
class MemPool;
class TriggerComponent;
class TriggerListener;
class hkpRigidBody;

// Entry kinds (AiWorldDbEntry::mnKind).
enum : s8 {
  AIDB_OTHER = 0,
  AIDB_PERSON = 1,
  AIDB_READER = 2,  // an avoidance object: the object is its spatial reader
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

  void Lock() {
    BRASH_ASSERT(mnLocks < 0xFF, "an entry's lock count never wraps to none");
    ++mnLocks;
  }
  // The last lock gives the page back to the pool.
  void UnLock();
  bool IsValid() const { return (mnFlags & AIDBENTRY_POSITION) || mpObject; }

  const V_t* GetPosition();
  float GetSpeed();
  VM::VMObject* GetTarnikTable();
  AiSpatialReader* GetSpatialReader();
  // A person entry holding a body; a person-kind trigger on something that
  // is no body makes a position entry, which is never read as one.
  bool HasBody() const { return mnKind == AIDB_PERSON && !(mnFlags & AIDBENTRY_POSITION) && mpObject; }

  // The handle scripts hold for the entry, registered on first use; it goes
  // stale when the page returns to the pool. 0 when the registry is full.
  NativeHandle Handle();
  // The live entry behind a handle, else null.
  static AiWorldDbEntry* FromHandle(u32 handle);
  static constexpr u32 CLASS_ID = 0xB5739613;  // identifier of "aidbentry"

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
  NativeHandle mnHandle;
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
  // A class change: the listener takes the new radius and all three masks
  // at once, leaving what the old masks let in and meeting what the new
  // ones do; nothing changes without a listener.
  void ChangeListener(float radius, u32 friends, u32 enemies, u32 neutral);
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

  // The identity entries are matched by: the container's handle.
  static u32 OwnerOf(ComponentContainer* container);
  // The perceived trigger's owner: its container, or the trigger itself
  // when it has none.
  static u32 OwnerOf(TriggerComponent* trigger);
  ~AiWorldDb();
  // The field-of-view pair of a vision mode (AINPC_VISION_*); an unknown
  // mode is the normal one.
  void SetVisionMode(int mode);
  // The listener leaves the trigger broad phase (exit calls) and comes back.
  void RemoveListener();
  void AddListener();
  // A trigger's entry with one lock, appended; the kind from its kinds.
  void DBEntryAdd(TriggerComponent* trigger);
  // What another NPC tells: a timed copy scaled by the ratio of the two
  // distances, or more awareness of the entry with that owner.
  void DBEntryAddExternal(AiWorldDbEntry* told);
  // Unlinked, its object or position cleared, one lock dropped.
  void DBEntryRemove(AiWorldDbEntry* entry);
  static void ListenerCBEnter(TriggerComponent* trigger, void* db);
  static void ListenerCBExit(TriggerComponent* trigger, void* db);
  // The field-of-view tests: 1 when the target (or the head, when given) is
  // perceived; distance and the unit direction from the eye are written.
  int InFOVNormal(const V_t* target, const V_t* head, hkpRigidBody* body, float* distance, V_t* direction);
  int InFOVSimple(const V_t* target, const V_t* head, hkpRigidBody* body, float* distance, V_t* direction);
  int InFOVSphere(const V_t* target, const V_t* head, hkpRigidBody* body, float* distance, V_t* direction);
  void SetupVisionMtxNormal();
  void SetupVisionMtxSimple();
  void SetupVisionMtxSphere();

  // The factions scripts change: the listener's wanted filters, which the
  // next Update makes live.
  enum : int { FILTER_FRIENDS = 0, FILTER_ENEMIES = 1, FILTER_NEUTRAL = 2 };
  // 0 without a listener.
  u32 GetWantedFilter(int which) const { return mpListener ? mpListener->filter[which].wanted : 0; }
  // Without a listener there is nothing to filter and nothing changes.
  void SetWantedFilter(int which, u32 mask) {
    if (!mpListener) return;
    mpListener->filter[which].wanted = mask;
    mnFlags |= FLAG_COMMIT_FILTERS;
  }

  enum : u8 { FLAG_COMMIT_FILTERS = 0x1 };
  typedef int (AiWorldDb::*InFOVFn)(const V_t*, const V_t*, hkpRigidBody*, float*, V_t*);
  typedef void (AiWorldDb::*SetupVisionFn)();

  AiNpcVariables* mpVars = nullptr;
  AiWorldDbEntry* mpHead = nullptr;
  AiWorldDbEntry* mpTail = nullptr;
  TriggerListener* mpListener = nullptr;
  InFOVFn mpInFOV = nullptr;
  SetupVisionFn mpSetupVisionMtx = nullptr;
  // The translation row is the eye.
  Mtx_t mVisionMtx = {};
  u8 mnFlags = 0;

 private:
  void Append(AiWorldDbEntry* entry);
  PersonSim* Body() const;
  const Mtx_t* BodyMtx() const;
  // The vision matrix becomes the body's, raised by lift.
  void VisionFromBody(float lift);
  // No obstacle on the ray of the vision layer, or only the given body.
  static bool ClearRay(const V_t* from, const V_t* to, hkpRigidBody* body);
  // The cone test of InFOVNormal on one point: 1 inside and unhidden, 0
  // outside or hidden, -1 beyond the range.
  int SeenNormal(const V_t* point, hkpRigidBody* body, float* distance, V_t* direction);
};

// Walks the entry pool against the NPCs that perceive through it and reports
// each fault: the pool's free chain sound; each NPC's list linked both ways,
// head to tail, through pages of the pool in use and on no other list; every
// entry in use owned, with at least the locks of the holders seen (its list
// and the NPC's goals), and a listed one not marked deleted. True when sound,
// and when there is no pool; reads only.
bool AiWorldDb_Check(const AiNpc* const* npcs, int count);
