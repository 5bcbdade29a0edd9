// The slider element: a track texture (the element's name) with a knob
// placed along it by a value from 0 to 1.
#pragma once
#include "overlay/OverlayElement.h"

class SliderElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0xF22AA8B7;  // "sliderelement"

  // The knob's half width is in screen units.
  SliderElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer,
                Ostvale::Crc32* knobTexture, float value, float knobHalfWidth, float alpha, int visible);
  ~SliderElement() override = default;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;

  u32 mnKnobTexture;
  f32 mfValue;
  f32 mfKnobHalfWidth;
};
