#include "game/MissionMgr.h"

#include "core/LeastForm.h"

// No mission runs yet: only the objects that belong to none are made.
int MissionMgr::IsObjectActive(unsigned int identifier) {
  LEAST_FORM("MissionMgr::IsObjectActive");
  return identifier == 0;
}
