#include "core/Heap.h"

#include <cstddef>
#include <cstring>

#include "core/Mem.h"
#include "sdk/os/OS.h"

#ifdef BRASH_ASAN
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Block headers and free slots stay poisoned under the sanitizer: only these
// accessors open them, for the length of one read or write.
HeapBlock ReadBlock(u32 addr) {
  void* p = OS_FromConsole(addr);
  HeapBlock b;
  HEAP_UNPOISON(p, sizeof b);
  std::memcpy(&b, p, sizeof b);
  HEAP_POISON(p, sizeof b);
  return b;
}

void WriteBlock(u32 addr, HeapBlock b) {
  void* p = OS_FromConsole(addr);
  HEAP_UNPOISON(p, sizeof b);
  std::memcpy(p, &b, sizeof b);
  HEAP_POISON(p, sizeof b);
}

u32 ReadLink(u32 slot) { return ReadBlock(slot).word; }

// Slots are at least 8 bytes, so the link's whole 8-byte granule is the slot's.
void WriteLink(u32 slot, u32 next) {
  void* p = OS_FromConsole(slot);
  HEAP_UNPOISON(p, 8);
  std::memcpy(p, &next, 4);
  HEAP_POISON(p, 8);
}

u32 Addr(const void* p) { return OS_ToConsole(p); }

void OpenBlock(u32 addr, u32 n) { HEAP_UNPOISON(OS_FromConsole(addr), n); }
void CloseBlock(u32 addr, u32 n) { HEAP_POISON(OS_FromConsole(addr), n); }

// ---- Small-object heaps ------------------------------------------------------

void* PopSlot(Heap* h, u32* list, u32 slotSize, u32 n) {
  u32 slot = *list;
  if (!slot) return nullptr;
  *list = ReadLink(slot);
  h->used += slotSize;
  OpenBlock(slot, n);
  return OS_FromConsole(slot);
}

// The first free slot aligned to `align` bytes, unlinked from the list.
void* TakeAlignedSlot(Heap* h, u32* list, u32 align, u32 slotSize, u32 n) {
  u32 prev = 0;
  for (u32 slot = *list; slot; prev = slot, slot = ReadLink(slot)) {
    if (slot % align != 0) continue;
    u32 next = ReadLink(slot);
    if (prev)
      WriteLink(prev, next);
    else
      *list = next;
    h->used += slotSize;
    OpenBlock(slot, n);
    return OS_FromConsole(slot);
  }
  return nullptr;
}

void* AllocFrom8(u32 n, Align_t align) {
  Heap* h = Mem_p8ByteHeap;
  if (align <= 4) {
    void* p = PopSlot(h, align < 4 ? &h->listA : &h->listB, 8, n);
    if (!p) OSReport("AllocateFrom8ByteHeap: Out of 8 byte heap memory.  Alignment = %d\n", align);
    return p;
  }
  void* p = TakeAlignedSlot(h, &h->listB, 1u << align, 8, n);
  if (!p)
    OSReport("AllocateFrom8ByteHeap: Out of 8 byte heap memory for this special case alignment.  Alignment = %d\n",
             align);
  return p;
}

void* AllocFromSlots(Heap* h, u32 slotSize, Align_t maxPopAlign, u32 n, Align_t align) {
  if (align <= maxPopAlign) {
    void* p = PopSlot(h, &h->listA, slotSize, n);
    if (!p)
      OSReport("AllocateFrom%uByteHeap: Out of %u byte heap memory.  Alignment = %d\n", slotSize, slotSize, align);
    return p;
  }
  void* p = TakeAlignedSlot(h, &h->listA, 1u << align, slotSize, n);
  if (!p)
    OSReport("AllocateFrom%uByteHeap: Out of %u byte heap memory for this special case alignment.  Alignment = %d\n",
             slotSize, slotSize, align);
  return p;
}

bool InSlots(const Heap* h, u32 a) { return h && a >= h->base && a - h->base < h->size; }

void FreeSlot(Heap* h, u32* list, u32 slotSize, u32 a) {
  CloseBlock(a, slotSize);
  WriteLink(a, *list);
  *list = a;
  h->used -= slotSize;
}

// ---- General heaps -----------------------------------------------------------

struct Fit {
  u32 block = 0;  // header of the chosen free block
  u32 prev = 0;   // the free block before it
  u32 size = 0;
  u32 p = 0;     // the address handed out
  u32 need = 0;  // bytes from p to the block's end
};

// Best fit over the circular list, from the block after the rover round to the
// rover itself; among equal sizes the first met stays.
Fit FindBestFit(const Heap* heap, u32 n, u32 align) {
  Fit best;
  u32 prev = heap->rover;
  if (!prev) return best;
  u32 b = ReadBlock(prev).word;
  for (;;) {
    HeapBlock h = ReadBlock(b);
    if (n <= h.size) {
      u32 end = b + 8 + h.size;
      u32 p = (end - n) & ~(align - 1);
      u32 need = end - p;
      // A remainder of 1 to 7 bytes could not hold a header.
      bool fits = h.size == need || (h.size > need && h.size - need >= 8);
      if (fits && (!best.block || h.size < best.size)) best = {b, prev, h.size, p, need};
    }
    if (b == heap->rover) break;
    prev = b;
    b = h.word;
  }
  return best;
}

void* AllocGeneral(Heap* heap, u32 n, Align_t align) {
  // Blocks stay 8-aligned so that every header lies on its own 8 bytes.
  if (align < 3) align = 3;
  Fit f = FindBestFit(heap, n, 1u << align);
  if (!f.block) {
    OSReport("Heap_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d\n", heap->name, int(n), align);
    return nullptr;
  }
  if (f.size == f.need) {
    if (f.prev == f.block) {
      heap->rover = 0;  // that was the last free block
    } else {
      HeapBlock ph = ReadBlock(f.prev);
      ph.word = ReadBlock(f.block).word;
      WriteBlock(f.prev, ph);
      heap->rover = f.prev;
    }
  } else {
    HeapBlock bh = ReadBlock(f.block);
    bh.size -= f.need + 8;
    WriteBlock(f.block, bh);
    heap->rover = f.prev;
  }
  WriteBlock(f.p - 8, {Addr(heap), f.need});
  heap->used += f.need + 8;
  if (heap->used > heap->size)
    OSReport("Heap out of space!!! Heap %s is over by [%d]\n", heap->name, int(heap->size - heap->used));
  s64 freeNow = s64(heap->size) - s64(heap->used) - 64;
  if (freeNow < 0) freeNow = 0;
  if (u64(freeNow) < heap->lowWater) heap->lowWater = u32(freeNow);
  OpenBlock(f.p, n);
  return OS_FromConsole(f.p);
}

// The free block after which header `bp` lies in address order.
u32 FindFreeBefore(const Heap* heap, u32 bp) {
  u32 q = heap->rover;
  for (;;) {
    u32 qn = ReadBlock(q).word;
    if (q < bp && bp < qn) return q;
    if (q >= qn && (bp > q || bp < qn)) return q;
    q = qn;
  }
}

void FreeGeneral(u32 pc) {
  u32 bp = pc - 8;
  HeapBlock blk = ReadBlock(bp);
  Heap* heap = static_cast<Heap*>(OS_FromConsole(blk.word));
  u32 span = blk.size;
  heap->used -= 8 + span;
  CloseBlock(pc, span);
  if (!heap->rover) {
    WriteBlock(bp, {bp, span});
    heap->rover = bp;
    return;
  }
  u32 q = FindFreeBefore(heap, bp);
  HeapBlock qh = ReadBlock(q);
  blk = {qh.word, span};
  if (pc + span == qh.word) {
    HeapBlock up = ReadBlock(qh.word);
    if (qh.word == q) {
      // The only free block lies right above: the freed block absorbs it and
      // becomes the only free block.
      WriteBlock(bp, {bp, span + up.size + 8});
      heap->rover = bp;
      return;
    }
    blk = {up.word, span + up.size + 8};
  }
  if (q + 8 + qh.size == bp) {
    qh.size += blk.size + 8;
    qh.word = blk.word;
  } else {
    WriteBlock(bp, blk);
    qh.word = bp;
  }
  WriteBlock(q, qh);
  heap->rover = q;
}

}  // namespace

Heap* Heap_NewInPlace(void* block, u32 size, const char* name) {
  if (!block || size < HEAP_HEADER_SIZE) {
    OSReport("Heap_NewInPlace: %u bytes cannot hold a heap\n", size);
    return nullptr;
  }
  Heap* h = static_cast<Heap*>(block);
  HEAP_UNPOISON(h, HEAP_HEADER_SIZE);
  std::memset(h, 0, offsetof(Heap, firstFree));
  std::strncpy(h->name, name ? name : "-unknown-", sizeof h->name);
  h->name[sizeof h->name - 1] = 0;
  u32 base = Addr(h);
  h->base = base;
  h->size = size;
  h->used = 0;
  h->defaultAlign = 3;
  h->lowWater = size - HEAP_HEADER_SIZE;
  u32 first = base + offsetof(Heap, firstFree);
  h->rover = first;
  WriteBlock(first, {first, size - HEAP_HEADER_SIZE});
  CloseBlock(base + HEAP_HEADER_SIZE, size - HEAP_HEADER_SIZE);
  return h;
}

void Heap_InitSlots(Heap* h, u32 slotSize) {
  h->base += HEAP_HEADER_SIZE;
  h->size -= HEAP_HEADER_SIZE;
  h->listA = h->listB = h->rover = 0;
  u32 count = h->size / slotSize;
  // Chained in address order, each list ending in 0; the 8-byte heap keeps its
  // 16-aligned slots apart for 16-byte requests.
  u32 tailA = 0, tailB = 0;
  for (u32 i = 0; i < count; ++i) {
    u32 slot = h->base + i * slotSize;
    bool onB = slotSize == 8 && slot % 16 == 0;
    u32& tail = onB ? tailB : tailA;
    u32& head = onB ? h->listB : h->listA;
    WriteLink(slot, 0);
    if (tail)
      WriteLink(tail, slot);
    else
      head = slot;
    tail = slot;
  }
}

namespace {

Heap* BuildIn(void* block, u32 size, const char* name) {
  if (!block) return nullptr;
  Heap* h = Heap_NewInPlace(block, size, name);
  if (!h) Heap_Free(block);
  return h;
}

}  // namespace

Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align) {
  return BuildIn(_Mem_AllocAlign(size, align), size, name);
}

Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align) {
  Mem_Init();
  if (Mem_iPushed >= MEM_STACK_SIZE - 1) {
    OSReport("Heap_NewInMem2: heap stack full, cannot make Heap %s\n", name ? name : "-unknown-");
    return nullptr;
  }
  Mem_SetHeap(Mem_pCore2Heap);
  void* block = _Mem_AllocAlign(size, align);
  Mem_SetHeap(nullptr);
  return BuildIn(block, size, name);
}

void Heap_Delete(Heap* heap) { Heap_Free(heap); }

void* Heap_Alloc(Heap* heap, u32 size) { return Heap_AllocAlign(heap, size, heap->defaultAlign); }

void* Heap_AllocAlign(Heap* heap, u32 n, Align_t align) {
  if (Mem_iPushed == 0 && n <= 32 && Mem_p32ByteHeap) {
    if (n <= 8) return AllocFrom8(n, align);
    if (n <= 16) return AllocFromSlots(Mem_p16ByteHeap, 16, 4, n, align);
    return AllocFromSlots(Mem_p32ByteHeap, 32, 5, n, align);
  }
  return AllocGeneral(heap, n, align);
}

void Heap_Free(void* p) {
  if (!p) return;
  u32 a = Addr(p);
  if (InSlots(Mem_p8ByteHeap, a)) {
    Heap* h = Mem_p8ByteHeap;
    FreeSlot(h, a % 16 == 0 ? &h->listB : &h->listA, 8, a);
  } else if (InSlots(Mem_p16ByteHeap, a)) {
    FreeSlot(Mem_p16ByteHeap, &Mem_p16ByteHeap->listA, 16, a);
  } else if (InSlots(Mem_p32ByteHeap, a)) {
    FreeSlot(Mem_p32ByteHeap, &Mem_p32ByteHeap->listA, 32, a);
  } else {
    FreeGeneral(a);
  }
}

u32 Heap_Base(Heap* heap) { return heap->base; }
