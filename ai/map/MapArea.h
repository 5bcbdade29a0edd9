// The AI's navigation sectors: convex cells of the walkable world joined by
// portals, held per AI map cell (ai/map/MapCell.h), and the geometric
// questions asked of them. The records are read in place, big-endian.
//
// A sector id is (cell id & 0x7fff0000) | sector index; an id whose cell is
// not loaded and fixed up, or whose index lies past its area's sector count,
// names no sector, and every query gives its empty answer for it.
#pragma once
#include "core/BigEndian.h"
#include "core/Geometry.h"
#include "core/VecTypes.h"

enum : unsigned { MAPAREA_NO_SECTOR = 0xFFFFFFFFu };

enum : u8 {
  MAPAREA_WALKABLE = 0,
  MAPAREA_JUMP_LINK = 1,  // lists the sectors it links where others list planes
  MAPAREA_NOT_WALKABLE = 2,
};

enum : u32 { MAPAREA_CELL_MASK = 0x7FFF0000u, MAPAREA_INDEX_MASK = 0xFFFFu };

struct MapAreaPlane {
  be_V_t normal;
  be_f32 d;
  Plane get() const { return {normal.get(), d.get()}; }
};
static_assert(sizeof(MapAreaPlane) == 16);

struct MapAreaPortalNew {
  be_V_t p0, p1;
  be_u32 closed;  // 0 open, 1 closed
};
static_assert(sizeof(MapAreaPortalNew) == 28);

struct MapAreaPersistentPortal {
  be_u32 name;    // CRC-32 of the portal's persistent name
  be_u32 portal;  // index into the area's portals
};
static_assert(sizeof(MapAreaPersistentPortal) == 8);

// A sector's record: this header, then its planes (a jump link: the ids of
// the sectors it links), its neighbour sector ids and its portal indices, one
// of each per portal slot.
struct MapAreaSectorNew {
  be_u32 unused0;
  be_V_t centre;
  be_f32 radius;  // of the bounding sphere about the centre
  u8 type;
  u8 unused1;
  u8 portalCount;
  u8 planeCount;  // a jump link: the count of linked sectors
  be_Ptr32<MapAreaPlane> planes;
  be_Ptr32<be_u16> portalIndices;
  be_Ptr32<be_u32> neighbours;
};
static_assert(sizeof(MapAreaSectorNew) == 36);

struct MapAreaData {
  be_u32 sectorCount;
  be_u32 externalCount;
  be_u32 portalCount;
  be_u32 persistentCount;
  be_u32 unused;
  be_u32 offsetTableSize;  // bytes
  be_u32 sectorBlockSize;  // bytes
  be_Ptr32<be_u32> sectorOffsets;
  be_Ptr32<u8> sectors;
  be_Ptr32<be_u32> externals;  // sectors of other cells the point search also tries
  be_Ptr32<MapAreaPortalNew> portals;
  be_Ptr32<MapAreaPersistentPortal> persistent;
  be_Ptr32<u8> end;
};
static_assert(sizeof(MapAreaData) == 52);

// The area's sector at index, or null past its count.
const MapAreaSectorNew* MapArea_GetSector(const MapAreaData* area, u32 index);
// The sector named by id, with its area when asked; null for an unknown id.
const MapAreaSectorNew* MapArea_FindSector(unsigned id, const MapAreaData** area = nullptr);

// 1 and the sector's floor plane negated (pointing up) into *plane; 0, plane
// untouched, for an unknown sector or one without a hull.
int MapArea_GetGndPlane(Plane* plane, unsigned id);
Plane* MapArea_GetGndPlane(Plane* plane, const MapAreaSectorNew* sector);
// Puts p 0.1 above the ground plane g, straight up or down.
void MapArea_AdjustPoint2GndPlane(V_t* p, const Plane* g);
// 1 when the point lies in the sector's hull (0.01 of slack on each plane).
int MapArea_IsIsec(const MapAreaSectorNew* sector, const V_t* p);
int MapArea_PortalActivate(MapAreaPortalNew* portal);
int MapArea_PortalDeactivate(MapAreaPortalNew* portal);
// 1 when the direction from a to b lies strictly between the directions from
// a to the portal's ends, about the up axis.
int MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b);
// The portal's horizontal normal pointing away from c.
void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* c);
// Where a path from `from` toward `next` crosses the portal, kept half a unit
// (half the width, on a portal a unit wide or less) from its ends.
void MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* next);

// The sector holding p (searched 1.0 above it, through the cell's own
// sectors, its external ones, then with 0.5 of slack), or MAPAREA_NO_SECTOR
// with *sector null. sector and area may be null.
unsigned MapArea_SectorFind(const V_t* p, const MapAreaSectorNew** sector, const MapAreaData** area, int unused);
// 1 when a sector of p's cell holds p; else 0 and the sector whose centre is
// nearest (*id MAPAREA_NO_SECTOR when the cell has none).
int MapArea_SectorCloseBy(const V_t* p, unsigned* id, const MapAreaSectorNew** sector, const MapAreaData** area);
// 1 when the ray starts in a sector; 2 when it enters one, *t the fraction of
// its length to the nearest entry; else 0.
int MapArea_SectorCloseBy(const Ray* ray, unsigned* id, float* t);
// 1 when p is still in sector *id; otherwise 0 and *id becomes the sector that
// holds p (MAPAREA_NO_SECTOR for none).
int MapArea_SectorTest(const V_t* p, unsigned* id);
// 1 when p lies in sector id, or in a neighbour of id that lists id back.
int MapArea_Clear2Position(unsigned id, const V_t* p);
// The fraction of the horizontal way from `from` to `to` at which it leaves
// sector id, backed off half a unit; 0.0 when it does not leave it.
float MapArea_PositionOnSectorSide(unsigned id, const V_t* from, const V_t* to);
