#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "overlay/MusicBarElement.h"
#include "platform/Input.h"
#include "tests/overlay/ElementRig.h"

namespace music_bar_element_test {

using namespace element_rig;
using overlay_rig::gNotes;
using scriptcalls::Num;
using scriptcalls::Ud;

constexpr u32 kASound = 0xA0A0A0A0;

class MusicBarRig : public StreamRig {
 protected:
  void SetUp() override {
    StreamRig::SetUp();
    for (const char* t : {"bar", "frame", "marker", "tail", "glow", "icon_a", "icon_b"})
      files[3][Id(t)] = BakedTexture(8);
    StartStreams();
    LoadScript("function mb_rated(code) ovl_note(code) end\n");
  }
  // A bar at x 0, `width` wide and `height` high, running, with A (sound
  // kASound) and B valid and the script's callback set. Its hit x is
  // 0.1 width + 5.
  MusicBarElement* Bar(float width, float height, float speed = 100) {
    Ostvale::Crc32 bar("bar"), frame("frame"), marker("marker"), tail("tail"), glow("glow");
    auto* e = new MusicBarElement(&bar, &frame, 0, 200, width, height, &marker, &tail, &glow, speed, 1.0f, 0, 1.0f, 1,
                                  nullptr, nullptr);
    EXPECT_EQ(overlay->AddElement(e), 1);
    Call(e, "addvalidbutton", {Num(VALID_BUTTON_A), Ud(Id("icon_a")), Ud(kASound)});
    Call(e, "addvalidbutton", {Num(VALID_BUTTON_B), Ud(Id("icon_b"))});
    Call(e, "setcb", {Global("mb_rated")});
    EXPECT_TRUE(FramesUntil([e] { return e->IsReady(); }));
    Frames(1);
    EXPECT_EQ(e->miState, MusicBarElement::STATE_RUNNING);
    Rated();  // the empty sequence's end
    return e;
  }
  void Entry(MusicBarElement* e, float time, int button, float hold = 0) {
    LoadScript("function mb_entry(b, t, time, hold) b:setbuttonsequence({time = time, button = t, hold = hold}) end\n");
    std::string error;
    scriptcalls::Call(Id("mb_entry"), {Self(e), Num(float(button)), Num(time), Num(hold)}, &error);
    ASSERT_NE(e->mpPrompts, nullptr) << error;
  }
  static Input Pressed(u32 bits) {
    Input in{};
    in.pressed = in.held = bits;
    return in;
  }
  // The callbacks queued since the last look.
  static std::vector<int> Rated() {
    {
      OutputCapture quiet;
      DScriptMgr::ExecuteDelayedCalls();
    }
    std::vector<int> out = gNotes;
    gNotes.clear();
    return out;
  }
  // Rates the front prompt with its centre at c, as one frame's step does.
  static int RateAt(MusicBarElement* e, float c, const Input& in, u32* sound = nullptr) {
    e->mpPrompts->mfCentre = c;
    Input copy = in;
    const int code = e->CheckButtonInput(&copy, int(INPUT_BTN_A));
    const u32 played = e->PlaySFX(code, int(kASound));
    if (sound) *sound = played;
    return code;
  }
};

TEST_F(MusicBarRig, TapsAreRatedBySquaredDistanceFromTheHitX) {
  // Height 62.5 makes the window 25 and width 550 puts the hit x at 60, so
  // that a centre at 65 lies exactly one window away; height 50 (window 20)
  // and width 1000 put it at 105, where 106 lies 14.5 away and 110 32.8.
  struct Case {
    float width, height, centre;
    int code;
    bool rated;
  } cases[] = {
      {550, 62.5f, 65.0f, 2, true}, {550, 62.5f, 65.01f, 1, true}, {550, 62.5f, 90.0f, 0, false},
      {550, 62.5f, 60.0f, 2, true}, {550, 62.5f, 20.0f, 1, true},  {1000, 50, 106, 2, true},
      {1000, 50, 110, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre);
    MusicBarElement* e = Bar(c.width, c.height);
    ASSERT_FLOAT_EQ(e->mfHitX, 0.1f * c.width + 5);
    Entry(e, 1, VALID_BUTTON_A);
    EXPECT_EQ(RateAt(e, c.centre, Pressed(INPUT_BTN_A)), c.code);
    EXPECT_EQ(e->mpPrompts->IsRated(), c.rated);
    EXPECT_EQ(Rated(), std::vector<int>{c.code});
    Call(e, "remove");
    Frames(1);
  }
}

TEST_F(MusicBarRig, TheWrongButtonMissesAndThePromptThenGivesOnlyMisses) {
  MusicBarElement* e = Bar(1000, 50);
  Entry(e, 1, VALID_BUTTON_A);
  u32 sound = 0;
  EXPECT_EQ(RateAt(e, 110, Pressed(INPUT_BTN_B), &sound), 0);
  EXPECT_EQ(sound, MusicBarElement::MISS_SOUND);
  EXPECT_TRUE(e->mpPrompts->IsRated());
  EXPECT_EQ(RateAt(e, 106, Pressed(INPUT_BTN_A)), 0);
  EXPECT_EQ(Rated(), (std::vector<int>{0, 0}));
  EXPECT_EQ(RateAt(e, 106, Input{}), MusicBarElement::RATE_NOTHING);
}

TEST_F(MusicBarRig, AHoldStartsSilentlyForTheScriptAndIsRatedAtItsRelease) {
  MusicBarElement* e = Bar(1000, 50);
  Entry(e, 1, VALID_BUTTON_A, 0.1f);  // a tail of 100 units
  ASSERT_FLOAT_EQ(e->mpPrompts->mfHold, 100);
  u32 sound = 0;
  EXPECT_EQ(RateAt(e, 110, Pressed(INPUT_BTN_A), &sound), MusicBarElement::RATE_HOLD);
  EXPECT_EQ(sound, kASound);
  EXPECT_EQ(e->mnHolding, 1u);
  EXPECT_TRUE(Rated().empty());
  Input release{};
  release.released = INPUT_BTN_A;
  EXPECT_EQ(RateAt(e, 6, release, &sound), 2) << "the end at 106";
  EXPECT_EQ(sound, 0u);
  EXPECT_EQ(e->mnHolding, 0u);
  EXPECT_EQ(Rated(), std::vector<int>{2});
}

TEST_F(MusicBarRig, PromptsScrollPastAsMissesThenTheEndIsReportedEveryFrame) {
  MusicBarElement* e = Bar(1000, 50, 1000);
  Entry(e, 0.1f, VALID_BUTTON_A);
  const float start = e->mpPrompts->mfStartX + e->mpPrompts->mfOffset;
  EXPECT_FLOAT_EQ(start, 900);
  // Paused, nothing moves and no press is looked at.
  Input press = Pressed(INPUT_BTN_A);
  const float clock = e->mfClock;
  e->Update(&press, 0.5f, 1);
  EXPECT_FLOAT_EQ(e->mfClock, clock);
  EXPECT_TRUE(Rated().empty());
  // Unpressed, it passes the marker and leaves as a miss, once.
  for (int i = 0; i < 70 && e->mpPrompts; ++i) e->Update(nullptr, 1.0f / 60, 0);
  EXPECT_EQ(e->mpPrompts, nullptr);
  EXPECT_EQ(e->miPromptCount, 0);
  std::vector<int> rated = Rated();
  ASSERT_FALSE(rated.empty());
  EXPECT_EQ(rated[0], 0);
  EXPECT_EQ(std::count(rated.begin(), rated.end(), 0), 1);
  for (int i = 0; i < 3; ++i) e->Update(nullptr, 1.0f / 60, 0);
  EXPECT_EQ(Rated(), std::vector<int>(3, 3));
}

TEST_F(MusicBarRig, TheMarkerIsTwentyUnitsWideAtRest) {
  MusicBarElement* e = Bar(1000, 50);
  Entry(e, 1, VALID_BUTTON_A);
  const std::vector<DrawnStrip> strips = Strips(e);
  ASSERT_FALSE(strips.empty());
  const DrawnStrip& marker = strips.back();
  EXPECT_FLOAT_EQ(marker.v[1].x - marker.v[0].x, 20);
  EXPECT_FLOAT_EQ(marker.v[0].x, 95);
}

}  // namespace music_bar_element_test
