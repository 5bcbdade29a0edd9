// Effects that animate an overlay element without the scripts driving it
// frame by frame: a wobble of the corners, an elastic pop-in, a timed blink,
// a fade, a grow and shrink about the centre, a glide and a rotation.
//
// The element owns at most four, sorted by type id, highest first; each frame
// it updates them in that order and stops after the first blocking one. An
// effect gives its corners as offsets from the element's position (GetVert);
// the element draws the average of them. An effect sets done when it is to
// be deleted, and finished when its element may die.
#pragma once
#include "script/TarnikObject.h"
#include "sdk/Types.h"

class OverlayElement;

class ElementEffects : public TarnikObject {
 public:
  enum : u8 { WOBBLE = 1, ELASTIC = 2, TIMER = 3, FADE = 4, EXPAND = 5, ANIMATION = 6, ROTATION = 7 };

  ElementEffects(u8 typeId, u8 blocking, u8 finished);
  ~ElementEffects() override = default;

  // Effects without script methods answer to no type.
  bool IsTarnikType(int typeId) override;
  // The identifier of the class's lower-cased name.
  virtual u32 GetName() = 0;
  virtual void Update(float dt) = 0;
  // The element's rectangle changed.
  virtual void UpdatePosition() {}
  virtual void GetVert(int corner, float* x, float* y) = 0;

  u8 mnTypeId;
  u8 mnDone;
  u8 mnBlocking;
  u8 mnFinished;
};

// Each corner drifts towards a random point within the amplitude of its
// place, at the speed in screen units a second; it never ends.
class WobbleEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x16C45762;  // "wobbleeffect"

  struct WobblePoint {
    f32 fromX, fromY;
    f32 toX, toY;
    f32 time, duration;
  };

  WobbleEffect(OverlayElement* element, float amplitude, float speed);
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpElement;
  f32 mfAmplitude;
  f32 mfSpeed;
  WobblePoint maPoints[4];  // at (0, 0), (0, height), (width, height), (width, 0)

 private:
  void NewTarget(WobblePoint* point, int index);
};

// The quad springs out from a point at its centre, overshoots and settles.
class ElasticEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x62C33645;  // "elasticeffect"

  ElasticEffect(OverlayElement* element, float width, float height, float stiffnessX, float stiffnessY, float mass);
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void UpdatePosition() override;
  void GetVert(int corner, float* x, float* y) override;
  // At rest at full size: the next update ends the effect.
  void SettleAtFullSize();

  OverlayElement* mpElement;
  f32 mfWidth, mfHeight;
  f32 mfStiffnessX, mfStiffnessY;
  f32 mfMass;
  f32 mfVelocityX, mfVelocityY;
  f32 mfInsetX, mfInsetY;
  f32 mfExtraWidth, mfExtraHeight;
  f32 mfVelocityLimit;
  f32 mfInsetLimit;
};

// Fades the alpha in, holds it, fades it out, as often as asked (-1: for
// ever).
class TimerEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x41FC8658;  // "timereffect"

  TimerEffect(float width, float height, float* alpha, float fadeTime, float holdTime, int repeatCount);
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  f32 mfWidth, mfHeight;
  f32 mfFadeTime, mfHoldTime;
  s32 miRepeatCount;
  s32 miRepeatsDone;
  f32 mfHoldTimer;
  f32* mpAlpha;
  s32 miPhase;  // 0 in, 1 hold, 2 out, 3 over
};

// Takes the alpha to 1 ('in') or 0 ('out') and calls back once there.
class FadeEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0xFEE674F4;  // "fadeeffect"
  static constexpr u32 WORD_IN = 0x5FEC8E4E;
  static constexpr u32 WORD_OUT = 0xB9EA6D99;
  enum : s32 { FADE_IN = 0, FADE_OUT = 1, FADE_NONE = -1 };

  // The callback is kept locked while the effect lives.
  FadeEffect(float width, float height, float* alpha, float duration, int directionWord, VM::VMObject* callback);
  ~FadeEffect() override;
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  f32 mfWidth, mfHeight;
  f32 mfDuration;
  f32* mpAlpha;
  VM::VMObject* mpCallback;
  s32 miDirection;
};

// Grows the element about its centre to a magnification and shrinks it back,
// on the scripts' "grow" and "shrink".
class ExpandEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x8FAE9490;  // "expandeffect"
  enum : s32 { IDLE = 0, GROWN = 1, GROWING = 2, SHRINKING = 3 };

  ExpandEffect(OverlayElement* element, float magnificationX, float magnificationY, float growTime, float shrinkTime,
               int growCallback, int shrinkCallback);
  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  static void DestroyTarnikClass();
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpElement;
  s32 miState;
  f32 mfMagX, mfMagY;
  f32 mfRateX, mfRateY;
  f32 mfGrowTime, mfShrinkTime;
  f32 mfTime;
  u32 mnGrowCallback, mnShrinkCallback;  // script function names, 0 for none

 private:
  // The edge speeds that reach the magnification over a phase of length t.
  void SetRates(float t);
};

// Glides the element to a position, or by an offset, over a duration.
class AnimationEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x1F13140E;  // "animationeffect"

  AnimationEffect(OverlayElement* element, int absolute, float x, float y, float duration, int callback);
  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  static void DestroyTarnikClass();
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpElement;
  f32 mfVelocityX, mfVelocityY;
  f32 mfEndX, mfEndY;
  f32 mfDuration;
  f32 mfTime;
  u32 mnCallback;
};

// Turns the corners about a pivot by an angle (degrees), reached at a speed
// in progress per second; it holds the angle until removed.
class RotationEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x9FAD55D4;  // "rotationeffect"

  // The pivot is measured from half the element's size.
  RotationEffect(OverlayElement* element, float angle, float speed, float pivotX, float pivotY, int callback);
  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  static void DestroyTarnikClass();
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpElement;
  f32 mfT;
  f32 mfAngle;
  f32 mfSpeed;
  u32 mnCallback;
  f32 mfPivotX, mfPivotY;
  f32 mafCornerX[2];
  f32 mafCornerY[2];
  u32 mnCallbackMade;
};
