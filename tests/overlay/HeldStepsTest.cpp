// What the screen layer and the script timers step every frame while
// something holds them: held ten minutes of game time at 60 Hz, every number
// each keeps stays a number, and it then moves on as it would have at once,
// its callbacks heard. Beside them, the numbers a script or a record may hand
// that are none, or past any: each step ends or stands on numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "entity/DescMgr.h"
#include "overlay/BarElement.h"
#include "overlay/EffectDesc.h"
#include "overlay/RollingScoreElement.h"
#include "script/TimerFunction.h"
#include "tests/overlay/ElementRig.h"

namespace held_steps_test {

using namespace element_rig;
using namespace overlay_rig;
using scriptcalls::Bool;
using scriptcalls::Num;

const char kRecords[] =
    "<descriptors>\n"
    "  <overlay name=\"overlay\"><fading red=\"0.5\" green=\"0.25\" blue=\"0.125\"/></overlay>\n"
    "  <effect name=\"blur\"><type type=\"blur\"/></effect>\n"
    "</descriptors>\n";

const char kCallbacks[] =
    "function note1() ovl_note(1) end\n"
    "function note2() ovl_note(2) end\n"
    "function grown() ovl_note(1) end\n"
    "function shrunk() ovl_note(2) end\n"
    "function turned() ovl_note(3) end\n"
    "function ticked() ovl_note(4) end\n";

constexpr float kDt = 1.0f / 60;
constexpr int kTenMinutes = 10 * 60 * 60;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class HeldRig : public StreamRig {
 protected:
  void SetUp() override {
    StreamRig::SetUp();
    files[3][Id("strip440")] = BakedTexture(440);
    files[3][Id("frame")] = BakedTexture(8);
    files[3][Id("fill")] = BakedTexture(8);
    StartStreams();
    {
      OutputCapture quiet;
      DescMgr::Create(0x20000);
      EffectDesc_Register();
      OverlayDesc_Register();
      DescMgr::AddXML(kRecords, int(sizeof kRecords - 1), 1);
      DescMgr::Fixup();
    }
    LoadScript(kCallbacks);
    Frames(2);  // the records found, then the normal state
    ASSERT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);
  }
  void TearDown() override {
    StreamRig::TearDown();
    DescMgr::Destroy();
  }

  // A frame of the game's end: the overlay, then the script manager's timers
  // and queued calls.
  void Step(float dt = kDt) {
    overlay->Update(dt);
    DScriptMgr::Update(dt);
  }
  void Run(const std::string& line) {
    RunScript(line);
    DScriptMgr::ExecuteDelayedCalls();
  }
  // The corners of an element after its effects.
  static std::vector<float> Corners(OverlayElement* e) {
    std::vector<float> out;
    for (int corner = 0; corner < 4; ++corner) {
      float x, y;
      e->GetPostEffectPos(corner, &x, &y);
      out.insert(out.end(), {x, y});
    }
    return out;
  }
  static EffectDesc* Blur() {
    return static_cast<EffectDesc*>(DescMgr::FindID(int(Id("blur")), int(EFFECTDESC_TYPE_ID)));
  }
  static TimerFunction* Timer(int i) {
    return *static_cast<TimerFunction**>(DynArray_Element(DScriptMgr::mpTimerFuncs, i));
  }
  RollingScoreElement* Roller() {
    Ostvale::Crc32 strip("strip440"), frame("frame");
    RollingScoreElement* e = nullptr;
    {
      OutputCapture quiet;
      e = new RollingScoreElement(&strip, &strip, 0.01f, 4, nullptr, &frame, 100, 100, 40, 200, 0, 1.0f, 1,
                                  ANCHOR_NONE);
    }
    EXPECT_EQ(overlay->AddElement(e), 1);
    EXPECT_TRUE(FramesUntil([e] { return e->mpDigitStrip && (e->mpDigitStrip->flags & SDE_READY); }));
    Frames(1);
    return e;
  }
  BarElement* Bar() {
    Ostvale::Crc32 frame("frame"), fill("fill");
    BarElement* e = nullptr;
    {
      OutputCapture quiet;
      e = new BarElement(&frame, 100, 100, 100, 40, 0, &fill, 10, 5, 80, 30, 0.5f, int(Id("grow_right")), 1.0f, 1,
                         nullptr, ANCHOR_NONE);
    }
    EXPECT_EQ(overlay->AddElement(e), 1);
    EXPECT_TRUE(FramesUntil([e] { return e->IsReady(); }));
    return e;
  }
};

// One thing held: how it starts, the numbers it keeps, whether it still
// holds, what moves it on, and when it has.
struct Held {
  const char* name;
  std::function<void()> start;
  std::function<std::vector<float>()> numbers;
  std::function<bool()> holds;
  std::function<void()> moveOn;
  std::function<bool()> movedOn;
  std::vector<int> heard;  // the callbacks' notes, in order, by the end
};

TEST_F(HeldRig, EachStepHeldTenMinutesKeepsItsNumbersAndThenMovesOn) {
  ProbeElement* e = nullptr;
  RollingScoreElement* roller = nullptr;
  BarElement* bar = nullptr;
  const auto effect = [&] { return e->mnEffectCount > 0 ? e->mapEffects[0] : nullptr; };
  const auto noEffects = [&] { return e->mnEffectCount == 0; };
  const auto clear = [&] { e->ClearEffects(); };
  const Held kHeld[] = {
      {"an iris closed, opened 10 minutes later",
       [&] { Run("overlay:irisclose(0.3, 'mask', note1)"); },
       [&] {
         return std::vector<float>{overlay->mIris.t, overlay->mIris.speed};
       },
       [&] { return overlay->mIris.state == 4 && overlay->mIris.t == 1.0f; },
       [&] { Run("overlay:irisopen(0.3, 'mask', note2)"); },
       [&] { return overlay->mIris.state == 0; },
       {1, 2}},
      {"a fade out holding its colour, then a fade in",
       [&] { Run("overlay:fadeout(1, note1, 1000)"); },
       [&] {
         return std::vector<float>{overlay->mfFadeAlpha, overlay->mfFadeRate, overlay->mfFadeHoldTime};
       },
       [&] { return overlay->mfFadeAlpha == 1.0f && overlay->mfFadeRate != 0.0f; },
       [&] { Run("overlay:fadein(0.5, note2)"); },
       [&] { return overlay->mfFadeRate == 0.0f && overlay->mfFadeAlpha == 0.0f; },
       {2}},
      {"a screen effect at its strength, then off",
       [&] { Run("overlay:setblureffect(4, 2)"); },
       [&] {
         return std::vector<float>{float(Blur()->strength), float(Blur()->strengthdelta)};
       },
       [&] { return float(Blur()->strength) == 4.0f; },
       [&] { Run("overlay:setblureffect(0, 0)"); },
       [&] { return float(Blur()->strength) == 0.0f; },
       {}},
      {"a rotation at its angle, then removed",
       [&] {
         e = Add(0);
         e->AddEffect(new RotationEffect(e, 90, 2, 0, 0, int(Id("turned"))));
       },
       [&] { return Corners(e); },
       [&] { return effect() && static_cast<RotationEffect*>(effect())->mfT == 1.0f; },
       [&] { effect()->mnDone = 1; },
       noEffects,
       {3}},
      {"a timer effect for ever, then cleared",
       [&] { e->AddEffect(new TimerEffect(100, 50, &e->mfAlpha, 0.5f, 1, -1)); },
       [&] { return std::vector<float>{e->mfAlpha}; },
       [&] { return effect() && e->mfAlpha >= 0 && e->mfAlpha <= 1; },
       clear,
       noEffects,
       {}},
      {"a wobble, then cleared",
       [&] { e->AddEffect(new WobbleEffect(e, 5, 10)); },
       [&] { return Corners(e); },
       [&] { return effect() != nullptr; },
       clear,
       noEffects,
       {}},
      {"an expand grown, then shrunk",
       [&] {
         e->AddEffect(new ExpandEffect(e, 2, 2, 1, 1, int(Id("grown")), int(Id("shrunk"))));
         static_cast<ExpandEffect*>(effect())->miState = ExpandEffect::GROWING;
       },
       [&] { return Corners(e); },
       [&] { return static_cast<ExpandEffect*>(effect())->miState == ExpandEffect::GROWN; },
       [&] { static_cast<ExpandEffect*>(effect())->miState = ExpandEffect::SHRINKING; },
       [&] { return static_cast<ExpandEffect*>(effect())->miState == ExpandEffect::IDLE; },
       {1, 2}},
      {"a rolling score's decorative spin, then a spin to a number",
       [&] {
         roller = Roller();
         Call(roller, "spinaesthetic", {Num(600)});
       },
       [&] {
         std::vector<float> out;
         for (int i = 0; i < roller->miDigitCount; ++i)
           out.insert(out.end(), {roller->mpDigits[i].mfCurrent, roller->mpDigits[i].mfTarget});
         return out;
       },
       [&] { return roller->miSpinState == RollingScoreElement::STATE_AESTHETIC; },
       [&] {
         Call(roller, "spintodesirednum", {Num(7), Num(600)});
       },
       [&] { return roller->miSpinState == RollingScoreElement::STATE_IDLE; },
       {}},
      {"a bar flashing, then not",
       [&] {
         bar = Bar();
         Call(bar, "setflash", {Bool(true), Num(1)});
       },
       [&] {
         return std::vector<float>{bar->mfFlashPhase, bar->mfFlashSpeed};
       },
       [&] { return bar->mnFlash != 0 && bar->mfFlashPhase >= 0 && bar->mfFlashPhase <= 0.5f; },
       [&] { Call(bar, "setflash", {Bool(false)}); },
       [&] { return bar->mnFlash == 0; },
       {}},
      {"a script timer made before a pause, then resumed",
       [&] { Run("createtimer(ticked, 0.5, 1) pausescripttimer(true)"); },
       [&] {
         if (DynArray_NumElements(DScriptMgr::mpTimerFuncs) == 0) return std::vector<float>{};
         return std::vector<float>{Timer(0)->mvElapsed};
       },
       [&] { return DynArray_NumElements(DScriptMgr::mpTimerFuncs) == 1 && gNotes.empty(); },
       [&] { Run("pausescripttimer(false)"); },
       [&] { return DynArray_NumElements(DScriptMgr::mpTimerFuncs) == 0; },
       {4}},
  };
  for (const Held& h : kHeld) {
    SCOPED_TRACE(h.name);
    gNotes.clear();
    h.start();
    int firstNotANumber = -1;
    {
      OutputCapture quiet;
      for (int frame = 0; frame < kTenMinutes; ++frame) {
        Step();
        if (firstNotANumber >= 0) continue;
        for (float v : h.numbers())
          if (!std::isfinite(v)) firstNotANumber = frame;
      }
    }
    EXPECT_EQ(firstNotANumber, -1) << "a number went past any at that frame";
    EXPECT_TRUE(h.holds()) << "held ten minutes";
    h.moveOn();
    for (int frame = 0; frame < 120 && !h.movedOn(); ++frame) Step();
    EXPECT_TRUE(h.movedOn());
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(gNotes, h.heard);
    for (float v : h.numbers()) EXPECT_TRUE(std::isfinite(v));
  }
}

// A number that is none, or past any, where a step divides or adds by it:
// the step ends (or stands) on numbers, and what it draws and what the game
// checks never see one that is not.
TEST_F(HeldRig, NumbersPastAnyEndTheStepOrLeaveItOnNumbers) {
  ProbeElement* e = Add(0);
  struct Effect {
    const char* name;
    std::function<ElementEffects*()> make;
    bool ends;  // within two seconds
  };
  const Effect kEffects[] = {
      {"a spring too stiff for its step", [&] { return new ElasticEffect(e, 100, 50, 1e6f, 1e6f, 1); }, true},
      {"a spring of no stiffness that is a number", [&] { return new ElasticEffect(e, 100, 50, kNaN, 20, 1); }, true},
      {"a fade in of a duration below 0",
       [&] { return new FadeEffect(100, 50, &e->mfAlpha, -2, int(Id("in")), nullptr); }, true},
      {"a fade out of no duration that is a number",
       [&] { return new FadeEffect(100, 50, &e->mfAlpha, kNaN, int(Id("out")), nullptr); }, true},
      {"a rotation of a speed that is no number", [&] { return new RotationEffect(e, 90, kNaN, 0, 0, 0); }, false},
      {"a rotation of a speed below 0", [&] { return new RotationEffect(e, 90, -3e38f, 0, 0, 0); }, false},
  };
  for (const Effect& c : kEffects) {
    SCOPED_TRACE(c.name);
    e->mfAlpha = 0.5f;
    e->AddEffect(c.make());
    int firstNotANumber = -1;
    for (int frame = 0; frame < 120 && e->mnEffectCount > 0; ++frame) {
      Step();
      std::vector<float> numbers = Corners(e);
      numbers.push_back(e->mfAlpha);
      for (float v : numbers)
        if (!std::isfinite(v) && firstNotANumber < 0) firstNotANumber = frame;
    }
    EXPECT_EQ(firstNotANumber, -1) << "a number went past any at that frame";
    EXPECT_EQ(e->mnEffectCount == 0, c.ends);
    e->ClearEffects();
  }

  // An iris of a time below 0, or of none that is a number, ends at the next
  // update; one that would step t backwards never ends.
  for (const char* time : {"-1", "0/0"}) {
    SCOPED_TRACE(time);
    Run(std::string("overlay:irisclose(") + time + ", 'mask')");
    Step();
    EXPECT_EQ(overlay->mIris.state, 4u);
    EXPECT_EQ(overlay->mIris.t, 1.0f);
    Run(std::string("overlay:irisopen(") + time + ", 'mask')");
    Step();
    EXPECT_EQ(overlay->mIris.state, 0u);
  }

  // A timer of an interval far below 0 fires at each update, its time a
  // number.
  Run("createtimer(ticked, 0 - 1000000000 * 1000000000 * 1000000000 * 1000000000 * 10, 0)");
  ASSERT_EQ(DynArray_NumElements(DScriptMgr::mpTimerFuncs), 1);
  for (int frame = 0; frame < kTenMinutes / 60; ++frame) Step();
  EXPECT_EQ(gNotes.size(), size_t(kTenMinutes / 60));
  EXPECT_TRUE(std::isfinite(Timer(0)->mvElapsed)) << Timer(0)->mvElapsed;

  // A rolling score spun at a speed that is no number snaps to its digits.
  RollingScoreElement* roller = Roller();
  Call(roller, "spintodesirednum", {Num(7), Num(kNaN)});
  for (int frame = 0; frame < 3; ++frame) {
    Step();
    for (int i = 0; i < roller->miDigitCount; ++i) EXPECT_TRUE(std::isfinite(roller->mpDigits[i].mfCurrent));
  }
  EXPECT_EQ(roller->miSpinState, RollingScoreElement::STATE_IDLE);

  // Letterbox bars handed an amount that is no number are none.
  overlay->SetCutsceneRenderBar(kNaN);
  EXPECT_EQ(overlay->mfCutsceneBarAmount, 0.0f);
}

}  // namespace held_steps_test
