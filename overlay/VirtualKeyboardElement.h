// The on-screen keyboard with which a player types a short text (a name for a
// high-score board or a save profile). A script opens it with "promptinput";
// the player moves a cursor over the keys with the cross pad or points at a
// key, types with A, and ends with enter (the script's callback gets the
// text) or cancel (the callback gets nil). A typed text is checked against a
// per-language list of words the game refuses.
//
// Three layouts share one key table of 13 columns: Latin (qwerty with digits,
// or alphabetical capitals, by the descriptor), hiragana and katakana.
#pragma once
#include "overlay/OverlayElement.h"
#include "script/VM.h"

struct Database;
struct VirtualKeyboardElementDesc;

enum VKE_LANG : s8 { VKE_LANG_LATIN = 0, VKE_LANG_HIRAGANA = 1, VKE_LANG_KATAKANA = 2 };

// Key codes of the key table; 7 and above is the UTF-16 unit a key types.
enum VKE_Key : u16 {
  VKE_KEY_NONE = 0,
  VKE_KEY_BACK = 1,
  VKE_KEY_CANCEL = 2,
  VKE_KEY_ENTER = 3,
  VKE_KEY_SHIFT = 4,
  VKE_KEY_SPACE = 5,
  VKE_KEY_KANA = 6,
  VKE_KEY_FIRST_CHAR = 7,
  VKE_KEY_HIDDEN = 0x8000,  // not drawn, never typed; the low bits keep the code
};

struct VKE_Coord {
  s8 row;
  s8 column;
  bool operator==(const VKE_Coord& o) const { return row == o.row && column == o.column; }
};

enum : u32 {
  VKE_TEXT_UNITS = 64,  // 63 characters and the terminator
  VKE_ROW_STRIDE = 13,
  VKE_ALLOCATED_ROWS = 6,
  VKE_WORD_LISTS = 12,
  VKE_FILE_GROUP = 100,
  // Sounds.
  VKE_SOUND_MOVE = 0x21719544,
  VKE_SOUND_TYPE = 0x4491a767,
  VKE_SOUND_BACK = 0x12ec365b,
  VKE_SOUND_SHIFT = 0x8aaa0860,
  VKE_SOUND_ENTER = 0x98b5b218,
  VKE_SOUND_CANCEL = 0x85519daa,
};

// The word lists by console language; a language past the table uses the
// first.
extern const char* const VKE_WordListFiles[VKE_WORD_LISTS];

class VirtualKeyboardElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0xFD8A0B6E;  // "virtualkeyboardelement"

  VirtualKeyboardElement(int layer, int backgroundTexture, int secondTexture, float red, float green, float blue,
                         float alpha, int visible, int useWordFilter);
  // Gives the players their cursors back and the overlay its pause.
  ~VirtualKeyboardElement() override;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void Update(Input* input, float dt, int paused) override;
  void RenderElement() override;

  // Writes the layout's key table; another value stores the byte alone.
  void SetLanguage(VKE_LANG layout);
  // The place of a special key, or of the first key that types the
  // character; row 0 and the last column when none does.
  void GetKeyCoord(VKE_Key key, VKE_Coord* out) const;
  // What a key types: 0 for hidden keys and for back, cancel, enter, shift
  // and the kana switch; a space for the space key.
  u16 GetChar(char column, char row, int shifted) const;
  // Opens the keyboard. The length is held to 63 characters and an initial
  // text to the length; a player outside 1 to 4 is player 1.
  void PromptInput(unsigned int maximumLength, VM::VMObject* callback, int promptId, int mask, int player,
                   const u16* initialText);

  // The word list's completion: builds the table from the file's UTF-16LE
  // units (user: the keyboard's handle).
  static void GetInputCB(Database* db, void* buffer, unsigned int size, void* user, int status);
  // Reads ":number", ":entries" and the words in parentheses from host-order
  // units. A text without the keywords or the parentheses leaves the filter
  // unavailable, and then every text is refused.
  void BuildFilterTable(const u16* text, unsigned int units);
  // 1 when the text must be refused.
  int SequenceFilter();
  void RenderKey(int row, int column, float x, float y, float width, float height, const u16* label, int texture,
                 int align, int style);

  // The key under the cursor types, deletes or acts.
  void PressA();
  // One cross-pad move: 0 up, 1 down, 2 left, 3 right.
  void Move(int direction);
  void Cancel();
  bool IsLatin() const { return mnLayout != VKE_LANG_HIRAGANA && mnLayout != VKE_LANG_KATAKANA; }
  bool IsQwerty() const;
  u16 KeyAt(VKE_Coord c) const { return maKeyTable[c.row * VKE_ROW_STRIDE + c.column]; }
  int TextLength() const;
  // The cancel key is present and not hidden.
  bool CancelShown() const;

  u32 mnInitialText;
  const VirtualKeyboardElementDesc* mpDesc;
  VKE_Coord mPrevKey;
  VKE_Coord mCursor;
  VKE_Coord mSoundedCursor;
  u16 maText[VKE_TEXT_UNITS];
  u16 maMaskedText[VKE_TEXT_UNITS];
  u8 mnShift;
  u8 mnCancelEnabled;
  u8 mnOn;
  u8 mnMaskInput;
  u8 manSavedCursorEnable[4];
  s8 mnLayout;
  s8 mnColumns;
  s8 mnRows;
  u8 mnInputEnabled;
  u8 mnReady;
  u8 mnUseWordFilter;
  u32 mnMaxLength;
  u32 mnPromptId;
  VM::VMObject* mpCallback;  // locked while kept
  u32 mnFiltered;
  f32 maTextColour[3];
  f32 maFilteredColour[3];
  f32 maPromptColour[3];
  u32 mnBackgroundTexture;
  u32 mnSecondTexture;
  s32 miPointerX, miPointerY;
  s32 miAllocatedRows;
  s32 miRowStride;
  f32 mafKeyTimers[VKE_ALLOCATED_ROWS * VKE_ROW_STRIDE];
  s32 miTextureMode;
  u32 mnWordCount;
  u32 mnWordTableSize;
  u16* mpWordTable;
  u16 maKeyTable[VKE_ALLOCATED_ROWS * VKE_ROW_STRIDE];

  // The word list arrived but could not be read: nothing can be checked.
  u8 filterUnavailable_ = 0;
  // What the keyboard asked the sound manager to play.
  u32 soundsPlayed_ = 0;
  u32 lastSound_ = 0;

 private:
  void PlaySound(u32 id);
  // Closes and calls the script's callback once with the text (nil for
  // none).
  void Answer(const u16* text);
  void FreeWordTable();
  void Append(u16 c);
  void DeleteLast();
};
