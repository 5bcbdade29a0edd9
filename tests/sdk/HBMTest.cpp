/*
 * Drives the HOME menu frame by frame with made-up remote samples and checks its answer, focus,
 * question and drawn words. The fixture creates and opens a menu before each test, and most cases
 * call HBMInit again to start from a freshly opened one. Samples carry buttons held, not presses:
 * the menu counts a press when a button is down that was up in the sample before, so the order of
 * frames, and the releases between them, decide what a case means. Text is checked through the
 * font's record of characters asked for, since no pixels are kept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sdk/gx/GX.h"
#include "sdk/hbm/HBM.h"
#include "sdk/os/OSFont.h"
#include "tests/fixtures/OutputCapture.h"

namespace hbm_test {

namespace {

// A remote's sample: buttons held, and the pointer when `onScreen`.
struct Sample {
  // Bits of KPAD_BUTTON_ values, so several buttons can be held in one sample by joining them with
  // |.
  u32 held;
  bool onScreen;
  // On the screen both lie in -1..1; the tests use x = 1.5 for a valid pointer that is off it.
  f32 x, y;
};

class Menu : public testing::Test {
 protected:
  void SetUp() override {
    // Static, because info_ keeps bare pointers to these buffers, and half a mebibyte of work
    // memory is too much to put on the stack.
    static u8 buffers[4][16];
    alignas(32) static u8 work[0x80000];
    info_ = HBMDataInfo{};
    info_.layoutBuf = buffers[0];
    info_.spkSeBuf = buffers[1];
    info_.msgBuf = buffers[2];
    info_.configBuf = buffers[3];
    info_.mem = work;
    info_.memSize = sizeof work;
    info_.region = 1;
    info_.adjustX = info_.adjustY = 1;
    // The menu draws into a GX that keeps no pixels.
    GX_SetNoPixels(TRUE);
    GXInit(fifo_.data(), u32(fifo_.size()));
    HBMCreate(&info_);
    HBMInit();
  }
  void TearDown() override {
    HBMDelete();
    GX_SetNoPixels(FALSE);
  }

  // Hands the menu one frame of samples on `channel`; the others have no remote.
  HBMSelectBtnNum Frame(const Sample& s, int channel = 0) {
    // Lives until this call returns, so the address put into `data` is good for this one HBMCalc.
    KPADStatus k{};
    k.held = s.held;
    k.pointerValid = s.onScreen ? 1 : 0;
    k.pos = {s.x, s.y};
    // Value-initialised, so the channels not filled in below have a null kpad, which stands for no
    // remote.
    HBMControllerData data{};
    data.wiiCon[channel].kpad = &k;
    return HBMCalc(&data);
  }

  HBMDataInfo info_;
  // The memory handed to GXInit. The fixture owns it, so it is freed only after TearDown has
  // deleted the menu.
  std::vector<u8> fifo_ = std::vector<u8>(64 * 1024);
};

// The pointer's place over each button, in the remote's -1..1 across and down.
const Sample kOverReset{0, true, 0.4f, 0};
const Sample kOverMenu{0, true, -0.4f, 0};
const Sample kOverClose{0, true, 0.78f, -0.87f};
// Has to miss the three buttons and also yes and no, as it is used both before and after the
// question is up.
const Sample kOverNothing{0, true, 0, 0.6f};
// The answers of the question the two choices that leave the game ask.
const Sample kOverYes{0, true, -0.4f, 0.3f};
const Sample kOverNo{0, true, 0.4f, 0.3f};
const Sample kNoPointer{0, false, 0, 0};

// Works on a copy, so the shared constants stay as they are. It replaces the buttons held rather
// than adding to them.
Sample With(Sample s, u32 held) {
  s.held = held;
  return s;
}

TEST_F(Menu, AButtonPressedOverAButtonOrFocusedChoosesIt) {
  // Every frame but the last must answer HBM_SELECT_NULL, and the last must give `chosen`.
  // Neighbouring frames may hold different buttons without a release between them: in the "right
  // twice" case, right then A is a new press of A, while the two rights need an empty frame
  // between them. That case goes from close to the console's menu to reset, A asks, left moves
  // from no to yes, and A answers HBM_SELECT_BTN2.
  struct Case {
    const char* name;
    std::vector<Sample> frames;
    int channel;
    HBMSelectBtnNum chosen;
  };
  const Case cases[] = {
      {"A over reset, then yes",
       {kOverReset, With(kOverReset, KPAD_BUTTON_A), kOverYes, With(kOverYes, KPAD_BUTTON_A)},
       0,
       HBM_SELECT_BTN2},
      {"A over the console's menu, then yes, on channel 3",
       {kOverMenu, With(kOverMenu, KPAD_BUTTON_A), kOverYes, With(kOverYes, KPAD_BUTTON_A)},
       3,
       HBM_SELECT_BTN1},
      {"A over close", {kOverClose, With(kOverClose, KPAD_BUTTON_A)}, 0, HBM_SELECT_CLOSE},
      {"B closes", {kNoPointer, With(kNoPointer, KPAD_BUTTON_B)}, 1, HBM_SELECT_CLOSE},
      {"right twice then A, without the pointer, then left to yes and A",
       {kNoPointer, With(kNoPointer, KPAD_BUTTON_RIGHT), kNoPointer, With(kNoPointer, KPAD_BUTTON_RIGHT),
        With(kNoPointer, KPAD_BUTTON_A), With(kNoPointer, KPAD_BUTTON_LEFT), With(kNoPointer, KPAD_BUTTON_A)},
       0,
       HBM_SELECT_BTN2},
      {"left from close wraps to reset",
       {kNoPointer, With(kNoPointer, KPAD_BUTTON_LEFT), With(kNoPointer, KPAD_BUTTON_A),
        With(kNoPointer, KPAD_BUTTON_RIGHT), With(kNoPointer, KPAD_BUTTON_A)},
       0,
       HBM_SELECT_BTN2},
      // The HOME that opened the menu is still held in its first sample.
      {"HOME held from opening, released, pressed again",
       {With(kNoPointer, KPAD_BUTTON_HOME), kNoPointer, With(kNoPointer, KPAD_BUTTON_HOME)},
       0,
       HBM_SELECT_CLOSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBMInit();
    // `i + 1 < size` leaves out the last frame, and does not underflow for an empty list as `size
    // - 1` would.
    for (size_t i = 0; i + 1 < c.frames.size(); ++i) ASSERT_EQ(Frame(c.frames[i], c.channel), HBM_SELECT_NULL) << i;
    EXPECT_EQ(Frame(c.frames.back(), c.channel), c.chosen);
    EXPECT_EQ(HBMGetSelectBtnNum(), c.chosen);
    EXPECT_FALSE(HBM_IsOpen());
    EXPECT_EQ(Frame({0, false, 0, 0}), c.chosen) << "a closed menu keeps its answer";
  }
}

TEST_F(Menu, NothingIsChosenWhileTheMenuWaits) {
  // A button already down in the first sample after opening is not a press, so holding it on
  // chooses nothing. The off-screen case presses plus, which chooses nothing either.
  struct Case {
    const char* name;
    std::vector<Sample> frames;
  };
  const Case cases[] = {
      {"HOME held since opening", {{KPAD_BUTTON_HOME, false, 0, 0}, {KPAD_BUTTON_HOME, false, 0, 0}}},
      {"A held since opening", {With(kOverReset, KPAD_BUTTON_A), With(kOverReset, KPAD_BUTTON_A)}},
      {"pointer off the screen", {{0, true, 1.5f, 0}, {KPAD_BUTTON_PLUS, true, 1.5f, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBMInit();
    for (const Sample& s : c.frames) EXPECT_EQ(Frame(s), HBM_SELECT_NULL);
    EXPECT_TRUE(HBM_IsOpen());
  }
  // Opened afresh so that the focus is back on close; finding it on HBM_SELECT_BTN1 below can then
  // only come from the pointer.
  HBMInit();
  EXPECT_EQ(HBMCalc(nullptr), HBM_SELECT_NULL) << "no remote at all";
  EXPECT_EQ(Frame(kOverMenu), HBM_SELECT_NULL);
  EXPECT_EQ(HBM_GetFocus(), HBM_SELECT_BTN1) << "the pointer moves the focus";
}

// A player on the cross points anywhere: with the pointer over no button, on
// the screen or off it, A takes the button the focus frame is on, in the menu
// and in its question.
TEST_F(Menu, APointerOverNoButtonLeavesATheFocusedOne) {
  const Sample kOffTheScreen{0, true, 1.5f, 0};
  for (const Sample& rest : {kOverNothing, kOffTheScreen, kNoPointer}) {
    SCOPED_TRACE(testing::Message() << "pointer shown " << rest.onScreen << " at " << rest.x << ", " << rest.y);
    // One frame with the button down, then one with it up, so that the next press of the same
    // button counts as new. The answer may come in either frame; once it has come, the release
    // frame is skipped.
    auto press = [&](u32 button) {
      const HBMSelectBtnNum result = Frame(With(rest, button));
      return result != HBM_SELECT_NULL ? result : Frame(rest);
    };
    HBMInit();
    // A first sample with nothing held, without which the A that follows would count as held since
    // opening and do nothing.
    ASSERT_EQ(Frame(rest), HBM_SELECT_NULL);
    EXPECT_EQ(press(KPAD_BUTTON_A), HBM_SELECT_CLOSE) << "the focus starts on close";
    EXPECT_FALSE(HBM_IsOpen());

    // Left from close wraps round to reset and A asks. The first A in the question takes no and
    // returns to reset. Asking again puts the answer's focus back on no, so left is needed once
    // more before A can mean yes.
    HBMInit();
    ASSERT_EQ(Frame(rest), HBM_SELECT_NULL);
    ASSERT_EQ(press(KPAD_BUTTON_LEFT), HBM_SELECT_NULL);
    ASSERT_EQ(HBM_GetFocus(), HBM_SELECT_BTN2);
    ASSERT_EQ(press(KPAD_BUTTON_A), HBM_SELECT_NULL);
    ASSERT_EQ(HBM_GetQuestion(), HBM_SELECT_BTN2);
    EXPECT_EQ(press(KPAD_BUTTON_A), HBM_SELECT_NULL) << "no, where the answer's focus starts";
    EXPECT_EQ(HBM_GetQuestion(), HBM_SELECT_NULL);
    EXPECT_EQ(HBM_GetFocus(), HBM_SELECT_BTN2);
    ASSERT_EQ(press(KPAD_BUTTON_A), HBM_SELECT_NULL);
    ASSERT_EQ(HBM_GetQuestion(), HBM_SELECT_BTN2);
    ASSERT_EQ(press(KPAD_BUTTON_LEFT), HBM_SELECT_NULL);
    EXPECT_EQ(press(KPAD_BUTTON_A), HBM_SELECT_BTN2) << "yes resets";
    EXPECT_FALSE(HBM_IsOpen());
  }
}

// A pressed with left or right in one frame takes the button, or the
// answer, framed before the frame's move: a choice beats a move of the cross.
TEST_F(Menu, APressedWithACrossMoveTakesTheButtonFramedBeforeIt) {
  const Sample rest = kNoPointer;
  const u32 aLeft = KPAD_BUTTON_A | KPAD_BUTTON_LEFT, aRight = KPAD_BUTTON_A | KPAD_BUTTON_RIGHT;
  // State expected after the last press. `chosen` is HBM_SELECT_NULL exactly where the menu stays
  // open.
  struct Case {
    const char* name;
    std::vector<u32> presses;  // each pressed one frame, let go the next
    bool open;
    HBMSelectBtnNum question, chosen;
    s32 focus;
  };
  // The moves are picked so that the wrong order would show. With close framed, left alone goes to
  // reset, so moving first would ask about reset instead of closing. With no framed, left alone
  // goes to yes, so moving first would reset instead of going back.
  const Case cases[] = {
      {"close framed, A with left closes", {aLeft}, false, HBM_SELECT_NULL, HBM_SELECT_CLOSE, HBM_SELECT_CLOSE},
      {"close framed, A with right closes", {aRight}, false, HBM_SELECT_NULL, HBM_SELECT_CLOSE, HBM_SELECT_CLOSE},
      {"reset framed, A with right asks of reset",
       {KPAD_BUTTON_LEFT, aRight},
       true,
       HBM_SELECT_BTN2,
       HBM_SELECT_NULL,
       HBM_SELECT_BTN2},
      {"no framed on reset's question, A with left goes back",
       {KPAD_BUTTON_LEFT, KPAD_BUTTON_A, aLeft},
       true,
       HBM_SELECT_NULL,
       HBM_SELECT_NULL,
       HBM_SELECT_BTN2},
      {"no framed on reset's question, A with right goes back",
       {KPAD_BUTTON_LEFT, KPAD_BUTTON_A, aRight},
       true,
       HBM_SELECT_NULL,
       HBM_SELECT_NULL,
       HBM_SELECT_BTN2},
      {"no framed on the console's menu's question, A with left goes back",
       {KPAD_BUTTON_RIGHT, KPAD_BUTTON_A, aLeft},
       true,
       HBM_SELECT_NULL,
       HBM_SELECT_NULL,
       HBM_SELECT_BTN1},
      {"yes framed on reset's question, A with right resets",
       {KPAD_BUTTON_LEFT, KPAD_BUTTON_A, KPAD_BUTTON_LEFT, aRight},
       false,
       HBM_SELECT_NULL,
       HBM_SELECT_BTN2,
       HBM_SELECT_BTN2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBMInit();
    HBMSelectBtnNum result = Frame(rest);
    for (u32 press : c.presses) {
      // An answer before the last press means the case went astray; one after the last press is
      // checked below the loop.
      ASSERT_EQ(result, HBM_SELECT_NULL);
      result = Frame(With(rest, press));
      if (result == HBM_SELECT_NULL) result = Frame(rest);
    }
    EXPECT_EQ(bool(HBM_IsOpen()), c.open);
    EXPECT_EQ(result, c.chosen);
    EXPECT_EQ(HBM_GetQuestion(), c.question);
    // Checked on a closed menu too: after A with left on close, the focus must still be on close,
    // which shows that the move was dropped.
    EXPECT_EQ(HBM_GetFocus(), c.focus);
  }
}

// Reset and the console's menu ask once more; what the player does then.
TEST_F(Menu, TheQuestionWaitsForYesAndAnythingElseLeavesTheGameWhereItIs) {
  struct Case {
    const char* name;
    std::vector<Sample> frames;  // after the question is up
    bool open;
    HBMSelectBtnNum question;
  };
  const Case cases[] = {
      {"B goes back to the menu", {With(kOverNothing, KPAD_BUTTON_B)}, true, HBM_SELECT_NULL},
      {"A over no goes back to the menu", {kOverNo, With(kOverNo, KPAD_BUTTON_A)}, true, HBM_SELECT_NULL},
      {"A without the pointer takes no, where the focus starts",
       {kNoPointer, With(kNoPointer, KPAD_BUTTON_A)},
       true,
       HBM_SELECT_NULL},
      {"A over no answer takes no", {kOverNothing, With(kOverNothing, KPAD_BUTTON_A)}, true, HBM_SELECT_NULL},
      {"A held on from the press that asked waits", {With(kOverYes, KPAD_BUTTON_A)}, true, HBM_SELECT_BTN2},
      {"HOME closes the menu", {With(kOverYes, KPAD_BUTTON_HOME)}, false, HBM_SELECT_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBMInit();
    // The pointer comes over reset with A up, then A goes down and asks. A is still held when the
    // case's own frames begin, so a case that presses it again needs a frame without it first.
    ASSERT_EQ(Frame(kOverReset), HBM_SELECT_NULL);
    ASSERT_EQ(Frame(With(kOverReset, KPAD_BUTTON_A)), HBM_SELECT_NULL);
    ASSERT_EQ(HBM_GetQuestion(), HBM_SELECT_BTN2);
    HBMSelectBtnNum result = HBM_SELECT_NULL;
    // Only the last frame's answer is kept for the check below.
    for (const Sample& s : c.frames) result = Frame(s);
    EXPECT_EQ(bool(HBM_IsOpen()), c.open);
    // The one case here that closes the menu does so with HOME, and the answer is close even
    // though the pointer is over yes.
    EXPECT_EQ(result, c.open ? HBM_SELECT_NULL : HBM_SELECT_CLOSE);
    EXPECT_EQ(HBM_GetQuestion(), c.question);
    if (c.open && c.question == HBM_SELECT_NULL) {
      EXPECT_EQ(HBM_GetFocus(), HBM_SELECT_BTN2) << "back where it asked";
    }
  }
}

// The characters the menu asked the built-in font for while it drew.
std::string DrawnCharacters() {
  // Emptied first, so the record holds the characters of this one draw.
  OS_ResetFontRecord();
  HBMDraw();
  return OS_GetFontRecord();
}

TEST_F(Menu, ItsWordsAreInTheConsolesLanguageOrInEnglishWhereTheFontHasNoGlyphs) {
  struct Case {
    s32 region;
    const char* close;  // the first words drawn
    // Null where only the first words are checked for that region.
    const char* askReset;
  };
  // The German word is split after its \x9F because a hex escape takes in every hex digit that
  // follows, and the "e" of "en" is one. The two bytes are the UTF-8 form of the sharp s.
  const Case cases[] = {{0, "Close", "Reset the console?"},
                        {1, "Close", "Reset the console?"},
                        {2,
                         "Schlie\xC3\x9F"
                         "en",
                         "Die Konsole neu starten?"},
                        {3, "Fermer", nullptr},
                        {4, "Cerrar", nullptr},
                        {5, "Chiudi", nullptr},
                        {6, "Sluiten", nullptr},
                        {9, "Close", "Reset the console?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    // The menu is created and opened again so that it takes up the new region.
    info_.region = c.region;
    HBMCreate(&info_);
    HBMInit();
    const std::string menu = DrawnCharacters();
    EXPECT_EQ(menu.rfind(c.close, 0), 0u) << menu;
    // None of the menu's own words has a question mark, so one here stands for a character the
    // font could not show.
    EXPECT_EQ(menu.find('?'), std::string::npos) << "a glyph the font lacks: " << menu;
    for (const Sample& button : {kOverMenu, kOverReset}) {
      Frame(button);
      Frame(With(button, KPAD_BUTTON_A));
      ASSERT_NE(HBM_GetQuestion(), HBM_SELECT_NULL);
      // With the question up, the menu's words are drawn first and the question's after them, so
      // cutting off the length of the first draw leaves the question's text.
      const std::string asked = DrawnCharacters().substr(menu.size());
      EXPECT_EQ(std::count(asked.begin(), asked.end(), '?'), 1) << "only the question's own mark: " << asked;
      // Reset lies at x = 0.4 and the console's menu at -0.4, so the sign tells which question was
      // asked.
      if (button.x > 0 && c.askReset) {
        EXPECT_EQ(asked.rfind(c.askReset, 0), 0u) << asked;
      }
      // B takes the question down, and this sample also lets A go, so the next button starts from
      // the plain menu.
      Frame(With(kNoPointer, KPAD_BUTTON_B));
    }
  }
}

// The menu draws from its own copy of the built-in font, so opening it
// leaves the game's current font, whose sheet the game draws, where it was.
TEST_F(Menu, TheGamesCurrentFontIsItsOwnThroughTheMenu) {
  alignas(32) static u8 game[131360];
  auto* font = reinterpret_cast<OSFontHeader*>(game);
  ASSERT_TRUE(OSInitFont(font));
  // Asks for the place of "A" in the current font. Only the sheet's address matters, since it
  // tells whose font is current.
  auto currentSheet = [] {
    void* sheet = nullptr;
    s32 s = 0, t = 0, width = 0;
    OSGetFontTexture("A", &sheet, &s, &t, &width);
    return sheet;
  };
  // sheetImage is an offset from the start of the font's header, not a pointer.
  void* const gameSheet = game + font->sheetImage;
  ASSERT_EQ(currentSheet(), gameSheet);
  // Done twice, so that a font left changed by the first closing would show at the second opening.
  // The drawn text must not be empty, or the menu would have had no reason to use a font at all.
  for (int opening = 0; opening < 2; ++opening) {
    HBMDelete();
    HBMCreate(&info_);
    HBMInit();
    EXPECT_EQ(currentSheet(), gameSheet) << opening;
    EXPECT_NE(DrawnCharacters(), "");
    Frame(kNoPointer);
    EXPECT_EQ(Frame(With(kNoPointer, KPAD_BUTTON_B)), HBM_SELECT_CLOSE);
    EXPECT_EQ(currentSheet(), gameSheet) << opening;
  }
  OS_ForgetFont(font);
}

TEST_F(Menu, AWorkMemoryTooSmallForTheFontLeavesTheWordsOutAndTheMenuWorks) {
  // A changed copy, 4096 bytes instead of 524288; the buffers are still the fixture's.
  HBMDataInfo small = info_;
  small.memSize = 0x1000;
  // Captures from before HBMCreate until after HBMInit, so the line is caught whichever of the two
  // prints it, and a second line would fail the comparison.
  OutputCapture out;
  HBMCreate(&small);
  HBMInit();
  EXPECT_EQ(out.Take(), "HBM: the work memory cannot hold the built-in font; the menu shows no words\n");
  EXPECT_EQ(DrawnCharacters(), "");
  Frame(kOverClose);
  EXPECT_EQ(Frame(With(kOverClose, KPAD_BUTTON_A)), HBM_SELECT_CLOSE);
}

TEST_F(Menu, ADataBlockWithoutItsBuffersLeavesTheMenuClosed) {
  HBMDataInfo partial = info_;
  partial.msgBuf = nullptr;
  OutputCapture out;
  HBMCreate(&partial);
  HBMInit();
  EXPECT_EQ(out.Take(), "HBM: the menu's data block lacks a buffer; the menu stays closed\n");
  EXPECT_FALSE(HBM_IsOpen());
  // A menu that could not open answers close at its first frame, so a caller that polls until it
  // gets an answer does not wait forever.
  EXPECT_EQ(Frame({0, false, 0, 0}), HBM_SELECT_CLOSE);
}

}  // namespace

}  // namespace hbm_test
