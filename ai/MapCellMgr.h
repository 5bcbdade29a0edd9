// The AI map cells: the navigation cells around the current one, kept loaded.
#pragma once

class MapCellMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  // The cell the players start in.
  static void SetStartCellID(unsigned int id);
  // Lays the saved portal states of the mission store over the loaded cells.
  static void PersistenceUpdate();
};
