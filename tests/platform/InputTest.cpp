/*
 * Drives input records one update at a time and checks what each update leaves in them: button
 * words and their edges, repeats, stick directions, motion samples and pointer. Edges and repeats
 * come from comparing successive updates, so the order and number of calls in a test matter. The
 * motion tests either feed samples through Input_Update or write an acceleration history by hand
 * and call the gesture functions on it directly. The rest cover creating, clearing and deleting
 * records, including one that has no motion blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Input.h"
#include "platform/SystemLayer.h"
#include "sdk/wpad/KPAD.h"
#include "tests/fixtures/HeapFigures.h"

namespace {

// Gives each test a fresh record, so no button, timer or history carries over. Press runs an
// update with buttons alone; Feed adds pointer and motion samples.
class InputRecord : public testing::Test {
 protected:
  void SetUp() override {
    in_ = Input_New(INPUT_TYPE_1, 0);
    ASSERT_NE(in_, nullptr);
    // A global frame time that outlives the record, which is why TearDown sets it back to zero.
    Brashwing_vDelta = 1.0f / 60;
  }
  void TearDown() override {
    Input_Delete(in_);
    Brashwing_vDelta = 0;
  }
  void Press(u32 buttons, float dt = 1.0f / 60) {
    Input_Update(in_, 1, dt, nullptr, nullptr, buttons, nullptr, 0, 0, 0, 0);
  }
  // The remote's form with `n` copies of `sample`.
  void Feed(int n, KPADStatus sample, u32 buttons = 0, int pointerValid = 1, float x = 0.25f) {
    // The buffer has 16 entries whatever `n` is, so `n` may be 0 to 16. With 0 the update still
    // gets a valid pointer and samples it must not read.
    std::vector<KPADStatus> s(16, sample);
    Input_Update(in_, 1, 1.0f / 60, nullptr, nullptr, buttons, nullptr, 0, 0, 0, 0, pointerValid, x, -x, 1, 2.0f,
                 s.data(), n);
  }
  // Gravity lies along z for the remote and along y for the nunchuk, so a mix-up of the two shows
  // in the results.
  static KPADStatus Steady(float g) {
    KPADStatus s = {};
    s.acc = {0, 0, g};
    s.exAcc = {0, g, 0};
    s.accVertical = {0, 0.5f};
    return s;
  }
  Input* in_ = nullptr;
};

TEST_F(InputRecord, ANewRecordIsClearedAndGivesBackAllItsMemory) {
  // Taken after SetUp made its own record, so only what this test creates and deletes can move the
  // figure.
  HeapFigures before;
  Input* in = Input_New(INPUT_TYPE_2, 4);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->flags, 0x1A);
  EXPECT_EQ(in->state, 2);
  EXPECT_EQ(in->index, 4);
  EXPECT_FLOAT_EQ(in->repeatTimer, 0.32f);
  EXPECT_FLOAT_EQ(in->spare[1], 0.16f);
  // 0xFFFF marks a wave record as empty; index 14 is the last one in each buffer.
  for (waveData* w : in->waves) EXPECT_EQ(w[14].firstIndex, 0xFFFF);
  Input_Delete(in);
  EXPECT_EQ(HeapFigures().Used(), before.Used());
  // A type outside the known ones still gives a record, with state 0, and it is deleted like any
  // other.
  Input* other = Input_New(InputType_t(7), 1);
  EXPECT_EQ(other->state, 0);
  Input_Delete(other);
  Keyboard* k = Keyboard_New();
  EXPECT_FLOAT_EQ(k->repeatInterval, 0.16f);
  EXPECT_EQ(k->keys[255], 0);
  Keyboard_Delete(k);
}

// A, B, plus and minus down together leave `held` and `pressed`, with any
// other buttons down beside them kept; `raw` and `released` still see them.
// Any other chord, three of the four among it, is held and pressed whole.
TEST_F(InputRecord, TheFourButtonsTogetherLeaveHeldAndPressedButNotRawAndReleased) {
  const u32 four = INPUT_FOUR_BUTTONS;
  const struct {
    u32 chord, held;
  } chords[] = {
      {four, 0},
      {four | INPUT_DIR_UP, INPUT_DIR_UP},
      {four | INPUT_BTN_ONE | INPUT_BTN_TWO | INPUT_HOME | INPUT_DIR_LEFT,
       INPUT_BTN_ONE | INPUT_BTN_TWO | INPUT_HOME | INPUT_DIR_LEFT},
      {INPUT_BTN_A | INPUT_DIR_DOWN, INPUT_BTN_A | INPUT_DIR_DOWN},
  };
  for (const auto& c : chords) {
    SCOPED_TRACE(c.chord);
    Press(c.chord);
    EXPECT_EQ(in_->held, c.held);
    EXPECT_EQ(in_->pressed, c.held);
    EXPECT_EQ(in_->raw, c.chord);
    // Letting go gives the release that is checked next, and makes the following chord a new press
    // rather than a continued one.
    Press(0);
    EXPECT_EQ(in_->released, c.chord);
  }
  Press(four & ~INPUT_BTN_MINUS);  // three of them are ordinary buttons
  EXPECT_EQ(in_->held, four & ~INPUT_BTN_MINUS);
  // This is the ninth update. Chords 2 and 3 went down at the fifth and seventh, within the last
  // six (4 to 9); chord 1 went down at the third, so its up direction is gone.
  EXPECT_EQ(in_->pressedRecent, chords[2].held | chords[3].held | (four & ~INPUT_BTN_MINUS))
      << "pressed within the last six updates";
  // Clearing the edges leaves the held word.
  Input_ClearEdge(in_);
  EXPECT_EQ(in_->pressed | in_->repeat | in_->pressedRecent | in_->released, 0u);
  EXPECT_EQ(in_->held, four & ~INPUT_BTN_MINUS);
}

TEST_F(InputRecord, AHeldButtonRepeatsAfterTwoIntervalsThenEveryInterval) {
  std::vector<int> repeats;
  for (int i = 0; i < 24; ++i) {
    Press(INPUT_BTN_A, 0.03f);
    // The press itself counts as a repeat, hence the 0 at the head of the expected list. Later,
    // five steps make 0.15 s, short of 0.16, so it takes six.
    if (in_->repeat) repeats.push_back(i);
  }
  // Pressed at 0; 0.33 s is the first step past 0.32 s, then 0.18 s past 0.16 s.
  EXPECT_EQ(repeats, (std::vector<int>{0, 11, 17, 23}));
}

TEST_F(InputRecord, AStickAxisTurnsIntoDirectionsOnceWhenAsked) {
  // Positive x is right and negative y is up.
  float axes[4] = {0.7f, -0.9f, 0, 0};
  Input_Update(in_, 1, 0.016f, axes, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(in_->held, INPUT_DIR_RIGHT | INPUT_DIR_UP);
  // The update that turns the axes into directions also drops both flags, so the same axes give no
  // directions the second time.
  EXPECT_EQ(in_->flags & (INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS), 0);
  EXPECT_FLOAT_EQ(in_->axes[1].change, -0.9f);
  Input_Update(in_, 1, 0.016f, axes, nullptr, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(in_->held, 0u);
}

TEST_F(InputRecord, AFrozenRecordKeepsItsButtonsButRunsItsMotionAndPointer) {
  Press(INPUT_BTN_A);
  in_->flags |= INPUT_FROZEN;
  // The button differs from the one held before, so a record that still read its buttons would
  // show B.
  Feed(4, Steady(1), INPUT_BTN_B, 1, 0.5f);
  EXPECT_EQ(in_->held, INPUT_BTN_A);
  EXPECT_EQ(in_->orientation[2], 0.0f);
  EXPECT_EQ(in_->sampleCount, 4);
  EXPECT_NE(in_->accelHistory[0].z, 0.0f);
  EXPECT_FLOAT_EQ(in_->pointerX, 0.5f);
  EXPECT_EQ(in_->deviceType, 1);
  EXPECT_TRUE(in_->flags & INPUT_POINTER_VALID);
}

TEST_F(InputRecord, AnUpdateWithoutSamplesKeepsMotionButRefreshesPointerAndDeltas) {
  // A different acceleration each time makes the history entries differ, so a shift by even one
  // place would fail the comparison below.
  for (int i = 0; i < 5; ++i) Feed(3, Steady(1 + 0.1f * f32(i)));
  std::vector<V_t> history(in_->accelHistory, in_->accelHistory + INPUT_HISTORY);
  const V_t gesture = in_->gesture;
  // A value no update would leave there: the delta must be accel[1] minus accel[2], recomputed
  // even when no sample arrives.
  in_->accel[1] = {1, 2, 3};  // deltas are taken afresh from the means
  // The buffer holds accelerations of 5, but the count is 0, so none may reach the history or the
  // gesture.
  Feed(0, Steady(5), 0, 0, 0.9f);
  EXPECT_EQ(in_->sampleCount, 3);
  EXPECT_EQ(std::memcmp(history.data(), in_->accelHistory, sizeof(V_t) * INPUT_HISTORY), 0);
  EXPECT_EQ(std::memcmp(&gesture, &in_->gesture, sizeof gesture), 0);
  EXPECT_FLOAT_EQ(in_->accelDelta.x, 1 - in_->accel[2].x);
  EXPECT_FLOAT_EQ(in_->accelDelta.z, 3 - in_->accel[2].z);
  EXPECT_FALSE(in_->flags & INPUT_POINTER_VALID);
  EXPECT_FLOAT_EQ(in_->pointerX, 0.25f) << "the old position stays";
}

// The sums start from the previous means: n samples of g settle at n/(n-1) g.
TEST_F(InputRecord, ASteadyAccelerationSettlesAboveItself) {
  // In balance m = (m + n * g) / n, so m = n / (n - 1) * g: 4/3 for four samples, 3/2 for three, 2
  // for two. A single sample has no such balance, as n - 1 would be zero.
  for (int n : {4, 3, 2}) {
    SCOPED_TRACE(n);
    Input_Clear(in_);
    // The distance to the balance shrinks by a factor of n each update, so 200 are ample even for
    // n = 2.
    for (int i = 0; i < 200; ++i) Feed(n, Steady(1));
    EXPECT_NEAR(in_->accel[1].z, f32(n) / f32(n - 1), 1e-4);
    EXPECT_NEAR(in_->nunchukAccel[1].y, f32(n) / f32(n - 1), 1e-4);
    EXPECT_NEAR(in_->accelHistory[0].z, f32(n) / f32(n - 1), 1e-4);
    EXPECT_FLOAT_EQ(in_->verticalSamples[n - 1], 0.5f);
  }
}

// A history turning in the x-y plane with the given radius and period (entries).
std::vector<V_t> Circle(float radius, float period) {
  std::vector<V_t> h(INPUT_HISTORY);
  for (u32 i = 0; i < INPUT_HISTORY; ++i) {
    // The quarter-entry shift keeps every point off the axes for the periods used here, so no
    // component is zero just where its sign changes.
    const float a = 2 * 3.14159265f * (f32(i) + 0.25f) / period;
    h[i] = {radius * std::cos(a), radius * std::sin(a), 0};
  }
  return h;
}

TEST_F(InputRecord, CirclingGivesTurnsPerSecondOnlyWhenWideAndRepeated) {
  struct Case {
    const char* name;
    float radius, period, rate;
  } cases[] = {
      {"a wide circle of 16 entries", 1.0f, 16, 60.0f / 16},
      {"a circle of radius 0.5", 0.5f, 16, 0},
      {"one crossing within 64 entries", 1.0f, 100, 0},
  };
  // At 60 entries a second, a turn of 16 entries gives 60 / 16 = 3.75 turns per second. A period
  // of 100 does not complete one turn in the history, and the small circle repeats but is too
  // narrow; both give 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<V_t> h = Circle(c.radius, c.period);
    std::memcpy(in_->accelHistory, h.data(), sizeof(V_t) * INPUT_HISTORY);
    // Starts at nines so that an expected zero has to be written by the call.
    V_t result = {9, 9, 9};
    Input_ProcessGestureInput(in_, in_->accelHistory, result, 60);
    EXPECT_NEAR(result.x, c.rate, 1e-3);
  }
}

TEST_F(InputRecord, AnEntryAtTheMeanGivesANonNumberThatIsNeitherSign) {
  // All entries are zero and so is their mean; each entry's distance from it is zero, and its
  // cosine is 0 / 0.
  std::vector<V_t> h(INPUT_HISTORY, V_t{});
  float cosines[INPUT_COSINES];
  EXPECT_FLOAT_EQ(CalculateXYCosines(h.data(), cosines), 0);
  EXPECT_TRUE(std::isnan(cosines[0]));
  V_t result = {9, 9, 9};
  std::memcpy(in_->accelHistory, h.data(), sizeof(V_t) * INPUT_HISTORY);
  Input_ProcessGestureInput(in_, in_->accelHistory, result, 60);
  // A non-number compares false with both signs, so no crossing is counted and the rate stays 0.
  EXPECT_EQ(result.x, 0);
}

TEST_F(InputRecord, HalfWavesOfASwingAreFoundWithTheirLength) {
  std::vector<V_t> h(INPUT_HISTORY);
  // A period of 20 entries puts a peak every 10, and each half wave runs between -1 and 1, hence
  // the length of 10 and the height of 2.
  for (u32 i = 0; i < INPUT_HISTORY; ++i) h[i] = {std::sin(2 * 3.14159265f * f32(i) / 20), 0, 0};
  waveData w[INPUT_WAVE_RECORDS];
  const int n = PopulateWaveData(in_, w, 0, h.data());
  // Also makes sure that the loop below has records to check.
  ASSERT_GT(n, 3);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(w[i].secondIndex - w[i].firstIndex, 10) << i;
    EXPECT_NEAR(std::fabs(w[i].second - w[i].first), 2.0f, 0.05f) << i;
  }
  EXPECT_EQ(PopulateWaveData(in_, w, 1, h.data()), 0) << "a still axis has none";
}

TEST_F(InputRecord, TheTurningSenseReadsNoRecordPastAFullBuffer) {
  // Two full buffers in which no record of A ends after B's first starts;
  // a sixteenth record just past them would qualify.
  waveData a[INPUT_WAVE_RECORDS + 1], b[INPUT_WAVE_RECORDS + 1];
  // The loop includes the extra sixteenth record, and the arrays have room for it, so reading one
  // too far changes the answer instead of leaving the array.
  for (u32 i = 0; i <= INPUT_WAVE_RECORDS; ++i) {
    a[i] = {0, 1, u16(i), u16(i + 1)};
    b[i] = {0, 1, 100, 110};
  }
  a[INPUT_WAVE_RECORDS] = {0, 1, 101, 105};
  EXPECT_EQ(IsClockwise(a, b, char(INPUT_WAVE_RECORDS)), 0);

  // A spans entries 4 to 10 throughout. Whether B comes before or after it sets the sense, and
  // making one of the two waves fall turns that sense round.
  struct Case {
    const char* name;
    waveData a, b;
    int sense;
  } cases[] = {
      {"B ends inside A, both rising", {0, 1, 4, 10}, {0, 1, 2, 6}, -1},
      {"B ends inside A, one falling", {0, 1, 4, 10}, {1, 0, 2, 6}, 1},
      {"B starts inside A, both rising", {0, 1, 4, 10}, {0, 1, 6, 12}, 1},
      {"B starts inside A, one falling", {0, 1, 4, 10}, {1, 0, 6, 12}, -1},
      {"B covers A, both rising", {0, 1, 4, 10}, {0, 1, 2, 12}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waveData x[1] = {c.a}, y[1] = {c.b};
    EXPECT_EQ(IsClockwise(x, y, 1), c.sense);
  }
}

TEST_F(InputRecord, ClearingKeepsRawAndReleasedAndEmptiesTheWaves) {
  Press(INPUT_BTN_A);
  // B replaces A, and the Feed after it has no buttons, so B is the last release and `raw` is zero
  // before the clear.
  Press(INPUT_BTN_B);
  Feed(4, Steady(1));
  in_->flags |= INPUT_MOTOR_ON;
  Input_Rumble(in_, 2, 0.5f);
  Input_Clear(in_);
  EXPECT_EQ(in_->raw, 0u) << "the remote's form pressed nothing";
  EXPECT_EQ(in_->released, INPUT_BTN_B);
  EXPECT_EQ(in_->held, 0u);
  EXPECT_EQ(in_->rumbleTime, 0);
  EXPECT_FALSE(in_->flags & INPUT_MOTOR_ON);
  EXPECT_EQ(in_->accelHistory[0].z, 0);
  EXPECT_EQ(in_->waves[5][0].secondIndex, 0xFFFF);
}

// A menu that closes clears the record while its button is still down: that
// press was the menu's, so the button is neither held, pressed again nor
// released until let go, while the buttons pressed after the clear count.
TEST_F(InputRecord, AButtonDownAtAClearIsConsumedUntilLetGo) {
  Press(INPUT_BTN_B);
  Input_Clear(in_);
  Input_ClearEdge(in_);
  // Thirty updates last half a second, longer than the 0.32 s before a first repeat, so a consumed
  // button that still ran its timer would be caught. A joins at the eleventh and must be pressed
  // in that update alone.
  for (int i = 0; i < 30; ++i) {
    Press(INPUT_BTN_B | (i >= 10 ? INPUT_BTN_A : 0u));
    EXPECT_EQ(in_->held & INPUT_BTN_B, 0u) << i;
    EXPECT_EQ(in_->pressed, i == 10 ? INPUT_BTN_A : 0u) << i;
    EXPECT_EQ(in_->repeat & INPUT_BTN_B, 0u) << i;
  }
  EXPECT_EQ(in_->held, INPUT_BTN_A);
  Press(INPUT_BTN_A);
  EXPECT_EQ(in_->released, 0u) << "the consumed button's release is the menu's too";
  // B has been up for one update, so this is an ordinary press again.
  Press(INPUT_BTN_A | INPUT_BTN_B);
  EXPECT_EQ(in_->pressed, INPUT_BTN_B);
  EXPECT_EQ(in_->held, INPUT_BTN_A | INPUT_BTN_B);
  Press(0);
  EXPECT_EQ(in_->released, INPUT_BTN_A | INPUT_BTN_B);
}

// A pad made in place has no motion blocks; menus clear every channel's record
// when they close, stand-ins included.
TEST(InputInPlace, ClearingARecordWithoutMotionBlocksClearsItsButtons) {
  // Zeroed, so its motion pointers are null and clearing must not write through them.
  Input pad = {};
  pad.held = pad.pressed = INPUT_BTN_A;
  pad.rumbleTime = 1;
  Input_Clear(&pad);
  EXPECT_EQ(pad.held, 0u);
  EXPECT_EQ(pad.pressed, 0u);
  EXPECT_EQ(pad.rumbleTime, 0);
  // Clearing does not allocate the missing blocks either; a pad made in place has no Input_Delete
  // to free them.
  EXPECT_EQ(pad.accel, nullptr);
}

}  // namespace
