/*
 * Moves, stretches, fades and turns overlay elements over time. Update advances an effect by dt
 * seconds, and GetVert then gives one corner of the rectangle from the state that Update left. The
 * timer and fade effects also write the alpha through a pointer, and the animation moves the
 * element itself; these pointers are held plainly, so their targets must stay valid while the
 * effect is in use. Most effects report their end by setting mnDone. Expand, animation and
 * rotation are script objects too, with natives that change fields which later calls to Update or
 * GetVert read.
 */
#include "overlay/ElementEffects.h"

#include <cmath>
#include <iterator>

#include "core/SysRand.h"
#include "overlay/OverlayElement.h"
#include "overlay/OverlayScript.h"
#include "script/ScriptMgr.h"

namespace {

// A callback held as a script function's name; a name that is no function
// is not called (and said once).
void CallByName(u32 name) {
  // A name of 0 stands for no callback.
  if (name) DScriptMgr::CallWith({name, nullptr}, nullptr, 0, "an overlay element's effect");
}

// Corner c of a width x height rectangle, as an offset from its position.
float CornerX(int corner, float width) { return corner == 1 || corner == 3 ? width : 0.0f; }
// Bit 0 of the corner picks the far x and bit 1 the far y: 0 is (0, 0), 1 (width, 0), 2 (0,
// height) and 3 (width, height).
float CornerY(int corner, float height) { return corner == 2 || corner == 3 ? height : 0.0f; }

const VM::VarType* EffectArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }

// The classes' names, for their missing-object lines.
template <class T>
constexpr const char* kEffectClass = "ExpandEffect";
template <>
constexpr const char* kEffectClass<AnimationEffect> = "AnimationEffect";
template <>
constexpr const char* kEffectClass<RotationEffect> = "RotationEffect";

template <class T>
T* EffectsThis(const char* method) {
  // The natives below test this result for null before they touch the effect.
  return static_cast<T*>(OverlayScript_This(int(T::NAME), kEffectClass<T>, method));
}

// One class table for each scriptable effect class, shared by its objects until DestroyTarnikClass
// releases it.
VM::VMObject* gAnimationClass = nullptr;
VM::VMObject* gExpandClass = nullptr;
VM::VMObject* gRotationClass = nullptr;

}  // namespace

// ---- Base ------------------------------------------------------------------------------

ElementEffects::ElementEffects(u8 typeId, u8 blocking, u8 finished)
    : mnTypeId(typeId), mnDone(0), mnBlocking(blocking), mnFinished(finished) {}

// The scriptable classes compare their own NAME first and fall back to this answer.
bool ElementEffects::IsTarnikType(int) { return false; }

// ---- Wobble ------------------------------------------------------------------------------

WobbleEffect::WobbleEffect(OverlayElement* element, float amplitude, float speed)
    : ElementEffects(WOBBLE, 1, 1), mpElement(element), mfAmplitude(amplitude), mfSpeed(speed) {
  for (int i = 0; i < 4; ++i) {
    WobblePoint& p = maPoints[i];
    p.fromX = p.fromY = p.toX = p.toY = 0;
    NewTarget(&p, i);
    // A time of 1 against a duration of 0 marks the step as over. The Update below then makes this
    // first random target the starting point and draws a second one to move to.
    p.time = 1.0f;
    p.duration = 0.0f;
  }
  // The first step is due at once: every point takes a target to move to.
  Update(0.0f);
}

// Point i sits at (0, 0), (0, height), (width, height), (width, 0).
void WobbleEffect::NewTarget(WobblePoint* point, int index) {
  const float x = index >= 2 ? mpElement->mfWidth : 0.0f;
  const float y = index == 1 || index == 2 ? mpElement->mfHeight : 0.0f;
  // A remainder of 100 shifts the point by the whole amplitude and one of 50 not at all; with an
  // amplitude of 3, a remainder of 75 gives 3 * 0.02 * 25 = 1.5.
  point->toX = x + mfAmplitude * 0.02f * float(SysRand_Next() % 101 - 50);
  point->toY = y + mfAmplitude * 0.02f * float(SysRand_Next() % 101 - 50);
}

void WobbleEffect::Update(float dt) {
  // A speed that is no number, or past any, is held: the corners stay. Any
  // other moves them as given (at 0 they stand where their first step put
  // them; below 0 each update takes them to a new point).
  if (!std::isfinite(mfSpeed)) return;
  for (int i = 0; i < 4; ++i) {
    WobblePoint& p = maPoints[i];
    p.time += dt;
    if (p.time < p.duration) continue;
    // The new step starts exactly where the old one was heading, so the corner doesn't jump.
    p.fromX = p.toX;
    p.fromY = p.toY;
    NewTarget(&p, i);
    // The duration follows from the distance, so the points travel at the same pace: 6 units at a
    // speed of 3 take 2 seconds.
    p.duration = std::hypot(p.toX - p.fromX, p.toY - p.fromY) / mfSpeed;
    p.time = 0.0f;
  }
}

void WobbleEffect::GetVert(int corner, float* x, float* y) {
  if (!std::isfinite(mfSpeed)) {
    *x = CornerX(corner, mpElement->mfWidth);
    *y = CornerY(corner, mpElement->mfHeight);
    return;
  }
  // The points run around the rectangle while the corners run row by row, so corner 1 (width, 0)
  // is point 3 and corner 2 (0, height) is point 1.
  static const int kPointOfCorner[4] = {0, 3, 1, 2};
  const WobblePoint& p = maPoints[kPointOfCorner[corner & 3]];
  // A step without a positive duration is drawn at its target, which also avoids dividing by 0.
  const float f = p.duration > 0.0f ? p.time / p.duration : 1.0f;
  *x = p.fromX + (p.toX - p.fromX) * f;
  *y = p.fromY + (p.toY - p.fromY) * f;
}

// ---- Elastic -------------------------------------------------------------------------------

ElasticEffect::ElasticEffect(OverlayElement* element, float width, float height, float stiffnessX, float stiffnessY,
                             float mass)
    : ElementEffects(ELASTIC, 1, 0),
      mpElement(element),
      mfWidth(width),
      mfHeight(height),
      mfStiffnessX(stiffnessX),
      mfStiffnessY(stiffnessY),
      mfMass(mass),
      mfVelocityX(0),
      mfVelocityY(0),
      mfInsetX(width / 2),
      mfInsetY(height / 2),
      mfExtraWidth(0),
      mfExtraHeight(0),
      mfVelocityLimit(20.0f),
      mfInsetLimit(1.0f) {}

// Zero velocities and insets pass the test for rest in Update. Called at its top, this ends the
// effect in the same call; called at its bottom, it ends it on the next.
void ElasticEffect::SettleAtFullSize() {
  mfVelocityX = mfVelocityY = mfInsetX = mfInsetY = 0.0f;
  mfExtraWidth = mfWidth;
  mfExtraHeight = mfHeight;
}

void ElasticEffect::Update(float dt) {
  // Without a mass the spring has no motion to run: it ends at full size.
  if (!(mfMass > 0.0f)) SettleAtFullSize();
  // Velocity and inset must both be small, on both axes. A spring swinging through its rest
  // position has a small inset but a high velocity and must go on.
  if (std::fabs(mfVelocityX) < mfVelocityLimit && std::fabs(mfVelocityY) < mfVelocityLimit &&
      std::fabs(mfInsetX) < mfInsetLimit && std::fabs(mfInsetY) < mfInsetLimit) {
    mnDone = 1;
    mnFinished = 1;
    return;
  }
  // A long frame is cut to 0.04 s, since a bigger step could make the spring gain energy; the
  // motion then runs slower than real time.
  const float h = dt < 0.04f ? dt : 0.04f;
  // The stiffness pulls the inset towards 0 and the 0.1 term damps the motion. The new velocity is
  // used for the inset below, an order that keeps the swing steadier than using the old one.
  mfVelocityX += h * (-mfStiffnessX * mfInsetX - 0.1f * mfVelocityX) / mfMass;
  mfVelocityY += h * (-mfStiffnessY * mfInsetY - 0.1f * mfVelocityY) / mfMass;
  mfInsetX += mfVelocityX * h;
  mfInsetY += mfVelocityY * h;
  // The inset is taken off both sides: with a width of 100, an inset of 50 draws nothing, 10 draws
  // 80, and an overshoot of -5 draws 110.
  mfExtraWidth = 2 * (mfWidth / 2 - mfInsetX);
  mfExtraHeight = 2 * (mfHeight / 2 - mfInsetY);
  // A spring too stiff for its step (or given numbers that are none) swings
  // out past any number: it is drawn at full size and ends there.
  if (!std::isfinite(mfVelocityX) || !std::isfinite(mfVelocityY) || !std::isfinite(mfExtraWidth) ||
      !std::isfinite(mfExtraHeight))
    SettleAtFullSize();
}

// Takes over the element's present size, so that the spring settles at it; the swing under way
// keeps its velocity and inset.
void ElasticEffect::UpdatePosition() {
  mfWidth = mpElement->mfWidth;
  mfHeight = mpElement->mfHeight;
}

void ElasticEffect::GetVert(int corner, float* x, float* y) {
  *x = mfInsetX + CornerX(corner, mfExtraWidth);
  *y = mfInsetY + CornerY(corner, mfExtraHeight);
}

// ---- Timer ---------------------------------------------------------------------------------

TimerEffect::TimerEffect(float width, float height, float* alpha, float fadeTime, float holdTime, int repeatCount)
    : ElementEffects(TIMER, 0, 0),
      mfWidth(width),
      mfHeight(height),
      mfFadeTime(fadeTime),
      mfHoldTime(holdTime),
      miRepeatCount(repeatCount),
      miRepeatsDone(0),
      mfHoldTimer(0),
      mpAlpha(alpha),
      miPhase(0) {
  *mpAlpha = 0.0f;
}

// The phases are 0 rising, 1 holding, 2 falling and 3 ended. A fade time of 2 s moves the alpha by
// 0.25 in an update of 0.5 s.
void TimerEffect::Update(float dt) {
  // A fade time of 0 or less fades at once.
  const float step = mfFadeTime > 0.0f ? dt / mfFadeTime : 1.0f;
  switch (miPhase) {
    case 0:
      *mpAlpha += step;
      if (*mpAlpha >= 1.0f) {
        *mpAlpha = 1.0f;
        miPhase = 1;
      }
      break;
    case 1:
      mfHoldTimer += dt;
      // Time beyond the hold is dropped, and a hold time of 0 still takes one update.
      if (mfHoldTimer >= mfHoldTime) {
        mfHoldTimer = 0.0f;
        miPhase = 2;
      }
      break;
    case 2:
      *mpAlpha -= step;
      if (*mpAlpha > 0.0f) break;
      *mpAlpha = 0.0f;
      // A count of -1 repeats without end. Otherwise a run is counted once its fall is over, so a
      // count of 2 gives two runs, and 0 or 1 gives one.
      if (miRepeatCount == -1) {
        miPhase = 0;
      } else if (++miRepeatsDone < miRepeatCount) {
        miPhase = 0;
      } else {
        miPhase = 3;
        mnDone = 1;
        mnFinished = 1;
      }
      break;
    default:
      break;
  }
}

void TimerEffect::GetVert(int corner, float* x, float* y) {
  *x = CornerX(corner, mfWidth);
  *y = CornerY(corner, mfHeight);
}

// ---- Fade ----------------------------------------------------------------------------------

FadeEffect::FadeEffect(float width, float height, float* alpha, float duration, int directionWord,
                       VM::VMObject* callback)
    : ElementEffects(FADE, 0, 0),
      mfWidth(width),
      mfHeight(height),
      mfDuration(duration),
      mpAlpha(alpha),
      mpCallback(callback),
      miDirection(u32(directionWord) == WORD_IN    ? FADE_IN
                  : u32(directionWord) == WORD_OUT ? FADE_OUT
                                                   : FADE_NONE) {
  // The lock lasts as long as the effect and is undone once, in the destructor.
  if (mpCallback) VM::LockObject(mpCallback);
}

FadeEffect::~FadeEffect() {
  if (mpCallback) VM::UnlockObject(mpCallback);
}

void FadeEffect::Update(float dt) {
  bool end = true;  // a fade of no known direction changes nothing and ends at once
  // A duration under 0.01 s ends at once; so does one below 0 or no number,
  // which would run the alpha away from its end for ever.
  const bool atOnce = !(mfDuration >= 0.01f);
  // The fade starts from the alpha it finds, and the duration is the time for the whole way from 0
  // to 1: from 0.5, a fade in over 2 s ends after 1 s.
  if (miDirection == FADE_IN) {
    *mpAlpha = atOnce ? 1.0f : *mpAlpha + dt / mfDuration;
    if (*mpAlpha >= 1.0f)
      *mpAlpha = 1.0f;
    else
      end = false;
  } else if (miDirection == FADE_OUT) {
    *mpAlpha = atOnce ? 0.0f : *mpAlpha - dt / mfDuration;
    if (*mpAlpha <= 0.0f)
      *mpAlpha = 0.0f;
    else
      end = false;
  }
  if (!end) return;
  // The flags are set before the callback, so script code run by it finds the effect ended. The
  // holder must stop updating an effect that is done, as another Update would call the callback
  // again.
  mnDone = 1;
  mnFinished = 1;
  if (mpCallback) DScriptMgr::CallWith(mpCallback, nullptr, 0);
}

void FadeEffect::GetVert(int corner, float* x, float* y) {
  *x = CornerX(corner, mfWidth);
  *y = CornerY(corner, mfHeight);
}

// ---- Expand --------------------------------------------------------------------------------

ExpandEffect::ExpandEffect(OverlayElement* element, float magnificationX, float magnificationY, float growTime,
                           float shrinkTime, int growCallback, int shrinkCallback)
    : ElementEffects(EXPAND, 1, 1),
      mpElement(element),
      miState(IDLE),
      mfMagX(magnificationX),
      mfMagY(magnificationY),
      mfRateX(0),
      mfRateY(0),
      mfGrowTime(growTime > 0.0f ? growTime : 0.0f),
      mfShrinkTime(shrinkTime),
      mfTime(0),
      mnGrowCallback(u32(growCallback)),
      mnShrinkCallback(u32(shrinkCallback)) {
  SetRates(mfGrowTime);
}

// Gives the speed at which each side moves outwards, half the growth because two sides share it. A
// width of 100 magnified 1.5 times in 0.5 s gives 50 units a second, so each side ends 25 out and
// the width is 150. A time of 0 or less divides by 1 instead.
void ExpandEffect::SetRates(float t) {
  const float d = t > 0.0f ? t : 1.0f;
  mfRateX = 0.5f * (mfMagX - 1.0f) * mpElement->mfWidth / d;
  mfRateY = 0.5f * (mfMagY - 1.0f) * mpElement->mfHeight / d;
}

// The offset drawn is rate times mfTime, so growing counts the time up and shrinking counts it
// down. IDLE and GROWN wait for a script call.
void ExpandEffect::Update(float dt) {
  if (miState == GROWING) {
    if (mfTime < mfGrowTime) {
      mfTime += dt;
      return;
    }
    miState = GROWN;
    // Time and rates change together so that the size holds: 50 units a second for 0.5 s and 100
    // for 0.25 s both put a side 25 out. It also removes any overshoot of the last growing step.
    mfTime = mfShrinkTime > 0.0f ? mfShrinkTime : 0.0f;
    SetRates(mfShrinkTime);
    CallByName(mnGrowCallback);
  } else if (miState == SHRINKING) {
    if (mfTime > 0.0f) {
      mfTime -= dt;
      return;
    }
    mfTime = 0.0f;
    // The state is idle before the callback runs, so the callback may start the next growth. The
    // rates are set after it and so take in a magnification it changed.
    miState = IDLE;
    CallByName(mnShrinkCallback);
    SetRates(mfGrowTime);
  }
}

void ExpandEffect::GetVert(int corner, float* x, float* y) {
  // The offset goes outwards on both sides, so the element grows about its centre.
  const float ox = mfRateX * mfTime, oy = mfRateY * mfTime;
  *x = corner == 1 || corner == 3 ? mpElement->mfWidth + ox : -ox;
  *y = corner == 2 || corner == 3 ? mpElement->mfHeight + oy : -oy;
}

bool ExpandEffect::IsTarnikType(int typeId) { return u32(typeId) == NAME || ElementEffects::IsTarnikType(typeId); }

namespace {

// Growing starts only from IDLE; a call in another state is ignored.
void DGrow(int, int) {
  if (ExpandEffect* e = EffectsThis<ExpandEffect>("DGrow"); e && e->miState == ExpandEffect::IDLE)
    e->miState = ExpandEffect::GROWING;
}

void DShrink(int, int) {
  ExpandEffect* e = EffectsThis<ExpandEffect>("DShrink");
  // Shrinking may interrupt a growth. Time and rates are then kept, so the element goes back from
  // its present size at the speed it grew.
  if (e && (e->miState == ExpandEffect::GROWING || e->miState == ExpandEffect::GROWN))
    e->miState = ExpandEffect::SHRINKING;
}

template <class T>
void DSetDone(int, int) {
  // Sets only mnDone: the effect's callbacks aren't called and mnFinished stays as it is.
  if (T* e = EffectsThis<T>("DSetDone")) e->mnDone = 1;
}

void DChangeMag(int nargs, int) {
  if (ExpandEffect* e = EffectsThis<ExpandEffect>("DChangeMag")) {
    // The rates aren't worked out here; the new magnifications count from the next SetRates, when
    // a growth or a shrink ends.
    e->mfMagX = VM::GetNumber(EffectArg(nargs, 1));
    e->mfMagY = VM::GetNumber(EffectArg(nargs, 2));
  }
}

u32 CallbackArg(int nargs, int slot) {
  const VM::VarType* v = EffectArg(nargs, slot);
  // Nil becomes 0, which CallByName skips; for any other type the raw payload is taken as the
  // function's name.
  return v->type == VM::TYPE_NIL ? 0u : v->payload;
}

void DChangeCallbacks(int nargs, int) {
  if (ExpandEffect* e = EffectsThis<ExpandEffect>("DChangeCallbacks")) {
    e->mnGrowCallback = CallbackArg(nargs, 1);
    e->mnShrinkCallback = CallbackArg(nargs, 2);
  }
}

const DScriptMethod kExpandMethods[] = {
    {"grow", 1, DGrow, "expandeffect_start", ""},
    {"shrink", 1, DShrink, "expandeffect_goback", ""},
    {"removemyself", 1, DSetDone<ExpandEffect>, "expandeffect_removemyself", ""},
    {"changemag", 3, DChangeMag, "expandeffect_changemag", "nn"},
    {"changecallbacks", 3, DChangeCallbacks, "expandeffect_changecallbacks", "|aa"},
};
DSCRIPT_NATIVES("expandeffect", kExpandMethods);

}  // namespace

VM::VMObject* ExpandEffect::GetTarnikClass() {
  return DScriptMgr::ClassTable(&gExpandClass, "expandeffect", kExpandMethods, int(std::size(kExpandMethods)));
}

void ExpandEffect::DestroyTarnikClass() { VM::ReleaseObject(&gExpandClass); }

// ---- Animation -----------------------------------------------------------------------------

AnimationEffect::AnimationEffect(OverlayElement* element, int absolute, float x, float y, float duration, int callback)
    : ElementEffects(ANIMATION, 0, 1), mpElement(element), mfDuration(duration), mfTime(0), mnCallback(u32(callback)) {
  // An absolute target is converted by the element's anchor mode, while a relative one is added to
  // the present position as it stands.
  if (absolute) {
    mfEndX = OverlayElement::GetHDPosX(element->miAnchorMode, x);
    mfEndY = OverlayElement::GetHDPosY(element->miAnchorMode, y);
  } else {
    mfEndX = element->mfX + x;
    mfEndY = element->mfY + y;
  }
  // Without a duration the element is put at its end on the first update.
  const float d = duration > 0.0f ? duration : 0.0f;
  // The speed is constant: from 10 to 110 in 2 s is 50 units a second.
  mfVelocityX = d > 0.0f ? (mfEndX - element->mfX) / d : 0.0f;
  mfVelocityY = d > 0.0f ? (mfEndY - element->mfY) / d : 0.0f;
}

void AnimationEffect::Update(float dt) {
  mfTime += dt;
  if (mfTime < mfDuration) {
    mpElement->mfX += mfVelocityX * dt;
    // UpdateEffects runs after each axis, so it is called once with the new x and the old y, then
    // with both new.
    mpElement->UpdateEffects();
    mpElement->mfY += mfVelocityY * dt;
    mpElement->UpdateEffects();
    return;
  }
  // The end position is set outright, so rounding in the steps and an overlong last frame leave no
  // error.
  mpElement->mfX = mfEndX;
  mpElement->mfY = mfEndY;
  mpElement->UpdateEffects();
  // The callback finds the element at its end position, but mnDone isn't set until it returns.
  CallByName(mnCallback);
  mfTime = 0.0f;
  mnDone = 1;
}

// These corners include the element's position, whereas the other effects here give offsets from
// it.
void AnimationEffect::GetVert(int corner, float* x, float* y) {
  *x = mpElement->mfX + CornerX(corner, mpElement->mfWidth);
  *y = mpElement->mfY + CornerY(corner, mpElement->mfHeight);
}

bool AnimationEffect::IsTarnikType(int typeId) { return u32(typeId) == NAME || ElementEffects::IsTarnikType(typeId); }

namespace {
const DScriptMethod kAnimationMethods[] = {{"stop", 1, DSetDone<AnimationEffect>, "animationeffect_stop", ""}};
DSCRIPT_NATIVES("animationeffect", kAnimationMethods);
}  // namespace

VM::VMObject* AnimationEffect::GetTarnikClass() {
  return DScriptMgr::ClassTable(&gAnimationClass, "animationeffect", kAnimationMethods,
                                int(std::size(kAnimationMethods)));
}

void AnimationEffect::DestroyTarnikClass() { VM::ReleaseObject(&gAnimationClass); }

// ---- Rotation ------------------------------------------------------------------------------

RotationEffect::RotationEffect(OverlayElement* element, float angle, float speed, float pivotX, float pivotY,
                               int callback)
    : ElementEffects(ROTATION, 0, 1),
      mpElement(element),
      mfT(0),
      mfAngle(angle),
      mfSpeed(speed),
      mnCallback(u32(callback)),
      mfPivotX(element->mfWidth / 2 + pivotX),
      mfPivotY(element->mfHeight / 2 + pivotY),
      mafCornerX{0, element->mfWidth},
      mafCornerY{0, element->mfHeight},
      mnCallbackMade(0) {}

void RotationEffect::Update(float dt) {
  if (mnCallbackMade) return;
  // The fmin below makes progress land on exactly 1, so this equality is reliable. The callback
  // comes one update after the turn is complete, and mnDone is left alone: the turned element
  // stays until a script removes the effect.
  if (mfT == 1.0f) {
    CallByName(mnCallback);
    mnCallbackMade = 1;
    return;
  }
  // t is the turn's progress up to 1; a speed below 0 turns the other way
  // without end. A speed that is no number ends the turn at once; a step
  // past any number (a speed of minus infinity, or an angle drawn that
  // overflows) holds the turn where it stands, so its corners stay numbers.
  if (mfT < 1.0f) {
    // The speed is progress per second, so 0.5 completes the turn in 2 s whatever the angle.
    const float next = std::fmin(mfT + dt * mfSpeed, 1.0f);
    // The sum itself is tested, since fmin drops a value that is no number and would return 1.
    if (std::isnan(mfT + dt * mfSpeed))
      mfT = 1.0f;
    else if (std::isfinite(next) && std::isfinite(mfAngle * next))
      mfT = next;
  }
}

void RotationEffect::GetVert(int corner, float* x, float* y) {
  // Only the share mfT of the angle is drawn, in degrees turned to radians: 90 at a progress of
  // 0.5 shows 45.
  const float theta = 3.14159265f * mfAngle * mfT / 180.0f;
  const float c = std::cos(theta), s = std::sin(theta);
  // The corners come from the size the element had when the effect was made, so a later resize
  // doesn't alter them. At a full 90 degrees about the centre of a 100 by 50 element, corner (100,
  // 0) has dx 50 and dy -25 and lands at (25, -25).
  const float dx = mafCornerX[corner == 1 || corner == 3 ? 1 : 0] - mfPivotX;
  const float dy = mafCornerY[corner == 2 || corner == 3 ? 1 : 0] - mfPivotY;
  *x = mfPivotX + dx * c + dy * s;
  *y = mfPivotY - dx * s + dy * c;
}

bool RotationEffect::IsTarnikType(int typeId) { return u32(typeId) == NAME || ElementEffects::IsTarnikType(typeId); }

namespace {

void DEffectsSetAngle(int nargs, int) {
  if (RotationEffect* e = EffectsThis<RotationEffect>("DSetAngle")) e->mfAngle = VM::GetNumber(EffectArg(nargs, 1));
}

void DAddAngle(int nargs, int) {
  // Adds to the whole angle and leaves the progress alone: halfway through a turn of 90, adding 90
  // moves the drawn angle from 45 to 90 at once.
  if (RotationEffect* e = EffectsThis<RotationEffect>("DAddAngle")) e->mfAngle += VM::GetNumber(EffectArg(nargs, 1));
}

void DSetSpeed(int nargs, int) {
  if (RotationEffect* e = EffectsThis<RotationEffect>("DSetSpeed")) e->mfSpeed = VM::GetNumber(EffectArg(nargs, 1));
}

void DSetPivotX(int nargs, int) {
  RotationEffect* e = EffectsThis<RotationEffect>("DSetPivotX");
  if (!e) return;
  const VM::VarType* v = EffectArg(nargs, 1);
  const float width = e->mpElement->mfWidth;
  // A number counts from the centre and anything else picks the far edge: with a width of 100, 10
  // puts the pivot at 60 and no argument puts it at 100. The element's present width is used.
  e->mfPivotX = VM::IsNumber(v) ? width / 2 + VM::GetNumber(v) : width;
}

void DSetPivotY(int nargs, int) {
  RotationEffect* e = EffectsThis<RotationEffect>("DSetPivotY");
  if (!e) return;
  const VM::VarType* v = EffectArg(nargs, 1);
  const float height = e->mpElement->mfHeight;
  // Works as for x, with the far edge at the full height.
  e->mfPivotY = VM::IsNumber(v) ? height / 2 + VM::GetNumber(v) : height;
}

const DScriptMethod kRotationMethods[] = {
    {"setangle", 2, DEffectsSetAngle, "rotationeffect_setangle", "n"},
    {"addangle", 2, DAddAngle, "rotationeffect_addangle", "n"},
    {"setspeed", 2, DSetSpeed, "rotationeffect_setspeed", "n"},
    {"setpivotx", 2, DSetPivotX, "rotationeffect_setpivotx", "|a"},
    {"setpivoty", 2, DSetPivotY, "rotationeffect_setpivoty", "|a"},
    {"removeeffect", 1, DSetDone<RotationEffect>, "rotationeffect_removeeffect", ""},
};
DSCRIPT_NATIVES("rotationeffect", kRotationMethods);

}  // namespace

VM::VMObject* RotationEffect::GetTarnikClass() {
  return DScriptMgr::ClassTable(&gRotationClass, "rotationeffect", kRotationMethods, int(std::size(kRotationMethods)));
}

// The pointer's address is passed, as it was to ClassTable, so both work on the same shared table.
void RotationEffect::DestroyTarnikClass() { VM::ReleaseObject(&gRotationClass); }
