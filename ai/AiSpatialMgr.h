// The spatial manager: the pool of NPC brains and the queue of requests that
// bring them to life near the camera.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "script/VM.h"

class AiNpc;
class AiSpatialReader;
class Mission;
class RomInstanceStr;
struct AiClassDesc;
struct HashFixed;

// The cell of a world coordinate in the 8-unit grid: rounded toward minus
// infinity, and one lower again for a negative multiple of 8.
s16 AiSpatial_Cell(float v);

// Create request flags (AiCreateRequest::mnFlags).
enum : u16 {
  AICREATE_ALWAYS_PHYSICAL = 0x2,
  AICREATE_NEVER_PHYSICAL = 0x4,
  AICREATE_START_INVISIBLE = 0x10,
  AICREATE_CONNECT_AREAMAP = 0x80,
  AICREATE_CONNECT_POSITION = 0x200,  // before AICREATE_CONNECT_AREAMAP
  AICREATE_CUTSCENE_EXCLUDE = 0x400,
};
// Where a request spawns (AiCreateRequest::mnKind).
enum : s8 { AICREATE_AT_MARKER = 1, AICREATE_AT_POSITION = 2 };

// A queued NPC, waiting to be made near the camera. The request holds a lock
// on each of its callbacks until it goes.
struct AiCreateRequest {
  AiNpc* mpNpc;
  VM::VMObject* mpCreateCB;
  VM::VMObject* mpDeathCB;
  VM::VMObject* mpSpareCB;  // always null
  VM::VMObject* mpDeleteCB;
  VM::VMObject* mpVoLookup;  // null: the body's own
  // The spawn marker's entry, from the first try until the marker is read.
  RomInstanceStr* mpMarker;
  const AiClassDesc* mpAiClass;
  u32 mnPerson;
  u32 mnCharacter;
  u32 mnAnimTable;
  u32 mnFumesEmitter;  // a container the request waits for, 0 for none
  u32 mnFumesCannon;
  u8 mnSpare;
  s8 mnTexIndex;
  s8 mnMode;
  s8 mnPriority;
  u16 mnFlags;
  s8 mnVisionMode;  // AINPC_VISION_*; another value keeps the NPC's
  s8 mnKind;
  union {
    u32 mnMarkerInstance;
    struct {
      V_t mvPos;
      f32 mfHeading;  // radians
    } mAt;
  };
};

class AiSpatialMgr {
 public:
  MEM_CLASS_ALLOC
  enum : int { NPCS = 30, READERS = 256, TABLE = 20, GRID_BUCKETS = 251, GRID_NODES = 300 };

  // The instance, made on the first call.
  static AiSpatialMgr* Create();
  static void Destroy();
  // Every NPC back to the pool, every request dropped, the grid emptied;
  // readers stay registered.
  static void Flush();
  // Nothing at all for a time step of exactly 0.
  static void Update(float dt);
  static void Render();
  static void RenderCB(void* mgr);

  // The grade of an NPC at (dx, dz) cells from the grading centre: 3 keep,
  // 2 freeze, 1 remove an active one, 0 remove.
  static int EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char mode, char offScreen,
                            float offScreenSeconds);
  // The level of detail at (dx, dz) cells, -1 beyond the last.
  static int EvalCellDeltas2LOD(unsigned short dx, unsigned short dz);
  static int GetCellDistFreezScriptLow();
  static int GetCellDistFreezScriptNormal();
  static int GetCellDistFreezScriptHigh();
  // Registers the reader and puts it in the grid; a 256th is refused.
  static void ReaderAdd(AiSpatialReader* reader);
  static void ReaderRemove(AiSpatialReader* reader);
  // 1 when no reader overlaps the disc, leaving out readers with a flag of
  // skipFlags and the reader whose position is pos itself.
  static int IsPositionClear(const V_t* pos, float radius, int unused, unsigned skipFlags);
  // 1 when a reader of the type overlaps the reader (itself included).
  static int IsReaderInsideType(AiSpatialReader* reader, int type);
  // The cell distance from the position's cell to the grading centre's.
  static void DeltaPos2Cam(const V_t* pos, short* dx, short* dz);

  // A free NPC of the pool named nameCrc, or null when none is left (or there
  // is no manager).
  static AiNpc* AiAlloc(int nameCrc, int maxPriority);
  // Takes the NPC out at once, wherever it is (a queued one with its
  // request), back to the pool; always 1.
  static int AiRemove(AiNpc* npc);
  // Marks the NPC to leave once its body has been off screen for a while.
  static void AiRemoveRequest(AiNpc* npc);
  // Frees up to count NPCs of priority 1 to maxPriority, the frozen and those
  // off screen first; the number freed.
  static int TryToReclaimAi(int count, unsigned maxPriority);
  // 1 when no living NPC that takes a faction of groupMask for an enemy
  // overlaps the disc.
  static int IsPositionClearOfEnemies(const V_t* pos, unsigned groupMask, float radius);
  // The first active NPC named nameCrc, else the first frozen one; the dead
  // and the queued are not looked at.
  static AiNpc* FindAi(int nameCrc);
  // Queues the NPC to be made at a placed marker; the request locks the
  // callbacks it is given.
  static void AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* aiClass, int person, int character, int animTable,
                                    int fumesEmitter, int fumesCannon, int texIndex, VM::VMObject* createCb,
                                    VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voLookup, int priority,
                                    int mode, int flags, int visionMode, int markerInstance);
  // Queues the NPC to be made at a position, facing the heading (radians).
  static void AiCreateRequestNormal(AiNpc* npc, const AiClassDesc* aiClass, int person, int character, int animTable,
                                    int fumesEmitter, int fumesCannon, int texIndex, VM::VMObject* createCb,
                                    VM::VMObject* deathCb, VM::VMObject* deleteCb, VM::VMObject* voLookup, int priority,
                                    int mode, int flags, int visionMode, const V_t* position, float heading);
  // Turns one queued request whose place is ready into an NPC, the last
  // slots first; requests that cannot be made there are dropped.
  static void AiCreateRequestProcess();
  // Drops request index with its locks and marker entry; with returnNpc its
  // NPC goes back to the pool.
  static void AiCreateRequestRemove(unsigned index, int returnNpc);
  // The queued NPCs of a finishing mission leave it; their requests stay.
  static void AiCreateRequestPurgeMission(Mission* mission);
  // The queue's order: priority below 1 first, the rest after; -1, 0 or 1.
  static int AiCreateRequestSort(const void* a, const void* b);
  // Places the spatial grid around the camera of a world that has just
  // started.
  static void InitCamera();

  static AiSpatialMgr* spAiSpatialMgr;
  static HashFixed* mpHashGrid;

  u8 mnFree = 0, mnActive = 0, mnReaders = 0, mnFrozen = 0, mnDead = 0, mnRequests = 0, mnPending = 0;
  u8 mnSpare = 0;
  u32 mnFrame = 0;
  u32 mnWalk = 0;  // counts the walks that run the brains
  f32 mfFrameTime = 0;
  AiSpatialReader* mpReaders[READERS] = {};
  void* mpNpcBlock = nullptr;
  AiNpc* mpFree[NPCS] = {};
  AiNpc* mpActive[NPCS] = {};
  AiNpc* mpFrozen[NPCS] = {};
  AiNpc* mpDead[NPCS] = {};
  AiNpc* mpPending[NPCS] = {};
  AiCreateRequest maRequests[NPCS] = {};
  V_t mvLastCam{};
  V_t mvEarlierCam{};
  V_t mvCentre{};
  f32 mfForwardSpeed = 0;
  f32 mfSideSpeed = 0;
  s8 maTable[TABLE] = {};

 private:
  AiSpatialMgr();
  ~AiSpatialMgr();
  void UpdateInt();
  // Puts the reader in the grid under its present cell when that changed.
  static void Rekey(AiSpatialReader* reader, bool always);
  // Up to max readers of the cells around (cx, cz), x-major.
  static u32 Gather(int cx, int cz, int reach, AiSpatialReader** out, u32 max);
  void TrackCamera();
  // The brains' part of the frame: cells, grading, physics, steering, the
  // brain updates, the dead, removals and requests.
  void UpdateNpcs();
  // True, with the NPC marked, when list[i] is in the list and not yet run
  // by this walk.
  bool FirstInWalk(AiNpc** list, int count, int i);
  void GradeActive();
  void GradeFrozen();
  void ManagePhysics(AiNpc* npc);
  int Grade(AiNpc* npc, unsigned short dx, unsigned short dz);
  void RemoveOnePending();
  // Bends each moving NPC's way around the readers near it.
  void CalculateFlockAdjustVel();
  // Out of the grid and the pending list, reset and back in the free list;
  // the caller takes it out of its own list.
  void Retire(AiNpc* npc);
  // Retires list[i], moving the list's last entry into its place.
  void RetireAt(AiNpc** list, u8* count, int i);
  void Queue(const AiCreateRequest& request);
  void SortRequests();
  // Step one request; true once it made its NPC.
  bool TryRequest(unsigned index);
};

// The AI's pools walked against every NPC that holds their pages: the pooled
// NPCs of the spatial manager (when there is one) and the others given, made
// outside it. The node pool against their plans (ActionMemPool_Check), the
// entry pool against their lists and goals (AiWorldDb_Check). True when both
// are sound; reads only.
bool AiSpatialMgr_CheckPools(const AiNpc* const* others = nullptr, int count = 0);
