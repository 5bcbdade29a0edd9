// The music bar element: the rhythm bar with its notes.
#pragma once
#include "overlay/OverlayElement.h"

class MusicBarElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
