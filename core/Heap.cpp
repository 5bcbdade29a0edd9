#include "core/Heap.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/Assert.h"
#include "core/HeapIndex.h"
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

using namespace HeapIndex;

namespace {

// Block headers and free slots stay poisoned under the sanitizer: only these
// accessors open them, for the length of one read or write.
HeapBlock ReadAt(const void* p) {
  HeapBlock b;
  HEAP_UNPOISON(p, sizeof b);
  std::memcpy(&b, p, sizeof b);
  HEAP_POISON(p, sizeof b);
  return b;
}

void WriteAt(void* p, HeapBlock b) {
  HEAP_UNPOISON(p, sizeof b);
  std::memcpy(p, &b, sizeof b);
  HEAP_POISON(p, sizeof b);
}

HeapBlock ReadBlock(u32 addr) { return ReadAt(OS_FromConsole(addr)); }
void WriteBlock(u32 addr, HeapBlock b) { WriteAt(OS_FromConsole(addr), b); }

u32 ReadLink(u32 slot) { return ReadBlock(slot).word; }

// Slots are at least 8 bytes, so the link's whole 8-byte granule is the slot's.
void WriteLinkAt(void* p, u32 next) {
  HEAP_UNPOISON(p, 8);
  std::memcpy(p, &next, 4);
  HEAP_POISON(p, 8);
}

void WriteLink(u32 slot, u32 next) { WriteLinkAt(OS_FromConsole(slot), next); }

u32 Addr(const void* p) { return OS_ToConsole(p); }

void OpenBlock(u32 addr, u32 n) { HEAP_UNPOISON(OS_FromConsole(addr), n); }
void CloseBlock(u32 addr, u32 n) { HEAP_POISON(OS_FromConsole(addr), n); }

// ---- Small-object heaps ------------------------------------------------------

// A slot's host address: the slot area follows the heap's header in one bank.
void* SlotAt(Heap* h, u32 slot) { return reinterpret_cast<u8*>(h) + HEAP_HEADER_SIZE + (slot - h->base); }

void* PopSlot(Heap* h, u32* list, u32 slotSize, u32 n) {
  u32 slot = *list;
  if (!slot) return nullptr;
  void* p = SlotAt(h, slot);
  *list = ReadAt(p).word;
  h->used += slotSize;
  HEAP_UNPOISON(p, n);
  return p;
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

// The three small-object heaps as a free tells them apart: one range test of
// the freed pointer over all three slot areas and a pick by comparison, so
// that a mix of small and general blocks costs one unpredictable branch a
// step, not one per heap. Rebuilt whenever the heaps of core/Mem.h change
// (set-up, or a reset under test).
struct SlotHeaps {
  const Heap* seen[3] = {};  // Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap when built
  Heap* byAddress[3] = {};   // the same heaps, lowest slot area first
  u32 slotSize[3] = {};      // of byAddress
  u32 above[2] = {};         // the first slot of byAddress[1] and [2]
  u32 lo = 0, span = 0;      // the console range of all three slot areas
  const u8* host = nullptr;  // where lo lies in the host, the range being contiguous there too
};
SlotHeaps gSlotHeaps;

__attribute__((noinline)) void BuildSlotHeaps() {
  SlotHeaps& s = gSlotHeaps;
  s = SlotHeaps{};
  Heap* heaps[3] = {Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap};
  for (int i = 0; i < 3; ++i) s.seen[i] = heaps[i];
  // Without all three the range stays empty and every block takes the
  // per-heap tests.
  if (!heaps[0] || !heaps[1] || !heaps[2]) return;
  const u32 sizes[3] = {8, 16, 32};
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int x, int y) { return heaps[x]->base < heaps[y]->base; });
  for (int i = 0; i < 3; ++i) {
    s.byAddress[i] = heaps[order[i]];
    s.slotSize[i] = sizes[order[i]];
  }
  s.above[0] = s.byAddress[1]->base;
  s.above[1] = s.byAddress[2]->base;
  s.lo = s.byAddress[0]->base;
  s.span = s.byAddress[2]->base + s.byAddress[2]->size - s.lo;
  // A freed pointer is placed by its host address, before any conversion:
  // the areas lie in one bank, whose console and host addresses run alike.
  s.host = static_cast<const u8*>(OS_FromConsole(s.lo));
  if (static_cast<const u8*>(OS_FromConsole(s.lo + s.span - 1)) != s.host + s.span - 1) s.span = 0;
}

// The three heaps change together only: Mem_Init sets them in turn, the
// 32-byte heap last (each slot area's set-up forgets the copy), and the
// reset for tests clears all three. The last one tells whether the copy is
// current.
HEAP_INLINE const SlotHeaps& CurrentSlotHeaps() {
  const SlotHeaps& s = gSlotHeaps;
  if (s.seen[2] != Mem_p32ByteHeap) BuildSlotHeaps();
  return s;
}

void FreeSlot(Heap* h, u32* list, u32 slotSize, void* p, u32 a) {
  BRASH_ASSERT((a - h->base) % slotSize == 0, "a freed small object starts on a slot");
  BRASH_ASSERT(h->used >= slotSize, "a small-object heap frees no more slots than it handed out");
  HEAP_POISON(p, slotSize);
  WriteLinkAt(p, *list);
  *list = a;
  h->used -= slotSize;
}

// ---- General heaps -----------------------------------------------------------

bool gUseIndex = true;

// Best fit over the circular list, from the block after the rover round to the
// rover itself; among equal sizes the first met stays. The plain walk: the
// reference the index is held to.
__attribute__((noinline)) Fit FindBestFitWalk(const Heap* heap, u32 n, u32 align) {
  Fit best;
  u32 prev = heap->rover;
  if (!prev) return best;
  u32 b = ReadBlock(prev).word;
  for (;;) {
    HeapBlock h = ReadBlock(b);
    u32 p, need;
    if (FitOf(b, h.size, n, align, &p, &need) && (!best.block || h.size < best.size)) best = {b, prev, h.size, p, need};
    if (b == heap->rover) break;
    prev = b;
    b = h.word;
  }
  return best;
}

Fit FindBestFit(const Heap* heap, const FreeIndex* x, u32 n, u32 align) {
  if (!gUseIndex || !x || !heap->rover) return FindBestFitWalk(heap, n, align);
  return FindBestFitIndexed(heap, *x, n, align);
}

// Header access within one heap: its bytes lie in one bank, so a block's host
// address is an offset from the heap's own.
struct HeapBytes {
  u8* host;
  u32 base;
  explicit HeapBytes(Heap* heap) : host(reinterpret_cast<u8*>(heap)), base(heap->base) {}
  void* At(u32 addr) const { return host + (addr - base); }
  HeapBlock Read(u32 addr) const { return ReadAt(At(addr)); }
  void Write(u32 addr, HeapBlock b) const { WriteAt(At(addr), b); }
  // One word of a header, the other left as it is: a change that knows the
  // rest need not read the header first (it may be far from the cache).
  void WriteWord(u32 addr, u32 word) const { WriteHalf(addr, offsetof(HeapBlock, word), word); }
  void WriteSize(u32 addr, u32 size) const { WriteHalf(addr, offsetof(HeapBlock, size), size); }

 private:
  void WriteHalf(u32 addr, size_t at, u32 value) const {
    u8* p = static_cast<u8*>(At(addr));
    HEAP_UNPOISON(p, sizeof(HeapBlock));
    std::memcpy(p + at, &value, sizeof value);
    HEAP_POISON(p, sizeof(HeapBlock));
  }
};

// The end of every allocation: the new block's header and the heap's figures.
HEAP_INLINE void* HandOut(Heap* heap, const HeapBytes& bytes, u32 p, u32 need, u32 n) {
  bytes.Write(p - 8, {heap->base, need});
  heap->used += need + 8;
  if (heap->used > heap->size)
    OSReport("Heap out of space!!! Heap %s is over by [%d]\n", heap->name, int(heap->size - heap->used));
  s64 freeNow = s64(heap->size) - s64(heap->used) - 64;
  if (freeNow < 0) freeNow = 0;
  if (u64(freeNow) < heap->lowWater) heap->lowWater = u32(freeNow);
  void* host = bytes.At(p);
  HEAP_UNPOISON(host, n);
  return host;
}

// The common request, 8-byte aligned and under 2 KB from a heap whose
// blocks all lie on 8 bytes: it takes its size rounded up to 8 and fits
// every block of that size or more, so the first bin that holds any block
// holds the best fit, the least size there and the first of that size from
// the rover. Null for every other case (and a bin kept in a tree), which
// the general search then answers alike.
HEAP_INLINE void* AllocFromSizeBin(Heap* heap, FreeIndex& x, u32 n) {
  const u32 need = (n + 7) & ~7u;
  if (need < n || need >= 256 * 8) return nullptr;
  const int found = x.bySize.NextBin(need >> 3);
  if (found < 0) return nullptr;
  const u32 bin = u32(found);
  const BinKeys& keys = x.bySize.Bin(bin);
  if (keys.Tree()) return nullptr;
  const u64* first = keys.begin();
  const u32 count = u32(keys.end() - first);
  u32 at = 0;
  if (count > 1) {
    // Below 2 KB a bin holds one size: the rover's order alone decides.
    const u32 rover = heap->rover;
    const u64 sizeMask = bin < 256 ? 0 : ~0ull << 32;
    u64 best = (first[0] & sizeMask) | u32(u32(first[0]) - rover - 1);
    for (u32 i = 1; i < count; ++i) {
      const u64 order = (first[i] & sizeMask) | u32(u32(first[i]) - rover - 1);
      if (order < best) {
        best = order;
        at = i;
      }
    }
  }
  const u32 b = u32(first[at]);
  const u32 size = u32(first[at] >> 32);
  const u32 prev = IndexPrev(x, b);
  const HeapBytes bytes(heap);
  BRASH_ASSERT(bytes.Read(b).size == size, "a free block's size in the index is its header's");
  if (size == need) {
    x.bySize.EraseAt(bin, at);
    x.byAddr.Erase(b);
    if (prev == b) {
      heap->rover = 0;  // that was the last free block
    } else {
      bytes.WriteWord(prev, bytes.Read(b).word);
      heap->rover = prev;
    }
  } else {
    const u32 rest = size - need - 8;
    bytes.WriteSize(b, rest);
    x.bySize.ResizeAt(bin, at, b, rest);
    heap->rover = prev;
  }
  return HandOut(heap, bytes, b + 8 + size - need, need, n);
}

// Out of line, so that the small-object paths of its callers save no more
// registers than they use.
__attribute__((noinline)) void* AllocGeneral(Heap* heap, u32 n, Align_t align) {
  // Blocks stay 8-aligned so that every header lies on its own 8 bytes.
  if (align < 3) align = 3;
  FreeIndex* x = IndexOf(heap);
  if (align == 3 && x && x->aligned8 && gUseIndex && heap->rover)
    if (void* p = AllocFromSizeBin(heap, *x, n)) return p;
  Fit f = FindBestFit(heap, x, n, 1u << align);
  if (!f.block) {
    OSReport("Heap_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d\n", heap->name, int(n), align);
    return nullptr;
  }
  const HeapBytes bytes(heap);
  if (f.size == f.need) {
    if (f.at != Fit::kNoPlace) {
      x->bySize.EraseAt(f.bin, f.at);
      x->byAddr.Erase(f.block);
    } else {
      IndexRemove(x, f.block, f.size);
    }
    if (f.prev == f.block) {
      heap->rover = 0;  // that was the last free block
    } else {
      bytes.WriteWord(f.prev, bytes.Read(f.block).word);
      heap->rover = f.prev;
    }
  } else {
    // The index holds the block's size as its header does.
    BRASH_ASSERT(bytes.Read(f.block).size == f.size, "a free block's size in the index is its header's");
    const u32 rest = f.size - f.need - 8;
    bytes.WriteSize(f.block, rest);
    if (f.at != Fit::kNoPlace)
      x->bySize.ResizeAt(f.bin, f.at, f.block, rest);
    else
      IndexResize(x, f.block, f.size, rest);
    heap->rover = f.prev;
  }
  return HandOut(heap, bytes, f.p, f.need, n);
}

// The free block after which header `bp` lies in address order (the list
// holds one at least: the rover).
u32 FindFreeBefore(const Heap* heap, const FreeIndex* x, u32 bp) {
  if (gUseIndex) return x->byAddr.size() == 1 ? heap->rover : x->byAddr.Prev(bp);
  u32 q = heap->rover;
  for (;;) {
    u32 qn = ReadBlock(q).word;
    if (q < bp && bp < qn) return q;
    if (q >= qn && (bp > q || bp < qn)) return q;
    q = qn;
  }
}

// A block freed twice (or a pointer that was never a block) is refused before
// anything changes: its header would send the free round a list it is already
// on, or into bytes of the heap taken for one, and hand the same bytes out
// twice. Checked in every build; it costs a lookup the free makes anyway.
__attribute__((noinline)) void RefuseFree(u32 pc) {
  OSReport("Heap_Free - Error: block %08X is not in use (freed twice?); left as it is\n", pc);
}

__attribute__((noinline)) void FreeGeneral(void* p) {
  HeapBlock blk = ReadAt(static_cast<u8*>(p) - 8);
  // A block in use names its heap; a free one names the next free block,
  // never a heap, so the index lookup tells them apart without reading it.
  // A block of the last heap asked for is placed from the heap's own address.
  Heap* heap;
  FreeIndex* x;
  u32 pc;
  if (blk.word == gLastHeapBase && blk.word) {
    // Placed from the cached heap alone, not from the header's word: the
    // index's word for the block can then be read while the header is.
    heap = const_cast<Heap*>(gLastHeap);
    x = gLastIndex;
    pc = gLastHeapBase + u32(static_cast<u8*>(p) - reinterpret_cast<const u8*>(gLastHeap));
  } else {
    heap = static_cast<Heap*>(OS_FromConsole(blk.word));
    x = IndexOf(heap);
    pc = Addr(p);
  }
  const u32 bp = pc - 8;
  if (!x || x->byAddr.Has(bp)) return RefuseFree(pc);
  u32 span = blk.size;
  BRASH_ASSERT(heap->base == blk.word, "a freed block's header names the heap it came from");
  BRASH_ASSERT(u64(pc) + span <= u64(heap->base) + heap->size, "a freed block lies inside its heap");
  BRASH_ASSERT(heap->used >= 8 + span, "a heap frees no more than it handed out");
  const HeapBytes bytes(heap);
  if (!heap->rover) {
    heap->used -= 8 + span;
    HEAP_POISON(p, span);
    bytes.Write(bp, {bp, span});
    IndexAdd(x, bp, span);
    heap->rover = bp;
    return;
  }
  u32 q = FindFreeBefore(heap, x, bp);
  const HeapBlock qh = bytes.Read(q);
  // A block freed once already and merged into the free block below it still
  // holds its old header, inside that free block.
  if ((q < bp && u64(q) + 8 + qh.size > bp) || (qh.word > bp && u64(pc) + span > qh.word)) return RefuseFree(pc);
  heap->used -= 8 + span;
  HEAP_POISON(p, span);
  // The freed bytes, with the free block right above them if there is one,
  // and the free block after them.
  u32 size = span;
  u32 next = qh.word;
  if (pc + span == next) {
    const HeapBlock up = bytes.Read(next);
    if (next == q) {
      // The only free block lies right above: the freed block absorbs it and
      // becomes the only free block.
      bytes.Write(bp, {bp, span + up.size + 8});
      IndexRemove(x, q, up.size);
      IndexAdd(x, bp, span + up.size + 8);
      heap->rover = bp;
      return;
    }
    IndexRemove(x, next, up.size);
    size = span + up.size + 8;
    next = up.word;
  }
  // Only the words that change are written, from values at hand: a header
  // rebuilt whole from the copy read above came back from a stack spill at
  // another width than it was spilled at, which stalls until the spill lands.
  if (q + 8 + qh.size == bp) {
    const u32 merged = qh.size + size + 8;
    IndexResize(x, q, qh.size, merged);
    bytes.WriteSize(q, merged);
    bytes.WriteWord(q, next);
  } else {
    bytes.Write(bp, {next, size});
    IndexAdd(x, bp, size);
    bytes.WriteWord(q, bp);
  }
  heap->rover = q;
}

// Out of line: only frees that the slot areas' range cannot place come here.
__attribute__((noinline)) void FreeOutsideSlots(void* p);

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
  IndexDrop(h);
  FreeIndex& index = Indexes()[h];
  index.byAddr.Init(base, size, first);
  index.aligned8 = base % 8 == 0 && size % 8 == 0;
  IndexAdd(IndexOf(h), first, size - HEAP_HEADER_SIZE);
  CloseBlock(base + HEAP_HEADER_SIZE, size - HEAP_HEADER_SIZE);
  return h;
}

void Heap_InitSlots(Heap* h, u32 slotSize) {
  // A slot area may be laid anew where one was: the front ends' copy of the
  // areas is built again at its next use.
  gSlotHeaps = SlotHeaps{};
  h->base += HEAP_HEADER_SIZE;
  h->size -= HEAP_HEADER_SIZE;
  h->listA = h->listB = h->rover = 0;
  IndexDrop(h);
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

void Heap_Delete(Heap* heap) {
  IndexDrop(heap);
  Heap_Free(heap);
}

void Heap_UseFreeIndex(bool on) { gUseIndex = on; }

void* Heap_Alloc(Heap* heap, u32 size) { return Heap_AllocAlign(heap, size, heap->defaultAlign); }

void* Heap_AllocAlign(Heap* heap, u32 n, Align_t align) {
  if (Mem_iPushed == 0 && n <= 32 && Mem_p32ByteHeap) {
    if (align <= 3) {
      // Every class pops its first list at this alignment, and the three
      // messages read alike.
      const int cls = (n > 8) + (n > 16);
      Heap* h = cls == 0 ? Mem_p8ByteHeap : cls == 1 ? Mem_p16ByteHeap : Mem_p32ByteHeap;
      const u32 slotSize = 8u << cls;
      void* p = PopSlot(h, &h->listA, slotSize, n);
      if (!p)
        OSReport("AllocateFrom%uByteHeap: Out of %u byte heap memory.  Alignment = %d\n", slotSize, slotSize, align);
      return p;
    }
    if (n <= 8) return AllocFrom8(n, align);
    if (n <= 16) return AllocFromSlots(Mem_p16ByteHeap, 16, 4, n, align);
    return AllocFromSlots(Mem_p32ByteHeap, 32, 5, n, align);
  }
  return AllocGeneral(heap, n, align);
}

void Heap_Free(void* p) {
  if (!p) return;
  const SlotHeaps& s = CurrentSlotHeaps();
  const uintptr_t off = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(s.host);
  if (off >= s.span) {
    if (s.span) {
      FreeGeneral(p);
      return;
    }
    FreeOutsideSlots(p);
    return;
  }
  const u32 a = s.lo + u32(off);
  const int i = (a >= s.above[0]) + (a >= s.above[1]);
  Heap* h = s.byAddress[i];
  if (h && a - h->base < h->size) {
    const u32 slotSize = s.slotSize[i];
    FreeSlot(h, slotSize == 8 && a % 16 == 0 ? &h->listB : &h->listA, slotSize, p, a);
    return;
  }
  // Between two slot areas: no small object; the tests below decide as always.
  FreeOutsideSlots(p);
}

u32 Heap_Base(Heap* heap) { return heap->base; }

namespace {

// A block the three slot areas' range did not place: each small-object heap is
// asked in turn.
__attribute__((noinline)) void FreeOutsideSlots(void* p) {
  const u32 a = Addr(p);
  if (InSlots(Mem_p8ByteHeap, a)) {
    FreeSlot(Mem_p8ByteHeap, a % 16 == 0 ? &Mem_p8ByteHeap->listB : &Mem_p8ByteHeap->listA, 8, p, a);
  } else if (InSlots(Mem_p16ByteHeap, a)) {
    FreeSlot(Mem_p16ByteHeap, &Mem_p16ByteHeap->listA, 16, p, a);
  } else if (InSlots(Mem_p32ByteHeap, a)) {
    FreeSlot(Mem_p32ByteHeap, &Mem_p32ByteHeap->listA, 32, p, a);
  } else {
    FreeGeneral(p);
  }
}

}  // namespace
