// TEMPORARY: see VMInterim.h.
#include "script/VMInterim.h"

#include <cstdlib>
#include <cstring>

// Serves heap blocks, fixed-size pages, keyed tables and text checksums on top of the C heap. A
// pool hands out pages of one block through a free list kept inside the free pages themselves. A
// table chains nodes per bucket and never owns the values, so code that removes an entry must free
// its value itself, as the globals' flush does.
void* _Mem_Alloc(u32 size) { return std::malloc(size ? size : 1); }
void* _Mem_AllocAlign(u32 size, int align) {
  // align is an exponent: 5 gives 32-byte alignment, and a size of 40 is rounded up to 64.
  const size_t a = size_t(1) << align;
  return std::aligned_alloc(a < 8 ? 8 : a, (size + a - 1) / a * a);
}
void Mem_Free(void* p) { std::free(p); }

MemPool::MemPool(int c, int ps) : count(c), pageSize(ps) {
  pages = static_cast<u8*>(std::malloc(size_t(c) * ps + 1));
  for (int i = 0; i < c; ++i) {
    u16 next = u16(i + 1);
    // A free page's first two bytes hold the next free index; the last page's is c, which
    // freeCount keeps from being followed.
    std::memcpy(pages + size_t(i) * ps, &next, 2);
  }
  freeHead = 0;
  freeCount = c;
}
MemPool::~MemPool() { std::free(pages); }
void* MemPool::AllocDataPage(int, int) {
  if (freeCount == 0) return nullptr;
  u8* p = pages + size_t(freeHead) * pageSize;
  std::memcpy(&freeHead, p, 2);
  --freeCount;
  return p;
}
void MemPool::DeletePage(void* page) {
  if (!page) return;
  // Overwrites the page's first two bytes, so its contents are gone; the next allocation returns
  // this page.
  std::memcpy(page, &freeHead, 2);
  freeHead = u16((static_cast<u8*>(page) - pages) / pageSize);
  ++freeCount;
}

struct HashNode {
  HashNode* next;
  unsigned key;
  void* value;
};
struct HashTab {
  unsigned buckets;
  unsigned count;
  HashNode** heads;
};
HashTab* HashTab_New(unsigned buckets) {
  HashTab* t = new HashTab{buckets, 0, new HashNode*[buckets]()};
  return t;
}
void HashTab_Insert(HashTab* t, unsigned key, void* value) {
  for (HashNode* n = t->heads[key % t->buckets]; n; n = n->next)
    if (n->key == key) {
      // The old value is dropped, not freed.
      n->value = value;
      return;
    }
  t->heads[key % t->buckets] = new HashNode{t->heads[key % t->buckets], key, value};
  ++t->count;
}
void* HashTab_Find(const HashTab* t, unsigned key) {
  for (HashNode* n = t->heads[key % t->buckets]; n; n = n->next)
    if (n->key == key) return n->value;
  return nullptr;
}
void HashTab_Remove(HashTab* t, unsigned key) {
  // p points at the link itself, so a chain's head and its middle unlink alike.
  for (HashNode** p = &t->heads[key % t->buckets]; *p; p = &(*p)->next)
    if ((*p)->key == key) {
      HashNode* n = *p;
      *p = n->next;
      delete n;
      --t->count;
      return;
    }
}
void HashTab_Delete(HashTab* t) {
  for (unsigned b = 0; b < t->buckets; ++b)
    for (HashNode* n = t->heads[b]; n;) {
      HashNode* next = n->next;
      delete n;
      n = next;
    }
  delete[] t->heads;
  delete t;
}
unsigned HashTab_NumEntries(const HashTab* t) { return t->count; }
void HashTab_Call(HashTab* t, void (*cb)(HashTab*, unsigned, void*, void*), void* user) {
  for (unsigned b = 0; b < t->buckets; ++b)
    for (HashNode* n = t->heads[b]; n;) {
      // Read before the callback, which may remove the entry it is handed, but not the following
      // one.
      HashNode* next = n->next;
      cb(t, n->key, n->value, user);
      n = next;
    }
}

namespace Ostvale {
static u32 Crc(const u8* p, unsigned long n, bool fold) {
  if (!p || !n) return 0;
  u32 c = 0xFFFFFFFFu;
  for (unsigned long i = 0; i < n; ++i) {
    u8 b = p[i];
    if (fold && b >= 'A' && b <= 'Z') b += 32;
    c ^= b;
    // The mask is all ones when the low bit is set, else zero, so the xor needs no branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}
Crc32::Crc32(const char* text, bool fold) : value(Crc(reinterpret_cast<const u8*>(text), std::strlen(text), fold)) {}
Crc32::Crc32(const void* d, unsigned long n, bool fold) : value(Crc(static_cast<const u8*>(d), n, fold)) {}
}  // namespace Ostvale
