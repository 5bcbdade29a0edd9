// The music bar: the rhythm game's bar, across which button prompts scroll
// from right to left towards a marker near its left end. The player presses
// the prompted button as a prompt crosses the marker; taps are rated by how
// near the prompt is, hold prompts must be held until their tail reaches the
// marker. A script builds the sequence one prompt at a time, names the
// buttons that exist and hears one rating per prompt through its callback.
//
// Nearness is d = sqrt(|c^2 - h^2|) of the prompt's centre c and the hit x
// h, not |c - h|: the window is wide on the near side of the marker and
// narrow beyond it, and that is the game's feel.
#pragma once
#include "core/Mem.h"
#include "overlay/OverlayElement.h"

class TexRomStr;
namespace FMOD {
class Event;
}

// The buttons a script names by index 1 to 8.
enum VALID_BUTTONS : int {
  VALID_BUTTON_UP = 1,
  VALID_BUTTON_LEFT = 2,
  VALID_BUTTON_DOWN = 3,
  VALID_BUTTON_RIGHT = 4,
  VALID_BUTTON_Z = 5,
  VALID_BUTTON_B = 6,
  VALID_BUTTON_A = 7,
  VALID_BUTTON_C = 8,
};

// One prompt on the bar.
class scrollableButton {
 public:
  MEM_CLASS_ALLOC
  static constexpr float UNRATED = 1.0f;
  static constexpr float RATED = 0.8f;  // also the icon's alpha

  // The callback is held locked while the prompt may still call it.
  scrollableButton(float startX, float offset, float y, float width, float height, Ostvale::Crc32* icon,
                   Ostvale::Crc32* tail, Ostvale::Crc32* third, float speed, float scale, char button, float hold,
                   VM::VMObject* callback);
  ~scrollableButton();

  // Places the prompt for the bar's clock and shrinks a popped icon back.
  void Update(float clock, float dt);
  // Draws the icon and a hold's tail and end, clipped to the bar.
  void Render(float barX, float barY, float barWidth, float barHeight);
  bool IsRated() const { return mfState != UNRATED; }
  // Queues the rating for the callback; after a good or great one the prompt
  // lets go of it.
  void SendRating(int code);
  // Enlarges the icon the rating names, to shrink back to its present size.
  void Pop();
  void DropCallback();

  f32 mfStartX;
  f32 mfY;
  f32 mfWidth, mfHeight;
  u32 mnIcon;
  u32 mnTail;
  u32 mnThird;
  f32 mfSpeed;
  f32 mfScale;
  f32 mfScaleRest;
  f32 mfScalePeak;
  f32 mfOffset;
  s8 mcButton;
  f32 mfHold;
  f32 mfState;
  f32 mafX[4], mafY[4];
  f32 mfLeft, mfCentre, mfRight;
  u32 mnHit;
  u32 mnRating;
  f32 mafShrink[2];
  u32 mnFinished;
  VM::VMObject* mpCallback;
  scrollableButton* mpNext = nullptr;
};

class MusicBarElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0xD08F09CA;  // "musicbarelement"
  static constexpr u32 DEFAULT_BUTTON_SOUND = 0xF009C860;
  static constexpr u32 HOLD_SOUND = 0x5FA47A02;
  static constexpr u32 MISS_SOUND = 0xEC67394D;
  enum : int { BUTTONS = 8, TEXTURES = 5 };
  enum : int { RATE_MISS = 0, RATE_GOOD = 1, RATE_GREAT = 2, RATE_FINISHED = 3, RATE_NOTHING = 4, RATE_HOLD = 5 };
  enum : int { STATE_LOADING = 0, STATE_RUNNING = 1 };

  MusicBarElement(Ostvale::Crc32* barTexture, Ostvale::Crc32* name, float x, float y, float width, float height,
                  Ostvale::Crc32* markerTexture, Ostvale::Crc32* tailTexture, Ostvale::Crc32* glowTexture, float speed,
                  float iconScale, int layer, float alpha, int visible, VM::VMObject* callback,
                  void (*unloaded)(OverlayElement*));
  // Deletes the prompts, stops a hold loop still playing and lets go of
  // every texture.
  ~MusicBarElement() override;

  bool IsTarnikType(int typeId) override;
  bool HoldsStreamEntries() const override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;
  bool IsReady() override;
  bool IsReadyToDie() override;

  // Index 1 to 8: the button becomes valid with its icon and sound.
  void AddValidButton(VALID_BUTTONS button, Ostvale::Crc32* icon, int sound);
  // Appends a prompt: its gap before it and its hold in bar widths.
  void AddEntry(float time, int button, float hold);
  // Rates the front prompt against this frame's input; a rating code.
  int CheckButtonInput(Input* input, int mask);
  // The feedback of a rating code; the sound it played (0 for none).
  u32 PlaySFX(int code, int sound);
  // The Input bit of a valid-button index; 0 outside 1 to 8.
  static u32 ButtonBit(int button);
  // Replaces the callback new prompts get (null for none).
  void SetCallback(VM::VMObject* callback);

  void (*mpfUnloaded)(OverlayElement*);
  u32 mnBarTexture;
  u32 mnMarkerTexture;
  u32 mnCurrentIcon;
  u32 mnTailTexture;
  u32 mnGlowTexture;
  TexRomStr* mapTextures[TEXTURES];  // bar, frame, marker, tail, glow
  u32 manButtonIcons[BUTTONS];
  u32 manButtonSounds[BUTTONS];
  TexRomStr* mapIconEntries[BUTTONS];
  f32 mfMarkerOffsetX;
  f32 mfHitX;
  f32 mfMarkerOffsetY;
  f32 mfMarkerWidth;
  f32 mfMarkerHeight;
  f32 mfHitWindow;
  f32 mfPromptHeight;
  f32 mfSpeed;
  f32 mfIconScale;
  f32 mfPulse;
  f32 mfPulseFrom, mfPulseTo;
  f32 mfPulseRate;
  f32 mfPulseReturnRate;
  u32 mnHolding;
  u32 mnValidMask;
  u32 mnPulsing;
  FMOD::Event* mpHoldSound;
  f32 mfSequenceLength;
  f32 mfClock;
  s32 miState;
  VM::VMObject* mpCallback;
  s32 miPromptCount;
  scrollableButton* mpPrompts;  // the front prompt first

 private:
  // Takes the front prompt out of the list and deletes it.
  void DropFront();
  void ResetMarker();
  // Starts the marker's pulse from where it stands.
  void StartPulse();
  void StopHoldSound();
};
