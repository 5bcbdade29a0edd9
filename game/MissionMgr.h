// The mission manager: the current mission and its objects.
#pragma once

class MissionMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  static void StartMission();
  // Makes the game record's mission the one with the identifier.
  static void NewMissionGameState(int id);
  // The current checkpoint's markers (0 for none); spline may be null.
  static void GetMissionCheckpointMarker(unsigned int* marker, unsigned int* carmarker, unsigned int* airplanemarker,
                                         unsigned int* spline);
  // Whether the object of this identifier belongs to the running mission (or,
  // with none, to the hub); identifier 0 is always active.
  static int IsObjectActive(unsigned int identifier);
};
