#include <gtest/gtest.h>

#include <vector>

#include "sdk/hbm/HBM.h"
#include "tests/fixtures/OutputCapture.h"

namespace hbm_test {

namespace {

// A remote's sample: buttons held, and the pointer when `onScreen`.
struct Sample {
  u32 held;
  bool onScreen;
  f32 x, y;
};

class Menu : public testing::Test {
 protected:
  void SetUp() override {
    static u8 buffers[5][16];
    info_ = HBMDataInfo{};
    info_.layoutBuf = buffers[0];
    info_.spkSeBuf = buffers[1];
    info_.msgBuf = buffers[2];
    info_.configBuf = buffers[3];
    info_.mem = buffers[4];
    info_.adjustX = info_.adjustY = 1;
    HBMCreate(&info_);
    HBMInit();
  }
  void TearDown() override { HBMDelete(); }

  // Hands the menu one frame of samples on `channel`; the others have no remote.
  HBMSelectBtnNum Frame(const Sample& s, int channel = 0) {
    KPADStatus k{};
    k.held = s.held;
    k.pointerValid = s.onScreen ? 1 : 0;
    k.pos = {s.x, s.y};
    HBMControllerData data{};
    data.wiiCon[channel].kpad = &k;
    return HBMCalc(&data);
  }

  HBMDataInfo info_;
};

// The pointer's place over each button, in the remote's -1..1 across and down.
const Sample kOverReset{0, true, 0.4f, 0};
const Sample kOverMenu{0, true, -0.4f, 0};
const Sample kOverClose{0, true, 0.78f, -0.87f};
const Sample kOverNothing{0, true, 0, 0.6f};

Sample With(Sample s, u32 held) {
  s.held = held;
  return s;
}

TEST_F(Menu, AButtonPressedOverAButtonOrFocusedChoosesIt) {
  struct Case {
    const char* name;
    std::vector<Sample> frames;
    int channel;
    HBMSelectBtnNum chosen;
  };
  const Case cases[] = {
      {"A over reset", {kOverReset, With(kOverReset, KPAD_BUTTON_A)}, 0, HBM_SELECT_BTN2},
      {"A over the console's menu, on channel 3", {kOverMenu, With(kOverMenu, KPAD_BUTTON_A)}, 3, HBM_SELECT_BTN1},
      {"A over close", {kOverClose, With(kOverClose, KPAD_BUTTON_A)}, 0, HBM_SELECT_CLOSE},
      {"B closes", {{0, false, 0, 0}, {KPAD_BUTTON_B, false, 0, 0}}, 1, HBM_SELECT_CLOSE},
      {"right twice then A, without the pointer",
       {{0, false, 0, 0},
        {KPAD_BUTTON_RIGHT, false, 0, 0},
        {0, false, 0, 0},
        {KPAD_BUTTON_RIGHT, false, 0, 0},
        {KPAD_BUTTON_A, false, 0, 0}},
       0,
       HBM_SELECT_BTN2},
      {"left from close wraps to reset",
       {{0, false, 0, 0}, {KPAD_BUTTON_LEFT, false, 0, 0}, {KPAD_BUTTON_A, false, 0, 0}},
       0,
       HBM_SELECT_BTN2},
      // The HOME that opened the menu is still held in its first sample.
      {"HOME held from opening, released, pressed again",
       {{KPAD_BUTTON_HOME, false, 0, 0}, {0, false, 0, 0}, {KPAD_BUTTON_HOME, false, 0, 0}},
       0,
       HBM_SELECT_CLOSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBMInit();
    for (size_t i = 0; i + 1 < c.frames.size(); ++i) ASSERT_EQ(Frame(c.frames[i], c.channel), HBM_SELECT_NULL) << i;
    EXPECT_EQ(Frame(c.frames.back(), c.channel), c.chosen);
    EXPECT_EQ(HBMGetSelectBtnNum(), c.chosen);
    EXPECT_FALSE(HBM_IsOpen());
    EXPECT_EQ(Frame({0, false, 0, 0}), c.chosen) << "a closed menu keeps its answer";
  }
}

TEST_F(Menu, NothingIsChosenWhileTheMenuWaits) {
  struct Case {
    const char* name;
    std::vector<Sample> frames;
  };
  const Case cases[] = {
      {"HOME held since opening", {{KPAD_BUTTON_HOME, false, 0, 0}, {KPAD_BUTTON_HOME, false, 0, 0}}},
      {"A held since opening", {With(kOverReset, KPAD_BUTTON_A), With(kOverReset, KPAD_BUTTON_A)}},
      {"A over no button", {kOverNothing, With(kOverNothing, KPAD_BUTTON_A)}},
      {"pointer off the screen", {{0, true, 1.5f, 0}, {KPAD_BUTTON_PLUS, true, 1.5f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBMInit();
    for (const Sample& s : c.frames) EXPECT_EQ(Frame(s), HBM_SELECT_NULL);
    EXPECT_TRUE(HBM_IsOpen());
  }
  HBMInit();
  EXPECT_EQ(HBMCalc(nullptr), HBM_SELECT_NULL) << "no remote at all";
  EXPECT_EQ(Frame(kOverMenu), HBM_SELECT_NULL);
  EXPECT_EQ(HBM_GetFocus(), HBM_SELECT_BTN1) << "the pointer moves the focus";
}

TEST_F(Menu, ADataBlockWithoutItsBuffersLeavesTheMenuClosed) {
  HBMDataInfo partial = info_;
  partial.msgBuf = nullptr;
  OutputCapture out;
  HBMCreate(&partial);
  HBMInit();
  EXPECT_EQ(out.Take(), "HBM: the menu's data block lacks a buffer; the menu stays closed\n");
  EXPECT_FALSE(HBM_IsOpen());
  EXPECT_EQ(Frame({0, false, 0, 0}), HBM_SELECT_CLOSE);
}

}  // namespace

}  // namespace hbm_test
