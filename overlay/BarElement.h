// The bar element: a frame texture with a bar texture inside it that fills
// in one of four directions with a value from 0 to a maximum, and can flash.
// Both textures are streamed in by the element; until both are resident it
// runs no effects and is never deleted.
#pragma once
#include "overlay/OverlayElement.h"

class TexRomStr;

class BarElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0x4FD93E76;  // "barelement"
  enum : u32 { GROW_UP = 0, GROW_RIGHT = 1, GROW_DOWN = 2, GROW_LEFT = 3 };
  // The flash phase swings between 0 and this.
  static constexpr float FLASH_TOP = 0.5f;

  // The bar's rectangle is relative to the element's position, in screen
  // units of the 4:3 layout on a wide screen. An unknown grow word grows up.
  BarElement(Ostvale::Crc32* name, float x, float y, float width, float height, int layer, Ostvale::Crc32* barTexture,
             float barX, float barY, float barWidth, float barHeight, float value, int growWord, float alpha,
             int visible, void (*unloadCallback)(OverlayElement*), int anchorMode);
  // Lets go of both textures, then calls the unload callback.
  ~BarElement() override;

  bool IsTarnikType(int typeId) override;
  bool HoldsStreamEntries() const override { return mpBarEntry || mpFrameEntry; }
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;
  // The flash phase moves every frame; the effects run once both textures
  // are resident.
  void Update(Input* input, float dt, int paused) override;
  bool IsReady() override;
  bool IsReadyToDie() override;

  // A new maximum, the element and the bar lengthened in the grow
  // direction in proportion; from a maximum of 0 only the maximum changes.
  void SetMaxValue(float maximum);

  void (*mpfUnloadCallback)(OverlayElement*);
  u32 mnBarTexture;
  f32 mfValue;
  f32 mfBarX, mfBarY, mfBarWidth, mfBarHeight;
  f32 mfMaxValue;
  u32 mnGrowDirection;
  u32 mnSecondTexture;
  u32 mnBarAtFront;
  u32 mnTextureMode;
  f32 mfFlashPhase;
  f32 mfFlashSpeed;
  u32 mnFlash;
  f32 mfFlashRed, mfFlashGreen, mfFlashBlue;
  TexRomStr* mpBarEntry;
  TexRomStr* mpFrameEntry;

 private:
  void RenderBar();
};
