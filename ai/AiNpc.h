// The brain of one non-player character: an entry of the spatial grid that
// scripts see as an object of the "ai" class.
#pragma once
#include "ai/AiSpatialReader.h"

class Mission;

class AiNpc : public AiSpatialReader {
 public:
  AiNpc() : AiSpatialReader(SPATIALREADER_NPC) {}

  // Until the brain drives a body, it stands where it was put.
  const V_t* GetPosition() override { return &mvPos; }
  const V_t* GetVelocity() override { return &mvVel; }
  float GetRadius() override { return mfRadius; }

  // Joins the mission: the NPC's table is listed in the mission's "ai"
  // subtable under the NPC's name.
  void AddMission(Mission* mission);
  // Releases the script class table of "ai" objects.
  static void DestroyTarnikClass();

  // Milliseconds of the NPC's own clock, advanced every frame in any list.
  u32 mnClock = 0;
  V_t mvPos{};
  V_t mvVel{};
  f32 mfRadius = 0.5f;
};
