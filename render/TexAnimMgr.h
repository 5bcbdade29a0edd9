// The texture animation manager: streamed textures that change over time.
#pragma once

class TexAnimMgr {
 public:
  static void Create();
  static void Destroy();
};
