// The rolling-score element: a score whose digits roll to a new value.
#pragma once
#include "overlay/OverlayElement.h"

class RollingScoreElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
