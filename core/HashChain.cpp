/*
 * Keeps chains of nodes that the caller supplies, neither allocating nor freeing them. Removal
 * takes two steps: HashChains_Link finds the pointer that leads to a node, and HashChains_Unlink
 * redirects it, so a chain's head needs no special case. Use the link before the chain changes
 * again.
 */
#include "core/HashChain.h"

#include "sdk/os/OS.h"

namespace {
HashNode** Head(const HashChains* t, u32 key) { return &t->heads[key % t->buckets]; }
}  // namespace

u32 HashChains_BlockSize(const char* who, size_t header, u32 buckets) {
  // Computed in 64 bits so the size can't wrap before the check.
  u64 size = header + u64(buckets) * sizeof(HashNode*);
  if (buckets == 0 || size > 0xFFFFFFFFu) {
    OSReport("%s - Error, cannot make a table of %u buckets\n", who, buckets);
    return 0;
  }
  return u32(size);
}

void HashChains_Init(HashChains* t, u32 buckets, HashNode** heads) {
  t->flags = 0;
  t->buckets = buckets;
  t->count = 0;
  t->heads = heads;
  for (u32 b = 0; b < buckets; ++b) heads[b] = nullptr;
}

HashNode** HashChains_Link(const HashChains* t, u32 key, bool matchValue, const void* value) {
  for (HashNode** link = Head(t, key); *link; link = &(*link)->next) {
    if ((*link)->key == key && (!matchValue || (*link)->value == value)) return link;
  }
  return nullptr;
}

// A stored null value looks the same as a missing key.
void* HashChains_Find(const HashChains* t, u32 key) {
  HashNode** link = HashChains_Link(t, key);
  return link ? (*link)->value : nullptr;
}

// Newest first; a result equal to max may mean more remain.
u32 HashChains_FindAll(const HashChains* t, u32 key, void** out, u32 max) {
  u32 n = 0;
  for (HashNode* node = *Head(t, key); node && n < max; node = node->next)
    if (node->key == key) out[n++] = node->value;
  return n;
}

void HashChains_Push(HashChains* t, HashNode* node, u32 key, void* value) {
  HashNode** head = Head(t, key);
  node->key = key;
  node->value = value;
  node->next = *head;
  *head = node;
  t->count += 1;
}

HashNode* HashChains_Unlink(HashChains* t, HashNode** link) {
  HashNode* node = *link;
  *link = node->next;
  node->next = nullptr;
  t->count -= 1;
  return node;
}
