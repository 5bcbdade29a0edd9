// The player a remote-driven component listens to: its "inputchannel" names
// "1" to "4" by their identifiers; anything else is no player, and so no
// Input record (the component then sits still).
#pragma once
#include "platform/ControllerMgr.h"
#include "sdk/Types.h"

struct Input;

inline int InputChannel_Player(u32 channel) {
  constexpr u32 kPlayerIds[4] = {0x83DCEFB7, 0x1AD5BE0D, 0x6DD28E9B, 0xF3B61B38};
  for (int i = 0; i < 4; ++i)
    if (channel == kPlayerIds[i]) return i + 1;
  return 0;
}

inline Input* InputChannel_Input(int player) {
  if (player < 1 || player > 4 || !ControllerMgr::mpInstance) return nullptr;
  return ControllerMgr::mpInstance->playerInput[player - 1];
}
