// The texture elements: a texture that is loaded, and one the element streams
// in itself.
#pragma once
#include "overlay/OverlayElement.h"

class TextureElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};

class TextureStrElement : public OverlayElement {
 public:
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
};
