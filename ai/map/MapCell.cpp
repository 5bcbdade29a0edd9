/*
 * Checks a baked map cell blob, then turns it in place into a cell with usable addresses. The blob
 * is a header, block A, the neighbour ids and an optional area, itself a header followed by the
 * offset table, sector block, externals, portals and persistent portals. MapCell_Check must accept
 * the blob before MapCell_FixUp runs, because the fix-up follows sizes, counts and offsets without
 * testing them. Both take the area's layout from one function, so they agree on where each part
 * starts. MapCell_Area then relies on the address the fix-up stored.
 */
#include "ai/map/MapCell.h"

#include <cmath>

namespace {

// A float past the map's reach (or not finite) was damaged, and would be
// carried into every position the map gives a body.
constexpr float kMapReach = MAPCELL_REACH;

bool InReach(float v, float reach) { return std::isfinite(v) && std::fabs(v) <= reach; }

bool PlaceInReach(const be_V_t& p) {
  const V_t v = p.get();
  return InReach(v.x, kMapReach) && InReach(v.y, kMapReach) && InReach(v.z, kMapReach);
}

// A plane the baker wrote: a unit normal and a distance a place in reach
// can have.
bool PlaneHeld(const MapAreaPlane& plane) {
  const V_t n = plane.normal.get();
  if (!InReach(n.x, 1.01f) || !InReach(n.y, 1.01f) || !InReach(n.z, 1.01f)) return false;
  const float length2 = n.x * n.x + n.y * n.y + n.z * n.z;
  // The squared length may be 0.98 to 1.02. With a unit normal and each coordinate within reach R,
  // a plane's distance is at most about 1.73 R, so 2 R covers it.
  return std::fabs(length2 - 1.0f) <= 0.02f && InReach(plane.d.get(), 2.0f * kMapReach);
}

// Bytes of a sector's lists, after its header.
u64 SectorListBytes(const MapAreaSectorNew* s) {
  const u64 perPlane = s->type == MAPAREA_JUMP_LINK ? 4 : sizeof(MapAreaPlane);
  // A portal slot takes 6 bytes, a 4-byte neighbour id and a 2-byte portal index: 6 planes and 4
  // slots make 96 + 24 = 120.
  return perPlane * s->planeCount + 6ull * s->portalCount;
}

// Returns 0 so that a check can refuse in one statement; why may be null.
int Refuse(const char** why, const char* what) {
  if (why) *why = what;
  return 0;
}

// Where the area's parts begin, from its start; all in 64 bits, so that no
// baked size can wrap a sum.
struct AreaLayout {
  u64 sectors, externals, portals, persistent, end;
};

AreaLayout Layout(const MapAreaData* a) {
  AreaLayout l;
  // The sector block starts after the table's stated size, not after 4 bytes per sector, so the
  // table may be longer than its entries need.
  l.sectors = sizeof(MapAreaData) + u64(a->offsetTableSize.get());
  l.externals = l.sectors + a->sectorBlockSize.get();
  l.portals = l.externals + 4ull * a->externalCount.get();
  l.persistent = l.portals + u64(sizeof(MapAreaPortalNew)) * a->portalCount.get();
  l.end = l.persistent + u64(sizeof(MapAreaPersistentPortal)) * a->persistentCount.get();
  return l;
}

int CheckArea(const u8* bytes, u64 size, const char** why) {
  if (size < sizeof(MapAreaData)) return Refuse(why, "the area is shorter than its header");
  const auto* a = reinterpret_cast<const MapAreaData*>(bytes);
  const AreaLayout l = Layout(a);
  if (l.end > size) return Refuse(why, "the area's parts run past its size");
  const u32 sectors = a->sectorCount.get();
  // 0xFFFF is the last index that fits an id's low 16 bits, so exactly 0x10000 sectors still pass.
  if (sectors > MAPAREA_INDEX_MASK + 1) return Refuse(why, "more sectors than a sector id can index");
  if (4ull * sectors > a->offsetTableSize.get()) return Refuse(why, "the sector offset table is too short");
  const u64 block = a->sectorBlockSize.get();
  const u8* blockStart = bytes + l.sectors;
  const u32 portals = a->portalCount.get();
  // The records follow one another: the fix-up writes each one's address
  // slots, which must not land in another's counts or lists.
  u64 free = 0;
  for (u32 i = 0; i < sectors; ++i) {
    // The address slots are not filled in yet, so the table is read from its place right behind
    // the area header.
    const u64 at = reinterpret_cast<const be_u32*>(bytes + sizeof(MapAreaData))[i].get();
    // The whole header must lie in the block before its type and counts are read below.
    if (at + sizeof(MapAreaSectorNew) > block) return Refuse(why, "a sector offset lies past the sector block");
    if (at < free) return Refuse(why, "a sector record overlaps the one before it");
    const auto* s = reinterpret_cast<const MapAreaSectorNew*>(blockStart + at);
    // A record at offset 0 with 120 bytes of lists ends at 36 + 120 = 156; the next may start
    // there or later, so gaps pass and overlaps do not.
    free = at + sizeof(MapAreaSectorNew) + SectorListBytes(s);
    if (free > block) return Refuse(why, "a sector's lists run past the sector block");
    if (!PlaceInReach(s->centre) || !InReach(s->radius.get(), 4.0f * kMapReach) || s->radius.get() < 0.0f)
      return Refuse(why, "a sector's centre or radius lies past the map's reach");
    // A jump link's list holds ids, which would fail as normals and distances, so it skips the
    // plane test.
    if (s->type != MAPAREA_JUMP_LINK) {
      const auto* planes = reinterpret_cast<const MapAreaPlane*>(blockStart + at + sizeof(MapAreaSectorNew));
      for (u32 p = 0; p < s->planeCount; ++p)
        if (!PlaneHeld(planes[p])) return Refuse(why, "a sector's plane is no unit normal and distance in reach");
    }
    // The indices are the last list: with 6 planes and 4 slots they start at 120 - 8 = 112, after
    // 96 bytes of planes and 16 of neighbour ids.
    const u8* indices = blockStart + at + sizeof(MapAreaSectorNew) + SectorListBytes(s) - 2ull * s->portalCount;
    for (u32 p = 0; p < s->portalCount; ++p)
      if (reinterpret_cast<const be_u16*>(indices)[p].get() >= portals)
        return Refuse(why, "a sector's portal index lies past the portal count");
  }
  const auto* portalRecords = reinterpret_cast<const MapAreaPortalNew*>(bytes + l.portals);
  for (u32 i = 0; i < portals; ++i)
    if (!PlaceInReach(portalRecords[i].p0) || !PlaceInReach(portalRecords[i].p1))
      return Refuse(why, "a portal's end lies past the map's reach");
  const auto* persistent = reinterpret_cast<const MapAreaPersistentPortal*>(bytes + l.persistent);
  for (u32 i = 0; i < a->persistentCount.get(); ++i)
    if (persistent[i].portal.get() >= portals) return Refuse(why, "a persistent portal's index lies past the count");
  return 1;
}

}  // namespace

int MapCell_Check(const void* blob, u32 size, const char** why) {
  if (!blob || size < sizeof(MapCellData)) return Refuse(why, "the blob is shorter than its header");
  const auto* bytes = static_cast<const u8*>(blob);
  const auto* h = reinterpret_cast<const MapCellData*>(bytes);
  const u32 id = h->cellId.get();
  // The low 16 bits must be free for the sector index and the top bit clear, so no sector id built
  // from this cell can equal MAPAREA_NO_SECTOR.
  if ((id & ~MAPAREA_CELL_MASK) != 0) return Refuse(why, "its cell id is no multiple of 0x10000 up to 0x7FFF0000");
  const u64 neighbours = sizeof(MapCellData) + u64(h->blockASize.get());
  const u64 area = neighbours + 4ull * h->neighbourCount.get();
  if (area + h->areaSize.get() > size) return Refuse(why, "block A, the neighbours and the area run past the blob");
  if (!PlaceInReach(h->boxMin) || !PlaceInReach(h->boxMax))
    return Refuse(why, "the cell's box lies past the map's reach");
  // A cell without an area is valid; the fix-up then stores a null area.
  if (h->areaSize.get() == 0) return 1;
  return CheckArea(bytes + area, h->areaSize.get(), why);
}

// Only address slots are written. Sizes, counts and offsets stay as baked, so running this again
// after the blob has moved gives the right addresses.
void MapCell_FixUp(MapCellData* cell) {
  u8* base = reinterpret_cast<u8*>(cell);
  const u32 blockA = cell->blockASize.get();
  // An empty block A gets null, since the address behind the header is then already the
  // neighbours'.
  cell->blockA = blockA ? base + sizeof(MapCellData) : nullptr;
  be_u32* neighbours = reinterpret_cast<be_u32*>(base + sizeof(MapCellData) + blockA);
  cell->neighbours = neighbours;
  if (cell->areaSize.get() == 0) {
    cell->area = nullptr;
    return;
  }
  auto* area = reinterpret_cast<MapAreaData*>(neighbours + cell->neighbourCount.get());
  cell->area = area;
  u8* start = reinterpret_cast<u8*>(area);
  const AreaLayout l = Layout(area);
  auto* offsets = reinterpret_cast<be_u32*>(start + sizeof(MapAreaData));
  area->sectorOffsets = offsets;
  area->sectors = start + l.sectors;
  area->externals = reinterpret_cast<be_u32*>(start + l.externals);
  area->portals = reinterpret_cast<MapAreaPortalNew*>(start + l.portals);
  area->persistent = reinterpret_cast<MapAreaPersistentPortal*>(start + l.persistent);
  area->end = start + l.end;
  for (u32 i = 0; i < area->sectorCount.get(); ++i) {
    u8* record = start + l.sectors + offsets[i].get();
    auto* s = reinterpret_cast<MapAreaSectorNew*>(record);
    u8* lists = record + sizeof(MapAreaSectorNew);
    s->planes = reinterpret_cast<MapAreaPlane*>(lists);
    // Must match SectorListBytes, or the lists addressed here would not be the ones that were
    // checked.
    const u32 perPlane = s->type == MAPAREA_JUMP_LINK ? 4 : u32(sizeof(MapAreaPlane));
    auto* sectorNeighbours = reinterpret_cast<be_u32*>(lists + perPlane * s->planeCount);
    s->neighbours = sectorNeighbours;
    s->portalIndices = reinterpret_cast<be_u16*>(sectorNeighbours + s->portalCount);
  }
}

int MapCell_Contains(const MapCellData* cell, const V_t* p) {
  const V_t lo = cell->boxMin.get(), hi = cell->boxMax.get();
  // The bounds are inclusive, so a point on a face shared by two cells lies in both; a NaN
  // coordinate fails the test.
  return p->x >= lo.x && p->x <= hi.x && p->y >= lo.y && p->y <= hi.y && p->z >= lo.z && p->z <= hi.z;
}

const MapAreaData* MapCell_Area(const MapCellData* cell) {
  const MapAreaData* area = cell->area.get();
  // An area with no sectors counts as none, so callers need only test for null.
  return area && area->sectorCount.get() > 0 ? area : nullptr;
}
