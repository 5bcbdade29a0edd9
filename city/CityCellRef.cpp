/*
 * Fills, compares and reads cell references; any nonzero physical is stored as 1, since 256 cut to
 * a byte would read 0.
 */
#include "city/CityCellRef.h"

void CityCellRef_Init(CityCellRef* ref, u32 id, int physical) { *ref = CityCellRef{id, u8(physical ? 1 : 0), {}}; }

int CityCellRef_Cmp(const CityCellRef* a, const CityCellRef* b) { return a->cellId == b->cellId ? 1 : 0; }

int CityCellRef_IsPhysical(const CityCellRef* ref) { return ref->physical; }

u32 CityCellRef_GetCellID(const CityCellRef* ref) { return ref->cellId; }
