// The general heaps' free-block index: the parts that stay out of line.
#include "core/HeapIndex.h"

#include "core/Assert.h"

namespace HeapIndex {

void BinKeys::InsertInTree(u64 k) {
  if (count_ != kInTree) {
    tree_ = new std::set<u64>();
    for (u32 i = 0; i < count_; ++i) tree_->insert(TreeKey(inPlace_[i]));
    count_ = kInTree;
  }
  tree_->insert(TreeKey(k));
}

bool BinKeys::ReplaceInTree(u64 from, u64 to) {
  auto node = tree_->extract(TreeKey(from));
  if (node.empty()) return false;
  node.value() = TreeKey(to);
  tree_->insert(std::move(node));
  return true;
}

bool BinKeys::EraseFromTree(u64 k) {
  if (!tree_->erase(TreeKey(k))) return false;
  // Back in place well below the bound, so that a bin near it does not make
  // and drop a tree at every other step.
  if (tree_->size() <= kInPlace / 2) {
    count_ = 0;
    for (u64 key : *tree_) inPlace_[count_++] = SizeKey(u32(key >> 32), TreeAddress(key));
    delete tree_;
    tree_ = nullptr;
  }
  return true;
}

void AddressBits::Init(u32 base, u32 size, u32 first) {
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
  words_.reset(static_cast<u64*>(std::calloc(total, sizeof(u64))));
  BRASH_ASSERT(words_, "no memory for a heap's address index");
  for (int l = 0; l < levels_; ++l) level_[l] = words_.get() + offsets[l];
}

void AddressBits::InsertFar(u64 g) {
  for (int l = 2; l < levels_; ++l, g >>= 6) {
    u64& w = level_[l][g >> 6];
    const bool wasEmpty = w == 0;
    w |= 1ull << (g & 63);
    if (!wasEmpty) break;
  }
}

void AddressBits::EraseFar(u64 g) {
  for (int l = 2; l < levels_; ++l, g >>= 6) {
    u64& w = level_[l][g >> 6];
    w &= ~(1ull << (g & 63));
    if (w != 0) break;
  }
}

s64 AddressBits::BelowFar(u64 g) const {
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

std::unordered_map<const Heap*, FreeIndex>& Indexes() {
  static auto* indexes = new std::unordered_map<const Heap*, FreeIndex>();
  return *indexes;
}

const Heap* gLastHeap = nullptr;
FreeIndex* gLastIndex = nullptr;
u32 gLastHeapBase = 0;

FreeIndex* LookUpIndex(const Heap* h) {
  auto& all = Indexes();
  auto it = all.find(h);
  gLastHeap = h;
  gLastIndex = it == all.end() ? nullptr : &it->second;
  gLastHeapBase = gLastIndex ? h->base : 0;
  return gLastIndex;
}

void IndexDrop(const Heap* h) {
  Indexes().erase(h);
  gLastHeap = nullptr;
  gLastIndex = nullptr;
  gLastHeapBase = 0;
}

// The block of a bin's tree that a request fits first: sizes upwards from n,
// and within one size the block the walk meets first from the rover. Within a
// group of one size and one address modulo 16, the walk meets the blocks
// above the rover, then those up to it; for alignments up to 16 the group's
// first block decides for all of it, so a run of blocks that cannot take the
// request is passed over whole.
bool FitInTree(const std::set<u64>& keys, u32 n, u32 align, u32 rover, Fit* fit) {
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

}  // namespace HeapIndex
