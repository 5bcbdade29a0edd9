#include "core/Heap.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/Assert.h"
#include "core/Mem.h"
#include "sdk/os/OS.h"

#ifdef BRASH_ASAN
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define HEAP_READ_CLOSED __attribute__((no_sanitize("address")))
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#define HEAP_READ_CLOSED
#endif

// The index's updates run several times a step of the allocator: kept in
// their callers, they cost no call each.
#define HEAP_INLINE inline __attribute__((always_inline))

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

HEAP_INLINE const SlotHeaps& CurrentSlotHeaps() {
  const SlotHeaps& s = gSlotHeaps;
  if (s.seen[0] != Mem_p8ByteHeap || s.seen[1] != Mem_p16ByteHeap || s.seen[2] != Mem_p32ByteHeap) BuildSlotHeaps();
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

// ---- The free-block index ----------------------------------------------------

// A run of keys in order, searched as the tree is.
u64 SizeKey(u32 size, u32 addr) { return u64(size) << 32 | addr; }

// A tree key: the size, then the address turned so that its low four bits
// lead. Blocks of one size then group by their address modulo 16, and for any
// alignment up to 16 bytes a request fits all blocks of a group or none.
u64 TreeKey(u64 key) {
  const u32 addr = u32(key);
  return (key & ~0xFFFFFFFFull) | u32(addr << 28 | addr >> 4);
}
u32 TreeAddress(u64 treeKey) {
  const u32 turned = u32(treeKey);
  return turned << 4 | turned >> 28;
}

// One size bin's keys. A bin mostly holds a few blocks: those stay in the bin
// itself in no order (a search of the bin looks at each), so a change touches
// no memory but the bin array. Many blocks of one size (a run of small objects
// freed apart) go to a tree of tree keys, so no change walks a long array.
class BinKeys {
 public:
  static const u32 kInPlace = 16;

  BinKeys() = default;
  BinKeys(const BinKeys&) = delete;
  BinKeys& operator=(const BinKeys&) = delete;
  ~BinKeys() { delete tree_; }

  bool empty() const { return count_ == 0 && !tree_; }
  const std::set<u64>* Tree() const { return tree_; }
  // The keys in place, when there is no tree.
  const u64* begin() const { return inPlace_; }
  const u64* end() const { return inPlace_ + count_; }
  bool Has(u64 k) const { return tree_ ? tree_->count(TreeKey(k)) != 0 : Find(k) != count_; }
  // The tree's changes stay out of line: the callers' common paths, kept in
  // place, then hold their values in registers.
  HEAP_INLINE void Insert(u64 k) {
    if (tree_ || count_ == kInPlace)
      InsertInTree(k);
    else
      inPlace_[count_++] = k;
  }
  HEAP_INLINE bool Erase(u64 k) {
    if (tree_) return EraseFromTree(k);
    const u32 i = Find(k);
    if (i == count_) return false;
    inPlace_[i] = inPlace_[--count_];
    return true;
  }
  // A key found in place at i: dropped, or replaced by another of the bin.
  HEAP_INLINE void EraseAt(u32 i) { inPlace_[i] = inPlace_[--count_]; }
  HEAP_INLINE void ReplaceAt(u32 i, u64 k) { inPlace_[i] = k; }
  // Replaces a key by another of the same bin.
  HEAP_INLINE bool Replace(u64 from, u64 to) {
    if (tree_) return ReplaceInTree(from, to);
    const u32 i = Find(from);
    if (i == count_) return false;
    inPlace_[i] = to;
    return true;
  }

 private:
  __attribute__((noinline)) void InsertInTree(u64 k) {
    if (!tree_) {
      tree_ = new std::set<u64>();
      for (u32 i = 0; i < count_; ++i) tree_->insert(TreeKey(inPlace_[i]));
      count_ = 0;
    }
    tree_->insert(TreeKey(k));
  }
  __attribute__((noinline)) bool ReplaceInTree(u64 from, u64 to) {
    auto node = tree_->extract(TreeKey(from));
    if (node.empty()) return false;
    node.value() = TreeKey(to);
    tree_->insert(std::move(node));
    return true;
  }
  __attribute__((noinline)) bool EraseFromTree(u64 k) {
    if (!tree_->erase(TreeKey(k))) return false;
    // Back in place well below the bound, so that a bin near it does not make
    // and drop a tree at every other step.
    if (tree_->size() <= kInPlace / 2) {
      for (u64 key : *tree_) inPlace_[count_++] = SizeKey(u32(key >> 32), TreeAddress(key));
      delete tree_;
      tree_ = nullptr;
    }
    return true;
  }
  u32 Find(u64 k) const {
    u32 i = 0;
    while (i < count_ && inPlace_[i] != k) ++i;
    return i;
  }

  u32 count_ = 0;
  std::set<u64>* tree_ = nullptr;
  u64 inPlace_[kInPlace] = {};
};
static_assert(sizeof(BinKeys) == 144);

int HighBit(u64 w) { return 63 - __builtin_clzll(w); }
int LowBit(u64 w) { return __builtin_ctzll(w); }

// Free-block headers by address: a bit for each 8 bytes of the heap, and above
// it summary levels (a bit for each non-empty word below) up to one word, so
// the free block below any address takes a few word scans. Every header but
// the heap's first lies on 8 bytes; the first is the only one in its granule.
class AddressBits {
 public:
  AddressBits() = default;
  AddressBits(const AddressBits&) = delete;
  AddressBits& operator=(const AddressBits&) = delete;

  void Init(u32 base, u32 size, u32 first) {
    origin_ = base & ~7u;
    first_ = first;
    firstGranule_ = Granule(first);
    // One spare granule above the last header, where the search for the
    // highest block starts.
    u64 bits = (u64(base - origin_) + size) / 8 + 2;
    top_ = u32(bits - 1);
    size_t offsets[kMaxLevels];
    size_t total = 0;
    levels_ = 0;
    // Two levels at least, so that the search's first two steps need no test
    // of the depth.
    do {
      const u64 words = (bits + 63) / 64;
      offsets[levels_++] = total;
      total += words;
      bits = words;
    } while (bits > 1 || levels_ < 2);
    words_.assign(total, 0);
    for (int l = 0; l < levels_; ++l) level_[l] = words_.data() + offsets[l];
  }
  size_t size() const { return count_; }
  bool Has(u32 addr) const {
    const u32 g = Granule(addr);
    return (level_[0][g >> 6] >> (g & 63) & 1) && AddressOf(g) == addr;
  }
  void Insert(u32 addr) {
    u64 g = Granule(addr);
    for (int l = 0; l < levels_; ++l, g >>= 6) {
      u64& w = level_[l][g >> 6];
      const bool wasEmpty = w == 0;
      w |= 1ull << (g & 63);
      if (!wasEmpty) break;
    }
    ++count_;
    ++changes_;
  }
  void Erase(u32 addr) {
    u64 g = Granule(addr);
    for (int l = 0; l < levels_; ++l, g >>= 6) {
      u64& w = level_[l][g >> 6];
      w &= ~(1ull << (g & 63));
      if (w != 0) break;
    }
    --count_;
    ++changes_;
  }
  // The block before addr on the circular list: the next lower one, the
  // highest for the lowest. A run of requests carved from one block asks
  // for the same one while no block comes or goes: the last answer stands.
  u32 Prev(u32 addr) const { return PrevOfRun(addr, addr); }
  // The same for a run [lo, hi) that holds no free header, whose free block
  // before is the same from either end: the last answer is looked up by hi,
  // the search starts from lo. A block being freed is such a run, and its
  // header (which gives hi) may be slow to read: the search need not wait.
  HEAP_INLINE u32 PrevOfRun(u32 lo, u32 hi) const {
    if (hi == lastAddr_ && changes_ == lastChanges_) return lastPrev_;
    s64 g = Below(Granule(lo));
    if (g < 0) g = Below(top_);
    lastAddr_ = hi;
    lastChanges_ = changes_;
    lastPrev_ = AddressOf(u32(g));
    return lastPrev_;
  }
  // Records that free block `block` follows `prev` on the list, as a free
  // has just linked them: the next free of the block right below it (a run
  // of neighbours freed downwards, as temporaries made in a row are) asks
  // for exactly that.
  void Remember(u32 block, u32 prev) const {
    lastAddr_ = block;
    lastChanges_ = changes_;
    lastPrev_ = prev;
  }

 private:
  // 2^29 granules of a 4 GB space need five levels of 64-bit words.
  static const int kMaxLevels = 6;

  u32 Granule(u32 addr) const { return (addr - origin_) >> 3; }
  u32 AddressOf(u32 g) const { return g == firstGranule_ ? first_ : origin_ + g * 8; }
  // The highest granule below g with its bit set; -1 when none. Free blocks
  // lie a few kilobytes apart, so the answer is mostly in g's own word or
  // under the word above it: those two steps are taken without the loop.
  HEAP_INLINE s64 Below(u64 g) const {
    const u64 w0 = level_[0][g >> 6] & ((1ull << (g & 63)) - 1);
    if (w0) return s64((g & ~63ull) | u64(HighBit(w0)));
    const u64 g1 = g >> 6;
    const u64 w1 = level_[1][g1 >> 6] & ((1ull << (g1 & 63)) - 1);
    if (w1) {
      const u64 word = (g1 & ~63ull) | u64(HighBit(w1));
      return s64(word * 64 + u64(HighBit(level_[0][word])));
    }
    return BelowFar(g);
  }
  // The rest of the search: the first two levels hold nothing below g.
  __attribute__((noinline)) s64 BelowFar(u64 g) const {
    int l = 2;
    g >>= 12;
    for (;;) {
      if (l == levels_) return -1;
      const u64 w = level_[l][g >> 6] & ((1ull << (g & 63)) - 1);
      if (w) {
        g = (g & ~63ull) | u64(HighBit(w));
        break;
      }
      ++l;
      g >>= 6;
    }
    while (l > 0) {
      --l;
      g = g * 64 + u64(HighBit(level_[l][g]));
    }
    return s64(g);
  }

  u32 origin_ = 0;
  u32 first_ = 0;
  u32 firstGranule_ = 0;
  u32 top_ = 0;
  size_t count_ = 0;
  int levels_ = 0;
  u64 changes_ = 0;  // inserts and erases so far
  mutable u64 lastChanges_ = ~0ull;
  mutable u32 lastAddr_ = 0;
  mutable u32 lastPrev_ = 0;
  u64* level_[kMaxLevels] = {};
  std::vector<u64> words_;
};

// Free blocks by size in bins: one for each 8 bytes up to 2 KB, then sixteen
// for each doubling. A bitmap of the non-empty bins finds the next one up;
// within a bin the blocks are kept by (size, address).
class SizeBins {
 public:
  static const u32 kBins = 256 + 21 * 16;
  static u32 BinOf(u32 size) {
    const u32 u = size >> 3;
    if (u < 256) return u;
    const int fl = HighBit(u);
    return 256 + u32(fl - 8) * 16 + ((u >> (fl - 4)) & 15);
  }
  size_t size() const { return count_; }
  const BinKeys& Bin(u32 bin) const { return bins_[bin]; }
  bool Has(u32 size, u32 addr) const { return bins_[BinOf(size)].Has(SizeKey(size, addr)); }
  HEAP_INLINE void Insert(u32 size, u32 addr) {
    const u32 bin = BinOf(size);
    bins_[bin].Insert(SizeKey(size, addr));
    bits_[bin >> 6] |= 1ull << (bin & 63);
    summary_ |= 1ull << (bin >> 6);
    ++count_;
  }
  HEAP_INLINE bool Erase(u32 size, u32 addr) {
    const u32 bin = BinOf(size);
    if (!bins_[bin].Erase(SizeKey(size, addr))) return false;
    Dropped(bin);
    return true;
  }
  // A block whose key a search found in place at `at` of its bin, dropped or
  // resized without looking for it again.
  HEAP_INLINE void EraseAt(u32 bin, u32 at) {
    bins_[bin].EraseAt(at);
    Dropped(bin);
  }
  HEAP_INLINE void ResizeAt(u32 bin, u32 at, u32 addr, u32 to) {
    if (BinOf(to) == bin) {
      bins_[bin].ReplaceAt(at, SizeKey(to, addr));
      return;
    }
    EraseAt(bin, at);
    Insert(to, addr);
  }
  HEAP_INLINE void Resize(u32 addr, u32 from, u32 to) {
    const u32 bin = BinOf(from);
    if (bin == BinOf(to)) {
      bins_[bin].Replace(SizeKey(from, addr), SizeKey(to, addr));
    } else if (Erase(from, addr)) {
      Insert(to, addr);
    }
  }
  // The first non-empty bin at or above bin; -1 when none.
  int NextBin(u32 bin) const {
    if (bin >= kBins) return -1;
    u32 w = bin >> 6;
    const u64 here = bits_[w] & (~0ull << (bin & 63));
    if (here) return int(w * 64 + u32(LowBit(here)));
    const u64 above = w + 1 < 64 ? summary_ & (~0ull << (w + 1)) : 0;
    if (!above) return -1;
    w = u32(LowBit(above));
    return int(w * 64 + u32(LowBit(bits_[w])));
  }

 private:
  // One key fewer in bin: its bit goes when it empties.
  HEAP_INLINE void Dropped(u32 bin) {
    --count_;
    if (!bins_[bin].empty()) return;
    bits_[bin >> 6] &= ~(1ull << (bin & 63));
    if (!bits_[bin >> 6]) summary_ &= ~(1ull << (bin >> 6));
  }

  BinKeys bins_[kBins];
  u64 bits_[(kBins + 63) / 64] = {};
  u64 summary_ = 0;
  size_t count_ = 0;
};

// Each general heap's free blocks, by size for best fit and by address for the
// neighbour search. It lives in host memory beside the heap, so the heap's own
// bytes and figures are those of the plain list; the list stays the truth and
// the index yields exactly the block its walk would.
struct FreeIndex {
  SizeBins bySize;
  AddressBits byAddr;
};

bool gUseIndex = true;

// Never destroyed: blocks are still freed by destructors that run at exit.
std::unordered_map<const Heap*, FreeIndex>& Indexes() {
  static auto* indexes = new std::unordered_map<const Heap*, FreeIndex>();
  return *indexes;
}

// The last heap asked for, as runs of requests go to one heap; map entries
// keep their address until erased, and erasing forgets this.
const Heap* gLastHeap = nullptr;
FreeIndex* gLastIndex = nullptr;

__attribute__((noinline)) FreeIndex* LookUpIndex(const Heap* h) {
  auto& all = Indexes();
  auto it = all.find(h);
  gLastHeap = h;
  gLastIndex = it == all.end() ? nullptr : &it->second;
  return gLastIndex;
}

HEAP_INLINE FreeIndex* IndexOf(const Heap* h) { return h == gLastHeap ? gLastIndex : LookUpIndex(h); }

void IndexDrop(const Heap* h) {
  Indexes().erase(h);
  gLastHeap = nullptr;
  gLastIndex = nullptr;
}

HEAP_INLINE void IndexAdd(FreeIndex* x, u32 b, u32 size) {
  if (x) {
    x->bySize.Insert(size, b);
    x->byAddr.Insert(b);
  }
}

HEAP_INLINE void IndexRemove(FreeIndex* x, u32 b, u32 size) {
  if (x) {
    x->bySize.Erase(size, b);
    x->byAddr.Erase(b);
  }
}

HEAP_INLINE void IndexResize(FreeIndex* x, u32 b, u32 oldSize, u32 newSize) {
  if (x) x->bySize.Resize(b, oldSize, newSize);
}

u32 IndexPrev(const FreeIndex& x, u32 b) { return x.byAddr.Prev(b); }

HEAP_INLINE void IndexRemember(const FreeIndex* x, u32 b, u32 prev) {
  if (x) x->byAddr.Remember(b, prev);
}

struct Fit {
  u32 block = 0;  // header of the chosen free block
  u32 prev = 0;   // the free block before it
  u32 size = 0;
  u32 p = 0;          // the address handed out
  u32 need = 0;       // bytes from p to the block's end
  u32 bin = 0;        // the size bin the index found it in
  u32 at = kNoPlace;  // its key's place in that bin, when kept in place

  static const u32 kNoPlace = ~0u;
};

// Whether a request fits free block b, and where it would go.
bool FitOf(u32 b, u32 size, u32 n, u32 align, u32* p, u32* need) {
  if (n > size) return false;
  u32 end = b + 8 + size;
  *p = (end - n) & ~(align - 1);
  *need = end - *p;
  // A remainder of 1 to 7 bytes could not hold a header.
  return size == *need || (size > *need && size - *need >= 8);
}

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

// The same choice from the index: sizes upwards from n, and within one size
// the blocks in the walk's order (above the rover, then up to it).
// The block of a bin's tree that a request fits first: sizes upwards from n,
// and within one size the block the walk meets first from the rover. Within a
// group of one size and one address modulo 16, the walk meets the blocks
// above the rover, then those up to it; for alignments up to 16 the group's
// first block decides for all of it, so a run of blocks that cannot take the
// request is passed over whole.
__attribute__((noinline)) bool FitInTree(const std::set<u64>& keys, u32 n, u32 align, u32 rover, Fit* fit) {
  const auto last = keys.end();
  const u32 r4 = rover >> 4;
  for (auto it = keys.lower_bound(SizeKey(n, 0)); it != last;) {
    const u32 size = u32(*it >> 32);
    const auto sizeEnd = size == 0xFFFFFFFFu ? last : keys.lower_bound(SizeKey(size + 1, 0));
    u32 bestOrder = 0;
    bool found = false;
    for (auto group = it; group != sizeEnd;) {
      const u32 cls = u32(*group) >> 28;
      const u64 groupKey = u64(size) << 32 | u64(cls) << 28;
      const auto groupEnd = cls == 15 ? sizeEnd : keys.lower_bound(groupKey + (1ull << 28));
      const auto above = cls > (rover & 15) ? keys.lower_bound(groupKey | r4) : keys.upper_bound(groupKey | r4);
      bool decided = false;
      for (int pass = 0; pass < 2 && !decided; ++pass) {
        const auto from = pass == 0 ? above : group;
        const auto to = pass == 0 ? groupEnd : above;
        for (auto c = from; c != to; ++c) {
          const u32 b = TreeAddress(*c);
          u32 p, need;
          const bool fits = FitOf(b, size, n, align, &p, &need);
          if (fits && (!found || u32(b - rover - 1) < bestOrder)) {
            found = true;
            bestOrder = u32(b - rover - 1);
            *fit = {b, 0, size, p, need};
          }
          if (fits || align <= 16) {
            decided = true;
            break;
          }
        }
      }
      group = groupEnd;
    }
    if (found) return true;
    it = sizeEnd;
  }
  return false;
}

// The same choice among keys in no order: the least size, and among equal
// sizes the block the walk meets first from the rover.
bool FitInPlace(const u64* first, const u64* last, u32 n, u32 align, u32 rover, Fit* fit) {
  u64 best = ~0ull;  // size << 32 | place in the walk
  for (const u64* c = first; c != last; ++c) {
    const u32 size = u32(*c >> 32);
    const u32 b = u32(*c);
    const u64 order = u64(size) << 32 | u32(b - rover - 1);
    u32 p, need;
    if (order < best && FitOf(b, size, n, align, &p, &need)) {
      best = order;
      *fit = {b, 0, size, p, need, 0, u32(c - first)};
    }
  }
  return best != ~0ull;
}

// The walk's choice from the index.
Fit FindBestFitIndexed(const Heap* heap, const FreeIndex& x, u32 n, u32 align) {
  const u32 rover = heap->rover;
  // Bins cover rising, disjoint ranges of sizes: the first that holds a block
  // the request fits holds the best.
  for (int bin = x.bySize.NextBin(SizeBins::BinOf(n)); bin >= 0; bin = x.bySize.NextBin(u32(bin) + 1)) {
    const BinKeys& keys = x.bySize.Bin(u32(bin));
    Fit fit;
    if (keys.Tree() ? FitInTree(*keys.Tree(), n, align, rover, &fit)
                    : FitInPlace(keys.begin(), keys.end(), n, align, rover, &fit)) {
      fit.bin = u32(bin);
      fit.prev = IndexPrev(x, fit.block);
      return fit;
    }
  }
  return Fit{};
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

// Out of line, so that the small-object paths of its callers save no more
// registers than they use.
__attribute__((noinline)) void* AllocGeneral(Heap* heap, u32 n, Align_t align) {
  // Blocks stay 8-aligned so that every header lies on its own 8 bytes.
  if (align < 3) align = 3;
  FreeIndex* x = IndexOf(heap);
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
  bytes.Write(f.p - 8, {heap->base, f.need});
  heap->used += f.need + 8;
  if (heap->used > heap->size)
    OSReport("Heap out of space!!! Heap %s is over by [%d]\n", heap->name, int(heap->size - heap->used));
  s64 freeNow = s64(heap->size) - s64(heap->used) - 64;
  if (freeNow < 0) freeNow = 0;
  if (u64(freeNow) < heap->lowWater) heap->lowWater = u32(freeNow);
  void* p = bytes.At(f.p);
  HEAP_UNPOISON(p, n);
  return p;
}

// The free block after which header `bp` lies in address order; `up` is the
// address right after the freed block.
u32 FindFreeBefore(const Heap* heap, const FreeIndex* x, u32 bp, u32 up) {
  if (gUseIndex) {
    // No free header lies inside the block, so the free block before its end
    // is the one before its header; asked from the end, the question is the
    // one the last free answered when it freed the block right above.
    return x->byAddr.PrevOfRun(bp, up);
  }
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

__attribute__((noinline)) void FreeGeneral(void* p, u32 pc) {
  u32 bp = pc - 8;
  HeapBlock blk = ReadAt(static_cast<u8*>(p) - 8);
  // A block in use names its heap; a free one names the next free block,
  // never a heap, so the index lookup tells them apart without reading it.
  Heap* heap = static_cast<Heap*>(OS_FromConsole(blk.word));
  FreeIndex* x = IndexOf(heap);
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
    IndexRemember(x, bp, bp);
    heap->rover = bp;
    return;
  }
  u32 q = FindFreeBefore(heap, x, bp, pc + span);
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
      IndexRemember(x, bp, bp);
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
    IndexRemember(x, bp, q);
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
  Indexes()[h].byAddr.Init(base, size, first);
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
      FreeGeneral(p, Addr(p));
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
    FreeGeneral(p, a);
  }
}

}  // namespace

// ---- Checking -----------------------------------------------------------------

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
  const u32 self = Addr(h);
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
  if (h->base != Addr(h)) {
    fault("base 0x%08X is not its own address 0x%08X", h->base, Addr(h));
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
