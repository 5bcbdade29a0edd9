/*
 * Works out which walls of its navigation sector a reader touches and keeps their inward normals
 * in a small ring. UpdateMapAreaEdges restarts the ring, measures the reader's centre or its hull
 * points against the sector's planes from the third on, and hands a near plane to AddWall. AddWall
 * drops the plane where an open portal lets the reader through and otherwise stores its negated
 * normal.
 */
#include "ai/AiSpatialReader.h"

#include <cmath>

#include "core/Vector.h"

namespace {

float WrapAngle(float a) {
  const float pi = 3.14159265f;
  while (a > pi) a -= 2 * pi;
  while (a < -pi) a += 2 * pi;
  return a;
}

}  // namespace

AiSpatialReader::AiSpatialReader(int type) : mnType(u8(type)) {}

// A class that keeps this and the next two defaults has no hull, so UpdateMapAreaEdges measures it
// by GetRadius around its position.
float AiSpatialReader::GetAngle() { return 0; }
const AiHullPoint* AiSpatialReader::GetHullPoints() { return nullptr; }
int AiSpatialReader::GetNumOfHullPoints() { return 0; }

void AiSpatialReader::AddWall(const MapAreaData* area, const MapAreaSectorNew* sector, const Plane& plane,
                              const V_t& at, float margin) {
  const MapAreaPortalNew* portals = area->portals.get();
  const be_u16* indices = sector->portalIndices.get();
  for (int i = 0; i < sector->portalCount && portals && indices; ++i) {
    const u32 index = indices[i].get();
    if (index >= area->portalCount.get()) continue;
    const MapAreaPortalNew& portal = portals[index];
    if (portal.closed.get() != 0) continue;
    const V_t a = portal.p0.get(), b = portal.p1.get();
    if (std::fabs(V_Dot(plane.normal, a) - plane.d) > 0.001f || std::fabs(V_Dot(plane.normal, b) - plane.d) > 0.001f)
      continue;
    const V_t ab = V_Sub(b, a);
    const float length = std::sqrt(V_Dot(ab, ab));
    if (length <= 0) continue;
    const float t = V_Dot(ab, V_Sub(at, a)) / length;
    // With an opening 3 long and a margin of 0.8, the reader passes for t from 0.8 to 2.2; an
    // opening shorter than twice the margin stays a wall.
    if (margin <= t && t <= length - margin) return;
  }
  maWallNormals[mnWallIndex] = {-plane.normal.x, -plane.normal.y, -plane.normal.z};
  mnWallIndex = u8((mnWallIndex + 1) % WALLS);
}

int AiSpatialReader::UpdateMapAreaEdges(int sectorId) {
  mnWallIndex = 0;
  if (u32(sectorId) == MAPAREA_NO_SECTOR) return 0;
  const MapAreaData* area = nullptr;
  const MapAreaSectorNew* sector = MapArea_FindSector(u32(sectorId), &area);
  if (!sector || !area || sector->type == MAPAREA_JUMP_LINK) return 0;
  const MapAreaPlane* planes = sector->planes.get();
  const V_t p = *GetPosition();
  const int hullCount = GetNumOfHullPoints();
  const AiHullPoint* hull = GetHullPoints();
  if (hullCount <= 0 || !hull) {
    const float reach = GetRadius() + 0.5f;
    for (int i = 2; i < sector->planeCount; ++i) {
      const Plane plane = planes[i].get();
      const float e = V_Dot(plane.normal, p) - plane.d;
      // The normals point out of the sector, so a positive e is the distance outside; up to 0.5 is
      // tolerated.
      if (e > 0.5f) return 0;
      if (std::fabs(e) <= reach) AddWall(area, sector, plane, p, reach);
    }
    return 1;
  }
  const float heading = GetAngle();
  for (int h = 0; h < hullCount; ++h) {
    const float theta = WrapAngle(heading + hull[h].angle);
    // Heading 0 looks along +x and angles grow towards +z; the hull point keeps the reader's own
    // height.
    const V_t q{p.x + hull[h].radius * std::cos(theta), p.y, p.z + hull[h].radius * std::sin(theta)};
    for (int i = 2; i < sector->planeCount; ++i) {
      const Plane plane = planes[i].get();
      const float e = V_Dot(plane.normal, q) - plane.d;
      if (e > 0.5f) return 0;
      if (std::fabs(e) <= 0.5f) AddWall(area, sector, plane, q, 0.5f);
    }
  }
  return 1;
}
