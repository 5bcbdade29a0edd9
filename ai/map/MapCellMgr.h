// The AI map cells: the navigation cells around the current one, kept loaded
// and fixed up, their portal states kept in the mission's store, and the
// queue of path requests that search them a few steps each frame.
#pragma once
#include "ai/map/MapCell.h"
#include "core/MemPool.h"
#include "core/VecTypes.h"
#include "script/VM.h"

class AiMapStr;
class PersistenceMgr;

enum : u32 {
  MAPCELL_MAX_CELLS = 25,
  MAPCELL_MAX_REQUESTS = 30,
  MAPCELL_UNITS_PER_FRAME = 30,  // search steps shared by the queued requests
};

enum : u8 {
  MAPREQ_DONE = 0x1,
  MAPREQ_FAILED = 0x2,
  MAPREQ_RESULT = 0x4,
};

// The base of a queued map request: the manager hands each a share of the
// frame's search steps until it says it is done.
class MapReqBase {
 public:
  MEM_CLASS_ALLOC

  MapReqBase() = default;
  MapReqBase(const MapReqBase&) = delete;
  MapReqBase& operator=(const MapReqBase&) = delete;
  // Takes the request out of the manager's queue.
  virtual ~MapReqBase();
  virtual void Setup() {}
  // 1, clearing the done and failed bits, when done and not failed; else 0.
  virtual int GetResult();
  virtual int IsDone() { return status & MAPREQ_DONE; }
  virtual int IsResult() { return status & MAPREQ_RESULT; }
  virtual void Update(int /*units*/) {}
  virtual void Render() {}

  u8 status = 0;
  u8 made = 0;    // set by the path search's Create
  u8 queued = 0;  // 1 while in the manager's queue
};

class MapCellMgr {
 public:
  MEM_CLASS_ALLOC

  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Reset() {}
  static void Render() {}
  // The cell the players start in: every listed cell is let go and this one
  // requested.
  static void SetStartCellID(unsigned int id);
  // The blob of the first fixed-up cell whose box holds p, or of the cell
  // with that id; null for none.
  static const MapCellData* GetCell(const V_t* p);
  static const MapCellData* GetCell(unsigned int id);
  // That cell's area when it has a sector, else null.
  static const MapAreaData* GetCellArea(unsigned int id);
  // The index of the cell that should be current for p; -1 for none.
  static int ValidateMapCell(V_t* p);
  // 0 when the queue is full; else 1 (already queued, or queued now).
  static int AddMapRequest(MapReqBase* request);
  static void RemoveMapRequest(MapReqBase* request);
  // Record the portal state under its name in the mission's store, then open
  // (close) every persistent portal of that name in the fixed-up cells.
  static void ActivatePortal(int name);
  static void DeactivatePortal(int name);
  // Lays the mission's store over the fixed-up cells: a portal (or block A
  // switch) without a record opens.
  static void PersistenceUpdate();

  // Where the portal states are kept: the game hands down the mission's
  // store. Null (the default) keeps none.
  typedef PersistenceMgr* (*StoreFn)();
  static void SetMissionStore(StoreFn store);

  // Checks and fixes up the entry's blob once and marks it resolved (0x4),
  // with the recorded portal states laid over it; a blob that fails its
  // check is reported and left unresolved. 1 when the entry is resolved.
  static int FixUp(AiMapStr* entry);

  static MapCellMgr* spMapCellMgr;
  static MemPool sMemPoolRequest;

  u8 mnCells = 0;
  u8 mnRequests = 0;
  s32 mnCurrent = -1;
  AiMapStr* mapCells[MAPCELL_MAX_CELLS] = {};
  MapReqBase* mapRequests[MAPCELL_MAX_REQUESTS] = {};
  V_t mvFocus = {0.0f, 0.0f, 0.0f};

 private:
  MapCellMgr();
  ~MapCellMgr();
  void UpdateInt(float dt);
  void ReleaseCell(u32 index);
  void RequestCell(u32 id);

  bool refused_[MAPCELL_MAX_CELLS] = {};  // reported once; never fixed up
};

extern VM::VMObject* MapCellMgr_pClassTable;
