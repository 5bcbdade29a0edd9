// The city grid as the rest of the game sees it: CityMgrPub, the handle of
// the current city (gpCityMgr, null while there is none). Entities made for
// the grid's instances lock and unlock their grid instance through it.
//
// Until the city grid is built these are least forms: no city is ever
// current, and the calls keep only the grid instance's reference count.
#pragma once
#include "data/GridDefinition.h"

class CityMgrPub {
 public:
  // Reference + 1 (the object is made when it becomes 1).
  void LockObject(CityGridInstance* inst);
  // Reference - 1 when above 0.
  void UnlockObject(CityGridInstance* inst);
  // Drops the instance's object.
  void DestroyCityInstance(CityGridInstance* inst);
  // Adds the instance to the dynamic objects (on) or removes it.
  void SetObjectDynamicState(CityGridInstance* inst, int on);
};

extern CityMgrPub* gpCityMgr;
