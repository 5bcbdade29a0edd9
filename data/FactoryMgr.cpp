/*
 * Holds one callback for the whole program, null until registered; re-registering replaces it.
 */
#include "data/FactoryMgr.h"

namespace {
FactoryActiveCB gActiveCB = nullptr;
}

void FactoryMgr::RegisterActiveCB(FactoryActiveCB callback) { gActiveCB = callback; }
FactoryActiveCB FactoryMgr::GetActiveCB() { return gActiveCB; }
