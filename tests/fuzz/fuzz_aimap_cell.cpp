// AI map cells as the stream hands them over: a blob the check accepts is
// fixed up in place and answers the point and ray queries, and has the
// mission's store laid over its portals and block A, without a read or write
// outside its bytes.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "ai/map/MapArea.h"
#include "ai/map/MapCellMgr.h"
#include "core/Mem.h"
#include "data/StreamEntries.h"
#include "entity/PersistenceMgr.h"

namespace {

constexpr u32 kGuard = 64;  // poisoned bytes after the blob

PersistenceMgr* gStore = nullptr;

// A point of the input's last bytes, or the box's centre.
V_t PointOf(const u8* data, size_t size, const MapCellData* cell, size_t back) {
  if (size >= back + 12) {
    f32 v[3];
    std::memcpy(v, data + size - back - 12, 12);
    return {v[0], v[1], v[2]};
  }
  const V_t lo = cell->boxMin.get(), hi = cell->boxMax.get();
  return {0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)};
}

void Query(const u8* data, size_t size, const MapCellData* cell) {
  for (size_t back : {size_t(0), size_t(12), size_t(24)}) {
    const V_t p = PointOf(data, size, cell, back);
    const V_t q = PointOf(data, size, cell, back + 12);
    const MapAreaSectorNew* sector = nullptr;
    const MapAreaData* area = nullptr;
    unsigned id = MapArea_SectorFind(&p, &sector, &area, 0);
    MapArea_SectorCloseBy(&p, &id, &sector, &area);
    Plane g;
    MapArea_GetGndPlane(&g, id);
    MapArea_SectorTest(&q, &id);
    MapArea_Clear2Position(id, &q);
    MapArea_PositionOnSectorSide(id, &p, &q);
    Ray ray = {p, {1, 0, 0}, 50};
    f32 t = 0;
    MapArea_SectorCloseBy(&ray, &id, &t);
  }
  if (const MapAreaData* area = MapCell_Area(cell))
    for (u32 i = 0; i < area->sectorCount.get(); ++i) MapArea_FindSector(cell->cellId.get() | i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Mem_Init();
  auto* blob = static_cast<u8*>(_Mem_AllocAlign(u32(size + kGuard), 5));
  if (!blob) std::abort();
  std::memcpy(blob, data, size);
  ASAN_POISON_MEMORY_REGION(blob + size, kGuard);
  gStore = new PersistenceMgr(nullptr);
  // A closed record for every name the input might carry in its first words.
  for (size_t at = 0; at + 4 <= size && at < 256; at += 4) {
    u32 name;
    std::memcpy(&name, data + at, 4);
    if (void* rec = gStore->Save(name, 4)) std::memset(rec, 0, 4);
  }
  MapCellMgr::SetMissionStore([] { return gStore; });
  MapCellMgr::Create();
  // No stream manager: the entry is made by hand and handed the bytes as a
  // finished read would, and listed as the manager's one cell.
  alignas(AiMapStr) unsigned char storage[sizeof(AiMapStr)];
  auto* e = ::new (static_cast<void*>(storage)) AiMapStr(0x10000, 0);
  e->data = blob;
  e->size = u32(size);
  e->flags = SDE_LOADED;
  MapCellMgr* m = MapCellMgr::spMapCellMgr;
  m->mapCells[0] = e;
  m->mnCells = 1;
  if (MapCellMgr::FixUp(e)) {
    MapCellMgr::FixUp(e);
    const auto* cell = static_cast<const MapCellData*>(e->data);
    Query(data, size, cell);
    MapCellMgr::PersistenceUpdate();
    MapCellMgr::DeactivatePortal(int(cell->cellId.get()));
    MapCellMgr::Update(1.0f / 60);
  }
  m->mnCells = 0;
  m->mapCells[0] = nullptr;
  MapCellMgr::Destroy();
  MapCellMgr::SetMissionStore(nullptr);
  delete gStore;
  gStore = nullptr;
  e->data = nullptr;
  e->~AiMapStr();
  ASAN_UNPOISON_MEMORY_REGION(blob + size, kGuard);
  Mem_Free(blob);
  return 0;
}
