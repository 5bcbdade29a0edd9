/*
 * An on-screen keyboard lets a player type a line of text and hands it to a script callback.
 * PromptInput resets the text and opens the keyboard; from then on Update turns the player's input
 * into Move, which shifts the cursor by rule tables, or PressA, which edits maText or closes the
 * keyboard. Answer ends a session with the text, or with nil on cancel. SetLanguage fills
 * maKeyTable from one of the layouts, and drawing characters from it, moving and key lookup all
 * work on that table, so mnLayout and the table must change together. With the word filter on,
 * mnReady starts at 0 and holds back cancel.
 */
#include "overlay/VirtualKeyboardElement.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/Crc32.h"
#include "core/Saturate.h"
#include "data/DB.h"
#include "entity/DescMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScript.h"
#include "overlay/OverlayServices.h"
#include "overlay/VirtualKeyboardElementDesc.h"
#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "platform/SystemLayer.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sound/SoundMgr.h"

// Indexed by the game's language number, so the order matters; PromptInput takes entry 0 for a
// number outside the list.
const char* const VKE_WordListFiles[VKE_WORD_LISTS] = {
    "global/scripts/filt_us.txt", "global/scripts/filt_ge.txt", "global/scripts/filt_sp.txt",
    "global/scripts/filt_fr.txt", "global/scripts/filt_it.txt", "global/scripts/filt_du.txt",
    "global/scripts/filt_da.txt", "global/scripts/filt_no.txt", "global/scripts/filt_fi.txt",
    "global/scripts/filt_sw.txt", "global/scripts/filt_jp.txt", "global/scripts/filt_ru.txt",
};

namespace {

VM::VMObject* gKeyboardClass = nullptr;

// Used alone as a table entry it marks a place without a key: GetChar gives no character there and
// plain moves pass over it.
constexpr u16 H = VKE_KEY_HIDDEN;
// One unit of the buffer is kept for the terminator.
constexpr int kMaxChars = int(VKE_TEXT_UNITS) - 1;
constexpr int kLatinColumns = 10, kKanaColumns = 13;
// The kana layouts have a fifth row too, holding just the kana switch at (4,12). It is not counted
// here, so loops that must reach it use 5.
constexpr int kLatinRows = 5, kKanaRows = 4;

// Layouts, five rows of 13 codes; columns past a Latin layout's tenth are
// never read.
const u16 kQwerty[5][10] = {
    {u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'0'},
    {u'q', u'w', u'e', u'r', u't', u'y', u'u', u'i', u'o', u'p'},
    {u'a', u's', u'd', u'f', u'g', u'h', u'j', u'k', u'l', H},
    {u'z', u'x', u'c', u'v', u'b', u'n', u'm', H, H, VKE_KEY_SPACE},
    {VKE_KEY_BACK, VKE_KEY_ENTER, VKE_KEY_SHIFT, VKE_KEY_CANCEL, 0, 0, 0, 0, 0, 0},
};
// The first row is hidden, so this layout has no digits. Its letters are capitals already, and
// since GetChar raises only a to z, shift changes nothing here.
const u16 kAlphabetical[5][10] = {
    {H, H, H, H, H, H, H, H, H, H},
    {u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', H, H},
    {u'I', u'J', u'K', u'L', u'M', u'N', u'O', u'P', u'Q', H},
    {u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', VKE_KEY_SPACE},
    {VKE_KEY_BACK, VKE_KEY_ENTER, VKE_KEY_SHIFT, VKE_KEY_CANCEL, 0, 0, 0, 0, 0, 0},
};
// Columns 0 to 11 hold characters, except for cancel at (3,11); column 12 holds the other special
// keys. Katakana has no table of its own: SetLanguage derives it from this one.
const u16 kHiragana[5][13] = {
    {0x306C, 0x3075, 0x3042, 0x3046, 0x3048, 0x304A, 0x3084, 0x3086, 0x3088, 0x308F, 0x307B, 0x3078, VKE_KEY_BACK},
    {0x305F, 0x3066, 0x3044, 0x3059, 0x304B, 0x3093, 0x306A, 0x306B, 0x3089, 0x305B, 0x309B, 0x309C, VKE_KEY_SHIFT},
    {0x3061, 0x3068, 0x3057, 0x306F, 0x304D, 0x304F, 0x307E, 0x306E, 0x308A, 0x308C, 0x3051, 0x3080, VKE_KEY_ENTER},
    {0x3064, 0x3055, 0x305D, 0x3072, 0x3053, 0x307F, 0x3082, 0x306D, 0x308B, 0x3081, 0x308D, VKE_KEY_CANCEL,
     VKE_KEY_SPACE},
    {H, H, H, H, H, H, H, H, H, H, H, H, VKE_KEY_KANA},
};
// The sound marks stay as they are in katakana.
constexpr u16 kKatakanaShift = 0x60;
// Leaves out the sound marks 0x309B and 0x309C as well as the special key codes, none of which may
// be moved by kKatakanaShift.
bool IsKana(u16 c) { return c >= 0x3041 && c <= 0x3096; }

struct Shifted {
  u16 from, to;
};
// Kana keys whose shifted form is not the small form.
const Shifted kKanaShift[] = {
    {0x306D, 0x3001}, {0x30CD, 0x3001},  // ね ネ -> 、
    {0x307B, 0x30FC}, {0x30DB, 0x30FC},  // ほ ホ -> ー
    {0x3080, 0x300D}, {0x30E0, 0x300D},  // む ム -> 」
    {0x3081, 0x30FB}, {0x30E1, 0x30FB},  // め メ -> ・
    {0x308B, 0x3002}, {0x30EB, 0x3002},  // る ル -> 。
    {0x308F, 0x3092}, {0x30EF, 0x3092},  // わ ワ -> を (the hiragana form in both)
    {0x309C, 0x300C},                    // ゜ -> 「
};
// あ い う え お つ や ゆ よ and their katakana forms have a small form one below.
const u16 kSmallForms[] = {0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x3064, 0x3084, 0x3086, 0x3088};

// Replacements from the table are tried first, then the small forms, which lie one code below:
// 0x3042 gives 0x3041, and its katakana form 0x30A2 gives 0x30A1. A code in neither list, such as
// 0x304B, comes back unchanged.
u16 ShiftKana(u16 c) {
  for (const Shifted& s : kKanaShift)
    if (s.from == c) return s.to;
  for (u16 small : kSmallForms)
    if (c == small || c == small + kKatakanaShift) return u16(c - 1);
  return c;
}

// ---- Navigation -----------------------------------------------------------------------------------

// How one direction of one key moves: the plain move, no move, a fixed key,
// a key relative to this one, or back to the key the cursor came from when
// that lies in a set of row-3 columns (else a fixed key).
enum StepKind : u8 { PLAIN, STAY, GO, REL, PREV, ENTER_UP_KANA };
// For GO, row and column are the target; for REL they are added to the cursor; for PREV they are
// the fallback when the earlier key does not qualify.
struct Step {
  StepKind kind;
  s8 row, column;
  u16 prevColumns;  // PREV: bit c for row 3, column c
};
constexpr Step P = {PLAIN, 0, 0, 0};
constexpr Step kStay = {STAY, 0, 0, 0};
constexpr Step Go(int row, int column) { return {GO, s8(row), s8(column), 0}; }
constexpr Step Rel(int row, int column) { return {REL, s8(row), s8(column), 0}; }
constexpr Step Prev(u16 columns, int row, int column) { return {PREV, s8(row), s8(column), columns}; }

// The keys of a row from column first to last move alike.
struct Rule {
  s8 row, first, last;
  Step up, down, left, right;
};

// Both ends are included: Cols(1, 5) sets bits 1 to 5, which is 0x3E. Columns must stay below 16
// to fit the mask.
constexpr u16 Cols(int first, int last) {
  u16 m = 0;
  for (int c = first; c <= last; ++c) m = u16(m | (1u << c));
  return m;
}

// Qwerty: the bottom letter row sits one column right, the special keys
// beside the grid: back (4,0), enter (4,1), shift (4,2), cancel (4,3),
// space (3,9).
const Rule kQwertyRules[] = {
    {2, 0, 0, P, Go(4, 2), P, P},                                  // a
    {2, 1, 6, P, Rel(1, -1), P, P},                                // s to j
    {2, 8, 8, P, Go(4, 0), P, P},                                  // l
    {3, 0, 0, Go(2, 1), Go(4, 3), Go(4, 2), P},                    // z
    {3, 1, 5, Rel(-1, 1), Go(3, 9), P, P},                         // x to n
    {3, 6, 6, Go(2, 7), Go(4, 1), P, Go(4, 0)},                    // m
    {3, 9, 9, Prev(Cols(1, 5), 3, 1), kStay, Go(4, 3), Go(4, 1)},  // space
    {4, 0, 0, Go(2, 8), Go(4, 1), Go(3, 6), kStay},                // back
    {4, 1, 1, Prev(Cols(6, 6), 4, 0), kStay, Go(3, 9), kStay},     // enter
    {4, 2, 2, Go(2, 0), Go(4, 3), kStay, Go(3, 0)},                // shift
    {4, 3, 3, Prev(Cols(0, 0), 4, 2), kStay, kStay, Go(3, 9)},     // cancel
    {4, 4, 9, kStay, kStay, kStay, kStay},                         // no keys
};
// Alphabetical: shift cannot be reached.
const Rule kAlphabeticalRules[] = {
    {3, 0, 6, P, Go(3, 9), P, P},                                     // R to X
    {3, 7, 7, P, Go(4, 1), P, P},                                     // Y
    {3, 8, 8, P, Go(4, 1), P, kStay},                                 // Z
    {3, 9, 9, Prev(Cols(0, 6), 3, 1), Go(4, 3), Go(4, 0), Go(4, 1)},  // space
    {4, 0, 0, Go(3, 1), Go(4, 3), kStay, Go(3, 9)},                   // back
    {4, 1, 1, Prev(Cols(8, 8), 3, 7), Go(4, 3), Go(3, 9), kStay},     // enter
    {4, 2, 2, Go(3, 9), Go(4, 3), kStay, kStay},                      // shift
    {4, 3, 3, Go(3, 9), kStay, kStay, kStay},                         // cancel
    {4, 4, 9, kStay, kStay, kStay, kStay},                            // no keys
};
// Kana: shift, space and back under the left, middle and right of the bottom
// row, and the kana switch, enter and cancel under them.
const Rule kKanaRules[] = {
    {2, 11, 11, P, Go(3, 10), P, P},                                                    // む
    {3, 0, 2, P, Go(1, 12), P, P},                                                      // つ さ そ
    {3, 3, 7, P, Go(3, 12), P, P},                                                      // ひ こ み も ね
    {3, 8, 9, P, Go(0, 12), P, P},                                                      // る め
    {3, 10, 10, P, Go(0, 12), P, kStay},                                                // ろ
    {0, 12, 12, Prev(Cols(8, 10), 3, 9), Go(3, 11), Go(3, 12), kStay},                  // back
    {1, 12, 12, Prev(Cols(0, 2), 3, 1), Go(2, 12), kStay, Go(3, 12)},                   // shift
    {3, 12, 12, Prev(Cols(3, 4) | Cols(6, 7), 3, 5), Go(2, 12), Go(1, 12), Go(0, 12)},  // space
    {2, 12, 12, {ENTER_UP_KANA, 0, 0, 0}, kStay, Go(4, 12), Go(3, 11)},                 // enter
    {3, 11, 11, Go(0, 12), kStay, Go(2, 12), kStay},                                    // cancel
    {4, 12, 12, Go(1, 12), kStay, kStay, Go(2, 12)},                                    // kana switch
    {4, 0, 11, kStay, kStay, kStay, kStay},                                             // no keys
};

// The first rule that covers the key wins. Null means that the key has no rule, and Move then
// makes a plain move in whichever direction was pressed.
template <size_t N>
const Rule* FindRule(const Rule (&rules)[N], VKE_Coord c) {
  for (const Rule& r : rules)
    if (r.row == c.row && c.column >= r.first && c.column <= r.last) return &r;
  return nullptr;
}

VirtualKeyboardElement* KeyboardThis(const char* method) {
  return OverlayScript_This<VirtualKeyboardElement>("VirtualKeyboardElement", method);
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------------

VirtualKeyboardElement::VirtualKeyboardElement(int layer, int backgroundTexture, int secondTexture, float red,
                                               float green, float blue, float alpha, int visible, int useWordFilter)
    : OverlayElement(nullptr, 0, 0, 1, 1, layer, alpha, visible, ANCHOR_NONE),
      mnInitialText(0),
      mpDesc(nullptr),
      mPrevKey{0, 0},
      mCursor{0, 0},
      mSoundedCursor{0, 0},
      maText{},
      maMaskedText{},
      mnShift(0),
      mnCancelEnabled(1),
      mnOn(0),
      mnMaskInput(0),
      manSavedCursorEnable{},
      mnLayout(VKE_LANG_LATIN),
      mnColumns(kLatinColumns),
      mnRows(kLatinRows),
      mnInputEnabled(1),
      mnReady(0),
      mnUseWordFilter(u8(useWordFilter ? 1 : 0)),
      mnMaxLength(VKE_TEXT_UNITS),
      mnPromptId(0),
      mpCallback(nullptr),
      mnFiltered(0),
      maTextColour{red, green, blue},
      maFilteredColour{1.0f, 0.2f, 0.2f},
      maPromptColour{red, green, blue},
      mnBackgroundTexture(u32(backgroundTexture)),
      mnSecondTexture(u32(secondTexture)),
      miPointerX(-1),
      miPointerY(-1),
      miAllocatedRows(VKE_ALLOCATED_ROWS),
      miRowStride(VKE_ROW_STRIDE),
      mafKeyTimers{},
      miTextureMode(TEXMODE_TOPBOTTOM_SEPARATE),
      mnWordCount(0),
      mnWordTableSize(0),
      mpWordTable(nullptr),
      maKeyTable{} {
  void* first = nullptr;
  // Without a record the element keeps the position 0, 0 and the size 1 by 1 given to the base
  // above.
  if (DescMgr::FindAllByType(int(VIRTUALKEYBOARDDESC_TYPE_ID), &first, 1) == 1)
    mpDesc = static_cast<const VirtualKeyboardElementDesc*>(first);
  if (const VirtualKeyboardElementDesc* d = mpDesc) {
    // The background's "width" gives the element's height and its "height"
    // the width.
    const float bx = d->backgroundx, by = d->backgroundy, bw = d->backgroundwidth, bh = d->backgroundheight;
    // Half of the width by which the full picture exceeds the SD one, so adding it centres an SD
    // layout.
    const float o = (ORTHO_W - ORTHO_SD_W) * 0.5f;
    // A qwerty record, and any record when the screen is not wide, places the keyboard in
    // fractions of the SD width, shifted by o. A backgroundx of 0.5 thus gives half of ORTHO_SD_W
    // plus o, which is half of ORTHO_W. Another record on a wide screen takes fractions of the
    // full width.
    if (d->qwertykb) {
      mfX = bx * ORTHO_SD_W + o;
      mfWidth = bh * ORTHO_SD_W + o;
    } else if (!Brashwing_isWideScreen) {
      mfX = bx * ORTHO_SD_W + o;
      mfWidth = bh * ORTHO_SD_W;
    } else {
      mfX = bx * ORTHO_W;
      mfWidth = bh * ORTHO_W;
    }
    if (d->qwertykb || !Brashwing_isWideScreen) {
      mfY = by * ORTHO_SD_H;
      mfHeight = bw * ORTHO_SD_H;
    } else {
      mfY = by * ORTHO_H;
      mfHeight = bw * ORTHO_H;
    }
    UpdateEffects();
  }
  // Must follow the record lookup, because IsQwerty reads mpDesc to choose between the two Latin
  // tables.
  SetLanguage(VKE_LANG_LATIN);
  // The cursor starts on enter, and the previous and sounded positions start there with it, so
  // that the first Update finds no movement to sound.
  GetKeyCoord(VKE_KEY_ENTER, &mCursor);
  mPrevKey = mCursor;
  mSoundedCursor = mCursor;
  // Pausing stays off for as long as the element exists, not just while it is open; the destructor
  // turns it on again.
  if (Overlay* ov = Overlay::mpOverlay) ov->mnPauseEnabled = 0;
}

VirtualKeyboardElement::~VirtualKeyboardElement() {
  if (Overlay* ov = Overlay::mpOverlay) {
    for (int player = 1; player <= 4; ++player) ov->SetCursorEnable(player, manSavedCursorEnable[player - 1], 0);
    int first = 1;
    // Counts down, so the lowest player whose channel is not negative wins: with channels -1, -1,
    // 2, 0 the result is 3. With no such player it stays 1.
    if (const ControllerMgr* c = ControllerMgr::mpInstance)
      for (int player = 4; player >= 1; --player)
        if (c->playerChannel[player - 1] >= 0) first = player;
    ov->miActivePlayer = first;
    ov->mnPauseEnabled = 1;
  }
  // A keyboard destroyed while open drops its callback here without calling it, so the script gets
  // no answer in that case.
  OverlayScript_Keep(&mpCallback, nullptr);
  FreeWordTable();
}

// The count and the last id are recorded even when there is no sound manager to play the sound.
void VirtualKeyboardElement::PlaySound(u32 id) {
  ++soundsPlayed_;
  lastSound_ = id;
  if (Ostvale::Sound::SoundMgr* sounds = Ostvale::Sound::Sounds::m_instance) sounds->Play(Ostvale::Crc32(int(id)));
}

bool VirtualKeyboardElement::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId);
}

void VirtualKeyboardElement::DestroyTarnikClass() { ReleaseTarnikClass(&gKeyboardClass); }

// Without a record the keyboard takes the record's default, qwerty.
bool VirtualKeyboardElement::IsQwerty() const { return !mpDesc || mpDesc->qwertykb; }

// ---- Layouts and keys --------------------------------------------------------------------------

void VirtualKeyboardElement::SetLanguage(VKE_LANG layout) {
  mnLayout = layout;
  // Any other layout value is stored but leaves the key table as it was.
  if (layout != VKE_LANG_LATIN && layout != VKE_LANG_HIRAGANA && layout != VKE_LANG_KATAKANA) return;
  // The Latin layouts fill ten columns and the kana ones thirteen, so without the clearing a
  // change from kana to Latin would leave old kana keys in columns 10 to 12.
  std::memset(maKeyTable, 0, sizeof maKeyTable);
  if (layout == VKE_LANG_LATIN) {
    const u16(*table)[10] = IsQwerty() ? kQwerty : kAlphabetical;
    for (int r = 0; r < kLatinRows; ++r)
      for (int c = 0; c < kLatinColumns; ++c) maKeyTable[r * VKE_ROW_STRIDE + c] = table[r][c];
    mnColumns = kLatinColumns;
    mnRows = kLatinRows;
  } else {
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < kKanaColumns; ++c) {
        u16 code = kHiragana[r][c];
        // Hiragana and katakana lie 0x60 apart: 0x3042 becomes 0x30A2. Special keys, hidden places
        // and the sound marks fail IsKana and are copied as they are.
        if (layout == VKE_LANG_KATAKANA && IsKana(code)) code = u16(code + kKatakanaShift);
        maKeyTable[r * VKE_ROW_STRIDE + c] = code;
      }
    mnColumns = kKanaColumns;
    mnRows = kKanaRows;
  }
  // The table has just been refilled with the cancel key in it, so a cancel that the script turned
  // off has to be taken out again, or a change of layout would bring it back.
  if (!mnCancelEnabled) {
    VKE_Coord at;
    GetKeyCoord(VKE_KEY_CANCEL, &at);
    maKeyTable[at.row * VKE_ROW_STRIDE + at.column] = 0;
  }
}

// Special keys are looked up in fixed tables rather than searched for, so their place is known
// even while the key table holds 0 or a hidden code there. Characters are searched for in their
// unshifted form.
void VirtualKeyboardElement::GetKeyCoord(VKE_Key key, VKE_Coord* out) const {
  if (!out) return;
  // The key code itself is the index, so the entries must keep the order of the codes: back,
  // cancel, enter, shift, space, kana switch.
  static const VKE_Coord kLatin[7] = {{0, 0}, {4, 0}, {4, 3}, {4, 1}, {4, 2}, {3, 9}, {4, 9}};
  static const VKE_Coord kKana[7] = {{0, 0}, {0, 12}, {3, 11}, {2, 12}, {1, 12}, {3, 12}, {4, 12}};
  if (key >= VKE_KEY_BACK && key <= VKE_KEY_KANA) {
    *out = IsLatin() ? kLatin[key] : kKana[key];
    return;
  }
  // On qwerty the letter q is found at (1,0). A capital Q is not in the unshifted table, so it
  // falls through to the last column of the top row, (0,9).
  const int columns = IsLatin() ? kLatinColumns : kKanaColumns;
  const int rows = IsLatin() ? kLatinRows : 5;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (GetChar(char(c), char(r), 0) == key) {
        *out = {s8(r), s8(c)};
        return;
      }
  *out = {0, s8(columns - 1)};
}

u16 VirtualKeyboardElement::GetChar(char column, char row, int shifted) const {
  // The casts turn a negative coordinate into a large one, -1 into 255, so the single upper bound
  // below turns away both ends.
  const int r = int(u8(row)), c = int(u8(column));
  if (r >= int(VKE_ALLOCATED_ROWS) || c >= int(VKE_ROW_STRIDE)) return 0;
  const u16 code = maKeyTable[r * VKE_ROW_STRIDE + c];
  if (code & VKE_KEY_HIDDEN) return 0;
  // Space is a special key that types something, so it is handled before the other special codes
  // are answered with 0.
  if (code == VKE_KEY_SPACE) return u' ';
  if (code < VKE_KEY_FIRST_CHAR) return 0;
  if (!shifted) return code;
  // Clearing bit 0x20 raises a Latin letter: q, 0x71, becomes Q, 0x51. Digits and capitals pass
  // unchanged.
  if (IsLatin()) return code >= u'a' && code <= u'z' ? u16(code & ~0x20u) : code;
  return code >= 0x3042 && code <= 0x30EF ? ShiftKana(code) : code;
}

// Needs both the flag and the table entry, because the script call writes the two of them and the
// B button must not cancel through a key that is not shown.
bool VirtualKeyboardElement::CancelShown() const {
  VKE_Coord at;
  GetKeyCoord(VKE_KEY_CANCEL, &at);
  return mnCancelEnabled && !(KeyAt(at) & VKE_KEY_HIDDEN);
}

int VirtualKeyboardElement::TextLength() const {
  int n = 0;
  while (n < kMaxChars && maText[n]) ++n;
  return n;
}

// A full buffer drops the character without a sign. The terminator written after it lands at index
// kMaxChars at the latest, the last unit of the buffer. A character of 0 leaves the text
// unchanged.
void VirtualKeyboardElement::Append(u16 c) {
  const int n = TextLength();
  if (n >= kMaxChars) return;
  maText[n] = c;
  maText[n + 1] = 0;
}

void VirtualKeyboardElement::DeleteLast() {
  const int n = TextLength();
  if (n > 0) maText[n - 1] = 0;
}

// ---- Opening -------------------------------------------------------------------------------------

void VirtualKeyboardElement::PromptInput(unsigned int maximumLength, VM::VMObject* callback, int promptId, int mask,
                                         int player, const u16* initialText) {
  // The number indexes manSavedCursorEnable, so anything outside 1 to 4 becomes player 1.
  if (player < 1 || player > 4) player = 1;
  if (mnUseWordFilter) {
    FreeWordTable();
    filterUnavailable_ = 0;
    // While this is 0, the B button and the cancel key do nothing; moving and typing go on
    // working.
    mnReady = 0;
    int language = OverlayServices_GameState().language();
    if (language < 0 || language >= int(VKE_WORD_LISTS)) language = 0;
    // The request carries the element's handle, not its address, as the context for GetInputCB.
    DB_QFile(VKE_FILE_GROUP, VKE_WordListFiles[language], GetInputCB,
             reinterpret_cast<void*>(static_cast<uintptr_t>(Handle())));
  } else {
    mnVisible = 1;
    mnReady = 1;
  }
  // Capped so that a full text still leaves room for the terminator: a larger request becomes
  // kMaxChars, and a request of 0 allows no typing at all.
  mnMaxLength = maximumLength > u32(kMaxChars) ? u32(kMaxChars) : maximumLength;
  OverlayScript_Keep(&mpCallback, callback);
  mnPromptId = u32(promptId);
  mnMaskInput = u8(mask ? 1 : 0);
  // The copy below writes no terminator and relies on this clearing for it.
  std::memset(maText, 0, sizeof maText);
  mnInitialText = 0;
  mnFiltered = 0;
  if (initialText) {
    int n = 0;
    for (; n < int(mnMaxLength) && initialText[n]; ++n) maText[n] = initialText[n];
    // Marks the text as a suggestion, which PressA wipes when the first character is typed.
    mnInitialText = 1;
  }
  mnOn = 1;
  mnShift = 0;
  // With the cursor on enter, one press of A accepts the initial text as it stands.
  GetKeyCoord(VKE_KEY_ENTER, &mCursor);
  for (f32& t : mafKeyTimers) t = 0;
  if (Overlay* ov = Overlay::mpOverlay) {
    ov->miActivePlayer = player;
    // Read before it is overwritten below, because the destructor gives the saved setting back.
    manSavedCursorEnable[player - 1] = u8(ov->GetCursorEnable(player));
    ov->SetCursorEnable(player, 1, 0);
  }
}

// The pointer and both counts are cleared together, so a second call does nothing and the table
// never looks filled without memory behind it.
void VirtualKeyboardElement::FreeWordTable() {
  if (mpWordTable) Mem_Free(mpWordTable);
  mpWordTable = nullptr;
  mnWordCount = 0;
  mnWordTableSize = 0;
}

// ---- Input ---------------------------------------------------------------------------------------

void VirtualKeyboardElement::Update(Input* input, float dt, int paused) {
  // The base's effects run in each call, even when the checks below turn the input away.
  OverlayElement::Update(input, dt, paused);
  Overlay* ov = Overlay::mpOverlay;
  if (!input || (ov && ov->miSystemConditionCount != 0) || !mnInputEnabled) return;
  if (mnOn) {
    if (input->flags & INPUT_POINTER_VALID) {
      // The pointer runs from -1 to 1, and px from 0 to 1. On the SD path a pointerX of 0 gives px
      // 0.5 and lands on half of ORTHO_W. The y axis is turned over: a pointerY of 1 gives 0 and
      // -1 gives ORTHO_SD_H.
      const float px = 0.5f * (1.0f + input->pointerX);
      const float x =
          !Brashwing_isWideScreen || IsQwerty() ? px * ORTHO_SD_W + (ORTHO_W - ORTHO_SD_W) * 0.5f : px * ORTHO_W + 5.0f;
      miPointerX = Sat_TruncS32(x);
      miPointerY = Sat_TruncS32(-0.5f * (input->pointerY - 1.0f) * ORTHO_SD_H);
    } else {
      // A value of -1 in both means that there is no pointer, as the constructor sets them.
      miPointerX = miPointerY = -1;
    }
    if (!(mCursor == mSoundedCursor)) {
      PlaySound(VKE_SOUND_MOVE);
      mSoundedCursor = mCursor;
    }
    for (f32& t : mafKeyTimers)
      if (t > 0) t -= dt;
    input->flags = u16(input->flags | INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS);
    // The order is that of Move's direction numbers, 0 to 3. The loop stops at the first one
    // pressed, so a diagonal makes a single move, and the vertical part wins.
    static const u32 kDirs[4] = {INPUT_DIR_UP, INPUT_DIR_DOWN, INPUT_DIR_LEFT, INPUT_DIR_RIGHT};
    for (int d = 0; d < 4; ++d)
      if (input->pressed & kDirs[d]) {
        Move(d);
        PlaySound(VKE_SOUND_MOVE);
        break;
      }
    // One button counts per call, in the order A, Z, C, B. It comes after the move, so A pressed
    // together with a direction acts on the key just reached.
    if (input->pressed & INPUT_BTN_A) {
      PressA();
    } else if (input->pressed & INPUT_BTN_Z) {
      PlaySound(VKE_SOUND_BACK);
      DeleteLast();
      // The verdict is worked out again after a deletion, since taking a character away can change
      // it.
      mnFiltered = u32(SequenceFilter());
    } else if (input->pressed & INPUT_BTN_C) {
      PlaySound(VKE_SOUND_SHIFT);
      mnShift = u8(!mnShift);
    } else if ((input->pressed & INPUT_BTN_B) && mnReady && CancelShown()) {
      Cancel();
    }
  } else if (mnUseWordFilter && mpWordTable) {
    FreeWordTable();
  }
}

void VirtualKeyboardElement::Cancel() {
  PlaySound(VKE_SOUND_CANCEL);
  Answer(nullptr);
}

// The keyboard closes and forgets the callback before the script hears it,
// so the script may open it again at once.
void VirtualKeyboardElement::Answer(const u16* text) {
  // The callback moves from the member to this local, which keeps it through the call and unlocks
  // it at the end. If the script opens the keyboard again meanwhile, the new callback in
  // mpCallback is not touched.
  VM::VMObject* cb = mpCallback;
  mpCallback = nullptr;
  mnOn = 0;
  if (!cb) return;
  VM::VarType value;
  VM::SetNil(&value);
  // The string is made before the script runs, because text may point at maText and reopening
  // clears that buffer. A null text, or a string that could not be made, leaves the value nil.
  if (VM::VMObject* s = text ? VM::NewUCString(text) : nullptr) VM::SetObject(&value, VM::TYPE_UCSTRING, s);
  OverlayScript_Call(cb, &value, 1);
  VM::UnlockObject(cb);
}

// Handles the key under the cursor in two groups: keys in the character grid, which type, and the
// special row or column, which edit the text, switch or close.
void VirtualKeyboardElement::PressA() {
  const u16 code = u16(KeyAt(mCursor) & ~VKE_KEY_HIDDEN);
  VKE_Coord cancelAt;
  GetKeyCoord(VKE_KEY_CANCEL, &cancelAt);
  // Judged by place and not by code, because SetLanguage leaves 0 in the table where a disabled
  // cancel key stood.
  const bool onCancel = mCursor == cancelAt;
  // The first key decides what becomes of a suggested text. With "camp" in place, q wipes it and
  // leaves "q", while back keeps it and deletes one character, leaving "cam". Shift, enter, the
  // kana switch and cancel leave it a suggestion.
  if (mnInitialText && code != VKE_KEY_SHIFT && code != VKE_KEY_ENTER && code != VKE_KEY_KANA && !onCancel) {
    if (code != VKE_KEY_BACK) std::memset(maText, 0, sizeof maText);
    mnInitialText = 0;
  }
  // Space on the Latin layouts is at (3,9), outside the special row, so it is typed as a character
  // through GetChar; the kana space in column 12 has its own branch below.
  const bool special = IsLatin() ? mCursor.row == 4 : mCursor.column == 12;
  if (!special) {
    if (onCancel) {
      // The cancel key of the kana layouts sits in the grid.
      if (mnReady && mnCancelEnabled) Cancel();
      return;
    }
    if (TextLength() < int(mnMaxLength)) {
      // The top row of the Latin layouts ignores shift, while all kana rows obey it.
      Append(GetChar(char(mCursor.column), char(mCursor.row), mnShift && (!IsLatin() || mCursor.row != 0)));
      mnFiltered = u32(SequenceFilter());
      // Shift holds for one character. At the maximum length nothing is typed, so it stays on.
      mnShift = 0;
      PlaySound(VKE_SOUND_TYPE);
    }
    return;
  }
  if (code == VKE_KEY_BACK) {
    if (TextLength() > 0) {
      DeleteLast();
      mnFiltered = u32(SequenceFilter());
      PlaySound(VKE_SOUND_BACK);
    }
  } else if (code == VKE_KEY_SHIFT) {
    mnShift = u8(!mnShift);
    PlaySound(VKE_SOUND_SHIFT);
  } else if (code == VKE_KEY_ENTER) {
    // An empty text cannot be entered, and neither can one that the filter objects to: in both
    // cases the keyboard stays open.
    if (TextLength() == 0) return;
    mnFiltered = u32(SequenceFilter());
    if (mnFiltered) return;
    Answer(maText);
    PlaySound(VKE_SOUND_ENTER);
  } else if (code == VKE_KEY_SPACE) {
    if (TextLength() < int(mnMaxLength)) {
      Append(u' ');
      mnShift = 0;
      PlaySound(VKE_SOUND_SHIFT);
    }
  } else if (onCancel) {
    if (mnReady && mnCancelEnabled) Cancel();
  } else if (code == VKE_KEY_KANA) {
    // Swaps between the two kana layouts and keeps the text. The cursor need not move, since this
    // key is at (4,12) in both.
    SetLanguage(mnLayout == VKE_LANG_HIRAGANA ? VKE_LANG_KATAKANA : VKE_LANG_HIRAGANA);
    PlaySound(VKE_SOUND_TYPE);
  }
}

// Finds the target key for a direction (0 up, 1 down, 2 left, 3 right) from the layout's rules,
// then moves the cursor and notes the key it left, which PREV steps use to find the way back.
void VirtualKeyboardElement::Move(int direction) {
  const Rule* rule = nullptr;
  if (!IsLatin())
    rule = FindRule(kKanaRules, mCursor);
  else if (IsQwerty())
    rule = FindRule(kQwertyRules, mCursor);
  else
    rule = FindRule(kAlphabeticalRules, mCursor);
  static const Step kPlain = P;
  const Step& step = !rule            ? kPlain
                     : direction == 0 ? rule->up
                     : direction == 1 ? rule->down
                     : direction == 2 ? rule->left
                                      : rule->right;
  VKE_Coord to = mCursor;
  switch (step.kind) {
    case STAY:
      break;
    case GO:
      to = {step.row, step.column};
      break;
    case REL:
      to = {s8(mCursor.row + step.row), s8(mCursor.column + step.column)};
      break;
    case PREV:
      // On qwerty, up from enter goes back to m if the cursor came from there, (3,6), and
      // otherwise to back at (4,0). The bound of 16 keeps the shift within the mask.
      to = mPrevKey.row == 3 && mPrevKey.column >= 0 && mPrevKey.column < 16 &&
                   (step.prevColumns & (1u << mPrevKey.column))
               ? mPrevKey
               : VKE_Coord{step.row, step.column};
      break;
    case ENTER_UP_KANA:
      // Up from the kana enter key returns to shift if the cursor came from it, does nothing if it
      // came from cancel, and goes to space in all other cases.
      if (mPrevKey == VKE_Coord{1, 12})
        to = mPrevKey;
      else if (!(mPrevKey == VKE_Coord{3, 11}))
        to = {3, 12};
      break;
    case PLAIN: {
      // Plain moves stay in rows 0 to 3 and, on kana, out of column 12; the special keys there are
      // reached through rules.
      const int columns = IsLatin() ? kLatinColumns : kKanaColumns - 1;
      const int dr = direction == 0 ? -1 : direction == 1 ? 1 : 0;
      const int dc = direction == 2 ? -1 : direction == 3 ? 1 : 0;
      const int r = mCursor.row + dr;
      if (r < 0 || r > 3) break;
      int c = mCursor.column + dc;
      if (c < 0 || c >= columns) break;
      auto visible = [&](int cc) { return !(maKeyTable[r * VKE_ROW_STRIDE + cc] & VKE_KEY_HIDDEN); };
      // Sideways, hidden places are skipped in the direction of travel; up and down, the cursor
      // slides left to the nearest key. On qwerty, down from k at (2,7) meets the hidden (3,7) and
      // lands on m at (3,6). If no key turns up, the cursor stays: the alphabetical layout's top
      // row is hidden throughout.
      if (dc != 0) {
        while (c >= 0 && c < columns && !visible(c)) c += dc;
        if (c < 0 || c >= columns) break;
      } else {
        while (c >= 0 && !visible(c)) --c;
        if (c < 0) break;
      }
      to = {s8(r), s8(c)};
      break;
    }
  }
  // A move that leads nowhere must not overwrite mPrevKey, or the way back would be lost.
  if (to == mCursor) return;
  const u16 leaving = u16(KeyAt(mCursor) & ~VKE_KEY_HIDDEN);
  // Going up from space, enter or cancel on a Latin layout leaves the remembered key alone. Cancel
  // is also tested by its place, because its code can be 0 when it is disabled.
  const bool keepPrevious = IsLatin() && direction == 0 &&
                            (leaving == VKE_KEY_SPACE || leaving == VKE_KEY_ENTER || leaving == VKE_KEY_CANCEL ||
                             (mCursor.row == 4 && mCursor.column == 3));
  if (!keepPrevious) mPrevKey = mCursor;
  mCursor = to;
}

// ---- Script methods ---------------------------------------------------------------------------------

namespace {

const VM::VarType* KeyboardArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }
float KeyboardNum(int nargs, int slot) { return VM::GetNumber(KeyboardArg(nargs, slot)); }

void DPromptInput(int nargs, int retSlot) {
  VirtualKeyboardElement* e = KeyboardThis("DPromptInput");
  if (e) {
    int player = 1;
    if (nargs >= 6) player = OverlayScript_Int(KeyboardArg(nargs, 5), 1);
    // Player 0 opens the keyboard for player 1 but with input off, so it shows without reacting.
    e->mnInputEnabled = player == 0 ? 0 : 1;
    if (player == 0) player = 1;
    const u16* initial = nullptr;
    OverlayScript_SayStringNotOnDisc("virtualkeyboardelement:promptinput", KeyboardArg(nargs, 3)->payload);
    if (nargs == 7) {
      // The initial text is either a string id, looked up in the database, or a wide string object
      // used directly. A value of any other kind leaves it null, and the text starts empty.
      const VM::VarType* v = KeyboardArg(nargs, 6);
      if (VM::IsUserdata(v)) OverlayScript_SayStringNotOnDisc("virtualkeyboardelement:promptinput", v->payload);
      if (VM::IsUserdata(v))
        initial = reinterpret_cast<const u16*>(DB_GetString(v->payload));
      else if (v->type == VM::TYPE_UCSTRING)
        if (VM::VMObject* s = VM::ValueObject(v)) initial = s->wtext;
    }
    const float length = KeyboardNum(nargs, 1);
    // A negative length, or one that is not a number, fails the comparison and becomes 0;
    // PromptInput caps the upper end.
    e->PromptInput(length > 0 ? u32(Sat_TruncS32(length)) : 0u, OverlayScript_Function(KeyboardArg(nargs, 2)),
                   int(KeyboardArg(nargs, 3)->payload), VMNativeArgs_Flag(KeyboardArg(nargs, 4)) ? 1 : 0, player,
                   initial);
  }
  VM::ReturnNil(retSlot);
}

void DSetPromptTextColor(int nargs, int retSlot) {
  if (VirtualKeyboardElement* e = KeyboardThis("DSetPromptTextColor"))
    for (int i = 0; i < 3; ++i) e->maPromptColour[i] = KeyboardNum(nargs, i + 1);
  VM::ReturnNil(retSlot);
}

// Gives the text as typed so far, whether or not the keyboard is open; an empty text gives nil. A
// retSlot of -1 means that there is nowhere to put a result.
void DGetInput(int, int retSlot) {
  VirtualKeyboardElement* e = KeyboardThis("DGetInput");
  VM::VMObject* s = e && e->maText[0] ? VM::NewUCString(e->maText) : nullptr;
  if (!s)
    VM::ReturnNil(retSlot);
  else if (retSlot != -1)
    VM::SetObject(VM::maFullStack + retSlot, VM::TYPE_UCSTRING, s);
}

void DKeyboardIsOn(int, int retSlot) {
  const VirtualKeyboardElement* e = KeyboardThis("DIsOn");
  TarnikObject_ReturnBool(retSlot, e && e->mnOn);
}

void DKeyboardSetTextureMode(int nargs, int retSlot) {
  if (VirtualKeyboardElement* e = KeyboardThis("DSetTextureMode")) {
    OverlayElement::SayTextureMode("virtualkeyboardelement:settexturemode", int(KeyboardArg(nargs, 1)->payload));
    e->miTextureMode = OverlayElement::ModeCrc2Enum(int(KeyboardArg(nargs, 1)->payload));
    if (nargs == 3)
      OverlayScript_SayBoundTextureNotOnDisc("virtualkeyboardelement:settexturemode", KeyboardArg(nargs, 2)->payload);
    // The same word as kWordTopBottomSeparate in the texture elements; the two must agree for
    // scripts to see one default.
    e->mnSecondTexture = nargs == 3 ? KeyboardArg(nargs, 2)->payload : 0x427D1D44u;
  }
  VM::ReturnNil(retSlot);
}

// Changes the flag and the table entry together: the flag carries the choice over to the next
// SetLanguage, and the entry makes it count in the layout shown now. The hidden bit is added to
// the code, so that showing the key again restores it in place.
void DEnableCancel(int nargs, int retSlot) {
  if (VirtualKeyboardElement* e = KeyboardThis("DEnableCancel")) {
    const bool on = VMNativeArgs_Flag(KeyboardArg(nargs, 1));
    e->mnCancelEnabled = on ? 1 : 0;
    VKE_Coord at;
    e->GetKeyCoord(VKE_KEY_CANCEL, &at);
    u16& key = e->maKeyTable[at.row * VKE_ROW_STRIDE + at.column];
    key = u16(on ? VKE_KEY_CANCEL : VKE_KEY_CANCEL | VKE_KEY_HIDDEN);
  }
  VM::ReturnNil(retSlot);
}

void DKeyboardSetLanguage(int nargs, int retSlot) {
  if (VirtualKeyboardElement* e = KeyboardThis("DSetLanguage")) {
    const int layout = OverlayScript_Int(KeyboardArg(nargs, 1), 0);
    // 1 picks hiragana and 2 katakana; any other number, such as 0 or 7, gives the Latin layout.
    e->SetLanguage(layout == 1 ? VKE_LANG_HIRAGANA : layout == 2 ? VKE_LANG_KATAKANA : VKE_LANG_LATIN);
  }
  VM::ReturnNil(retSlot);
}

const DScriptMethod kKeyboardMethods[] = {
    {"promptinput", -1, DPromptInput, nullptr, "n[fl]u[bn]|n[us]"},
    {"setprompttextcolor", 4, DSetPromptTextColor, nullptr, "nnn"},
    {"getinput", 0, DGetInput, nullptr, ""},
    {"ison", 0, DKeyboardIsOn, nullptr, ""},
    {"settexturemode", -1, DKeyboardSetTextureMode, nullptr, "a|a"},
    {"enablecancel", 2, DEnableCancel, nullptr, "a"},
    {"setlanguage", 2, DKeyboardSetLanguage, nullptr, "a"},
};
DSCRIPT_NATIVES("virtualkeyboardelement", kKeyboardMethods);

}  // namespace

VM::VMObject* VirtualKeyboardElement::GetTarnikClass() {
  return BuildTarnikClass(&gKeyboardClass, "virtualkeyboardelement", kKeyboardMethods,
                          int(std::size(kKeyboardMethods)));
}
