/*
 * Checks a cell record against its loaded size and turns its offsets into addresses. The check has
 * to come first, while the slots still hold offsets; after it, readers follow the lists and views
 * with no bounds test of their own. Views keep their offsets, so a reader adds the record's start
 * to them each time.
 */
#include "city/CityGridCell.h"

#include <cstring>

#include "city/CellStr.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "render/Mesh3dStr.h"
#include "render/TexRomStr.h"
#include "sdk/os/OS.h"

namespace {

// The sum is made in 64 bits: offset 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in 32 bits and
// pass.
bool Fits(u64 offset, u64 bytes, u32 size) { return offset + bytes <= size; }

bool Refuse(const char* why) {
  OSReport("CityGridCell - Error, %s\n", why);
  return false;
}

}  // namespace

int CityGridCell_Check(const CityGridCell* cell, u32 size) {
  if (!cell || size < sizeof(CityGridCell)) return Refuse("record shorter than its header");
  if (cell->numPhysicalNeighbours > cell->numNeighbours) return Refuse("more physical neighbours than neighbours");
  if (cell->numViews > CELL_MAX_VIEWS) return Refuse("more than 8 views");
  if (!Fits(cell->planes.id(), u64(cell->numPlanes) * 16, size)) return Refuse("its planes run past it");
  if (!Fits(cell->neighbours.id(), u64(cell->numNeighbours) * 4, size)) return Refuse("its neighbours run past it");
  for (u32 i = 0; i < CELL_LISTS; ++i) {
    // The arrival count is used as an end index into the same list, and only the full count is
    // tested against the size below.
    if (cell->counts[i][0] > cell->counts[i][1]) return Refuse("a list loads more on arrival than it holds");
    if (!Fits(cell->lists[i].id(), u64(cell->counts[i][1]) * 4, size)) return Refuse("a list runs past it");
    if (!Fits(cell->giveUp[i].id(), u64(cell->giveUpCounts[i]) * 4, size)) return Refuse("a give-up list runs past it");
  }
  if (!Fits(cell->extras.id(), u64(cell->numExtras) * 2, size)) return Refuse("its extra objects run past it");
  if (!Fits(sizeof(CityGridCell), u64(cell->numViews) * 4, size)) return Refuse("its view offsets run past it");
  const auto* views = reinterpret_cast<const be_u32*>(cell + 1);
  const auto* base = reinterpret_cast<const u8*>(cell);
  for (u32 v = 0; v < cell->numViews; ++v) {
    const u32 at = views[v];
    // The header's slots are rewritten on load: a view there would change.
    if (at < sizeof(CityGridCell)) return Refuse("a view lies in its header");
    // The count itself has to lie inside the record before it is read. A view at 200 with count 3
    // then needs 200 + 2 + 6 = 208 bytes.
    if (!Fits(at, 2, size)) return Refuse("a view runs past it");
    be_u16 count;
    std::memcpy(&count, base + at, sizeof count);
    if (!Fits(at, 2 + u64(count) * 2, size)) return Refuse("a view's instances run past it");
  }
  return 1;
}

int CityGridCell_ListType(u32 list) {
  static const int kTypes[CELL_LISTS] = {STREAM_TYPE_CELL, STREAM_TYPE_INSTANCE, STREAM_TYPE_ICS,
                                         STREAM_TYPE_MESH, STREAM_TYPE_MESHDATA, STREAM_TYPE_TEXTURE};
  return list < CELL_LISTS ? kTypes[list] : -1;
}

void CityGridCell_Relocate(CityGridCell* cell) {
  u8* base = reinterpret_cast<u8*>(cell);
  // Slots 0 to 2 are the single ones, 3 to 8 the lists and 9 to 14 the give-up lists. What each
  // holds is taken as an offset, so this runs once per freshly read record.
  be_Slot32* slots[CELL_RELOCATED] = {&cell->planes, &cell->neighbours, &cell->extras};
  for (u32 i = 0; i < CELL_LISTS; ++i) {
    slots[3 + i] = &cell->lists[i];
    slots[3 + CELL_LISTS + i] = &cell->giveUp[i];
  }
  for (be_Slot32* s : slots) s->setPtr(base + s->id());
}
