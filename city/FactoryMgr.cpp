/*
 * Turns a placed instance's stream entry into a container, after asking an optional veto. A record
 * that names its own archetype is built from that; otherwise its kind and sub-kind are looked up
 * in a fixed mapping, where 0 means that nothing is made.
 */
#include "city/FactoryMgr.h"

#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "entity/ComponentContainerMgr.h"

namespace {
FactoryActiveCB gActiveCB = nullptr;
}

void FactoryMgr::RegisterActiveCB(FactoryActiveCB callback) { gActiveCB = callback; }
FactoryActiveCB FactoryMgr::GetActiveCB() { return gActiveCB; }

unsigned int FactoryMgr::ArchetypeOfKind(unsigned int kind, unsigned int subKind) {
  switch (kind) {
    case 0:
      return subKind == 0x0378E7DFu ? 0x6B0B9E0Cu : 0x1708E488u;
    case 1:
      return subKind == 0xDDD33117u ? 0x20F1D8CBu : 0u;
    case 2:
      return 0x025179A6u;
    case 5:
      return 0x7682B23Fu;
    case 7:
      return 0x52D853D9u;
    default:
      return 0u;
  }
}

ComponentContainer* FactoryMgr::CreateObj(RomInstanceStr* entry, CityGridInstance* inst, unsigned int flags) {
  RomInstance* rom = entry ? entry->RomInstance() : nullptr;
  if (!rom) return nullptr;
  if (gActiveCB && !gActiveCB(rom->gameObjectId)) return nullptr;
  // The last argument is 0 when the record names its own archetype, and the mapped archetype
  // otherwise.
  if (rom->archetypeId != 0u) return ComponentContainerMgr::CreateContainer(entry, inst, 1, 1, nullptr, flags, 0);
  const u32 archetype = ArchetypeOfKind(rom->kind, rom->subKind);
  if (!archetype) return nullptr;
  return ComponentContainerMgr::CreateContainer(entry, inst, 1, 1, nullptr, flags, int(archetype));
}
