// Component record chains from streamed instance data. A chain that passes
// its check is applied component by component, as containers do, to blocks
// of the registered size and to blocks cut short; every list parameter it
// sets is then read in full. The chain sits in game memory of its exact size
// (list parameters point into it).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/entity/ArchetypeProbe.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

void Touch(const void* p, u64 n) {
  volatile u8 sink = 0;
  const u8* b = static_cast<const u8*>(p);
  for (u64 i = 0; i < n; ++i) sink = sink + b[i];
}

void ReadLists(const u8* block, u32 blockSize, const ComponentRegistration* reg) {
  for (s32 i = 0; i < reg->count; ++i) {
    const ComponentStructDescEntry& row = reg->table[i];
    if (row.type != COMPTYPE_LIST || row.offset + 4 > blockSize) continue;
    auto* list = static_cast<const ComponentListHeader*>(OS_FromConsole(BE_Read<u32>(block + row.offset)));
    if (list) Touch(list, 4 + 4 * u64(list->numItems.get()));
  }
}

void Apply(const ComponentHeader* chain) {
  for (const ComponentHeader* h = chain; h; h = ComponentHeader_Next(h)) {
    if (h->kind != 0) continue;
    const ComponentRegistration* reg = ArchetypeMgr::FindRegistration(BE_Read<u32>(ComponentHeader_Data(h)));
    if (!reg) continue;
    for (u32 size : {reg->size, reg->size / 2}) {
      std::vector<u8> block(size ? size : 1, 0);
      Component_InitStruct(block.data(), size, ComponentHeader_Next(h), u32(reg->count), reg->table, 0, 0, 0);
      ReadLists(block.data(), size, reg);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!ArchetypeProbe_Create()) std::abort();
  u8* chain = static_cast<u8*>(_Mem_Alloc(u32(size ? size : 1)));
  if (!chain) std::abort();
  if (size) std::memcpy(chain, data, size);
  auto* first = reinterpret_cast<const ComponentHeader*>(chain);
  if (ComponentHeader_CheckChain(first, u32(size))) Apply(first);
  Mem_Free(chain);
  if (Mem_iPushed != 0) std::abort();
  ArchetypeMgr::Destroy();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
