// The root job's descriptor registration: the registry itself, then every
// descriptor type of the game in a fixed order.
#include "boot/RootJob.h"
#include "core/DebugPrint.h"
#include "entity/DescMgr.h"
#include "game/GameDescTypes.h"

namespace {

// The log's record of what was registered, in registration order.
void PrintTypes() {
  if (!DescMgr::mpMgr) return;
  const int count = DynArray_NumElements(DescMgr::mpMgr->types);
  for (int i = 0; i < count; ++i) {
    const auto* type = static_cast<const DescMgr::DescType*>(DynArray_Element(DescMgr::mpMgr->types, i));
    DbgPrintf("descriptor type %s: %u bytes\n", type->name, type->size);
  }
}

}  // namespace

void Game_RegisterDesc() {
  DescMgr::Create(0x50000);
  GameDesc_RegisterTypes();
  PrintTypes();
}
