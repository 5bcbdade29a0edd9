/*
 * Drives a row of rolling digit windows through its script methods and checks both its state and
 * the strip coordinates it draws. The fixture registers strip textures, adds an element to the
 * overlay and waits for its strip to stream in. A test then starts a spin by script, steps frames,
 * and reads the digits' positions or turns the drawn coordinates back into text. Positions and
 * speeds are in texels of the strip, so both depend on its height.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "overlay/RollingScoreElement.h"
#include "tests/overlay/ElementRig.h"

namespace rolling_score_element_test {

using namespace element_rig;
using scriptcalls::Num;

// The strip heights are multiples of 11, one blank cell plus ten digits, giving cells of 40, 20
// and 16 texels. The textures are registered before streaming starts.
class RollerRig : public StreamRig {
 protected:
  void SetUp() override {
    StreamRig::SetUp();
    files[3][Id("strip440")] = BakedTexture(440);
    files[3][Id("strip220")] = BakedTexture(220);
    files[3][Id("strip176")] = BakedTexture(176);
    files[3][Id("frame")] = BakedTexture(8);
    StartStreams();
  }
  // Four windows over 200 x 40 at (100, 100), added to layer 0.
  RollingScoreElement* Roller(const char* strip, int digits = 4) {
    Ostvale::Crc32 stripId(strip), frame("frame"), separator(strip);
    OutputCapture quiet;
    auto* e = new RollingScoreElement(&separator, &stripId, 0.01f, digits, nullptr, &frame, 100, 100, 40, 200, 0, 1.0f,
                                      1, ANCHOR_NONE);
    EXPECT_EQ(overlay->AddElement(e), 1);
    return e;
  }
  // Waits for the strip to be ready, then runs one more frame so that the element has been through
  // a frame with it before a test looks.
  RollingScoreElement* Streamed(const char* strip, int digits = 4) {
    RollingScoreElement* e = Roller(strip, digits);
    EXPECT_TRUE(FramesUntil([e] { return e->mpDigitStrip && (e->mpDigitStrip->flags & SDE_READY); }));
    Frames(1);
    return e;
  }
  // What the windows show, leftmost first, read from the strip coordinates
  // drawn: ' ' a blank, '?' between cells, "" nothing drawn.
  static std::string Shown(RollingScoreElement* e) {
    // Each window draws two strips, digits then frame, so the loop steps by two. Windows come
    // rightmost first, hence the insertion at the front. Cell 0 is the blank and cell n shows n -
    // 1: a coordinate of 8/11 gives cell 8, a '7'.
    const std::vector<DrawnStrip> strips = Strips(e);
    std::string out;
    for (size_t k = 0; k + 1 < strips.size(); k += 2) {
      const float cells = strips[k].v[2].t * RollingScoreElement::CELLS;
      const long cell = std::lround(cells);
      const char c = std::fabs(cells - float(cell)) > 1e-3f ? '?' : cell == 0 ? ' ' : char('0' + cell - 1);
      out.insert(out.begin(), c);
    }
    return out;
  }
  // The default speed of 600 texels a second is 10 a frame.
  void Spin(RollingScoreElement* e, float number, float speed = 600) {
    Call(e, "spintodesirednum", {Num(number), Num(speed)});
  }
};

TEST_F(RollerRig, SpinsShowTheNumberWithoutLeadingZerosNinesWhenTooLongAndZeroForNegatives) {
  RollingScoreElement* e = Streamed("strip440");
  EXPECT_EQ(Shown(e), "    ");
  struct Case {
    float number;
    // 90 and 4096 keep the zeros that are not leading, and 3e12 is beyond a 32-bit integer yet
    // still gives 9999. Each case spins on from the one before.
    const char* shown;
  } cases[] = {{7, "   7"}, {0, "   0"}, {4096, "4096"}, {12345, "9999"}, {-3, "   0"}, {90, "  90"}, {3e12f, "9999"}};
  for (const Case& c : cases) {
    Spin(e, c.number);
    EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_SPIN);
    // 60 frames cover 600 texels, more than a full turn of the 440 strip.
    Frames(60);
    EXPECT_EQ(Shown(e), c.shown) << c.number;
    EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_IDLE);
  }
}

TEST_F(RollerRig, DigitsMoveAtTheSpeedAndSnapForTheLastFifteenTexels) {
  RollingScoreElement* e = Streamed("strip440");
  Spin(e, 7);  // 320 texels from the blank
  // Digit 0 is the rightmost. The reference follows the live element through the later spins too.
  const RollingNumber& d = e->mpDigits[0];
  std::vector<float> path;
  for (int i = 0; i < 32; ++i) {
    Frames(1);
    path.push_back(d.mfCurrent);
  }
  EXPECT_NEAR(path[0], 10, 1e-3f);
  EXPECT_NEAR(path[30], 310, 1e-2f);
  EXPECT_EQ(path[31], 320.0f) << "snapped after 32 frames, about half a second";
  EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_SPIN);
  Frames(1);
  EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_IDLE);

  Call(e, "spintoblanks", {Num(-600)});
  Frames(31);
  EXPECT_NEAR(d.mfCurrent, 10, 1e-2f);
  Frames(1);
  EXPECT_EQ(d.mfCurrent, 0.0f);
  // Backwards past 0 the strip wraps to its last cell.
  Spin(e, 0, -600);
  Frames(1);
  // The wrap lands on the start of the last cell, 440 - 40, not on the 430 that carrying the
  // remainder would give.
  EXPECT_EQ(d.mfCurrent, 400.0f);
  Frames(60);
  EXPECT_EQ(Shown(e), "   0");
}

TEST_F(RollerRig, ASpinToWhatIsShownGoesBackToIdleAtTheNextUpdate) {
  RollingScoreElement* e = Streamed("strip440");
  Spin(e, 42);
  Frames(60);
  Spin(e, 42);
  EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_SPIN);
  Frames(1);
  EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_IDLE);
  EXPECT_EQ(Shown(e), "  42");

  // The decorative spin rolls on until it is stopped, snapping every digit
  // to its target.
  Call(e, "spinaesthetic", {Num(600)});
  // 900 texels, over two turns of the strip: a spin to a number would have ended by now.
  Frames(90);
  EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_AESTHETIC);
  EXPECT_NE(e->mpDigits[1].mfTarget, e->mpDigits[1].mfCurrent) << "digit 0 set off digit 1";
  Call(e, "stopspinandsnap");
  EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_IDLE);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e->mpDigits[i].mfCurrent, e->mpDigits[i].mfTarget);
  Call(e, "spintoblanks", {Num(600)});
  Frames(60);
  EXPECT_EQ(Shown(e), "    ");
}

TEST_F(RollerRig, StripsOfDifferentHeightsEachKeepTheirCells) {
  RollingScoreElement* tall = Streamed("strip440");
  RollingScoreElement* short_ = Streamed("strip220");
  Spin(tall, 1234, 600);
  // Half the speed on cells half as high, so both roll 15 cells a second.
  Spin(short_, 5678, 300);
  Frames(90);
  EXPECT_EQ(Shown(tall), "1234");
  EXPECT_EQ(Shown(short_), "5678");
  // The rightmost digits are 4 and 8, so they rest on cells 5 and 9.
  EXPECT_EQ(tall->mpDigits[0].mfCurrent, 5 * 40.0f);
  EXPECT_EQ(short_->mpDigits[0].mfCurrent, 9 * 20.0f);
}

// The snap is a share of a cell: a change by one cell rolls (and ticks) as
// long on a strip of small cells as on one of large cells at the same pace.
TEST_F(RollerRig, AChangeByOneCellRollsAsLongOnAStripOfSmallCells) {
  const struct {
    const char* strip;
    float speed;  // five cells a second
  } cases[] = {{"strip440", 200}, {"strip176", 80}};
  std::vector<int> frames;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strip);
    RollingScoreElement* e = Streamed(c.strip);
    Spin(e, 1, c.speed);
    Frames(60);
    Spin(e, 2, c.speed);
    int rolling = 0;
    // Eight frames reach 8/12 of a cell, past 5/8; the ninth snaps and the tenth goes idle. The
    // limit of 60 ends the loop if the spin never does.
    for (; e->miSpinState == RollingScoreElement::STATE_SPIN && rolling < 60; ++rolling) Frames(1);
    frames.push_back(rolling);
    EXPECT_EQ(Shown(e), "   2");
  }
  EXPECT_EQ(frames, (std::vector<int>{10, 10}))
      << "5/8 of a cell at 1/12 of a cell a frame, then the snap and the stop";
}

TEST_F(RollerRig, OneMadeBeforeItsStripStreamsInSpinsOnceItHas) {
  RollingScoreElement* e = Roller("strip440");
  Spin(e, 42);
  Frames(10);
  EXPECT_EQ(Shown(e), "") << "nothing drawn while the strip loads";
  // Ten frames would have rolled 100 texels, so the digit is held while the request is kept.
  EXPECT_EQ(e->mpDigits[0].mfCurrent, 0.0f);
  ASSERT_TRUE(FramesUntil([e] { return e->mpDigitStrip->flags & SDE_READY; }));
  Frames(90);
  EXPECT_EQ(Shown(e), "  42");
  EXPECT_EQ(e->miSpinState, RollingScoreElement::STATE_IDLE);
}

TEST_F(RollerRig, WindowsSitRightToLeftAndAGoneElementAnswersNil) {
  RollingScoreElement* e = Streamed("strip440");
  const std::vector<DrawnStrip> strips = Strips(e);
  ASSERT_EQ(strips.size(), 8u);
  // Width 200, gap 0.01 of 640: digit width (200 - 3 x 0.01) / 4.
  const float width = (200 - 0.03f) / 4, gap = 6.4f;
  EXPECT_NEAR(strips[0].v[1].x, 300, 1e-3f);
  EXPECT_NEAR(strips[0].v[0].x, 300 - width, 1e-3f);
  EXPECT_NEAR(strips[2].v[1].x, 300 - width - gap, 1e-3f);
  EXPECT_EQ(strips[0].v[2].y, 140.0f);
  EXPECT_EQ(strips[1].v[0].s, 0.0f);
  EXPECT_EQ(strips[1].v[0].t, 1.0f) << "the frame as a plain quad";

  // The handle and the method are fetched before the removal, as a script could hold them, and
  // called after it.
  const VM::VarType self = Self(e);
  const VM::VarType* spin = scriptcalls::Method(e->GetTarnikTable(), Id("spintodesirednum"));
  ASSERT_NE(spin, nullptr);
  Call(e, "remove");
  EXPECT_EQ(CallOn(self, spin, {Num(5), Num(600)}).type, VM::TYPE_NIL);
  EXPECT_EQ(overlay->maLayerCount[0], 0);
}

}  // namespace rolling_score_element_test
