/*
 * Edits a grid instance's reference count and object address in place and ignores a null instance;
 * nothing here acts on the count.
 */
#include "data/CityMgr.h"

#include "core/LeastForm.h"

CityMgrPub* gpCityMgr = nullptr;

void CityMgrPub::LockObject(CityGridInstance* inst) {
  LEAST_FORM("CityMgrPub::LockObject");
  if (inst) inst->refCount = u16(inst->refCount + 1);
}

void CityMgrPub::UnlockObject(CityGridInstance* inst) {
  LEAST_FORM("CityMgrPub::UnlockObject");
  // At 0 the count stays 0, where a further decrement would wrap to 65,535.
  if (inst && inst->refCount > 0) inst->refCount = u16(inst->refCount - 1);
}

void CityMgrPub::DestroyCityInstance(CityGridInstance* inst) {
  LEAST_FORM("CityMgrPub::DestroyCityInstance");
  if (inst) inst->gameObject.addr = 0u;
}

void CityMgrPub::SetObjectDynamicState(CityGridInstance*, int) { LEAST_FORM("CityMgrPub::SetObjectDynamicState"); }
