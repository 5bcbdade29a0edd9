// The bar element: a bar that fills with a value.
#pragma once
#include "overlay/OverlayElement.h"

class BarElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
