// The baked city grid definition (dataset kind 5): the city's instance table
// and the sizes of its memory pools. Read in place; the two table pointers
// are set when the dataset is fixed up.
#pragma once
#include "core/BigEndian.h"

class ComponentContainer;

struct CityGridInstance {
  be_u32 id;
  be_u16 refCount;
  be_u16 renderStamp;
  be_Ptr32<ComponentContainer> gameObject;
};
static_assert(sizeof(CityGridInstance) == 12);

struct GridBin {
  be_u32 pageSize;  // a multiple of 128
  be_u16 pageCount;
  u8 unused6[2];
};
static_assert(sizeof(GridBin) == 8);

struct GridDefinition {
  be_u32 numInstances;
  be_Ptr32<CityGridInstance> instances;  // the records after this header
  be_u16 numBins;
  be_u16 binFlag;          // 0: pools get two thirds of each count
  be_Ptr32<GridBin> bins;  // the bins after the instance records
  // numInstances CityGridInstance records, then numBins GridBin records
};
static_assert(sizeof(GridDefinition) == 16);

// Bytes the definition needs for its records.
u64 GridDefinition_Sizeof(const GridDefinition* grid);
// Whether a definition read from the disc holds its records within size
// bytes, and no instance holds an object, a use count or a render stamp,
// which only the running game fills; else a message and false.
bool GridDefinition_Check(const GridDefinition* grid, u32 size);
// Points the instance and bin tables at the records that follow the header.
void GridDefinition_SetPtrs(GridDefinition* grid);
// The record with the identifier (linear search), or null.
CityGridInstance* GridDefinition_FindInstanceIndex(GridDefinition* grid, u32 id);
