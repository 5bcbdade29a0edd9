/*
 * Keeps one heap in static state: Alloc gives null until Create has succeeded, and Destroy clears
 * both fields so that Create can run again.
 */
#include "data/BlockHeap.h"

#include "core/Mem.h"
#include "sdk/os/OS.h"

u32 BlockHeap::mvMemorySize = 0;
Heap* BlockHeap::mpHeap = nullptr;

Heap* BlockHeap::Create(u32 kilobytes) {
  if (mpHeap) {
    OSReport("BlockHeap::Create: the heap already exists\n");
    return nullptr;
  }
  // 4,194,303 KB is the largest count whose byte size fits 32 bits; 4,194,304 would wrap to 0.
  if (kilobytes > 0xFFFFFFFFu / 1024) {
    OSReport("BlockHeap::Create: %u KB is more than a bank\n", kilobytes);
    return nullptr;
  }
  Mem_Init();
  mpHeap = Heap_NewInMem2(kilobytes * 1024, "BlockHeap Heap", 7);
  mvMemorySize = mpHeap ? kilobytes * 1024 : 0;
  return mpHeap;
}

void* BlockHeap::Alloc(u32 size) {
  if (!mpHeap) return nullptr;
  return Mem_AllocFrom(mpHeap, size, 7, "BlockHeap::Alloc");
}

void BlockHeap::Free(void* p) { Mem_Free(p); }

void BlockHeap::Destroy() {
  if (mpHeap) Heap_Delete(mpHeap);
  mpHeap = nullptr;
  mvMemorySize = 0;
}
