#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entity/DescMgr.h"
#include "overlay/VirtualKeyboardElement.h"
#include "overlay/VirtualKeyboardElementDesc.h"
#include "platform/Input.h"
#include "tests/overlay/ElementRig.h"

namespace virtual_keyboard_test {

using namespace element_rig;
using overlay_rig::gNotes;

const char kQwertyDesc[] =
    "<descriptors><virtualkeyboardelement name=\"kb\"><type qwertykb=\"%s\"/>"
    "<settings x=\"0.1\" y=\"0.62\" keysize=\"0.06\" keygap=\"0.01\" lineindent=\"0.03\" linegap=\"0.015\""
    " keytexture=\"key\" keyalpha=\"102\" keyselectedalpha=\"255\" highlightvalue=\"0.8\"/>"
    "<specialkeys spacewidth=\"0.25\" specialleftx=\"0.06\" specialrightx=\"0.8\" specialy=\"0.2\""
    " specialwidth=\"0.13\" spacekeytexture=\"key\" backkeytexture=\"key\" enterkeytexture=\"key\""
    " shiftkeytexture=\"key\" cancelkeytexture=\"key\"/>"
    "<input x=\"0.25\" y=\"0.78\" width=\"0.5\" height=\"0.08\" texture=\"box\"/>"
    "<background x=\"0.05\" y=\"0.05\" width=\"0.9\" height=\"0.9\"/>"
    "<prompttext x=\"0.5\" y=\"0.92\"/></virtualkeyboardelement></descriptors>";

std::u16string Text(const VirtualKeyboardElement* e) { return reinterpret_cast<const char16_t*>(e->maText); }

class KeyboardRig : public TextRig {
 protected:
  void SetUp() override {
    TextRig::SetUp();
    OutputCapture quiet;
    ASSERT_TRUE(Stage_Up(STAGE_DESCRIPTORS, {.descriptorBytes = 0x20000}));
    VirtualKeyboardElementDesc_Register();
  }
  void TearDown() override {
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    Free();
    {
      OutputCapture quiet;
      Overlay::Destroy();
    }
    TextRig::TearDown();
  }

  // The one record of the type, in the layout; a keyboard holds its record,
  // so none may be alive when it changes.
  void Load(bool qwerty) {
    if (loaded_ == (qwerty ? 1 : 0)) return;
    ASSERT_TRUE(made_.empty());
    char xml[sizeof kQwertyDesc + 8];
    std::snprintf(xml, sizeof xml, kQwertyDesc, qwerty ? "true" : "false");
    OutputCapture quiet;
    DescMgr::AddXML(xml, int(std::strlen(xml)), 1);
    DescMgr::Fixup();
    loaded_ = qwerty ? 1 : 0;
  }
  // A keyboard of the test's own, not filed in the overlay.
  VirtualKeyboardElement* Make(bool qwerty = true, bool filter = false) {
    Load(qwerty);
    made_.push_back(new VirtualKeyboardElement(0, int(Id("back")), 0, 0.2f, 0.3f, 0.9f, 1, 0, filter ? 1 : 0));
    return made_.back();
  }
  void Free() {
    for (VirtualKeyboardElement* e : made_) delete e;
    made_.clear();
  }
  static void Open(VirtualKeyboardElement* e, const char16_t* initial = nullptr, unsigned length = 20) {
    e->PromptInput(length, nullptr, 0, 0, 1, reinterpret_cast<const u16*>(initial));
  }
  // One frame with these buttons pressed.
  static void Press(VirtualKeyboardElement* e, u32 buttons) {
    Input in = {};
    in.pressed = buttons;
    e->Update(&in, 1.0f / 60, 0);
  }
  // A moves to the key that types c (or the special key) and presses A.
  static void Tap(VirtualKeyboardElement* e, u16 c) {
    e->GetKeyCoord(VKE_Key(c), &e->mCursor);
    e->PressA();
  }
  static void Type(VirtualKeyboardElement* e, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p) Tap(e, *p);
  }
  std::vector<VirtualKeyboardElement*> made_;
  int loaded_ = -1;

  // The list file as the disc holds it: UTF-16 little-endian.
  static std::vector<u8> ListFile(const std::u16string& text) {
    std::vector<u8> b;
    for (char16_t c : text) {
      b.push_back(u8(c & 0xFF));
      b.push_back(u8(c >> 8));
    }
    return b;
  }
  // The word list arriving as the database hands it over; null data for a
  // file that failed.
  static void Arrive(VirtualKeyboardElement* e, const std::u16string* text) {
    void* user = reinterpret_cast<void*>(uintptr_t(e->Handle()));
    if (!text) return VirtualKeyboardElement::GetInputCB(nullptr, nullptr, 0, user, 4);
    std::vector<u8> b = ListFile(*text);
    void* buffer = _Mem_Alloc(u32(b.size()));
    std::memcpy(buffer, b.data(), b.size());
    VirtualKeyboardElement::GetInputCB(nullptr, buffer, u32(b.size()), user, 1);
  }
};

TEST_F(KeyboardRig, TheCrossPadFollowsEachLayoutsTables) {
  struct Case {
    int layout;  // 0 qwerty, 1 alphabetical, 2 hiragana
    const char* moves;
    VKE_Coord from, to;  // from {-1, -1}: a fresh keyboard
  } cases[] = {
      {0, "u", {-1, -1}, {4, 0}},   // enter up to back
      {0, "d", {2, 1}, {3, 0}},     // s down to z
      {0, "u", {3, 0}, {2, 1}},     // z up to s
      {0, "d", {3, 1}, {3, 9}},     // x down to space
      {0, "du", {3, 1}, {3, 1}},    // and space up to the x it came from
      {0, "du", {3, 3}, {3, 3}},    // v likewise
      {0, "ru", {3, 6}, {2, 8}},    // m right to back, up to l
      {0, "dlu", {3, 6}, {3, 1}},   // m down to enter, left to space, up to x
      {0, "dd", {1, 9}, {4, 0}},    // p down past the hidden key to l, down to back
      {0, "rr", {2, 7}, {2, 8}},    // k right to l, then nothing further
      {0, "uu", {1, 0}, {0, 0}},    // the digit row is the top
      {0, "l", {4, 2}, {4, 2}},     // nothing left of shift
      {1, "d", {3, 4}, {3, 9}},     // V down to space
      {1, "u", {1, 3}, {1, 3}},     // the hidden top row stops the cursor
      {1, "r", {1, 7}, {1, 7}},     // and so do the hidden keys right of H
      {1, "dr", {3, 8}, {4, 1}},    // Z down to enter, which goes no further right
      {2, "d", {2, 11}, {3, 10}},   // む down to ろ
      {2, "dd", {3, 1}, {2, 12}},   // さ down to shift, down to enter
      {2, "du", {3, 8}, {3, 8}},    // る down to back and up again
      {2, "l", {2, 12}, {4, 12}},   // enter left to the kana switch
      {2, "ru", {3, 10}, {2, 10}},  // ろ stays, and up is plain
  };
  for (const Case& c : cases) {
    Free();
    VirtualKeyboardElement* e = Make(c.layout != 1);
    if (c.layout == 2) e->SetLanguage(VKE_LANG_HIRAGANA);
    Open(e);
    if (c.from.row >= 0) e->mCursor = e->mPrevKey = c.from;
    for (const char* m = c.moves; *m; ++m)
      Press(e, *m == 'u' ? INPUT_DIR_UP : *m == 'd' ? INPUT_DIR_DOWN : *m == 'l' ? INPUT_DIR_LEFT : INPUT_DIR_RIGHT);
    EXPECT_EQ(e->mCursor, c.to) << c.layout << " " << c.moves << " from " << int(c.from.row) << ","
                                << int(c.from.column) << " at " << int(e->mCursor.row) << "," << int(e->mCursor.column);
  }
}

TEST_F(KeyboardRig, ShiftArmsOneCharacterAndKanaShiftToTheirOtherForms) {
  VirtualKeyboardElement* e = Make();
  Open(e);
  EXPECT_EQ(e->mCursor, (VKE_Coord{4, 1})) << "a fresh keyboard's cursor is on enter";
  Tap(e, VKE_KEY_SHIFT);
  Type(e, u"qw");
  EXPECT_EQ(Text(e), u"Qw");
  Tap(e, VKE_KEY_SHIFT);
  Tap(e, VKE_KEY_SHIFT);
  Type(e, u"e");
  Tap(e, VKE_KEY_SHIFT);
  Type(e, u"1");
  EXPECT_EQ(Text(e), u"Qwe1") << "shift twice is off; the digit row is never shifted";

  Free();
  VirtualKeyboardElement* a = Make(false);
  Open(a);
  Press(a, INPUT_BTN_C);
  Type(a, u"A");
  EXPECT_EQ(Text(a), u"A") << "the capitals stay capitals";

  struct Case {
    VKE_LANG layout;
    char16_t key, typed;
  } kana[] = {
      {VKE_LANG_HIRAGANA, u'あ', u'ぁ'}, {VKE_LANG_HIRAGANA, u'わ', u'を'}, {VKE_LANG_KATAKANA, u'ワ', u'を'},
      {VKE_LANG_KATAKANA, u'ツ', u'ッ'}, {VKE_LANG_HIRAGANA, u'゜', u'「'}, {VKE_LANG_HIRAGANA, u'か', u'か'},
  };
  Free();
  for (const Case& c : kana) {
    VirtualKeyboardElement* k = Make();
    k->SetLanguage(c.layout);
    Open(k);
    Tap(k, VKE_KEY_SHIFT);
    Tap(k, c.key);
    EXPECT_EQ(Text(k), std::u16string(1, c.typed)) << int(c.key);
  }
  // The kana switch keeps the text.
  VirtualKeyboardElement* k = Make();
  k->SetLanguage(VKE_LANG_HIRAGANA);
  Open(k);
  Type(k, u"ね");
  Tap(k, VKE_KEY_KANA);
  EXPECT_EQ(k->mnLayout, VKE_LANG_KATAKANA);
  Type(k, u"ネ");
  EXPECT_EQ(Text(k), u"ねネ");
}

TEST_F(KeyboardRig, TypingReplacesTheInitialTextWhichBackAndZEdit) {
  VirtualKeyboardElement* e = Make();
  Open(e, u"Sam");
  Type(e, u"j");
  EXPECT_EQ(Text(e), u"j") << "typing replaces an initial text";

  Open(e, u"Sam");
  Tap(e, VKE_KEY_BACK);
  Type(e, u"e");
  EXPECT_EQ(Text(e), u"Sae") << "back edits it";

  Open(e, u"Sam");
  Press(e, INPUT_BTN_Z);
  EXPECT_EQ(Text(e), u"Sa");
  Type(e, u"x");
  EXPECT_EQ(Text(e), u"x") << "after Z a character still replaces the rest";

  // The length holds, and A on a character then plays nothing.
  Open(e, nullptr, 3);
  Type(e, u"abcd");
  Tap(e, VKE_KEY_SPACE);
  EXPECT_EQ(Text(e), u"abc");
  const u32 sounds = e->soundsPlayed_;
  Tap(e, u'z');
  EXPECT_EQ(e->soundsPlayed_, sounds);
  // Z on an empty text plays its sound.
  Open(e);
  Press(e, INPUT_BTN_Z);
  EXPECT_EQ(e->lastSound_, u32(VKE_SOUND_BACK));
  EXPECT_EQ(Text(e), u"");

  // Past 63 the text is held to 63; an initial text to the length.
  Open(e, u"abcdef", 4);
  EXPECT_EQ(Text(e), u"abcd");
  const std::u16string many(80, u'q');
  Open(e, nullptr, 200);
  Type(e, many.c_str());
  EXPECT_EQ(Text(e), std::u16string(63, u'q'));
}

TEST_F(KeyboardRig, EnterAndCancelAnswerTheScriptOnce) {
  LoadScript(
      "function done(t) if t == nil then ovl_note(0) else ovl_note(1) end end\n"
      "function got() if kb:getinput() == nil then ovl_note(7) else ovl_note(8) end end\n");
  Load(true);
  RunScript("kb = overlay:addkeyboard(0, 'back', 0, 1, 1, 1, 1)");
  EXPECT_EQ(Global("kb").type, VM::TYPE_NIL) << "nine values at least";
  RunScript("kb = overlay:addkeyboard(0, 'back', 'none', 1, 1, 1, 1, true, false)");
  ASSERT_EQ(overlay->maLayerCount[0], 1);
  auto* e = static_cast<VirtualKeyboardElement*>(overlay->mapLayers[0][0]);
  EXPECT_EQ(e->mnUseWordFilter, 0);
  RunScript("kb:promptinput(8, done, 'none', false, 2, 'nothing')");
  EXPECT_EQ(e->mnOn, 1);
  EXPECT_EQ(e->mnReady, 1) << "without the filter ready at once";
  EXPECT_EQ(overlay->miActivePlayer, 2);
  RunScript("got()");
  Tap(e, VKE_KEY_ENTER);
  EXPECT_EQ(e->mnOn, 1) << "enter with no text does nothing";
  Type(e, u"   ");
  Tap(e, VKE_KEY_ENTER);
  Tap(e, VKE_KEY_ENTER);
  RunScript("got()");
  EXPECT_EQ(gNotes, (std::vector<int>{7, 1, 8})) << "no filter refuses even spaces; one answer";
  EXPECT_EQ(e->mnOn, 0);

  gNotes.clear();
  RunScript("kb:promptinput(8, done, 'none', false)");
  Press(e, INPUT_BTN_B);
  Press(e, INPUT_BTN_B);
  EXPECT_EQ(gNotes, std::vector<int>{0});
  // A disabled cancel key cancels nothing, whatever rebuilt the table.
  gNotes.clear();
  RunScript("kb:promptinput(8, done, 'none', false) kb:enablecancel(false) kb:setlanguage(1)");
  Press(e, INPUT_BTN_B);
  Tap(e, VKE_KEY_CANCEL);
  EXPECT_TRUE(gNotes.empty());
  EXPECT_EQ(e->mnOn, 1);
}

TEST_F(KeyboardRig, TheWordListRefusesTextsHoldingAListedWord) {
  const std::u16string list = u"\xFEFF:number 3\r\n:entries\r\n(\r\nbad\r\n\r\nBoo\nxyz\r\n)\r\n";
  VirtualKeyboardElement* e = Make(true, true);
  Open(e);
  EXPECT_EQ(e->mnReady, 0) << "waits for its list";
  Arrive(e, &list);
  EXPECT_EQ(e->mnReady, 1);
  EXPECT_EQ(e->mnVisible, 1);
  struct Case {
    const char16_t* text;
    int refused;
  } cases[] = {
      {u"Bad Guy", 1}, {u"abadon", 1}, {u"   ", 1}, {u"Boo", 0}, {u"xyzzy", 1}, {u"good", 0}, {u"ba d", 1},
  };
  for (const Case& c : cases) {
    std::memset(e->maText, 0, sizeof e->maText);
    std::memcpy(e->maText, c.text, std::char_traits<char16_t>::length(c.text) * 2);
    EXPECT_EQ(e->SequenceFilter(), c.refused) << std::string(c.text, c.text + 3);
  }
  // A refused text stays and enter does not take it.
  std::memset(e->maText, 0, sizeof e->maText);
  Type(e, u"bad");
  EXPECT_EQ(e->mnFiltered, 1u);
  Tap(e, VKE_KEY_ENTER);
  EXPECT_EQ(e->mnOn, 1);
  // The table goes once the keyboard is closed.
  Tap(e, VKE_KEY_BACK);
  Tap(e, VKE_KEY_ENTER);
  EXPECT_EQ(e->mnOn, 0);
  Press(e, 0);
  EXPECT_EQ(e->mpWordTable, nullptr);
}

TEST_F(KeyboardRig, AListThatCannotBeReadLeavesCancelAndRefusesEveryText) {
  struct Case {
    const char16_t* list;  // null: the file failed
    bool readable;
  } cases[] = {
      {nullptr, false},
      {u":entries\n(\nbad\n)\n", false},               // no count
      {u":number 1\n(\nbad\n)\n", false},              // no ":entries"
      {u":number 1\n:entries bad\n", false},           // no parentheses
      {u":number -2\n:entries\n(\nbad\n)\n", false},   // no count either
      {u":number 5\n:entries\n(\nbad\n)\n", true},     // more words named than given: all refused
      {u":number 1\n:entries\n(\nbad)\nfoo\n", true},  // a word running into the parenthesis
      {u":number 99999999999\n:entries\n(\n)", true},  // no words, a huge count
  };
  for (const Case& c : cases) {
    const std::u16string text = c.list ? c.list : u"";
    VirtualKeyboardElement* e = Make(true, true);
    e->PromptInput(10, nullptr, 0, 0, 1, nullptr);
    Arrive(e, c.list ? &text : nullptr);
    EXPECT_EQ(e->mnReady, 1);
    EXPECT_EQ(e->filterUnavailable_, c.readable ? 0 : 1) << std::string(text.begin(), text.end());
    Type(e, u"bad");
    EXPECT_EQ(e->SequenceFilter(), 1) << std::string(text.begin(), text.end());
    Tap(e, VKE_KEY_ENTER);
    EXPECT_EQ(e->mnOn, 1);
    Press(e, INPUT_BTN_B);
    EXPECT_EQ(e->mnOn, 0) << "cancel still works";
  }
  // A list that fails to load with the keyboard gone touches nothing.
  VirtualKeyboardElement* e = Make(true, true);
  const NativeHandle handle = e->Handle();
  Free();
  VirtualKeyboardElement::GetInputCB(nullptr, nullptr, 0, reinterpret_cast<void*>(uintptr_t(handle)), 4);
}

TEST_F(KeyboardRig, MaskedInputShowsOneAsteriskACharacter) {
  VirtualKeyboardElement* e = Make();
  e->PromptInput(20, nullptr, 0, 1, 1, nullptr);
  Type(e, u"hello");
  _glVertexArray_Reset();
  e->RenderElement();
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(e->maMaskedText)), u"*****");
}

// Drawn as a player sees it: the background, the keys, the cursor key
// larger and brighter, the labels and the typed text in the box.
TEST_F(KeyboardRig, DrawsTheKeysThePromptAndTheText) {
  Load(true);
  auto* e = new VirtualKeyboardElement(0, int(Id("back")), int(Id("back")), 1.0f, 0.9f, 0.3f, 1, 1, 0);
  made_.push_back(e);
  e->PromptInput(20, nullptr, 0, 0, 1, nullptr);
  Tap(e, VKE_KEY_SHIFT);
  Type(e, u"rowan");
  e->GetKeyCoord(VKE_Key(u'g'), &e->mCursor);
  const GXFrame f = PixelFrame(
      {{Id("back"), 40}, {Id("key"), 150}, {Id("box"), 90}}, [e] { e->RenderElement(); }, "keyboard_qwerty");
  ASSERT_EQ(f.width, 640u);
  // Rows from the top of the frame: y-up screen units turned over. The key
  // g (row 2, column 4) sits at x0 + 0.9 indent + 4 (s + g), y0 - 2 (s + lg).
  const float s = 0.06f * 640, g = 0.01f * 640, x = 0.1f * 640 + 0.9f * 0.03f * 640 + 4 * (s + g);
  const float y = 0.62f * 480 - 2 * (s + 0.015f * 480);
  const u8* cursorKey = f.At(u32(x + 2), u32(480 - (y + 2)));
  const u8* plainKey = f.At(u32(x + s + g + 2), u32(480 - (y + 2)));
  EXPECT_GT(cursorKey[0], plainKey[0]) << "the cursor key is the brighter";
  EXPECT_GT(plainKey[0], f.At(2, 2)[0]) << "a key over the background";
  // The pointer over h moves the cursor there as the keys are drawn.
  e->miPointerX = int(x + s + g + 3);
  e->miPointerY = int(y + 3);
  e->RenderElement();
  EXPECT_EQ(e->mCursor, (VKE_Coord{2, 5}));
  EXPECT_EQ(e->mPrevKey, (VKE_Coord{4, 1}));
}

}  // namespace virtual_keyboard_test
