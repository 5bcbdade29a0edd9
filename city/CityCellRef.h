// A reference to a grid cell as the city manager queues it: the cell's
// identifier and whether its data are loaded and its objects made (physical).
#pragma once
#include "sdk/Types.h"

struct CityCellRef {
  u32 cellId;
  u8 physical;
  u8 unused[3];
};

void CityCellRef_Init(CityCellRef* ref, u32 id, int physical);
// 1 when both name the same cell, whatever their physical flags.
int CityCellRef_Cmp(const CityCellRef* a, const CityCellRef* b);
int CityCellRef_IsPhysical(const CityCellRef* ref);
u32 CityCellRef_GetCellID(const CityCellRef* ref);
