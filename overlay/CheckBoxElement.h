// The check-box element: a frame texture (the element's name) with a check
// mark drawn over it while it is on.
#pragma once
#include "overlay/OverlayElement.h"

class CheckBoxElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0xF1A0EAF1;  // "checkboxelement"

  CheckBoxElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer,
                  Ostvale::Crc32* checkTexture, int on, float alpha, int visible);
  ~CheckBoxElement() override = default;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;

  u32 mnCheckTexture;
  u32 mnOn;
};
