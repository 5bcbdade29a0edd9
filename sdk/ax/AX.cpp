#include "sdk/ax/AX.h"

#include <atomic>

namespace {

std::atomic<u32> gAxQuits{0};
std::atomic<u32> gMixQuits{0};
std::atomic<u32> gAiResets{0};

}  // namespace

void AXQuit() { ++gAxQuits; }
void MIXQuit() { ++gMixQuits; }
void AIReset() { ++gAiResets; }

AXRecord AX_GetRecord() { return AXRecord{gAxQuits.load(), gMixQuits.load(), gAiResets.load()}; }

void AX_ResetRecord() {
  gAxQuits = 0;
  gMixQuits = 0;
  gAiResets = 0;
}
