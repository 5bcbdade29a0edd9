// One cell in play: the grid instances its views and extra objects list,
// each either pending (not taken by this cell yet) or made (one reference of
// this cell's), and the cursors of the data the cell requests.
#pragma once
#include "city/CellStr.h"
#include "city/CityGridCell.h"
#include "core/Mem.h"
#include "data/GridDefinition.h"

class CellStr;

enum : u32 {
  CELLIT_EXTRAS = CELL_MAX_VIEWS,  // the list slot of the extra objects
  CELLIT_SLOTS = CELL_MAX_VIEWS + 1,
  CELLIT_NO_LIMIT = 0xFFFFFFFEu,  // a release budget without limit
};

struct CityInstList {
  CityGridInstance** items;
  u16 count;
  u16 capacity;
};

struct CityGridCellIterator {
  MEM_CLASS_ALLOC

  GridDefinition* grid;
  CellStr* cellStr;  // the cell list holds its reference
  u32 numViews;
  CityInstList pending[CELLIT_SLOTS];
  CityInstList made[CELLIT_SLOTS];
  u16 requestsDone;
  u16 giveUpDone;
  u16 loadCursor[CELL_LISTS];
  CityGridInstance** block;  // the lists' items, in one block
};

// An iterator over a loaded cell; listed instances already referenced are
// taken at once when the cell is physical. Null without memory. Indices past
// the grid's instance table are skipped with a message.
CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cellstr);
// Releases nothing (the caller destroys the cell first) and leaves the cell
// entry's reference to the cell list.
void CityGridCellIterator_Delete(CityGridCellIterator* it);

u32 CityGridCellIterator_CellID(const CityGridCellIterator* it);
CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it);
CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it);
int CityGridCellIterator_isPhysical(const CityGridCellIterator* it);
int CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it);
int CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it);
// Whether the cell has difference data (flag bit 5 clear).
int CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it);
int CityGridCellIterator_ViewPending(const CityGridCellIterator* it, u32 view);
int CityGridCellIterator_AnyPending(const CityGridCellIterator* it);
// Restarts the load cursors and the request and give-up flags.
void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it);
// The per-frame budgets of the cell record, capped at 15 and 20.
u32 CityGridCellIterator_MakeBudget(const CityGridCellIterator* it);
u32 CityGridCellIterator_ReleaseBudget(const CityGridCellIterator* it);

// Takes the view's pending instances, making the unreferenced ones at a cost
// of one each: the number made, or -1 when the budget left some pending (or
// the duplicated-data file is busy).
int CityGridCellIterator_CreateView(CityGridCellIterator* it, u32 view, u32 budget);
int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, u32 budget);
// Takes every pending instance that is already referenced.
void CityGridCellIterator_SetPhysical(CityGridCellIterator* it);
// Lets the made instances go, one budget unit for each whose count drops to
// 0: the budget left, or -1 when it ran out first (CELLIT_NO_LIMIT stays
// without limit and reads as -2). Done, the pending list is whole again.
int CityGridCellIterator_DestroyView(CityGridCellIterator* it, u32 view, u32 budget);
int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, u32 budget);
int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, u32 budget);

// Requests the cell's data while the stream manager takes city requests:
// the difference part, or everything. 1 once all are requested.
int CityGridCellIterator_LoadDiffData(CityGridCellIterator* it);
int CityGridCellIterator_LoadAllData(CityGridCellIterator* it);
// Ends the persistence of what the give-up lists name: how many of those
// entries wait in the delayed-delete list.
int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it);
void CityGridCellIterator_FreeAllData(CityGridCellIterator* it);
