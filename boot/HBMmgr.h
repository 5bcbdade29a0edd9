// The home-button menu: opened by HOME, it freezes the game's frame and tells
// the frame loop when the player chose to reset or to leave for the menu.
#pragma once
#include "sdk/Types.h"

struct Database;

class HBMmgr {
 public:
  u8 menuUp;        // 1 while the menu is on screen
  u8 forbidden;     // 1 while HOME must not open the menu
  u8 startUpReady;  // the frame loop updates the menu only while set
  u8 created;       // 1 once every menu file is in
  u32 banIconId = 0;
  u32 filesLoaded = 0;
  void* files[6] = {};  // by the files' order in WiiHomeMenuInit
  u32 iconSize = 0;

  static HBMmgr* mpMgr;
  static void Create();
  // Queues the menu's six files in the console's language.
  static void WiiHomeMenuInit(int flag);
  static void HBMLoadFileCB(Database* db, void* data, unsigned int size, void* user, int status);
  // 0 normally; 2 when the player chose the console's menu; 1 when reset.
  static int WiiHomeMenuUpdate();
  static int IsHomeMenuStart();
  static int IsStartUpReady();
  static void SetHomeMenuReady(int ready, int banIconId);
};
