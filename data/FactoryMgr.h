// The object factory of the city grid: makes the objects of entered cells.
#pragma once

typedef int (*FactoryActiveCB)(unsigned int identifier);

class FactoryMgr {
 public:
  // The veto asked before an object is made; null makes every object.
  static void RegisterActiveCB(FactoryActiveCB callback);
  static FactoryActiveCB GetActiveCB();
};
