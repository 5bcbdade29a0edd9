#include "ai/MapArea.h"

#include "core/LeastForm.h"

int MapArea_SectorTest(const V_t*, unsigned* sector) {
  LEAST_FORM("MapArea_SectorTest");
  // No map is loaded, so no sector holds any position.
  if (*sector == MAPAREA_NO_SECTOR) return 1;
  *sector = MAPAREA_NO_SECTOR;
  return 0;
}

int MapArea_GetGndPlane(Plane*, unsigned) {
  LEAST_FORM("MapArea_GetGndPlane");
  return 0;
}
