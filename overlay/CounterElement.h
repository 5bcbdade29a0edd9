// The counter element: a frame texture (the element's name) with a number
// printed on it through a format that comes from data.
#pragma once
#include "overlay/OverlayElement.h"

class CounterElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0x6DC06127;  // "counterelement"
  enum : int { FORMAT_UNITS = 32 };

  // The format is copied up to 31 units; an unknown alignment word aligns
  // left. Counters are laid out for 4:3 without an anchor.
  CounterElement(int layer, Ostvale::Crc32* name, float x, float y, float width, float height, const char16_t* format,
                 float textOffsetX, float textOffsetY, int alignWord, Ostvale::Crc32 size, float red, float green,
                 float blue, float alpha, int visible);
  ~CounterElement() override = default;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;
  // The text the counter shows: its value through the format, which takes
  // at most one floating conversion; anything else in it is shown as
  // written.
  void Format(char16_t* out, u32 max) const;

  f32 mfValue;
  char16_t maFormat[FORMAT_UNITS];
  u32 mnSize;
  u32 mnAlignment;
  f32 mfTextOffsetX, mfTextOffsetY;
  f32 mfRed, mfGreen, mfBlue;
  u32 mnSecondTexture;
  u32 mnTextureMode;
};

// Says, at the script's call, an alignment word that is none of a
// counter's three ("align_left", "align_center", "align_right").
void CounterElement_SayAlignment(const char* native, u32 word);
