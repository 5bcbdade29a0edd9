// The circular gauge: a ring-shaped bar. A fill covers the part of the ring
// that the current value gives of the maximum, growing from the start angle,
// between an optional background ring and an optional front ring (the
// base's name). The ring is laid out once, at creation.
#pragma once
#include "overlay/OverlayElement.h"

class CircularElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0x1E90B321;  // "circularelement"
  static constexpr int RING_STEPS = 32;
  static constexpr int RING_POINTS = 2 * (RING_STEPS + 1);

  // Angles in radians; the ring is a triangle strip of inner and outer
  // points, RING_STEPS steps from the start angle to the end angle.
  CircularElement(Ostvale::Crc32* front, Ostvale::Crc32* fill, Ostvale::Crc32* background, float x, float y,
                  float innerRadius, float outerRadius, float startAngle, float endAngle, int layer, float alpha,
                  int visible);
  ~CircularElement() override = default;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;

  void SetMaxValue(float value);
  // Below 0 counts as 0. The fraction is kept within 0 to 1 (0 when there is
  // no number to give), so the fill never passes the ring.
  void SetCurrentValue(float value);
  // The ring points the fill covers: 0, or an even count up to RING_POINTS.
  int FillPoints() const;

  f32 mfFraction;
  f32 mfMaximum;
  f32 mfCurrent;
  u32 mnFillTexture;
  u32 mnBackgroundTexture;
  vec2f maPoints[RING_POINTS];
  vec2f maTexCoords[RING_POINTS];
};
