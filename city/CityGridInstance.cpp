/*
 * Makes and drops the object behind a placed instance by reference count, so that several users
 * share one object. Creating takes a reference to the stream entry and hands the entry to the
 * factory; releasing only counts down, and the object and that entry reference go in a separate
 * destroy step.
 */
#include "city/CityGridInstance.h"

#include <cstdio>

#include "city/FactoryMgr.h"
#include "core/HashFixed.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainer.h"

u32 CityGridInstance_CheckHeld(const GridDefinition* grid, const char* file) {
  char who[64 + 128];
  std::snprintf(who, sizeof who, "CityGridInstance: the grid of \"%s\"", file);
  u32 unheld = 0;
  for (u32 i = 0; i < grid->numInstances; ++i) {
    const u32 id = grid->instances.get()[i].id;
    if (StreamMgr::Holds(id, STREAM_TYPE_INSTANCE)) continue;
    StreamMgr::SayUnheld(who, STREAM_TYPE_INSTANCE, id);
    ++unheld;
  }
  return unheld;
}

int CityGridInstance_CreateInstanceA(CityGridInstance* inst) {
  inst->refCount = u16(inst->refCount + 1);
  if (inst->refCount != 1) return 0;
  // An object left from before, since a count of 0 alone drops nothing, is used again without a
  // second entry reference.
  if (inst->gameObject) return 1;
  // The grid holds one reference to the entry while the object lives.
  RomInstanceStr* entry = RomInstanceStr::Create(int(u32(inst->id)), 0, 0);
  if (!entry) return 1;
  ComponentContainer* object = FactoryMgr::CreateObj(entry, inst, 2);
  if (object)
    inst->gameObject = object;
  else
    entry->Delete(0);
  return 1;
}

void CityGridInstance_ReleaseInstanceA(CityGridInstance* inst) {
  if (inst->refCount > 0) inst->refCount = u16(inst->refCount - 1);
}

void CityGridInstance_DestroyInstanceA(CityGridInstance* inst, HashFixed* table) {
  if (table) HashFixed_RemoveSpecific(table, inst->id, inst);
  ComponentContainer* object = inst->gameObject.get();
  // Without an object no entry reference is held, so there is none to give back.
  if (!object) return;
  object->UnlockByCityMgrNoDelete();
  inst->gameObject = nullptr;
  if (StreamDataEntry* entry = StreamMgr::FindEntry(inst->id, STREAM_TYPE_INSTANCE)) entry->Delete(0);
}
