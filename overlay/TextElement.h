// The text element: wide-character text printed with the text printer.
#pragma once
#include "overlay/OverlayElement.h"

class TextElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
