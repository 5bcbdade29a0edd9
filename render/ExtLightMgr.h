// The external light manager: lights that meshes with external lights take
// from the world.
#pragma once

class ExtLightMgr {
 public:
  static void Create();
  static void Destroy();
};
