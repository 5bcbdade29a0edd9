// The general heaps' free-block index, shared by the heap's own modules
// (core/Heap.cpp, core/HeapIndex.cpp, core/HeapCheck.cpp) and no others.
#pragma once
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
// freed apart) go to a tree of tree keys, kept by the bins (SizeBins), so no
// change walks a long array. A bin of one size keeps the blocks' addresses
// alone, a bin of several sizes {size, address} keys.
template <typename Key, u32 kCap>
struct alignas(sizeof(Key) == 4 ? 64 : 8) BinKeys {
  static const u32 kInPlace = kCap;
  static const u32 kInTree = ~0u;  // the count while the keys are in the tree

  // A count past kInPlace says the keys are in the tree, so one load of it
  // decides. A tree never empties: it goes back in place well before.
  u32 count = 0;
  Key inPlace[kCap] = {};

  bool empty() const { return count == 0; }
  bool InTree() const { return count == kInTree; }
  // The keys in place, when there is no tree.
  const Key* begin() const { return inPlace; }
  const Key* end() const { return inPlace + count; }
  // The place of k in place, count when it is not there.
  HEAP_INLINE u32 Find(Key k) const {
#ifdef __SSE2__
    // A bin of one size is one line of sixteen words, its count first: all
    // are compared at once, so that a bin's length costs no mispredicted
    // loop exit (count is far below any address, and the words past it are
    // masked off).
    if constexpr (sizeof(BinKeys) == 64 && sizeof(Key) == 4) {
      const __m128i* v = reinterpret_cast<const __m128i*>(this);
      const __m128i key = _mm_set1_epi32(int(k));
      const __m128i low =
          _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(v), key), _mm_cmpeq_epi32(_mm_load_si128(v + 1), key));
      const __m128i high =
          _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(v + 2), key), _mm_cmpeq_epi32(_mm_load_si128(v + 3), key));
      const u32 lanes = u32(_mm_movemask_epi8(_mm_packs_epi16(low, high))) >> 1 & ((1u << count) - 1);
      return lanes ? u32(__builtin_ctz(lanes)) : count;
    }
#endif
    u32 i = 0;
    while (i < count && inPlace[i] != k) ++i;
    return i;
  }
  // False when the bin is full or in a tree: the key goes to the tree.
  HEAP_INLINE bool TryInsert(Key k) {
    if (count >= kCap) return false;
    inPlace[count++] = k;
    return true;
  }
  // A key found in place at i: dropped, or replaced by another of the bin.
  HEAP_INLINE void EraseAt(u32 i) { inPlace[i] = inPlace[--count]; }
  HEAP_INLINE void ReplaceAt(u32 i, Key k) { inPlace[i] = k; }
};
// A bin of one size is one cache line: a request or a free's change mostly
// reads the count and its keys in one line it may not have in the cache
// (a bin of several sizes, above 2 KB, is seldom met).
using OneSizeBin = BinKeys<u32, 15>;
using SizesBin = BinKeys<u64, 15>;
static_assert(sizeof(OneSizeBin) == 64 && sizeof(SizesBin) == 128);

// a when c holds, else b, with no branch: for a condition as likely one way
// as the other, which the processor would often guess wrong. The empty asm
// hides the mask's origin, so that the compiler cannot turn the pick back
// into a branch.
HEAP_INLINE u32 PickWithoutBranch(bool c, u32 a, u32 b) {
  u32 mask = 0u - u32(c);
  __asm__("" : "+r"(mask));
  return b ^ ((a ^ b) & mask);
}

// As 63 ^ clz, the compiler emits the one bit-scan it came from.
inline int HighBit(u64 w) { return 63 ^ __builtin_clzll(w); }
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
  // Counted for the check walk; the changes keep no count.
  size_t size() const;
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
  }
  // Whether addr is in the index; when not, *prev is the free block before
  // it on the circular list (the index holding one at least). The bit that
  // answers the first lies in the word the search starts from.
  HEAP_INLINE bool HasOrPrev(u32 addr, u32* prev) const {
    const u64 g = Granule(addr);
    const u64 w0 = level_[0][g >> 6];
    if ((w0 >> (g & 63) & 1) && AddressOf(u32(g)) == addr) return true;
    const u64 below = w0 & ((1ull << (g & 63)) - 1);
    s64 found = below ? s64((g & ~63ull) | u64(HighBit(below))) : BelowLevel1(g);
    if (found < 0) found = Highest();
    *prev = AddressOf(u32(found));
    return false;
  }
  // The free block before addr on the circular list: the next lower one,
  // the highest for the lowest (a block alone is its own).
  HEAP_INLINE u32 Prev(u32 addr) const {
    s64 g = Below(Granule(addr));
    if (g < 0) g = Highest();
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
    return BelowLevel1(g);
  }
  // The search from level 1 up: g's own word holds nothing below it.
  HEAP_INLINE s64 BelowLevel1(u64 g) const {
    const u64 g1 = g >> 6;
    const u64 w1 = level_[1][g1 >> 6] & ((1ull << (g1 & 63)) - 1);
    if (w1) {
      const u64 word = (g1 & ~63ull) | u64(HighBit(w1));
      return s64(word * 64 + u64(HighBit(level_[0][word])));
    }
    return BelowFar(g);
  }
  // The highest block of all, where a search from the lowest wraps round.
  __attribute__((noinline)) s64 Highest() const;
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
// within a bin the blocks are kept by address (a bin of one size) or by
// (size, address).
class SizeBins {
 public:
  static const u32 kOneSize = 256;  // the bins below hold one size each, bin * 8, in an aligned8 heap
  static const u32 kBins = 256 + 21 * 16;
  static u32 BinOf(u32 size) {
    const u32 u = size >> 3;
    if (u < kOneSize) return u;
    const int fl = HighBit(u);
    return 256 + u32(fl - 8) * 16 + ((u >> (fl - 4)) & 15);
  }

  SizeBins() = default;
  SizeBins(const SizeBins&) = delete;
  SizeBins& operator=(const SizeBins&) = delete;
  ~SizeBins();

  // Counted for the check walk; the changes keep no count.
  size_t size() const;
  // A heap whose blocks need not all be multiples of 8 bytes keeps each
  // block's size in every bin: a bin below 2 KB then holds sizes up to 7
  // bytes apart. Set before the first block goes in.
  void KeepSizes() { oneSize_ = 0; }
  // Whether the bin keeps addresses alone (read as OneSize), all its blocks
  // being bin * 8 bytes, or {size, address} keys (read as Sizes); either's
  // keys are in Tree instead while it says InTree.
  bool ByAddress(u32 bin) const { return bin < oneSize_; }
  const OneSizeBin& OneSize(u32 bin) const { return one_[bin]; }
  const SizesBin& Sizes(u32 bin) const { return sizes_[bin]; }
  const std::set<u64>& Tree(u32 bin) const { return *trees_[bin]; }
  bool Has(u32 size, u32 addr) const;

  HEAP_INLINE void Insert(u32 size, u32 addr) {
    const u32 bin = BinOf(size);
    const bool inPlace = ByAddress(bin) ? one_[bin].TryInsert(addr) : sizes_[bin].TryInsert(SizeKey(size, addr));
    if (!inPlace) InsertInTree(bin, SizeKey(size, addr));
    bits_[bin >> 6] |= 1ull << (bin & 63);
    summary_ |= 1ull << (bin >> 6);
  }
  HEAP_INLINE bool Erase(u32 size, u32 addr) {
    const u32 bin = BinOf(size);
    if (ByAddress(bin)) {
      OneSizeBin& keys = one_[bin];
      if (keys.InTree()) return EraseFromTree(bin, SizeKey(size, addr));
      const u32 i = keys.Find(addr);
      if (i == keys.count) return false;
      EraseAt(bin, i);
      return true;
    }
    SizesBin& keys = sizes_[bin];
    if (keys.InTree()) return EraseFromTree(bin, SizeKey(size, addr));
    const u32 i = keys.Find(SizeKey(size, addr));
    if (i == keys.count) return false;
    EraseAt(bin, i);
    return true;
  }
  // A block whose key a search found in place at `at` of its bin, dropped or
  // resized without looking for it again.
  HEAP_INLINE void EraseAt(u32 bin, u32 at) {
    if (ByAddress(bin))
      one_[bin].EraseAt(at);
    else
      sizes_[bin].EraseAt(at);
    Dropped(bin);
  }
  HEAP_INLINE void ResizeAt(u32 bin, u32 at, u32 addr, u32 to) {
    // A bin of one size never holds the new size.
    if (!ByAddress(bin) && BinOf(to) == bin) {
      sizes_[bin].ReplaceAt(at, SizeKey(to, addr));
      return;
    }
    EraseAt(bin, at);
    Insert(to, addr);
  }
  HEAP_INLINE void Resize(u32 addr, u32 from, u32 to) {
    const u32 bin = BinOf(from);
    if (from == to) return;
    if (!ByAddress(bin) && bin == BinOf(to)) {
      SizesBin& keys = sizes_[bin];
      if (keys.InTree()) {
        ReplaceInTree(bin, SizeKey(from, addr), SizeKey(to, addr));
        return;
      }
      const u32 i = keys.Find(SizeKey(from, addr));
      if (i != keys.count) keys.ReplaceAt(i, SizeKey(to, addr));
    } else if (Erase(from, addr)) {
      Insert(to, addr);
    }
  }
  // The first non-empty bin at or above bin; -1 when none. Its word and the
  // next non-empty word are both looked at and one answer picked, as which
  // holds it is a guess the processor would often miss; with none above,
  // the pick reads an empty word past the bins, and so an answer past them.
  int NextBin(u32 bin) const {
    if (bin >= kBins) return -1;
    const u32 w = bin >> 6;
    const u64 here = bits_[w] & (~0ull << (bin & 63));
    const u32 wordAbove = u32(LowBit((summary_ & (~1ull << w)) | 1ull << 63));
    const u32 inHere = w * 64 + u32(LowBit(here | 1ull << 63));
    const u32 inAbove = wordAbove * 64 + u32(LowBit(bits_[wordAbove] | 1ull << 63));
    const u32 found = PickWithoutBranch(here != 0, inHere, inAbove);
    return found < kBins ? int(found) : -1;
  }

 private:
  // One key fewer in bin: its bit goes when it empties, and the word's bit
  // of the summary when the word does; no branch, as which is a guess the
  // processor would often miss.
  HEAP_INLINE void Dropped(u32 bin) {
    const bool empty = ByAddress(bin) ? one_[bin].empty() : sizes_[bin].empty();
    u64& word = bits_[bin >> 6];
    word &= ~(u64(empty) << (bin & 63));
    summary_ &= ~(u64(word == 0) << (bin >> 6));
  }
  // The tree's changes stay out of line: the callers' common paths, kept in
  // place, then hold their values in registers.
  __attribute__((noinline)) void InsertInTree(u32 bin, u64 key);
  __attribute__((noinline)) bool EraseFromTree(u32 bin, u64 key);
  __attribute__((noinline)) void ReplaceInTree(u32 bin, u64 from, u64 to);

  u32 oneSize_ = kOneSize;  // the bins below keep addresses alone
  alignas(64) OneSizeBin one_[kOneSize];
  alignas(64) SizesBin sizes_[kBins];  // those below oneSize_ unused
  std::set<u64>* trees_[kBins] = {};   // a bin's tree while it is in one
  u64 bits_[64] = {};                  // the bins' words, then empty words for NextBin to read
  u64 summary_ = 0;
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
  // The common request goes to the bins first: the heap is aligned8 and
  // the index is on (Heap_UseFreeIndex).
  bool binsFirst = false;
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
HEAP_INLINE u32 IndexPrev(const FreeIndex& x, u32 b) { return x.byAddr.Prev(b); }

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

// The same choice in a bin of one size: the block the walk meets first from
// the rover among those the request fits.
HEAP_INLINE bool FitInOneSize(const u32* first, const u32* last, u32 size, u32 n, u32 align, u32 rover, Fit* fit) {
  u32 best = ~0u;  // place in the walk
  bool found = false;
  for (const u32* c = first; c != last; ++c) {
    const u32 b = *c;
    const u32 order = u32(b - rover - 1);
    u32 p, need;
    if ((!found || order < best) && FitOf(b, size, n, align, &p, &need)) {
      found = true;
      best = order;
      *fit = {b, 0, size, p, need, 0, u32(c - first)};
    }
  }
  return found;
}

// The walk's choice from the index.
HEAP_INLINE Fit FindBestFitIndexed(const Heap* heap, const FreeIndex& x, u32 n, u32 align) {
  const u32 rover = heap->rover;
  // Bins cover rising, disjoint ranges of sizes: the first that holds a block
  // the request fits holds the best.
  for (int found = x.bySize.NextBin(SizeBins::BinOf(n)); found >= 0; found = x.bySize.NextBin(u32(found) + 1)) {
    const u32 bin = u32(found);
    Fit fit;
    bool fits;
    if (x.bySize.ByAddress(bin)) {
      const OneSizeBin& keys = x.bySize.OneSize(bin);
      fits = keys.InTree() ? FitInTree(x.bySize.Tree(bin), n, align, rover, &fit)
                           : FitInOneSize(keys.begin(), keys.end(), bin << 3, n, align, rover, &fit);
    } else {
      const SizesBin& keys = x.bySize.Sizes(bin);
      fits = keys.InTree() ? FitInTree(x.bySize.Tree(bin), n, align, rover, &fit)
                           : FitInPlace(keys.begin(), keys.end(), n, align, rover, &fit);
    }
    if (fits) {
      fit.bin = bin;
      fit.prev = IndexPrev(x, fit.block);
      return fit;
    }
  }
  return Fit{};
}

}  // namespace HeapIndex
