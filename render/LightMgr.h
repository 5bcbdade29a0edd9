// The light manager: the world's lights and the light triggers.
#pragma once

class LightMgr {
 public:
  static void Update(float dt);
};
