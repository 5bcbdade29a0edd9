#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "tests/overlay/OverlayRig.h"

namespace element_effects_test {

using namespace overlay_rig;
using scriptcalls::Num;
using scriptcalls::Ud;

const char kCallbacks[] =
    "function grown() ovl_note(1) end\n"
    "function shrunk() ovl_note(2) end\n"
    "function turned() ovl_note(3) end\n"
    "function arrived() ovl_note(4) end\n"
    "function faded() ovl_note(5) end\n";

class EffectsRig : public OverlayRig {
 protected:
  void SetUp() override {
    OverlayRig::SetUp();
    LoadScript(kCallbacks);
  }
  // Frames of 1/60 s until the element is gone, or at most n; the seconds.
  float RunUntilGone(int n) {
    int frames = 0;
    while (gProbesAlive > 0 && frames < n) {
      Frames(1);
      ++frames;
    }
    return float(frames) / 60;
  }
  static int Notes(int which) { return int(std::count(gNotes.begin(), gNotes.end(), which)); }
};

TEST_F(EffectsRig, ElasticSpringsFromItsCentreAndGoesOnceSettled) {
  ProbeElement* e = Add(0, 100, 100);  // 100 x 50
  Call(e, "addelasticeffect", {Num(20), Num(20), Num(0.1f)});
  float x, y;
  for (int corner = 0; corner < 4; ++corner) {
    e->GetPostEffectPos(corner, &x, &y);
    EXPECT_EQ(x, 150.0f);
    EXPECT_EQ(y, 125.0f);
  }
  float widest = 0;
  int frames = 0;
  while (e->mnEffectCount > 0 && frames < 6000) {
    auto* elastic = static_cast<ElasticEffect*>(e->mapEffects[0]);
    if (elastic->mnDone) {
      EXPECT_LT(std::fabs(elastic->mfVelocityX), 20.0f);
      EXPECT_LT(std::fabs(elastic->mfVelocityY), 20.0f);
      EXPECT_LT(std::fabs(elastic->mfInsetX), 1.0f);
      EXPECT_LT(std::fabs(elastic->mfInsetY), 1.0f);
    }
    float x1;
    e->GetPostEffectPos(0, &x, &y);
    e->GetPostEffectPos(1, &x1, &y);
    widest = std::max(widest, x1 - x);
    Frames(1);
    ++frames;
  }
  EXPECT_EQ(e->mnEffectCount, 0);
  EXPECT_GT(widest, 100.0f) << "it overshoots its full size";
  EXPECT_EQ(gProbesAlive, 1) << "an elastic effect does not take its element";
}

TEST_F(EffectsRig, ATimerBlinksItsRepeatsAndTakesItsElement) {
  ProbeElement* e = Add(0);
  Call(e, "addtimereffect", {Num(0.5f), Num(1), Num(2)});
  EXPECT_EQ(e->mfAlpha, 0.0f);
  const float seconds = RunUntilGone(600);
  EXPECT_EQ(gProbesAlive, 0);
  EXPECT_NEAR(seconds, 4.0f, 0.1f);
}

TEST_F(EffectsRig, AFadeOfNoTimeEndsAtOnceWithOneCallback) {
  ProbeElement* e = Add(0);
  Call(e, "addfadeeffect", {Num(0), Ud(FadeEffect::WORD_OUT), scriptcalls::Bool(false), Global("faded")});
  Frames(3);
  EXPECT_EQ(e->mfAlpha, 0.0f);
  EXPECT_EQ(Notes(5), 1);
  EXPECT_EQ(e->mnEffectCount, 0);
  EXPECT_EQ(gProbesAlive, 1);
}

TEST_F(EffectsRig, ExpandGrowsAboutTheCentreAndCallsBackOnce) {
  ProbeElement* e = Add(0, 100, 100);  // 100 x 50
  Call(e, "addexpandeffect", {Num(2), Num(2), Num(1), Num(1), Ud(Id("grown")), Ud(Id("shrunk"))});
  VM::VarType effect = Call(e, "geteffect", {Num(1)});
  const VM::VarType* shrink = scriptcalls::Method(VM::GetTable(&effect), Id("shrink"));
  scriptcalls::CallFunction(shrink, {effect});  // idle: nothing to shrink
  Frames(10);
  float x0, y0, x3, y3;
  e->GetPostEffectPos(0, &x0, &y0);
  EXPECT_EQ(x0, 100.0f);
  const VM::VarType* grow = scriptcalls::Method(VM::GetTable(&effect), Id("grow"));
  scriptcalls::CallFunction(grow, {effect});
  Frames(62);
  e->GetPostEffectPos(0, &x0, &y0);
  e->GetPostEffectPos(3, &x3, &y3);
  EXPECT_NEAR(x0, 50.0f, 1e-3f);
  EXPECT_NEAR(y0, 75.0f, 1e-3f);
  EXPECT_NEAR(x3, 250.0f, 1e-3f);
  EXPECT_NEAR(y3, 175.0f, 1e-3f);
  EXPECT_EQ(Notes(1), 1);
  Frames(30);
  EXPECT_EQ(Notes(1), 1) << "it stays grown";
  scriptcalls::CallFunction(shrink, {effect});
  Frames(62);
  e->GetPostEffectPos(3, &x3, &y3);
  EXPECT_NEAR(x3, 200.0f, 1e-3f);
  EXPECT_EQ(Notes(2), 1);
}

TEST_F(EffectsRig, RotationCallsBackOnTheUpdateAfterItsAngle) {
  ProbeElement* e = Add(0, 100, 100);
  Call(e, "addrotationeffect", {Num(90), Num(2), Ud(Id("origin")), Ud(Id("origin")), Ud(Id("turned"))});
  Frames(5, 0.1f);
  EXPECT_EQ(Notes(3), 0);
  Frames(1, 0.1f);
  EXPECT_EQ(Notes(3), 1);
  Frames(5, 0.1f);
  EXPECT_EQ(Notes(3), 1);
  // A quarter turn about the position takes corner 1 (width, 0) to (0, -width).
  float x, y;
  e->GetPostEffectPos(1, &x, &y);
  EXPECT_NEAR(x, 100.0f, 1e-3f);
  EXPECT_NEAR(y, 0.0f, 1e-3f);
  EXPECT_EQ(e->mnEffectCount, 1) << "it holds its angle";
}

// A rotation turns by its speed, of either sign, as long as it is given: one
// below 0 turns the other way without end, set at its making or after; one
// that is no number ends the turn, and one of minus infinity holds it where
// it stands. Corner 1, (width, 0) about the position, after 0.5 s and 1 s.
TEST_F(EffectsRig, ARotationTurnsByASpeedOfEitherSignAndHoldsOnlyOneThatIsNoNumber) {
  const float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float made, set;   // the speed the adder gives, and then "setspeed" gives (NaN: none)
    float x[2], y[2];  // corner 1 after half a second and a second
    int calls;         // the callbacks heard by then
  } cases[] = {
      {"2", 2, std::nanf(""), {100, 100}, {0, 0}, 1},
      {"-1", -1, std::nanf(""), {170.7107f, 100}, {170.7107f, 200}, 0},
      {"2, then set to -1", 2, -1, {170.7107f, 100}, {170.7107f, 200}, 0},
      {"no number", std::nanf(""), std::nanf(""), {100, 100}, {0, 0}, 1},
      {"minus infinity", -kInf, std::nanf(""), {200, 200}, {100, 100}, 0},
      {"infinity", kInf, std::nanf(""), {100, 100}, {0, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gNotes.clear();
    ProbeElement* e = Add(0, 100, 100);
    Call(e, "addrotationeffect", {Num(90), Num(c.made), Ud(Id("origin")), Ud(Id("origin")), Ud(Id("turned"))});
    ASSERT_EQ(e->mnEffectCount, 1);
    // What "setspeed" does.
    if (!std::isnan(c.set)) static_cast<RotationEffect*>(e->mapEffects[0])->mfSpeed = c.set;
    for (int half = 0; half < 2; ++half) {
      Frames(5, 0.1f);
      float x, y;
      e->GetPostEffectPos(1, &x, &y);
      EXPECT_NEAR(x, c.x[half], 1e-3f) << "after " << half + 1 << " half seconds";
      EXPECT_NEAR(y, c.y[half], 1e-3f) << "after " << half + 1 << " half seconds";
    }
    EXPECT_EQ(Notes(3), c.calls);
    e->Remove();
    Frames(1);
  }
}

// A wobble below 0 takes each corner to a new point every update, within its
// amplitude; one of a speed that is no number stands at its corners.
TEST_F(EffectsRig, AWobbleBelowZeroMovesEveryUpdateAndOneOfNoNumberStands) {
  const struct {
    float speed;
    bool moves;
  } cases[] = {{-1.0f, true}, {std::nanf(""), false}, {-std::numeric_limits<float>::infinity(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    ProbeElement* e = Add(0, 100, 100);
    e->AddEffect(new WobbleEffect(e, 5, c.speed));
    std::vector<std::pair<float, float>> seen;
    for (int i = 0; i < 10; ++i) {
      Frames(1);
      float x, y;
      e->GetPostEffectPos(3, &x, &y);
      EXPECT_NEAR(x, 200.0f, 5.0f);
      EXPECT_NEAR(y, 150.0f, 5.0f);
      if (std::find(seen.begin(), seen.end(), std::make_pair(x, y)) == seen.end()) seen.emplace_back(x, y);
    }
    EXPECT_EQ(seen.size() > 1, c.moves);
    e->Remove();
    Frames(1);
  }
}

TEST_F(EffectsRig, AnAnimationEndsExactlyAtItsOffset) {
  ProbeElement* e = Add(0, 100, 100);
  Call(e, "addanimationeffect", {Num(0), Num(0.1f), Num(0), Num(1), Ud(Id("arrived"))});
  Frames(70);
  EXPECT_EQ(e->mfX, 100.0f + 0.1f * 640);
  EXPECT_EQ(e->mfY, 100.0f);
  EXPECT_EQ(Notes(4), 1);
  EXPECT_EQ(e->mnEffectCount, 0);
}

TEST_F(EffectsRig, AnElasticHoldsAWobbleUntilItIsDone) {
  ProbeElement* e = Add(0);
  e->AddEffect(new WobbleEffect(e, 4, 50));
  e->AddEffect(new ElasticEffect(e, 100, 50, 20, 20, 0.1f));
  auto* wobble = static_cast<WobbleEffect*>(e->mapEffects[1]);
  const float held = wobble->maPoints[0].time;
  Frames(20);
  ASSERT_EQ(e->mnEffectCount, 2);
  EXPECT_EQ(wobble->maPoints[0].time, held);
  for (int i = 0; i < 6000 && e->mnEffectCount == 2; ++i) Frames(1);
  ASSERT_EQ(e->mnEffectCount, 1);
  Frames(1);
  EXPECT_NE(wobble->maPoints[0].time, held);
}

TEST_F(EffectsRig, AFadeThatRemovesTakesAWobblingElementWhenItEnds) {
  ProbeElement* e = Add(0);
  Call(e, "addwobbleeffect", {Num(3), Num(40)});
  Call(e, "addfadeeffect", {Num(0.5f), Ud(FadeEffect::WORD_OUT), scriptcalls::Bool(true)});
  const float seconds = RunUntilGone(120);
  EXPECT_EQ(gProbesAlive, 0);
  EXPECT_NEAR(seconds, 0.5f, 0.05f);
}

// Parameters no motion can be drawn from end the effect or keep it still,
// and never divide by zero.
TEST_F(EffectsRig, EffectsWithoutAUsableParameterEndOrStandStill) {
  ProbeElement* e = Add(0, 100, 100);
  float x, y;

  const VM::VarType faded = Global("faded");
  e->AddFadeEffect(1, int(Id("sideways")), 0, VM::GetFunction(&faded));
  Frames(1);
  EXPECT_EQ(e->mfAlpha, 1.0f);
  EXPECT_EQ(Notes(5), 1);
  Frames(1);
  EXPECT_EQ(e->mnEffectCount, 0);

  // A wobble of speed 0 stands where its first step put each corner, within
  // its amplitude of the corner.
  e->AddEffect(new WobbleEffect(e, 5, 0));
  Frames(1);
  e->GetPostEffectPos(3, &x, &y);
  Frames(10);
  float x10, y10;
  e->GetPostEffectPos(3, &x10, &y10);
  EXPECT_EQ(x10, x);
  EXPECT_EQ(y10, y);
  EXPECT_NEAR(x, 200.0f, 5.0f);
  EXPECT_NEAR(y, 150.0f, 5.0f);
  e->ClearEffects();

  e->AddEffect(new ElasticEffect(e, 100, 50, 100, 100, 0));
  Frames(2);
  EXPECT_EQ(e->mnEffectCount, 0);

  e->AddEffect(new AnimationEffect(e, 0, 30, 40, 0, 0));
  Frames(1);
  EXPECT_EQ(e->mfX, 130.0f);
  EXPECT_EQ(e->mfY, 140.0f);
  EXPECT_FALSE(std::isnan(e->mfX));
}

}  // namespace element_effects_test
