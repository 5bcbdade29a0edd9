/*
 * Carves the heaps out of the two memory arenas and sends each request to one of them through
 * Mem_AllocFrom. The ordinary front ends use whatever Mem_pCore1Heap points to at the call, which
 * Mem_SetHeap changes; the _Mem2 ones go to core2 whatever is pushed. Set-up runs on first use,
 * guarded by __TAVMOR_InitSetup, and Mem_ResetForTests clears that flag so that it can run again.
 */
#include "core/Mem.h"

#include "core/DebugPrint.h"
#include "core/Singleton.h"
#include "sdk/os/OS.h"

#ifdef BRASH_ASAN
#include <sanitizer/asan_interface.h>
#endif

Heap* Mem_pCore1Heap = nullptr;
Heap* Mem_pCore2Heap = nullptr;
Heap* Mem_p8ByteHeap = nullptr;
Heap* Mem_p16ByteHeap = nullptr;
Heap* Mem_p32ByteHeap = nullptr;
Heap* Mem_apPushedHeap[MEM_STACK_SIZE] = {};
int Mem_iPushed = 0;
u8 __TAVMOR_InitSetup = 0;

namespace {

enum : u32 {
  kCore1Size = 0x1080000,
  kCore2Size = 52428800,
  // Apart from the added 64 bytes, each size is a whole number of slots: 105600 / 8 = 13,200.
  k8ByteHeapSize = 64 + 105600,
  k16ByteHeapSize = 64 + 111712,
  k32ByteHeapSize = 64 + 260096,
};

const char kMemText[] = "_Mem_AllocAlign";
const char kMem2Text[] = "_Mem2_AllocAlign";

Heap* NewSlotHeap(u32 size, const char* name, u32 slotSize) {
  // Alignments are powers of two, so 5 asks for 32 bytes.
  void* block = Mem_AllocFrom(Mem_pCore1Heap, size, 5, kMemText);
  Heap* h = Heap_NewInPlace(block, size, name);
  if (h) Heap_InitSlots(h, slotSize);
  return h;
}

}  // namespace

void Mem_Init() {
  if (__TAVMOR_InitSetup) return;
  OSInit();
  DbgPrintf("Memory Init: Tavmor Heap Init\n");
  Mem_pCore1Heap = Heap_NewInPlace(OSAllocFromMEM1ArenaLo(kCore1Size, 8), kCore1Size, "core1 Heap");
  Mem_apPushedHeap[0] = Mem_pCore1Heap;
  Mem_iPushed = 0;
  // The slot heaps are cut from core1, so core1 must exist first. They go straight to
  // Mem_AllocFrom because the flag is still 0 and a front end would enter Mem_Init again.
  Mem_p8ByteHeap = NewSlotHeap(k8ByteHeapSize, "8 Byte Heap", 8);
  Mem_p16ByteHeap = NewSlotHeap(k16ByteHeapSize, "16 Byte Heap", 16);
  Mem_p32ByteHeap = NewSlotHeap(k32ByteHeapSize, "32 Byte Heap", 32);
  Mem_pCore2Heap = Heap_NewInPlace(OSAllocFromMEM2ArenaLo(kCore2Size, 8), kCore2Size, "core2 - Heap");
  __TAVMOR_InitSetup = 1;
}

namespace {

// The first request sets memory up out of line, so that the others save no
// registers around a call they do not make.
__attribute__((noinline)) void* AllocAfterInit(u32 size, Align_t align) {
  Mem_Init();
  // The heap pointer is read only after Mem_Init, as it is null before.
  return Mem_AllocFrom(Mem_pCore1Heap, size, align, kMemText);
}

}  // namespace

void* _Mem_AllocAlign(u32 size, Align_t align) {
  if (!__TAVMOR_InitSetup) return AllocAfterInit(size, align);
  return Mem_AllocFrom(Mem_pCore1Heap, size, align, kMemText);
}

void* _Mem_Alloc(u32 size) { return _Mem_AllocAlign(size, 3); }

void* _Mem2_AllocAlign(u32 size, Align_t align) {
  Mem_Init();
  return Mem_AllocFrom(Mem_pCore2Heap, size, align, kMem2Text);
}

void* _Mem2_Alloc(u32 size) { return _Mem2_AllocAlign(size, 3); }

void Mem_Free(void* p) { Heap_Free(p); }

void Mem_SetHeap(Heap* heap) {
  Mem_Init();
  if (heap) {
    // With 20 entries and entry 0 taken by core1, the 19th push fills index 19 and the next is
    // refused.
    if (Mem_iPushed >= MEM_STACK_SIZE - 1) {
      OSReport("Mem_SetHeap: heap stack full, Heap %s not pushed\n", heap->name);
      return;
    }
    Mem_apPushedHeap[++Mem_iPushed] = heap;
    Mem_pCore1Heap = heap;
  } else if (Mem_iPushed > 0) {
    // Steps down before reading: with one heap pushed this fetches entry 0, core1.
    Mem_pCore1Heap = Mem_apPushedHeap[--Mem_iPushed];
  }
}

namespace {

// The first object sets memory up, and no heap holds a size past 32 bits.
__attribute__((noinline)) void* NewAfterInit(size_t size) {
  Mem_Init();
  // Without this test the cast to u32 would wrap: 0x100000010 bytes would be served as 16. It
  // follows Mem_Init because the message reads the current heap's name.
  if (size > 0xFFFFFFFFu) {
    OSReport("%s - Error NO MEMORY: Heap %s size=%zu, align=%d\n", kMemText, Mem_pCore1Heap->name, size, 4);
    return nullptr;
  }
  return Mem_AllocFrom(Mem_pCore1Heap, u32(size), 4, kMemText);
}

}  // namespace

void* Mem_New(size_t size) noexcept {
  if (!__TAVMOR_InitSetup || size > 0xFFFFFFFFu) return NewAfterInit(size);
  return Mem_AllocFrom(Mem_pCore1Heap, u32(size), 4, kMemText);
}

void Mem_Delete(void* p) noexcept { Heap_Free(p); }

namespace {
void (*gResetHooks[4])() = {};
}

void Mem_OnResetForTests(void (*forget)()) {
  for (auto*& hook : gResetHooks) {
    // Hooks stay registered across resets, and a module may register again each time it rebuilds
    // its state, as the job managers do. Without this check repeats would use up the four places.
    if (hook == forget) return;
    if (!hook) {
      hook = forget;
      return;
    }
  }
  OSPanic(__FILE__, __LINE__, "Mem_OnResetForTests: no room for another hook");
}

void Mem_ResetForTests() {
  // Singletons made on the heaps about to be wiped go with them.
  Ostvale::Private::SingletonLongevity::ForgetAll();
  // Hooks run before the arenas are given back; they should only drop pointers, as the blocks
  // vanish with the heaps.
  for (auto* hook : gResetHooks)
    if (hook) hook();
  OSMem_ResetArenas();
#ifdef BRASH_ASAN
  // Poison left by the old heaps would make AddressSanitizer report the next set-up's writes.
  ASAN_UNPOISON_MEMORY_REGION(OSGetMEM1ArenaLo(), OS_MEM1_SIZE);
  ASAN_UNPOISON_MEMORY_REGION(OSGetMEM2ArenaLo(), OS_MEM2_SIZE);
#endif
  Mem_pCore1Heap = Mem_pCore2Heap = nullptr;
  Mem_p8ByteHeap = Mem_p16ByteHeap = Mem_p32ByteHeap = nullptr;
  for (Heap*& h : Mem_apPushedHeap) h = nullptr;
  Mem_iPushed = 0;
  __TAVMOR_InitSetup = 0;
}
