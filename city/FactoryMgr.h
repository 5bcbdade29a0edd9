// The object factory of the city grid: makes the objects of entered cells.
#pragma once

class ComponentContainer;
class RomInstanceStr;
struct CityGridInstance;

typedef int (*FactoryActiveCB)(unsigned int identifier);

class FactoryMgr {
 public:
  // The veto asked before an object is made; null makes every object.
  static void RegisterActiveCB(FactoryActiveCB callback);
  static FactoryActiveCB GetActiveCB();
  // The instance's object: a container of the archetype its record names,
  // else of the archetype its object kind stands for; null when the veto
  // answers 0, the kind makes nothing, or the container manager refuses.
  static ComponentContainer* CreateObj(RomInstanceStr* entry, CityGridInstance* inst, unsigned int flags);
  // The archetype an object kind and sub-kind stand for, or 0 for none.
  static unsigned int ArchetypeOfKind(unsigned int kind, unsigned int subKind);
};
