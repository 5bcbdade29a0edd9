#include "game/MissionMgr.h"

#include <initializer_list>

#include "core/LeastForm.h"

void MissionMgr::Create() { LEAST_FORM("MissionMgr::Create"); }
void MissionMgr::Destroy() { LEAST_FORM("MissionMgr::Destroy"); }
void MissionMgr::Update(float) { LEAST_FORM("MissionMgr::Update"); }
void MissionMgr::Render() { LEAST_FORM("MissionMgr::Render"); }
void MissionMgr::StartMission() { LEAST_FORM("MissionMgr::StartMission"); }
void MissionMgr::NewMissionGameState(int) { LEAST_FORM("MissionMgr::NewMissionGameState"); }

// No mission runs, so no checkpoint names a marker.
void MissionMgr::GetMissionCheckpointMarker(unsigned int* marker, unsigned int* carmarker, unsigned int* airplanemarker,
                                            unsigned int* spline) {
  LEAST_FORM("MissionMgr::GetMissionCheckpointMarker");
  for (unsigned int* out : {marker, carmarker, airplanemarker, spline})
    if (out) *out = 0;
}

// No mission runs yet: only the objects that belong to none are made.
int MissionMgr::IsObjectActive(unsigned int identifier) {
  LEAST_FORM("MissionMgr::IsObjectActive");
  return identifier == 0;
}
