// The brain of one non-player character: an entry of the spatial grid that
// scripts see as an object of the "ai" class.
#pragma once
#include "ai/AiSpatialReader.h"

class Mission;

// Brain flags (AiNpc::mnAiFlags).
enum : u32 {
  AINPC_CUTSCENE_MODE = 0x800,
  AINPC_CUTSCENE_EXCLUDED = 0x1000,
};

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

  // Hands the body to a cutscene: beamed to pos facing heading (radians) when
  // beam is set, and left unfrozen while the cutscene plays.
  void EnterCutsceneMode(const V_t* pos, float heading, int beam);
  // Gives the body back to the brain, beamed first when beam is set.
  void ExitCutsceneMode(const V_t* pos, float heading, int beam);

  // Milliseconds of the NPC's own clock, advanced every frame in any list.
  u32 mnClock = 0;
  // CRC-32 of the NPC's name.
  u32 mnNameCrc = 0;
  u32 mnAiFlags = 0;
  V_t mvPos{};
  V_t mvVel{};
  f32 mfRadius = 0.5f;
};
