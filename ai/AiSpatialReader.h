// What the AI's spatial grid tracks of a character or an obstacle: its
// navigation sector, that sector's ground plane and the sector walls it
// touches, which the steering keeps it away from.
#pragma once
#include "ai/map/MapArea.h"
#include "core/Geometry.h"

class AiSpatialReader {
 public:
  // Finds the walls of the sector within reach of the reader; 1 when the
  // refresh completed, 0 when the reader has no sector, the sector is not
  // loaded or the reader lies outside it.
  int UpdateMapAreaEdges(int sector);

  // The sector the reader was last found in and its ground plane; a body
  // keeps both current as it moves.
  unsigned mnSector = MAPAREA_NO_SECTOR;
  Plane mGndPlane = {{0.0f, 1.0f, 0.0f}, 0.0f};
};
