// The grid's instances as cells share them: an instance listed in several
// cells is made once, when its reference count becomes 1, and its object goes
// only once nothing references it.
#pragma once
#include "data/GridDefinition.h"

struct HashFixed;

// Says each instance of the grid that neither a stream file nor a loaded
// dataset holds, with the grid's file, counted against the world as a record
// refused: one the grid makes would quietly never be made. How many.
u32 CityGridInstance_CheckHeld(const GridDefinition* grid, const char* file);
// Reference + 1; at 1, an instance without an object has its object made
// (none when the factory declines). 1 when the count became 1.
int CityGridInstance_CreateInstanceA(CityGridInstance* inst);
// Reference - 1 when above 0.
void CityGridInstance_ReleaseInstanceA(CityGridInstance* inst);
// Takes the instance out of the table (the dynamic objects) and lets its
// object go: the grid's lock on the container and on the instance's entry.
void CityGridInstance_DestroyInstanceA(CityGridInstance* inst, HashFixed* table);
