// The city grid: the cells around the player kept loaded, their placed
// objects made and released a little every frame, and the objects drawn
// view by view. CityMgr runs it; CityMgrPub is the game's handle on the
// current city (gpCityMgr, null while there is none). Entities made for the
// grid's instances lock and unlock their grid instance through it.
#pragma once
#include "city/CellIteratorList.h"
#include "city/CityCellRef.h"
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "data/GridDefinition.h"

class RomInstanceStr;
struct DynArray;

enum : u32 {
  CITY_MAX_VIEW_ORDER = 8,
  CITY_QUEUE_ROOM = 41,
  CITY_MAX_PERMANENT = 128,
  CITY_DYNAMIC_BUCKETS = 30,
  CITY_MAX_DYNAMIC = 100,
  CITY_RENDER_CAP = 300,
  CITY_MAKE_BUDGET = 15,
};

enum : int {
  CITY_CREATED,
  CITY_FIRST_UPDATE,
  CITY_RUNNING,
  CITY_TEARDOWN,
  CITY_FLUSHING,
  CITY_DEAD,
};

// The view order for a looking direction: the dominant axis's view first,
// then the other axis's side, its opposite, and the opposite of the first.
// Views: 0 +x, 1 +z, 2 -x, 3 -z.
void CityMgr_ViewOrder(const V_t* direction, u8 order[4]);
// Whether the point lies inside every bounding plane of the cell.
int CityMgr_IsInCell(const CityGridCell* cell, const V_t* point);

class CityMgr {
 public:
  MEM_CLASS_ALLOC

  explicit CityMgr(GridDefinition* grid);
  ~CityMgr();
  CityMgr(const CityMgr&) = delete;
  CityMgr& operator=(const CityMgr&) = delete;
  bool IsValid() const;

  void Update(float dt, const V_t* position, const V_t* direction);
  // The objects of the cells in view and the dynamic objects: the number
  // counted (at most CITY_RENDER_CAP from the cells).
  int RenderCell();
  void ValidateCell(const V_t* position);
  void ReadReleaseSetup();
  void SetStartCellID(u32 id);
  void DeleteCellData();

  GridDefinition* grid;
  CityGridCell* currentCell;
  CityCellRef currentRef;
  CityCellRef previousRef;
  CityGridCell* previousCell;
  u32 previousCellId;
  V_t position, direction;
  V_t previousPosition, previousDirection;
  u8 viewOrder[CITY_MAX_VIEW_ORDER];
  Queue* addQueue;     // of CityCellRef
  Queue* removeQueue;  // of CityCellRef
  CellIteratorList* list;
  int startFlag;
  // The start cell when none of the stream files holds it, else 0.
  u32 missingStartCell;
  int state;
  DynArray* permanent;  // of RomInstanceStr*, waiting to be ready
  HashFixed* dynamic;   // instance identifier to CityGridInstance*
  u32 backCellId;       // the cell the player was in before the one being left

  static u8 gvRenderID;

 private:
  void Queues();
  void MakeReadyPermanentObjects();

 public:
  // 1 when the instance's object was drawn and counts towards the cap.
  int RenderInstance(CityGridInstance* inst);
};

class CityMgrPub {
 public:
  MEM_CLASS_ALLOC

  // Makes the city manager over the grid (the stream manager's city memory
  // is laid out for it) and becomes the current city.
  explicit CityMgrPub(GridDefinition* grid);
  ~CityMgrPub();
  CityMgrPub(const CityMgrPub&) = delete;
  CityMgrPub& operator=(const CityMgrPub&) = delete;

  void Update(float dt, const V_t* position, const V_t* direction);
  int RenderCell();
  // Asks for the teardown; isDead tells when it is over.
  void Destroy();
  int isIdle();
  int isDead();
  int IsCityLoaded();
  void SetStartCellID(u32 id);
  // The start cell last set when none of the city's stream files holds it
  // (it never comes, and the city never gets a current cell), else 0.
  u32 MissingStartCell();
  void SetBadStreamingCB(CityBadStreamingCB fn, void* user);
  void SetIsPlayerInWorldCB(CityPlayerInWorldCB fn, void* user);
  void AddPermanentObjects(int count, const u32* ids);
  void RemovePermanentObjects(int count, const u32* ids);

  // Reference + 1 (the object is made when it becomes 1).
  void LockObject(CityGridInstance* inst);
  // Reference - 1 when above 0.
  void UnlockObject(CityGridInstance* inst);
  // Drops the instance's object.
  void DestroyCityInstance(CityGridInstance* inst);
  // Adds the instance to the dynamic objects (on) or removes it.
  void SetObjectDynamicState(CityGridInstance* inst, int on);

  CityMgr* mpCityMgr;
};

CityMgr* CityMgrPub_GetCityMgr();

extern CityMgrPub* gpCityMgr;
