// Saved component records from save files. A container holding one component
// of every registered type takes the input as its saved record (each type's
// PersistenceSize bytes in turn, a record cut short included), then runs
// frames, receives messages (the input's last words, and "start") and is
// saved; the save must be exactly the container's size and load back to the
// same record, and resetting and deleting it must leave the heaps sound.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/StoreWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!ComponentRig_Up()) std::abort();
  const int id = 0x5EED;
  ComponentContainer* probe = ComponentRig_MakeEveryType(id);
  if (!probe) std::abort();
  ComponentRig_Load(probe, std::vector<u8>(data, data + size));
  ComponentRig_Step(1.0f / 60.0f, 3);
  probe->SendMsg(int(MSG_START), 1);
  for (size_t at = size; at >= 4 && size - at < 16; at -= 4) probe->SendMsg(int(BE_Read<u32>(data + at - 4)), 1);
  ComponentRig_Step(1.0f / 60.0f);
  // A saved record loads back to the state that saved it.
  const std::vector<u8> saved = ComponentRig_Save(probe);
  if (saved.size() != probe->PersistenceSize()) std::abort();
  ComponentRig_Load(probe, saved);
  if (ComponentRig_Save(probe) != saved) std::abort();
  ComponentRig_Reset(probe);
  ComponentRig_Step(1.0f / 60.0f);
  probe->Release();
  ComponentRig_Down();
  if (Mem_iPushed != 0) std::abort();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
