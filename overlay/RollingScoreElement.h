// The rolling-score element: an odometer of digit windows. Each window shows
// a part of a vertical strip texture of eleven cells (a blank, then 0 to 9)
// and scrolls it, at a speed in texels a second, to the cell it is to show,
// with a ticking sound while a spin to a number runs.
//
// The strip's height sets the cells, so nothing moves or draws until the
// strip is resident; what scripts ask meanwhile is kept as cells and takes
// effect then.
#pragma once
#include "overlay/OverlayElement.h"

class TexRomStr;
namespace FMOD {
class Event;
}

// One digit window: where it shows the strip (texels down the strip) and
// where it is going, its corners left, right, right, left and y, y,
// y + height, y + height.
struct RollingNumber {
  f32 mfTarget;
  f32 mfCurrent;
  f32 mafX[4];
  f32 mafY[4];
  // The cell the target names; CELL_BEYOND for the decorative spin's target
  // past the strip.
  s32 miCell;
};

class RollingScoreElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0x9FAE0FA8;  // "rollingscoreelement"
  static constexpr u32 TICK_SOUND = 0x84674A4C;
  enum : int { STATE_IDLE = 0, STATE_AESTHETIC = 1, STATE_SPIN = 2 };
  static constexpr int CELLS = 11;
  static constexpr int CELL_BEYOND = CELLS;
  // Within this share of a cell from its target a digit snaps to it (15
  // texels of a 40-texel cell): a fixed distance would leave a strip of small
  // cells nothing to roll, and a change by one cell no time to tick.
  static constexpr float SNAP_CELLS = 0.375f;

  // The gap is a fraction of the screen; the callback is not used. Digit
  // counts below one are taken as one.
  RollingScoreElement(Ostvale::Crc32* separatorStrip, Ostvale::Crc32* digitStrip, float gap, int digitCount,
                      void (*unloadCallback)(OverlayElement*), Ostvale::Crc32* frame, float x, float y, float height,
                      float width, int layer, float alpha, int visible, int anchorMode);
  // Stops the tick and lets go of the textures.
  ~RollingScoreElement() override;

  bool IsTarnikType(int typeId) override;
  bool HoldsStreamEntries() const override { return mpDigitStrip || mpFrame || mpSeparatorStrip; }
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void Update(Input* input, float dt, int paused) override;
  void RenderElement() override;

  void UpdatePositions();
  // Rolls the windows to show number, without leading zeros. A number with
  // more digits than windows shows nines in all of them; a negative one
  // shows 0.
  void SpinToDesiredNum(int number, float speed);
  // Digit 0 rolls on and on, each digit setting off the next as it passes 0.
  void SpinAesthetic(float speed);
  void SpinToBlanks(float speed);
  void StopSpinAndSnap();
  // Whether the digit strip is resident and the cells measured.
  bool IsMeasured() const { return mfDigitHeight > 0.0f; }

  s32 miSpinState;
  RollingNumber* mpDigits;
  s32 miDigitCount;
  TexRomStr* mpDigitStrip;
  TexRomStr* mpFrame;
  TexRomStr* mpSeparatorStrip;
  u32 mnDigitStrip;
  u32 mnFrame;
  u32 mnSeparatorStrip;
  f32 mfDigitWidth;
  f32 mfSpeed;
  f32 mfDigitGap;
  f32 mfTexelScale;
  FMOD::Event* mpTickSound;
  // One cell of this element's strip (its height in texels / 11); 0 until
  // the strip is resident.
  f32 mfDigitHeight;
  f32 mfStripHeight;

 private:
  // Takes the strip's height once it is resident; true when measured.
  bool Measure();
  // Each digit's target from its cell.
  void ApplyCells();
  // The decorative spin's target: past the strip's end by the snap distance,
  // so that a digit rolling to it never settles.
  f32 BeyondStrip() const { return (CELLS + SNAP_CELLS) * mfDigitHeight; }
  bool AllArrived() const;
  void StartTick();
  void StopTick();
};
