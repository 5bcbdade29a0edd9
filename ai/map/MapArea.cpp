/*
 * Answers where a point, path or ray lies among the navigation sectors, working on the loaded
 * big-endian records in place. An id is split into cell and index, the cell's area comes from
 * MapCellMgr, and the sector's planes are copied to host form on the stack for the hull tests.
 * Planes face outward: normal dot p minus d is at or below zero inside. Plane 0 is the floor, and
 * the side test starts at plane 2. The cells must already be fixed up, since their lists are
 * reached through stored addresses.
 */
#include "ai/map/MapArea.h"

#include "ai/map/MapCell.h"
#include "ai/map/MapCellMgr.h"
#include "core/Vector.h"

namespace {

constexpr f32 kRaise = 1.0f;          // the point search looks this far above the point
constexpr f32 kNearTolerance = 0.5f;  // slack of the search's last pass
constexpr f32 kSideBackOff = 0.5f;

// A jump link keeps sector ids where its planes would be, so this test must come before any read
// of the planes as geometry.
bool HasHull(const MapAreaSectorNew* s) { return s->type != MAPAREA_JUMP_LINK && s->type != MAPAREA_NOT_WALKABLE; }

// The sector's planes in host form; a hull has at most 255.
int Planes(const MapAreaSectorNew* s, Plane (&out)[256]) {
  const MapAreaPlane* planes = s->planes.get();
  for (int i = 0; i < s->planeCount; ++i) out[i] = planes[i].get();
  return s->planeCount;
}

// The cell fills the upper bits and the index the low 16: cell 0x00120000 and index 5 give
// 0x00120005.
unsigned SectorId(const MapCellData* cell, u32 index) { return (cell->cellId.get() & MAPAREA_CELL_MASK) | index; }

bool ListsNeighbour(const MapAreaSectorNew* s, unsigned id) {
  const be_u32* neighbours = s->neighbours.get();
  for (u32 i = 0; i < s->portalCount; ++i)
    if (neighbours[i].get() == id) return true;
  return false;
}

template <class T>
void Put(T** out, T* value) {
  if (out) *out = value;
}

}  // namespace

const MapAreaSectorNew* MapArea_GetSector(const MapAreaData* area, u32 index) {
  if (!area || index >= area->sectorCount.get()) return nullptr;
  // Records vary in length with their lists, so each is reached by its byte offset into the sector
  // block, not by array indexing.
  return reinterpret_cast<const MapAreaSectorNew*>(area->sectors.get() + area->sectorOffsets.get()[index].get());
}

const MapAreaSectorNew* MapArea_FindSector(unsigned id, const MapAreaData** area) {
  if (id == MAPAREA_NO_SECTOR) return nullptr;
  const MapAreaData* a = MapCellMgr::GetCellArea(id);
  const MapAreaSectorNew* s = MapArea_GetSector(a, id & MAPAREA_INDEX_MASK);
  // *area is written only on success, so a caller that reads it after a miss must have set it
  // first.
  if (s && area) *area = a;
  return s;
}

int MapArea_GetGndPlane(Plane* plane, unsigned id) {
  const MapAreaSectorNew* s = MapArea_FindSector(id);
  if (!s || !HasHull(s) || s->planeCount == 0) return 0;
  MapArea_GetGndPlane(plane, s);
  return 1;
}

Plane* MapArea_GetGndPlane(Plane* plane, const MapAreaSectorNew* sector) {
  if (!HasHull(sector) || sector->planeCount == 0) return plane;
  // Negating both the normal and d names the same plane facing the other way: (0, -1, 0) with d -3
  // becomes (0, 1, 0) with d 3, the height y = 3.
  const Plane floor = sector->planes.get()[0].get();
  *plane = {{-floor.normal.x, -floor.normal.y, -floor.normal.z}, -floor.d};
  return plane;
}

void MapArea_AdjustPoint2GndPlane(V_t* p, const Plane* g) {
  // Solves the plane equation for y, so g must not be vertical, where normal.y is zero. Which way
  // g faces does not matter. A level plane with normal (0, 1, 0) and d 3 gives 3.1.
  p->y = (g->d - g->normal.x * p->x - g->normal.z * p->z) / g->normal.y + 0.1f;
}

int MapArea_IsIsec(const MapAreaSectorNew* sector, const V_t* p) {
  if (!HasHull(sector)) return 0;
  Plane planes[256];
  return Point_in_ConvexHull(p, planes, Planes(sector, planes));
}

int MapArea_PortalActivate(MapAreaPortalNew* portal) {
  portal->closed = 0u;
  return 1;
}

int MapArea_PortalDeactivate(MapAreaPortalNew* portal) {
  portal->closed = 1u;
  return 1;
}

int MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b) {
  const V_t p0 = portal->p0.get(), p1 = portal->p1.get();
  V_t d, e0, e1;
  V_Sub(&d, b, a);
  V_Sub(&e0, &p0, a);
  V_Sub(&e1, &p1, a);
  return Line_between_2Lines(&d, &e0, &e1);
}

void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* c) {
  const V_t p0 = portal->p0.get(), p1 = portal->p1.get(), up = {0.0f, 1.0f, 0.0f};
  V_t edge, toC;
  V_Sub(&edge, &p1, &p0);
  V_Cross(out, &edge, &up);
  V_Sub(&toC, c, &p0);
  // The cross product may face either side, so it is flipped when it points toward c. A portal
  // from (0, 0, 0) to (2, 0, 0) with c at (0, 0, 1) ends as (0, 0, -1).
  if (V_Dot(&toC, out) > 0.0f) V_Scale(out, out, -1.0f);
  // A vertical or zero-length portal has no horizontal normal; its near-zero vector is left as it
  // is rather than divided by its length.
  if (V_Dot(out, out) > 1e-5f) V_Norm(out);
}

void MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* next) {
  const V_t p0 = portal->p0.get(), p1 = portal->p1.get();
  V_t e, rel;
  V_Sub(&e, &p1, &p0);
  const f32 len = V_Norm(&e);
  // At width 0.6 the margin is 0.3, so both limits meet in the middle and the clamps below cannot
  // cross.
  const f32 margin = len <= 1.0f ? 0.5f * len : 0.5f;
  auto at = [&](f32 t) { *out = {p0.x + e.x * t, p0.y + e.y * t, p0.z + e.z * t}; };
  V_Sub(&rel, next, &p0);
  const f32 tn = V_Dot(&e, &rel);
  // When next projects past an end, that end decides alone, before from is looked at.
  if (tn <= 0.0f) return at(margin);
  if (tn >= len) return at(len - margin);
  V_Sub(&rel, from, &p0);
  const f32 tf = V_Dot(&e, &rel);
  if (tf <= 0.0f) return at(margin);
  if (tf >= len) return at(len - margin);
  // Both points project inside the portal, so the crossing is halfway between them: on width 4, 1
  // and 3 give 2, while 0.2 and 0.4 give 0.3, which is raised to the margin 0.5.
  f32 t = tn + 0.5f * (tf - tn);
  if (t < margin)
    t = margin;
  else if (t > len - margin)
    t = len - margin;
  at(t);
}

unsigned MapArea_SectorFind(const V_t* p, const MapAreaSectorNew** sector, const MapAreaData** area, int) {
  Put(sector, static_cast<const MapAreaSectorNew*>(nullptr));
  const MapCellData* cell = MapCellMgr::GetCell(p);
  const MapAreaData* a = cell ? MapCell_Area(cell) : nullptr;
  if (!a) return MAPAREA_NO_SECTOR;
  // Raised so that a point resting on the floor, or a little below it, falls inside the hull
  // standing on that floor.
  const V_t q = {p->x, p->y + kRaise, p->z};
  const u32 count = a->sectorCount.get();
  for (u32 i = 0; i < count; ++i) {
    const MapAreaSectorNew* s = MapArea_GetSector(a, i);
    if (!MapArea_IsIsec(s, &q)) continue;
    Put(sector, s);
    Put(area, a);
    return SectorId(cell, i);
  }
  const be_u32* externals = a->externals.get();
  for (u32 i = 0; i < a->externalCount.get(); ++i) {
    // An external id already names its own cell, so it is returned unchanged with that cell's
    // area; one whose cell is not loaded is skipped.
    const unsigned id = externals[i].get();
    const MapAreaData* other = nullptr;
    const MapAreaSectorNew* s = MapArea_FindSector(id, &other);
    if (!s || !MapArea_IsIsec(s, &q)) continue;
    Put(sector, s);
    Put(area, other);
    return id;
  }
  // Only the cell's own sectors get this tolerant pass. The comparison is strict, so among equal
  // distances the first sector wins.
  f32 best = kNearTolerance;
  s32 found = -1;
  for (u32 i = 0; i < count; ++i) {
    const MapAreaSectorNew* s = MapArea_GetSector(a, i);
    if (!HasHull(s)) continue;
    Plane planes[256];
    f32 nearest = kNearTolerance;
    if (Point_in_ConvexHullEx(&q, planes, Planes(s, planes), kNearTolerance, &nearest) && nearest < best) {
      best = nearest;
      found = s32(i);
    }
  }
  if (found < 0) return MAPAREA_NO_SECTOR;
  Put(sector, MapArea_GetSector(a, u32(found)));
  Put(area, a);
  return SectorId(cell, u32(found));
}

int MapArea_SectorCloseBy(const V_t* p, unsigned* id, const MapAreaSectorNew** sector, const MapAreaData** area) {
  *id = MAPAREA_NO_SECTOR;
  const MapCellData* cell = MapCellMgr::GetCell(p);
  const MapAreaData* a = cell ? MapCell_Area(cell) : nullptr;
  if (!a) return 0;
  f32 best = 1e9f;
  for (u32 i = 0; i < a->sectorCount.get(); ++i) {
    const MapAreaSectorNew* s = MapArea_GetSector(a, i);
    const bool inside = MapArea_IsIsec(s, p);
    // Sectors without a hull are never inside but still compete by centre distance. A sector that
    // holds p ends the search, whatever nearer centre came before.
    if (!inside) {
      const V_t centre = s->centre.get();
      V_t d;
      V_Sub(&d, &centre, p);
      const f32 dist = V_Mag(&d);
      if (!(dist < best)) continue;
      best = dist;
    }
    *id = SectorId(cell, i);
    Put(sector, s);
    Put(area, a);
    if (inside) return 1;
  }
  return 0;
}

int MapArea_SectorCloseBy(const Ray* ray, unsigned* id, float* t) {
  *t = 1e9f;
  *id = MAPAREA_NO_SECTOR;
  const MapCellData* cell = MapCellMgr::GetCell(&ray->origin);
  const MapAreaData* a = cell ? MapCell_Area(cell) : nullptr;
  if (!a) return 0;
  int result = 0;
  for (u32 i = 0; i < a->sectorCount.get(); ++i) {
    const MapAreaSectorNew* s = MapArea_GetSector(a, i);
    // Starting inside a sector outranks hits already noted, so *t has meaning only with the answer
    // 2.
    if (MapArea_IsIsec(s, &ray->origin)) {
      *id = SectorId(cell, i);
      return 1;
    }
    const Sphere bound = {s->centre.get(), s->radius.get()};
    if (!HasHull(s) || !Sphere_x_Ray(&bound, ray)) continue;
    Plane planes[256];
    const int n = Planes(s, planes);
    // Starts past plane 0, so crossing the floor is never taken for an entry.
    for (int k = 1; k < n; ++k) {
      f32 hit = 0.0f;
      if (Ray_x_Plane(ray, &planes[k], &hit) && hit < *t) {
        *t = hit;
        *id = SectorId(cell, i);
        result = 2;
      }
    }
  }
  return result;
}

int MapArea_SectorTest(const V_t* p, unsigned* id) {
  const MapAreaSectorNew* s = MapArea_FindSector(*id);
  // This test uses p itself while the search raises it, so a point just under the floor can get
  // the answer 0 with the same id back.
  if (s && MapArea_IsIsec(s, p)) return 1;
  *id = MapArea_SectorFind(p, nullptr, nullptr, 0);
  return 0;
}

int MapArea_Clear2Position(unsigned id, const V_t* p) {
  const MapAreaSectorNew* into = nullptr;
  const unsigned found = MapArea_SectorFind(p, &into, nullptr, 0);
  if (found == MAPAREA_NO_SECTOR) return 0;
  if (found == id) return 1;
  const MapAreaSectorNew* from = MapArea_FindSector(id);
  // The link must be listed both ways, so a one-way neighbour fails. The portals' closed flags are
  // not consulted.
  return from && into && ListsNeighbour(from, found) && ListsNeighbour(into, id);
}

float MapArea_PositionOnSectorSide(unsigned id, const V_t* from, const V_t* to) {
  const MapAreaSectorNew* s = MapArea_FindSector(id);
  if (!s || !HasHull(s)) return 0.0f;
  V_t dir = {to->x - from->x, 0.0f, to->z - from->z};
  const f32 len = V_Mag(&dir);
  if (len == 0.0f) return 0.0f;
  V_Scale(&dir, &dir, 1.0f / len);
  Plane planes[256];
  const int n = Planes(s, planes);
  f32 best = 1e9f;
  bool accepted = false;
  for (int i = 2; i < n; ++i) {
    const V_t& nrm = planes[i].normal;
    // Worked case: a side with normal (1, 0, 0) and d 4, going from x = 1 to x = 7, gives -3 / -6
    // = 0.5. Of the length 6 that is 3, backed off to 2.5, so the point tested is x = 3.5 and the
    // fraction kept is 2.5 / 6, about 0.42.
    const f32 num = nrm.x * from->x + nrm.z * from->z - planes[i].d;
    const f32 den = nrm.x * (from->x - to->x) + nrm.z * (from->z - to->z);
    if (den == 0.0f) continue;
    const f32 sFrac = num / den;
    if (!(sFrac >= 0.0f && sFrac <= 1.0f && sFrac < best)) continue;
    const f32 back = len * sFrac - kSideBackOff;
    const V_t q = {from->x + dir.x * back, from->y + dir.y * back, from->z + dir.z * back};
    bool inside = true;
    // A side's plane runs on past the hull, so a crossing counts only when the backed-off point
    // lies within every side.
    for (int k = 2; k < n && inside; ++k) inside = V_Dot(&planes[k].normal, &q) - planes[k].d <= 1e-5f;
    if (!inside) continue;
    best = back / len;
    accepted = true;
  }
  return accepted ? best : 0.0f;
}
