// The counter element: a number shown as text.
#pragma once
#include "overlay/OverlayElement.h"

class CounterElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
