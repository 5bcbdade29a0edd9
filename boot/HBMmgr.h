// The home-button menu: opened by HOME, it freezes the game's frame and tells
// the frame loop when the player chose to reset or to leave for the menu.
// While the game forbids it (or its files are not all in), HOME shows the
// overlay's ban icon instead, and the menu opens once it may.
#pragma once
#include "sdk/Types.h"
#include "sdk/hbm/HBM.h"
#include "sdk/tpl/TPL.h"

struct Database;

class HBMmgr {
 public:
  enum : u32 { FILES = 6, SOUND_BUFFER_SIZE = 100096, WORK_MEMORY_SIZE = 0x80000 };

  u8 menuUp;        // 1 while the menu is on screen
  u8 forbidden;     // 1 while HOME must not open the menu
  u8 startUpReady;  // until set, the update only keeps a HOME press
  u8 created;       // 1 once every menu file is in and the library's data made
  u8 homePending;   // 1 from a HOME press the menu could not open for until it opens
  u8 closeOwed;     // 1 when HOME was pressed again meanwhile: the menu closes once open
  u32 banIconId;
  u32 filesLoaded;
  u32 banActive;  // 1 while the ban icon shows
  u8 banPhase;    // 0 waiting for the icon, 1 fading in, 2 holding, 3 fading out
  u32 banStart;   // time-base tick at which the phase began
  HBMDataInfo hbmInfo;
  HBMControllerData controllerData;
  TPLPalette iconTexture;  // the bound "homeBtnIcon.tpl"
  void* soundBuffer;
  void* buttonSounds;  // "HomeButtonSe.arc"
  // Files that arrived, by their place in WiiHomeMenuInit; a file is counted
  // once however often it is answered.
  u8 fileIn[FILES];
  u32 language;  // the layout archive's language

  static HBMmgr* mpMgr;
  static void Create();
  // Queues the menu's six files in the console's language.
  static void WiiHomeMenuInit(int flag);
  static void HBMLoadFileCB(Database* db, void* data, unsigned int size, void* user, int status);
  // 0 normally; 2 when the player chose the console's menu; 1 when reset.
  static int WiiHomeMenuUpdate();
  static int IsHomeMenuStart();
  static void SetHomeMenuEnable(int enable);
  static int IsStartUpReady();
  static void SetHomeMenuReady(int ready, int banIconId);
};
