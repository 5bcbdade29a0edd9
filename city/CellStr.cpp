/*
 * Finds or makes the stream entry of a cell and readies its record for use. Resolve checks the
 * record, relocates it and reports the entries it names that nothing holds. CityGridCell() gives
 * null until SDE_RESOLVED is set, which Resolve does last.
 */
#include "city/CellStr.h"

#include <cstdio>

#include "city/CityGridCell.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "sdk/os/OS.h"

CellStr* CellStr::Create(u32 id, int physical, int persistent) {
  bool found = false;
  CellStr* e = FindOrCreate<CellStr>(id, STREAM_TYPE_CELL, persistent, STATIC_NONE, &found, id, physical, persistent);
  // A persistent request leaves the physical flag of an entry it finds alone, so another cell's
  // list asking for this cell with physical 0 does not undo an earlier physical 1.
  if (e && found && !persistent) e->physical = u32(physical);
  return e;
}

CellStr::CellStr(u32 id_, int physical_, int persistent)
    : StreamDataEntry(id_, STREAM_TYPE_CELL, persistent, 1), physical(u32(physical_)) {}

void CellStr::Resolve(int reloaded) {
  if (reloaded && !(flags & SDE_READY)) return;
  auto* cell = static_cast<struct CityGridCell*>(data);
  if (!CityGridCell_Check(cell, size)) {
    // The city cannot be whole without it: its loader is told.
    StreamDataEntry_Refused(this, "CellStr: cell");
    return;
  }
  // CityGridCell_Check reads the slots as offsets and SayUnheld reads them as addresses, so
  // relocation has to stand between the two.
  CityGridCell_Relocate(cell);
  if (!reloaded) SayUnheld();
  flags |= SDE_RESOLVED | SDE_READY;
}

void CellStr::SayUnheld() const {
  const auto* cell = static_cast<const struct CityGridCell*>(data);
  char who[64 + STREAM_INDEX_NAME];
  StreamDataEntry_Who(this, "CellStr: cell", who, sizeof who);
  // A damaged list may name one id more than once: it is one fault.
  const auto said = [](const be_u32* ids, u32 i) {
    for (u32 j = 0; j < i; ++j)
      if (ids[j] == ids[i]) return true;
    return false;
  };
  const auto say = [&](int type, const be_u32* ids, u32 count) {
    for (u32 i = 0; i < count; ++i)
      if (!StreamMgr::Holds(ids[i], type) && !said(ids, i)) StreamMgr::SayUnheld(who, type, ids[i]);
  };
  say(STREAM_TYPE_CELL, cell->neighbours.ptr<be_u32>(), cell->numNeighbours);
  for (u32 list = 0; list < CELL_LISTS; ++list)
    say(CityGridCell_ListType(list), cell->lists[list].ptr<be_u32>(), cell->counts[list][1]);
}

struct CityGridCell* CellStr::CityGridCell() {
  return (flags & SDE_RESOLVED) ? static_cast<struct CityGridCell*>(data) : nullptr;
}
