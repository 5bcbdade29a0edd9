// Persistence blobs from save files. A store holding a record of its own
// loads the blob; a refused blob must leave that record, an accepted one must
// give back a blob of exactly its size, and every record is read whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/BigEndian.h"
#include "core/HashTab.h"
#include "entity/PersistenceMgr.h"

namespace {

void Touch(HashTab*, u32, void* value, void*) {
  auto* r = static_cast<PersistenceMgr::Record*>(value);
  volatile u8 sink = 0;
  const u8* data = reinterpret_cast<const u8*>(r + 1);
  for (u32 i = 0; i < r->size; ++i) sink = sink + data[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Mem_Init();
  Heap* heap = Heap_NewInMem2(2 * 1024 * 1024, "PersistenceMgr Heap", 3);
  if (!heap) std::abort();
  u8* blob = static_cast<u8*>(_Mem_Alloc(u32(size ? size : 1)));
  if (!blob) std::abort();
  if (size) std::memcpy(blob, data, size);
  auto* store = new PersistenceMgr(heap);
  std::memset(store->Save(0xC0FFEE, 3), 7, 3);
  if (store->SavegameLoad(blob, u32(size))) {
    HashTab_Call(store->records, Touch, nullptr);
    u32 used = 4;
    for (u32 i = 0, n = BE_Read<u32>(blob); i < n; ++i) used += 8 + BE_Read<u32>(blob + used + 4);
    if (store->SavegameSizeof() != used) std::abort();
    u8* again = static_cast<u8*>(_Mem_Alloc(used));
    if (!again) std::abort();
    store->SavegameSave(again);
    Mem_Free(again);
  } else if (!store->Load(0xC0FFEE) || store->total != 3) {
    std::abort();
  }
  delete store;
  if (heap->used != 0) std::abort();
  Heap_Delete(heap);
  Mem_Free(blob);
  if (Mem_iPushed != 0) std::abort();
  return 0;
}
