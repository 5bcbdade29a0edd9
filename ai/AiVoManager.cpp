#include "ai/AiVoManager.h"

#include "core/LeastForm.h"

int AiVoManager::Play(const V_t*, TarnikObject*, VM::VMObject* lookupTable, Ostvale::Crc32, VM::VMObject*, int) {
  LEAST_FORM("AiVoManager::Play");
  // No speaker slots yet: a line without a lookup is refused as it will be.
  return lookupTable ? 1 : 0;
}

void AiVoManager::Stop(const V_t*) { LEAST_FORM("AiVoManager::Stop"); }
