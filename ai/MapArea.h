// The AI's navigation sectors: convex cells of the walkable world, each
// with a floor plane, that the AI map holds per grid cell.
#pragma once
#include "core/Geometry.h"
#include "core/VecTypes.h"

enum : unsigned { MAPAREA_NO_SECTOR = 0xFFFFFFFFu };

// 1 when position lies in sector *sector; otherwise *sector becomes the
// sector that holds it (MAPAREA_NO_SECTOR for none) and the answer is 0.
int MapArea_SectorTest(const V_t* position, unsigned* sector);
// The sector's ground plane, negated, into *plane and 1; 0 (plane untouched)
// when the sector has none.
int MapArea_GetGndPlane(Plane* plane, unsigned sector);
