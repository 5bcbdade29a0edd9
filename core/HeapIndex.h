// The general heaps' free-block index, shared by the heap's own modules
// (core/Heap.cpp, core/HeapIndex.cpp, core/HeapCheck.cpp) and no others.
#pragma once
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/Heap.h"

// The index's updates run several times a step of the allocator: kept in
// their callers, they cost no call each.
#define HEAP_INLINE inline __attribute__((always_inline))

namespace HeapIndex {

// A run of keys in order, searched as the tree is.
inline u64 SizeKey(u32 size, u32 addr) { return u64(size) << 32 | addr; }

// A tree key: the size, then the address turned so that its low four bits
// lead. Blocks of one size then group by their address modulo 16, and for any
// alignment up to 16 bytes a request fits all blocks of a group or none.
inline u64 TreeKey(u64 key) {
  const u32 addr = u32(key);
  return (key & ~0xFFFFFFFFull) | u32(addr << 28 | addr >> 4);
}
inline u32 TreeAddress(u64 treeKey) {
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

  // A tree never empties: it goes back in place well before.
  bool empty() const { return count_ == 0; }
  const std::set<u64>* Tree() const { return count_ == kInTree ? tree_ : nullptr; }
  // The keys in place, when there is no tree.
  const u64* begin() const { return inPlace_; }
  const u64* end() const { return inPlace_ + count_; }
  bool Has(u64 k) const { return Tree() ? tree_->count(TreeKey(k)) != 0 : Find(k) != count_; }
  // The tree's changes stay out of line: the callers' common paths, kept in
  // place, then hold their values in registers. A count past kInPlace says
  // the keys are in the tree, so one load of it decides.
  HEAP_INLINE void Insert(u64 k) {
    if (count_ < kInPlace)
      inPlace_[count_++] = k;
    else
      InsertInTree(k);
  }
  HEAP_INLINE bool Erase(u64 k) {
    if (count_ > kInPlace) return EraseFromTree(k);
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
    if (count_ > kInPlace) return ReplaceInTree(from, to);
    const u32 i = Find(from);
    if (i == count_) return false;
    inPlace_[i] = to;
    return true;
  }

 private:
  static const u32 kInTree = ~0u;  // the count while the keys are in the tree

  __attribute__((noinline)) void InsertInTree(u64 k);
  __attribute__((noinline)) bool ReplaceInTree(u64 from, u64 to);
  __attribute__((noinline)) bool EraseFromTree(u64 k);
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

inline int HighBit(u64 w) { return 63 - __builtin_clzll(w); }
inline int LowBit(u64 w) { return __builtin_ctzll(w); }

// Free-block headers by address: a bit for each 8 bytes of the heap, and above
// it summary levels (a bit for each non-empty word below) up to one word, so
// the free block below any address takes a few word scans. Every header but
// the heap's first lies on 8 bytes; the first is the only one in its granule.
class AddressBits {
 public:
  AddressBits() = default;
  AddressBits(const AddressBits&) = delete;
  AddressBits& operator=(const AddressBits&) = delete;

  void Init(u32 base, u32 size, u32 first);
  size_t size() const { return count_; }
  bool Has(u32 addr) const {
    const u32 g = Granule(addr);
    return (level_[0][g >> 6] >> (g & 63) & 1) && AddressOf(g) == addr;
  }
  // A change reaches a level above only when it fills or empties a word;
  // free blocks lie far enough apart that the first two levels take most.
  HEAP_INLINE void Insert(u32 addr) {
    const u64 g = Granule(addr);
    u64& w0 = level_[0][g >> 6];
    const u64 was0 = w0;
    w0 = was0 | 1ull << (g & 63);
    if (!was0) {
      u64& w1 = level_[1][g >> 12];
      const u64 was1 = w1;
      w1 = was1 | 1ull << ((g >> 6) & 63);
      if (!was1) InsertFar(g >> 12);
    }
    ++count_;
  }
  HEAP_INLINE void Erase(u32 addr) {
    const u64 g = Granule(addr);
    u64& w0 = level_[0][g >> 6];
    w0 &= ~(1ull << (g & 63));
    if (!w0) {
      u64& w1 = level_[1][g >> 12];
      w1 &= ~(1ull << ((g >> 6) & 63));
      if (!w1) EraseFar(g >> 12);
    }
    --count_;
  }
  // The free block before addr on the circular list: the next lower one,
  // the highest for the lowest. (Its callers know the answer without the
  // search when the list holds one block: the rover, or the block itself.)
  HEAP_INLINE u32 Prev(u32 addr) const {
    s64 g = Below(Granule(addr));
    if (g < 0) g = Below(top_);
    return AddressOf(u32(g));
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
  __attribute__((noinline)) s64 BelowFar(u64 g) const;
  // The rest of a change from level 2 up, for the word g2 of level 1 that
  // has just filled or emptied.
  __attribute__((noinline)) void InsertFar(u64 g2);
  __attribute__((noinline)) void EraseFar(u64 g2);

  u32 origin_ = 0;
  u32 first_ = 0;
  u32 firstGranule_ = 0;
  u32 top_ = 0;
  size_t count_ = 0;
  int levels_ = 0;
  u64* level_[kMaxLevels] = {};
  // From calloc: a large index comes as fresh zero pages, touched only where
  // blocks are, not cleared whole when the heap is made.
  struct FreeWords {
    void operator()(u64* p) const { std::free(p); }
  };
  std::unique_ptr<u64[], FreeWords> words_;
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
  // Every block of the heap starts and ends on 8 bytes (its base and size
  // do): an 8-aligned request then takes exactly its size rounded up to 8,
  // and fits every block of that size or more.
  bool aligned8 = false;
};

// Never destroyed: blocks are still freed by destructors that run at exit.
std::unordered_map<const Heap*, FreeIndex>& Indexes();

// The last heap asked for, as runs of requests go to one heap; map entries
// keep their address until erased, and erasing forgets this.
extern const Heap* gLastHeap;
extern FreeIndex* gLastIndex;
// The console address of the last heap asked for, while it has an index: a
// block in use names it in its header, so a free of one of its blocks finds
// heap and index without converting the address.
extern u32 gLastHeapBase;

__attribute__((noinline)) FreeIndex* LookUpIndex(const Heap* h);

HEAP_INLINE FreeIndex* IndexOf(const Heap* h) { return h == gLastHeap ? gLastIndex : LookUpIndex(h); }

void IndexDrop(const Heap* h);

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

// The free block before free block b: b itself when it is the only one.
HEAP_INLINE u32 IndexPrev(const FreeIndex& x, u32 b) { return x.byAddr.size() == 1 ? b : x.byAddr.Prev(b); }

// The free block a request is carved from, and where in it.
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
inline bool FitOf(u32 b, u32 size, u32 n, u32 align, u32* p, u32* need) {
  if (n > size) return false;
  u32 end = b + 8 + size;
  *p = (end - n) & ~(align - 1);
  *need = end - *p;
  // A remainder of 1 to 7 bytes could not hold a header.
  return size == *need || (size > *need && size - *need >= 8);
}

// The block of a bin's tree that the walk of the free list would choose (best
// fit, the first met from the rover among equal sizes).
__attribute__((noinline)) bool FitInTree(const std::set<u64>& keys, u32 n, u32 align, u32 rover, Fit* fit);

// The same choice among keys in no order: the least size, and among equal
// sizes the block the walk meets first from the rover.
HEAP_INLINE bool FitInPlace(const u64* first, const u64* last, u32 n, u32 align, u32 rover, Fit* fit) {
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
HEAP_INLINE Fit FindBestFitIndexed(const Heap* heap, const FreeIndex& x, u32 n, u32 align) {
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

}  // namespace HeapIndex
