// What the boot, title and credits states of the mode machine call of the
// overlay's user menus and of the credits screen. The states reach them
// through one record so that a test can stand in for them and watch the calls;
// unset, the record is the overlay's and the credits screen's own.
#pragma once
#include "script/ScriptMgr.h"
#include "sdk/Types.h"

struct Input;

struct TitleFrontEnd {
  // A global script function, by the CRC-32 of its name, run as the user's
  // menu; 0 when one already runs.
  int (*runUser)(int nameCrc, int pauseGame, int pauseSound, int player, int passPlayer);
  // Ends the user's menu.
  void (*exitRunUser)();
  void (*creditsCreate)();
  void (*creditsUpdate)(Input* input, float dt);
  void (*creditsRender)();
  int (*creditsIsDone)();
  void (*creditsDestroy)();
};

// Copies the record; null puts the overlay's and the credits screen's own back.
void UTGame_SetTitleFrontEnd(const TitleFrontEnd* frontEnd);

class TexRomStr;

// The disc file the title streams its textures from (the strap warning, its
// bands and centre, the cursors and the load icon), as lines name it.
inline constexpr char kTitleTextureFile[] = "global/gtex_s.wii";

// A texture of the title's, made from the streams. One none of them holds is
// said with the file the title reads it from, unless *said already holds its
// identifier (the title asks again each time it comes up); *said then does.
TexRomStr* UTGame_CreateTitleTexture(u32 id, const char* what, u32* said);

enum : u32 {
  TITLE_BOOT_MOVIES = 5,
  TITLE_STRAP_STREAM = 3,  // the stream the strap textures' file is added as
  TITLE_HOME_BAN_ICON = 0x44494710,
  TITLE_CAMERA_START = 0x9F79558F,  // "start"
  TITLE_LANGUAGE_FN = 0x4E0B155F,
  TITLE_MENU_FN = 0x45F6E5B6,
  TITLE_GAMEOVER_CREDITS_FN = 0x143AF451,
  TITLE_CREDITS_ENDED_FN = 0x4BBA68FA,
  TITLE_CREDITS_DONE_FN = 0xB9B5FD64,
  TITLE_BUTTON_HOME = 0x400,
  TITLE_BUTTON_ONE = 0x8000000,
  TITLE_BUTTONS_END_CREDITS = 0x8200000,  // "btn_one" or "btn_b"
};

// The title's script functions with their names in the sample disc's scripts.
inline constexpr DScriptFunction kTitleLanguage{TITLE_LANGUAGE_FN, "frontend_language_macacoiceeaeaaaa"};
inline constexpr DScriptFunction kTitleMenu{TITLE_MENU_FN, "frontend_titlemenu_eagkogeaogeeaaaa"};

// A boot movie: its path, size, skip word and whether the title shows over it.
struct BootMovie {
  const char* path;
  u32 width, height;
  int skip;
  int title;
};
extern const BootMovie kBootMovies[TITLE_BOOT_MOVIES];
