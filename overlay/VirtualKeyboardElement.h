// The virtual keyboard element: the on-screen keyboard.
#pragma once
#include "overlay/OverlayElement.h"

class VirtualKeyboardElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
