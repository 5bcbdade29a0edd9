// The heaps' check walk (Heap_Check): reads only, and is safe on a corrupt heap.
#include <cstddef>

#include "core/Assert.h"
#include "core/Heap.h"
#include "core/HeapIndex.h"
#include "core/Mem.h"
#include "sdk/os/OS.h"

#ifdef BRASH_ASAN
#include <sanitizer/asan_interface.h>
#define HEAP_READ_CLOSED __attribute__((no_sanitize("address")))
#else
#define HEAP_READ_CLOSED
#endif

using namespace HeapIndex;

namespace {

#ifdef BRASH_ASAN
// Where the sanitizer keeps a granule's shadow byte: (address >> scale) + offset.
struct ShadowMap {
  size_t scale = 0;
  size_t offset = 0;
  ShadowMap() { __asan_get_shadow_mapping(&scale, &offset); }
};
#endif

// Whether 8 bytes at p are poisoned whole under the sanitizer, as every header
// and free slot is; open bytes mean the walk has strayed into a caller's data.
BRASH_CHECK_WALK HEAP_READ_CLOSED bool ClosedAt([[maybe_unused]] const void* p, [[maybe_unused]] u32 addr) {
#ifdef BRASH_ASAN
  if (addr % 8 == 0) {
    // The walk asks this of every free slot, so it reads the shadow byte in
    // place: an aligned granule is poisoned whole when that byte is negative.
    static const ShadowMap map;
    return *reinterpret_cast<const s8*>((reinterpret_cast<uintptr_t>(p) >> map.scale) + map.offset) < 0;
  }
  for (int i = 0; i < 8; ++i)
    if (!__asan_address_is_poisoned(static_cast<const char*>(p) + i)) return false;
#endif
  return true;
}

// Whether the walk may read a header at addr: inside [lo, hi) and closed.
BRASH_CHECK_WALK bool Closed(u32 addr, u64 lo, u64 hi) {
  return addr >= lo && u64(addr) + 8 <= hi && ClosedAt(OS_FromConsole(addr), addr);
}

// A header or a free slot's link the walk has found closed, read in place:
// the walk reads every free slot, so it skips the unpoisoning that ReadBlock
// does around each read.
BRASH_CHECK_WALK HEAP_READ_CLOSED HeapBlock PeekAt(const void* p) {
  HeapBlock b;
  __builtin_memcpy(&b, p, sizeof b);
  return b;
}

BRASH_CHECK_WALK HeapBlock PeekBlock(u32 addr) { return PeekAt(OS_FromConsole(addr)); }

// The free list from the rover round to it again. Gives the lowest free block
// (0 when none) and the bytes the free blocks span, headers included; false
// when the list cannot be followed.
BRASH_CHECK_WALK bool CheckFreeList(const Heap* h, u32 first, u64 end, CheckFaults& fault, u32* lowest,
                                    u64* freeBytes) {
  *lowest = 0;
  *freeBytes = 0;
  const u32 rover = h->rover;
  if (!rover) return true;
  const u64 limit = (end - first) / 8 + 1;
  int descents = 0;
  u32 prev = 0;
  u32 b = rover;
  for (u64 steps = 0;; ++steps) {
    if (steps > limit) {
      fault("free list from rover 0x%08X does not come back to it", rover);
      return false;
    }
    if (!Closed(b, first, end)) {
      if (prev)
        fault("free block 0x%08X (linked from 0x%08X) is not a block header of the heap", b, prev);
      else
        fault("rover 0x%08X is not a block header of the heap", b);
      return false;
    }
    const HeapBlock fb = PeekBlock(b);
    const u64 blockEnd = u64(b) + 8 + fb.size;
    if (blockEnd > end) {
      fault("free block 0x%08X size=%u runs past the heap's end 0x%08X", b, fb.size, u32(end));
      return false;
    }
    *freeBytes += 8 + u64(fb.size);
    const u32 next = fb.word;
    if (next <= b) {
      // The one step from the highest free block back to the lowest.
      if (++descents > 1) {
        fault("free list is out of address order: 0x%08X -> 0x%08X -> 0x%08X", prev, b, next);
        return false;
      }
      *lowest = next;
    } else if (blockEnd > next) {
      fault("free block 0x%08X size=%u overlaps free block 0x%08X", b, fb.size, next);
      return false;
    } else if (blockEnd == next) {
      fault("free block 0x%08X size=%u is not merged with free block 0x%08X right after it", b, fb.size, next);
    }
    if (next == rover) return true;
    if (descents == 1 && b < rover && next > rover) {
      fault("rover 0x%08X is not on the free list", rover);
      return false;
    }
    prev = b;
    b = next;
  }
}

// Every block from the first header to the heap's end, in address order: the
// free ones as the list gives them, every other one owned by this heap and
// ending at or before the next free block. A walk that lands off a header
// names the block whose size sent it there.
BRASH_CHECK_WALK void CheckBlocks(const Heap* h, u32 first, u64 end, u32 lowest, CheckFaults& fault) {
  const u32 self = OS_ToConsole(h);
  u32 nextFree = lowest;
  u32 prev = 0;  // the block whose size led to a
  HeapBlock prevBlock = {0, 0};
  const char* prevState = "";
  for (u64 a = first; a < end;) {
    if (nextFree && a == nextFree) {
      prevBlock = PeekBlock(u32(a));
      prev = u32(a);
      prevState = "free ";
      a += 8 + u64(prevBlock.size);
      nextFree = prevBlock.word > nextFree ? prevBlock.word : 0;
      continue;
    }
    const u64 bound = nextFree ? nextFree : end;
    const bool header = Closed(u32(a), first, bound);
    const HeapBlock ub = header ? PeekBlock(u32(a)) : HeapBlock{0, 0};
    if (!header || ub.word != self) {
      if (prev)
        fault("%sblock 0x%08X size=%u ends at 0x%08X, which is not a block of the heap", prevState, prev,
              prevBlock.size, u32(a));
      else if (header)
        fault("block 0x%08X in use names 0x%08X as its heap", u32(a), ub.word);
      else
        fault("block 0x%08X is not a block header of the heap", u32(a));
      return;
    }
    if (a + 8 + ub.size > bound) {
      fault("block 0x%08X size=%u in use runs into 0x%08X", u32(a), ub.size, u32(bound));
      return;
    }
    prev = u32(a);
    prevBlock = ub;
    prevState = "";
    a += 8 + u64(ub.size);
  }
}

// The index against a free list already found sound: the same blocks and sizes.
BRASH_CHECK_WALK void CheckIndex(const Heap* h, CheckFaults& fault) {
  const FreeIndex* x = IndexOf(h);
  if (!x) return;
  size_t listed = 0;
  for (u32 b = h->rover; b;) {
    const HeapBlock fb = PeekBlock(b);
    ++listed;
    if (!x->byAddr.Has(b) || !x->bySize.Has(fb.size, b))
      fault("free block 0x%08X size=%u is missing from the free index", b, fb.size);
    b = fb.word == h->rover ? 0 : fb.word;
  }
  if (x->byAddr.size() != listed || x->bySize.size() != listed)
    fault("free index holds %zu blocks by address and %zu by size, the free list %zu", x->byAddr.size(),
          x->bySize.size(), listed);
}

BRASH_CHECK_WALK void CheckGeneral(const Heap* h, CheckFaults& fault) {
  if (h->base != OS_ToConsole(h)) {
    fault("base 0x%08X is not its own address 0x%08X", h->base, OS_ToConsole(h));
    return;
  }
  const u32 first = h->base + offsetof(Heap, firstFree);
  const u64 end = u64(h->base) + h->size;
  const u64 span = end - first;  // the blocks, headers included
  if (h->used > span)
    fault("used=%u is more than its %llu bytes of blocks", h->used, static_cast<unsigned long long>(span));
  const s64 freeNow = s64(h->size) - s64(h->used) - 64;
  if (s64(h->lowWater) > (freeNow < 0 ? 0 : freeNow))
    fault("low water %u is above the %lld bytes free now", h->lowWater, static_cast<long long>(freeNow));
  u32 lowest = 0;
  u64 freeBytes = 0;
  if (!CheckFreeList(h, first, end, fault, &lowest, &freeBytes)) return;
  if (freeBytes + h->used != span) {
    fault("free blocks of %llu bytes and used=%u do not add up to its %llu bytes of blocks",
          static_cast<unsigned long long>(freeBytes), h->used, static_cast<unsigned long long>(span));
  }
  CheckBlocks(h, first, end, lowest, fault);
  // Once the list is sound the index must hold exactly its blocks.
  if (fault.Count() == 0) CheckIndex(h, fault);
}

BRASH_CHECK_WALK void CheckSlots(const Heap* h, u32 slotSize, CheckFaults& fault) {
  const u32 base = h->base;
  const u32 slots = h->size / slotSize;
  // The area is contiguous in the host too: one conversion, not one a slot.
  const u8* area = static_cast<const u8*>(OS_FromConsole(base));
  u64 freeSlots = 0;
  struct {
    u32 head;
    const char* name;
  } lists[] = {{h->listA, "listA"}, {h->listB, "listB"}};
  for (int l = 0; l < (slotSize == 8 ? 2 : 1); ++l) {
    u32 prev = 0;
    u64 steps = 0;
    for (u32 s = lists[l].head; s;) {
      const u32 off = s - base;  // below the area wraps past its end
      if (++steps > slots) {
        fault("%s loops: more free slots than its %u", lists[l].name, slots);
        return;
      }
      if (off >= slots * slotSize || (off & (slotSize - 1)) != 0) {
        fault("%s slot 0x%08X (linked from 0x%08X) is not a slot of its area 0x%08X-0x%08X", lists[l].name, s, prev,
              base, base + slots * slotSize);
        return;
      }
      // The 8-byte heap keeps its 16-aligned slots on listB.
      if (slotSize == 8 && (s % 16 == 0) != (l == 1)) fault("%s slot 0x%08X is on the wrong list", lists[l].name, s);
      if (!ClosedAt(area + off, s)) {
        fault("%s slot 0x%08X is in use", lists[l].name, s);
        return;
      }
      ++freeSlots;
      prev = s;
      s = PeekAt(area + off).word;
    }
  }
  if (freeSlots * slotSize + h->used != u64(slots) * slotSize)
    fault("%llu free slots and used=%u do not add up to its %u slots of %u bytes",
          static_cast<unsigned long long>(freeSlots), h->used, slots, slotSize);
}

}  // namespace

BRASH_CHECK_WALK bool Heap_Check(const Heap* heap) {
  if (!heap) {
    OSReport("Heap_Check - Error: no heap\n");
    return false;
  }
  CheckFaults fault("Heap_Check - Error: Heap %.23s", heap->name);
  u32 slotSize = heap == Mem_p8ByteHeap ? 8 : heap == Mem_p16ByteHeap ? 16 : heap == Mem_p32ByteHeap ? 32 : 0;
  if (slotSize)
    CheckSlots(heap, slotSize, fault);
  else
    CheckGeneral(heap, fault);
  return fault.Count() == 0;
}

// A walk of the blocks from the first header on, each header's size leading
// to the next; a block is in use when its header names this heap. It stops,
// with what it has counted, where a size would lead outside the heap.
BRASH_CHECK_WALK u32 Heap_LiveBlocks(const Heap* heap) {
  if (!heap) return 0;
  if (heap == Mem_p8ByteHeap) return heap->used / 8;
  if (heap == Mem_p16ByteHeap) return heap->used / 16;
  if (heap == Mem_p32ByteHeap) return heap->used / 32;
  const u32 self = OS_ToConsole(heap);
  const u64 end = u64(heap->base) + heap->size;
  u32 live = 0;
  for (u64 a = heap->base + offsetof(Heap, firstFree); a + 8 <= end;) {
    const HeapBlock b = PeekBlock(u32(a));
    live += b.word == self;
    a += 8 + u64(b.size);
  }
  return live;
}
