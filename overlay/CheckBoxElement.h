// The check-box element: a box that shows one of two textures.
#pragma once
#include "overlay/OverlayElement.h"

class CheckBoxElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
