#include "sdk/ax/AX.h"

#include <atomic>

#include "sdk/audio/AudioOut.h"

namespace {

std::atomic<u32> gAxQuits{0};
std::atomic<u32> gMixQuits{0};
std::atomic<u32> gAiResets{0};

}  // namespace

// Any of the three stops the sound, so each one closes the kit's output.
void AXQuit() {
  ++gAxQuits;
  AudioOut_Close();
}
void MIXQuit() {
  ++gMixQuits;
  AudioOut_Close();
}
void AIReset() {
  ++gAiResets;
  AudioOut_Close();
}

AXRecord AX_GetRecord() { return AXRecord{gAxQuits.load(), gMixQuits.load(), gAiResets.load()}; }

void AX_ResetRecord() {
  gAxQuits = 0;
  gMixQuits = 0;
  gAiResets = 0;
}
