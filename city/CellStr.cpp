#include "city/CellStr.h"

#include "city/CityGridCell.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "sdk/os/OS.h"

CellStr* CellStr::Create(u32 id, int physical, int persistent) {
  bool found = false;
  CellStr* e = FindOrCreate<CellStr>(id, STREAM_TYPE_CELL, persistent, STATIC_NONE, &found, id, physical, persistent);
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
    OSReport("CellStr: cell 0x%08X of \"%s\" refused\n", id, StreamMgr::FileName(this));
    StreamIndex_RecordRefused();
    return;
  }
  CityGridCell_Relocate(cell);
  flags |= SDE_RESOLVED | SDE_READY;
}

struct CityGridCell* CellStr::CityGridCell() {
  return (flags & SDE_RESOLVED) ? static_cast<struct CityGridCell*>(data) : nullptr;
}
