// The baked cell record of a city grid: the cell's bounding planes, its
// neighbours, the identifier lists of what it loads and gives up, its extra
// objects and its views. Fields marked relocated hold offsets from the
// record's start in the file and addresses once resolved.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  CELL_LISTS = 6,  // cells, instances, collision shapes, meshes, mesh data, textures
  CELL_MAX_VIEWS = 8,
  CELL_RELOCATED = 15,  // planes, neighbours, six lists, six give-up lists, extras
  CELL_NO_DIFFERENCE = 0x20,
};

struct CityGridCell {
  u8 numPlanes;
  u8 numNeighbours;
  u8 numPhysicalNeighbours;
  u8 numViews;
  be_Slot32 planes;      // relocated: numPlanes x {f32 normal x, y, z, d}
  be_Slot32 neighbours;  // relocated: u32 cell identifiers
  be_Slot32 lists[CELL_LISTS];
  be_u16 counts[CELL_LISTS][2];  // entries loaded on arrival, and all entries
  be_Slot32 giveUp[CELL_LISTS];
  u8 makeBudget;
  u8 releaseBudget;
  u8 unused86[2];
  u8 flags;
  u8 unused89;
  be_u16 giveUpCounts[CELL_LISTS];
  be_u16 numExtras;
  be_Slot32 extras;  // relocated: u16 indices into the grid's instance table
  // numViews offsets (not relocated) of {u16 count, u16 indices} follow
};
static_assert(sizeof(CityGridCell) == 108);
static_assert(offsetof(CityGridCell, counts) == 36 && offsetof(CityGridCell, giveUp) == 60);
static_assert(offsetof(CityGridCell, flags) == 88 && offsetof(CityGridCell, extras) == 104);

// 1 when every list, view and count of the record stays within size bytes;
// else a message and 0.
int CityGridCell_Check(const CityGridCell* cell, u32 size);
// The stream type of the entries identifier list `list` names (cells,
// instances, collision shapes, meshes, mesh data, textures).
int CityGridCell_ListType(u32 list);
// Turns the 15 relocated offsets into addresses.
void CityGridCell_Relocate(CityGridCell* cell);
