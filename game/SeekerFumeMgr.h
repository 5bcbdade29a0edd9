// The live seeker fumes, updated once a world frame and drawn together.
#pragma once

class SeekerFumeMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
};
