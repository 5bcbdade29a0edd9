#include "platform/SystemLayer.h"
#include "sdk/os/OSMemory.h"

u32 pLCBuffers[LC_BLOCKS];
LCBuffer* gpBuffer1 = nullptr;
LCBuffer* gpBuffer2 = nullptr;
u8 bIsLCEnabled = 0;

namespace {
LCBuffer gRing[2];
}

// The locked cache is handed out once, as four fixed blocks; skinning
// alternates between blocks 1 and 2 through the ring.
void Brashwing_SetUpLockedCache() {
  bIsLCEnabled = 1;
  LCEnable();
  for (u32 i = 0; i < LC_BLOCKS; ++i) pLCBuffers[i] = OS_LC_BASE + i * LC_BLOCK_SIZE;
  gpBuffer1 = &gRing[0];
  gpBuffer2 = &gRing[1];
  *gpBuffer1 = LCBuffer{pLCBuffers[1], gpBuffer2};
  *gpBuffer2 = LCBuffer{pLCBuffers[2], gpBuffer1};
}
