/*
 * Initialises, reads and copies the 12-byte settings record, which GameState keeps as a live and a
 * committed copy.
 */
#include "save/GameSettings.h"

#include <cstring>

namespace {

// Copies a field's bytes when they differ, so any bit pattern survives.
template <typename Field>
void CopyWhenDifferent(Field& dst, const Field& src) {
  // A float comparison would take 0.0 and -0.0 as equal and skip the copy.
  if (std::memcmp(&dst, &src, sizeof dst) != 0) dst = src;
}

}  // namespace

void GameSettings_Init(GameSettings* settings) {
  settings->reserved0 = 0.0f;
  settings->id = 0xB8BE94CE;
  settings->reserved8 = 0;
  settings->inUse = 0;
}

int GameSettings_Sizeof() { return int(sizeof(GameSettings)); }

// The value is sign-extended from 16 bits, so a stored 0xFFFF returns -1.
int GameSettings_InUse(const GameSettings* settings) { return s16(u16(settings->inUse)); }

// Only the low 16 bits are kept: 65536 stores 0.
void GameSettings_InUseSet(GameSettings* settings, int inUse) { settings->inUse = u16(inUse); }

void GameSettings_ApplyChanges(GameSettings* dst, const GameSettings* src) {
  CopyWhenDifferent(dst->id, src->id);
  CopyWhenDifferent(dst->reserved8, src->reserved8);
  CopyWhenDifferent(dst->reserved0, src->reserved0);
  CopyWhenDifferent(dst->inUse, src->inUse);
}
