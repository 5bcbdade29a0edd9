// Archetype files from disc, in either form: a first word of 0x1BADBABE is
// read as a binary file, anything else as XML, as the database's handler
// does. A fresh manager with the test component types is made and destroyed
// for every input; every archetype it keeps is found again and every
// parameter block read in full.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/entity/ArchetypeProbe.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

void Touch(const void* p, u32 n) {
  volatile u8 sink = 0;
  const u8* b = static_cast<const u8*>(p);
  for (u32 i = 0; i < n; ++i) sink = sink + b[i];
}

void ReadArchetype(HashTab*, u32 key, void* value, void*) {
  auto* a = static_cast<Archetype*>(value);
  if (a->id != key || a->numComponents > ARCHETYPE_MAX_COMPONENTS) std::abort();
  if (!ArchetypeMgr::Find(int(key))) std::abort();
  for (u32 i = 0; i < a->numComponents; ++i) {
    const ComponentRegistration* reg = ArchetypeMgr::FindRegistration(a->components[i]->type);
    if (reg && reg->size != a->components[i]->size) std::abort();
    Touch(a->components[i]->params, a->components[i]->size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!ArchetypeProbe_Create()) std::abort();

  std::vector<char> file(data, data + size);  // exact size, no terminator
  if (size >= 4 && BE_Read<u32>(file.data()) == ArchetypeMgr::BINARY_MAGIC)
    ArchetypeMgr::LoadFile(file.data(), int(size));
  else
    ArchetypeMgr::ParseFile(file.data(), int(size));

  ArchetypeMgr* mgr = ArchetypeMgr::mpMgr;
  if (mgr->numListBlocks > ArchetypeMgr::MAX_LIST_BLOCKS || mgr->numRenames > ArchetypeMgr::MAX_RENAMES) std::abort();
  HashTab_Call(mgr->archetypes, ReadArchetype, nullptr);
  for (u32 i = 0; i < mgr->numRenames; ++i) ArchetypeMgr::Find(int(mgr->renames[i].from));
  if (Mem_iPushed != 0) std::abort();
  ArchetypeMgr::Destroy();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
