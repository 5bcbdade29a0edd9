// The home-button menu: a small menu of three buttons (close it, reset the
// console, return to the console's menu) drawn over the game's frozen frame
// and worked with the remotes' pointers and buttons. Its words are in the
// console's language (the data block's region), drawn with the built-in font;
// the two choices that leave the game ask once more, yes or no.
//
// The game hands the library its data files as opaque buffers; this menu
// draws its own shapes and plays no sounds, so it only checks that the
// buffers are there. The built-in font goes into the work memory. Everything
// runs on the thread that calls it.
#pragma once
#include "sdk/Types.h"
#include "sdk/wpad/KPAD.h"

typedef void (*HBMSoundCallback)(s32 event, s32 id);

// What HBMCreate reads: the game's loaded files, the work memory it lends the
// library and how the menu is laid out.
struct HBMDataInfo {
  void* layoutBuf;  // the layout archive of the console's language
  void* spkSeBuf;   // the remote speaker's sounds
  void* msgBuf;     // the message table
  void* configBuf;  // the configuration text
  void* mem;        // work memory, memSize bytes
  HBMSoundCallback soundCallback;
  s32 backFlag;
  s32 reserved;
  s32 region;  // the console's language
  s32 flags;
  u32 iconSize;  // bytes of the game's loaded icon file
  u32 memSize;
  f32 frameDelay;
  f32 adjustX;  // horizontal stretch while the adjust flag is on
  f32 adjustY;
  u32 reserved2;
};

// One channel as HBMCalc reads it: the remote's newest sample, or null for a
// channel without a remote.
struct HBMKPadData {
  const KPADStatus* kpad;
  u32 use;  // not read
  u32 reserved;
};
static_assert(sizeof(HBMKPadData) == sizeof(void*) + 8);

struct HBMControllerData {
  HBMKPadData wiiCon[4];
};

enum HBMSelectBtnNum : s32 {
  HBM_SELECT_NULL = -1,  // the menu is still open
  HBM_SELECT_CLOSE = 0,  // back to the game
  HBM_SELECT_BTN1 = 1,   // return to the console's menu
  HBM_SELECT_BTN2 = 2,   // reset
};

// Takes the data block (kept by pointer; it must outlive the menu). A block
// with a missing buffer is reported; the menu then stays closed.
void HBMCreate(const HBMDataInfo* info);
void HBMDelete();
// Opens the menu with the focus on the close button and nothing chosen.
void HBMInit();
void HBMSetAdjustFlag(BOOL flag);
// One frame of input: HBM_SELECT_NULL while the menu is open, the chosen
// button once it has closed. A press is a button held now and not in the
// channel's previous sample. A pointer over a button (or an answer) puts the
// focus on it; left and right move the focus; A takes the focused one, the
// pointer wherever it is (with left or right in its frame, the one focused
// before their move); HOME or B closes the menu. A on reset or on the
// console's menu asks first: yes chooses it; no, or B, goes back to the menu;
// HOME closes the menu.
HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers);
// Draws the menu with the projection the caller has set (x from -304 to 304
// times the adjust stretch, y from -240 to 240, y up); changes the vertex,
// colour channel, texture-coordinate, blend and texture-environment state and
// texture map 7 (the font's sheet), no other map.
void HBMDraw();
HBMSelectBtnNum HBMGetSelectBtnNum();
void HBMCreateSound(void* soundData, void* buffer, u32 size);
void HBMDeleteSound();
void HBMUpdateSound();

// For tests: the focused button (0 close, 1 menu, 2 reset), whether the
// menu is open and the choice whose question is up (HBM_SELECT_NULL when
// none is).
s32 HBM_GetFocus();
BOOL HBM_IsOpen();
HBMSelectBtnNum HBM_GetQuestion();
