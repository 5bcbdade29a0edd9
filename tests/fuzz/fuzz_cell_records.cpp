// City cell records as a cell stream hands them over: one that the record
// check accepts is read by the city grid (the containment test, an iterator
// taking and releasing its instances) without a read past its end, and every
// instance it took is let go again.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "city/CellStr.h"
#include "city/CityGridCellIterator.h"
#include "city/CityMgr.h"
#include "core/Mem.h"
#include "data/GridDefinition.h"
#include "data/StreamEntries.h"

namespace {

constexpr u32 kInstances = 8;
constexpr u32 kGuard = 64;  // poisoned bytes after the record

GridDefinition* NewGrid() {
  const u32 bytes = u32(sizeof(GridDefinition) + kInstances * sizeof(CityGridInstance));
  auto* grid = static_cast<GridDefinition*>(_Mem_AllocAlign(bytes, 5));
  if (!grid) std::abort();
  std::memset(static_cast<void*>(grid), 0, bytes);
  grid->numInstances = kInstances;
  GridDefinition_SetPtrs(grid);
  for (u32 i = 0; i < kInstances; ++i) grid->instances.get()[i].id = 0x100 + i;
  return grid;
}

void Read(GridDefinition* grid, CellStr* cs) {
  CityGridCell* cell = cs->CityGridCell();
  if (!cell) return;
  const V_t at{1, 2, 3};
  CityMgr_IsInCell(cell, &at);
  CityGridCellIterator* it = CityGridCellIterator_New(grid, cs);
  if (!it) return;
  for (u32 v = 0; v < CELL_MAX_VIEWS; ++v) CityGridCellIterator_CreateView(it, v, 3);
  CityGridCellIterator_CreateExtraObjects(it, 100);
  CityGridCellIterator_DestroyCell(it, CELLIT_NO_LIMIT);
  CityGridCellIterator_Delete(it);
  for (u32 i = 0; i < kInstances; ++i)
    if (grid->instances.get()[i].refCount != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Mem_Init();
  GridDefinition* grid = NewGrid();
  auto* record = static_cast<u8*>(_Mem_AllocAlign(u32(size + kGuard), 5));
  if (!record) std::abort();
  std::memcpy(record, data, size);
  ASAN_POISON_MEMORY_REGION(record + size, kGuard);
  // No stream manager: the entry is made by hand and handed the bytes as a
  // finished read would.
  alignas(CellStr) unsigned char storage[sizeof(CellStr)];
  auto* cs = ::new (static_cast<void*>(storage)) CellStr(0x10, 1, 0);
  cs->data = record;
  cs->size = u32(size);
  cs->flags = SDE_LOADED;
  cs->Resolve(0);
  Read(grid, cs);
  cs->data = nullptr;
  cs->~CellStr();
  ASAN_UNPOISON_MEMORY_REGION(record + size, kGuard);
  Mem_Free(record);
  Mem_Free(grid);
  return 0;
}
