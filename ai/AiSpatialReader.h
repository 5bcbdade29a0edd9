// What the AI's spatial grid tracks of a character or an obstacle: its grid
// cell, its kind, its level of detail, its navigation sector with that
// sector's ground plane, and the sector walls it touches, which the steering
// keeps it away from.
#pragma once
#include "ai/map/MapArea.h"
#include "core/Geometry.h"
#include "script/TarnikObject.h"

enum SPATIALREADER_TYPES : u8 {
  SPATIALREADER_NPC = 1,
  SPATIALREADER_AVOID = 2,
};

enum : u8 {
  SPATIALREADER_AVOIDANCE = 0x1,
  SPATIALREADER_MOVES = 0x2,  // re-keyed in the grid every frame
  SPATIALREADER_IN_GRID = 0x4,
  SPATIALREADER_BLOCKER = 0x10,  // during one steering pass
  SPATIALREADER_NON_PHYSICAL = 0x20,
};

// A point of a reader's hull: at radius from its position, at angle from its
// heading.
struct AiHullPoint {
  f32 radius;
  f32 angle;
};

class AiSpatialReader : public TarnikObject {
 public:
  enum : int { WALLS = 3 };

  explicit AiSpatialReader(int type);
  ~AiSpatialReader() override = default;

  virtual const V_t* GetPosition() = 0;
  // Heading in radians.
  virtual float GetAngle();
  virtual const V_t* GetVelocity() = 0;
  virtual float GetRadius() = 0;
  virtual const AiHullPoint* GetHullPoints();
  virtual int GetNumOfHullPoints();

  void SetFlags(u8 flags) { mnFlags |= flags; }
  void ClrFlags(u8 flags) { mnFlags &= u8(~flags); }

  // Finds the walls of the sector within reach of the reader; 1 when the
  // refresh completed, 0 when the reader has no sector, the sector is not
  // loaded or the reader lies outside it (the walls found so far stay).
  int UpdateMapAreaEdges(int sector);

  s16 mnCellX = -1;
  s16 mnCellZ = -1;
  u8 mnType;
  u8 mnFlags = SPATIALREADER_MOVES;
  s8 mnLod = -1;
  // The next slot of the ring; after a refresh, slots below it hold the walls
  // it found. A third wall wraps it to 0, so none is used.
  u8 mnWallIndex = 0;
  V_t maWallNormals[WALLS] = {};  // pointing into the sector

  // The sector the reader was last found in and its ground plane; a body
  // keeps both current as it moves.
  unsigned mnSector = MAPAREA_NO_SECTOR;
  Plane mGndPlane = {{0.0f, 1.0f, 0.0f}, 0.0f};

 private:
  // Stores the plane as a wall unless the point stands in an open portal's
  // opening on it, margin clear of its ends.
  void AddWall(const MapAreaData* area, const MapAreaSectorNew* sector, const Plane& plane, const V_t& at,
               float margin);
};
