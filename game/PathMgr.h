// The world's paths.
#pragma once

class PathMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update();
  static void Render();
};
