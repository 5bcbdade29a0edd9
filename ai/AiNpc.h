// The brain of one non-player character: an entry of the spatial grid that
// scripts see as an object of the "ai" class.
#pragma once
#include "ai/AiSpatialReader.h"
#include "script/TarnikObject.h"

class Mission;

class AiNpc : public AiSpatialReader, public TarnikObject {
 public:
  // Joins the mission: the NPC's table is listed in the mission's "ai"
  // subtable under the NPC's name.
  void AddMission(Mission* mission);
  // Releases the script class table of "ai" objects.
  static void DestroyTarnikClass();

  // Milliseconds of the NPC's own clock, advanced every frame in any list.
  u32 mnClock = 0;
};
