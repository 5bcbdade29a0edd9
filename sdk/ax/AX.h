// The audio library (AX), its mixer (MIX) and the audio interface (AI): the
// calls that stop them before the game leaves. Each closes the audio kit's
// output (the device, and the WAV of an offline run, finished) and is recorded.
#pragma once
#include "sdk/Types.h"

void AXQuit();
void MIXQuit();
void AIReset();

// How often each call above was made (host side, for tests).
struct AXRecord {
  u32 axQuits;
  u32 mixQuits;
  u32 aiResets;
};
AXRecord AX_GetRecord();
void AX_ResetRecord();
