// The game's global settings, saved in the global save file.
#pragma once
#include "core/BigEndian.h"

struct GameSettings {
  be_f32 reserved0;
  be_u32 id;
  be_u16 reserved8;
  be_u16 inUse;
};
static_assert(sizeof(GameSettings) == 12);

void GameSettings_Init(GameSettings* settings);
int GameSettings_Sizeof();
int GameSettings_InUse(const GameSettings* settings);
void GameSettings_InUseSet(GameSettings* settings, int inUse);
// Makes dst equal to src; nothing else happens.
void GameSettings_ApplyChanges(GameSettings* dst, const GameSettings* src);
