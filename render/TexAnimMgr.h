// The texture animation manager: streamed textures that change over time.
#pragma once
#include "sdk/Types.h"

struct TexRom;

class TexAnimMgr {
 public:
  static void Create();
  static void Destroy();
  // Takes a flipbook texture's frames into the animation (the singleton is
  // made on first use), and drops it under its GL name.
  static void AddTexRom(TexRom* texrom);
  static void RemoveTexRom(u32 id);
};
