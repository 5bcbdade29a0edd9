// The slider element: a knob on a track.
#pragma once
#include "overlay/OverlayElement.h"

class SliderElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
