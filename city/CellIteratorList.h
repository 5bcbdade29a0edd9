// The cells in play: cell records still loading (pending), the cells entered
// or around the player (active, the current one at index 0), and the cells
// left behind whose objects are being released (inactive). Each frame it
// releases, requests and makes a budgeted share of the work.
#pragma once
#include "city/CellStr.h"
#include "city/CityCellRef.h"
#include "city/CityGridCellIterator.h"
#include "core/Mem.h"

class CellStr;
struct HashFixed;
struct Queue;

typedef void (*CityBadStreamingCB)(int code, void* user);
typedef int (*CityPlayerInWorldCB)(void* user);

enum : u32 {
  CELLLIST_MAX_CELLS = 70,
  CELLLIST_BUCKETS = 30,
  CELLLIST_MAX_CHANGES = 10,
  CELLLIST_OUT_OF_STEP_BUDGET = 50,
};

class CellIteratorList {
 public:
  MEM_CLASS_ALLOC

  explicit CellIteratorList(GridDefinition* grid);
  // Releases every cell (see DeleteCellData).
  ~CellIteratorList();
  CellIteratorList(const CellIteratorList&) = delete;
  CellIteratorList& operator=(const CellIteratorList&) = delete;

  // Whether the tables could be made.
  bool IsValid() const { return table_ && changes_; }

  // 1 when the cell is in play after the call (pending or active), 0 when it
  // could not be asked for.
  int Add(const CityCellRef* ref);
  void Remove(const CityCellRef* ref);
  // Stores a changed physical flag; a cell becoming physical takes the
  // instances other cells already made.
  void UpdateRef(const CityCellRef* ref);
  // The active cell at index became current: 1 when the stream manager is
  // to make it the game cell now.
  int OnCellChanged(int index, u32 previousCell);
  void Update(u32 budget, const CityCellRef* current, int startFlag);
  void SetViewOrder(int count, const u8* order);

  // The cell-change queue emptied and every cell released (OnPlayerSpawn).
  void OnPlayerSpawn();
  // Every cell's objects and data released, iterators deleted, cell entries
  // let go; a signalled bad streaming is cleared.
  void DeleteCellData();

  int isIdle() const;
  int NumOfActive() const { return int(numActive_); }
  // The active cell's record and identifier; null past the active cells.
  CityGridCell* GetActiveCell(int index, u32* id) const;
  CityGridCellIterator* GetActive(int index) const { return index < int(numActive_) ? active_[index] : nullptr; }
  // The active index of the cell, or -1.
  int FindActive(u32 id) const;
  int NumPending() const { return int(numPending_); }
  int NumInactive() const { return int(numInactive_); }
  int NumChanges() const;
  int ObjectsToMake() const { return objectsToMake_; }

  void SetBadStreamingCB(CityBadStreamingCB fn, void* user);
  void SetIsPlayerInWorldCB(CityPlayerInWorldCB fn, void* user);

  // Cells entered whose objects are not made yet.
  static int m_gnNotCreatedCells;

 private:
  int FindPending(u32 id) const;
  int FindInactive(u32 id) const;
  void Recount();
  void SortActive();
  void SignalBad();
  void ClearBad();
  void Forget(CityGridCellIterator* it);  // out of the cell-change queue
  bool ChangeQueued(const CityGridCellIterator* it, int* at) const;
  CityGridCellIterator* Change(int i) const;
  void TakeLoadedCells();
  int Release();
  int Request(int startFlag);
  void MakeObjects(u32 budget);

  GridDefinition* grid_;
  u32 loadCursor_;  // active index
  u32 viewCursor_;  // into the view order
  CellStr* pending_[CELLLIST_MAX_CELLS];
  u32 numPending_;
  u32 physicalPending_;
  CityGridCellIterator* active_[CELLLIST_MAX_CELLS];
  u32 numActive_;
  u32 physicalActive_;
  CityGridCellIterator* inactive_[CELLLIST_MAX_CELLS];
  u32 numInactive_;
  HashFixed* table_;  // cell identifier to CellStr*
  u8 viewOrder_[CELL_MAX_VIEWS];
  u32 numViewOrder_;
  int objectsToMake_;
  int preloaded_;
  int released_;
  int requestsDone_;
  int firstPassDone_;
  Queue* changes_;  // of CityGridCellIterator*
  CityBadStreamingCB badStreamingCB_;
  void* badStreamingUser_;
  int badSignalled_;
  CityPlayerInWorldCB playerInWorldCB_;
  void* playerInWorldUser_;
};
