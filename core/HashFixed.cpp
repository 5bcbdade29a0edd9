/*
 * Ties a chained table to a fixed pool of nodes: an insert moves a node from the store's free
 * stack onto a bucket chain, and a removal unlinks it and pushes it back. Chain handling is left
 * to the HashChains helpers, so the code here mainly decides when a node changes hands. The
 * table's entry count and the store's taken figure must therefore move together, which
 * HashFixed_Check verifies along with the place of every node.
 */
#include "core/HashFixed.h"

#include <vector>

#include "core/Assert.h"
#include "core/Mem.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"

namespace {

// Entries below taken are null and the rest hold free nodes. With capacity 3, two takes hand out
// nodes 0 and 1; returning node 0 writes it to entry 1 and leaves taken at 1, so the next take
// yields node 0 again, ahead of node 2.
HashNode* TakeNode(HashFixedStore* s) {
  if (s->taken == s->capacity) return nullptr;
  HashNode* node = s->freeStack[s->taken];
  s->freeStack[s->taken] = nullptr;
  s->taken += 1;
  return node;
}

// The caller unlinks the node first, since a node still chained would be handed out again while
// its bucket reaches it.
void ReturnNode(HashFixedStore* s, HashNode* node) {
  BRASH_ASSERT(s->taken > 0, "a store takes back no more nodes than it handed out");
  BRASH_ASSERT(node >= s->nodes && node < s->nodes + s->capacity, "a node given back is one of its store's");
  s->taken -= 1;
  s->freeStack[s->taken] = node;
}

void FreeIfSet(void* p) {
  if (p) Mem_Free(p);
}

// Accepts a half-built store, which is how NewStore backs out when one of the two blocks is
// missing.
void FreeStore(HashFixedStore* s) {
  if (!s) return;
  FreeIfSet(s->freeStack);
  FreeIfSet(s->nodes);
  Mem_Free(s);
}

// The store record and its two blocks; null when any allocation fails.
HashFixedStore* NewStore(u32 capacity) {
  auto* s = static_cast<HashFixedStore*>(_Mem_Alloc(sizeof(HashFixedStore)));
  if (!s) return nullptr;
  s->capacity = capacity;
  s->taken = 0;
  // Both pointers are cleared before any allocation so that FreeStore can tell which blocks exist.
  s->freeStack = nullptr;
  s->nodes = nullptr;
  // A capacity of 0 gets no blocks; taken then equals capacity from the start and TakeNode refuses
  // at once.
  if (capacity) {
    s->freeStack = static_cast<HashNode**>(_Mem_Alloc(u32(capacity * sizeof(HashNode*))));
    s->nodes = static_cast<HashNode*>(_Mem_Alloc(u32(capacity * sizeof(HashNode))));
    if (!s->freeStack || !s->nodes) {
      FreeStore(s);
      return nullptr;
    }
  }
  for (u32 i = 0; i < capacity; ++i) s->freeStack[i] = &s->nodes[i];
  return s;
}

}  // namespace

HashFixed* HashFixed_New(u32 buckets, u32 capacity) {
  u32 size = HashChains_BlockSize("HashFixed_New", sizeof(HashFixed), buckets);
  if (!size) return nullptr;
  // Multiplied in 64 bits, as a wrapped 32-bit product would allocate too few nodes for the
  // capacity. The pointer stack needs no test of its own because a node contains a pointer and is
  // at least as large.
  if (u64(capacity) * sizeof(HashNode) > 0xFFFFFFFFu) {
    OSReport("HashFixed_New - Error, a store of %u nodes is too large\n", capacity);
    return nullptr;
  }
  auto* table = static_cast<HashFixed*>(_Mem_Alloc(size));
  if (!table) return nullptr;
  table->store = NewStore(capacity);
  if (!table->store) {
    // NewStore has released its own blocks by now, leaving only the table's.
    Mem_Free(table);
    return nullptr;
  }
  HashChains_Init(&table->chains, buckets, reinterpret_cast<HashNode**>(table + 1));
  return table;
}

void HashFixed_DuplicatesEnable(HashFixed* table) { table->chains.flags |= HASH_FLAG_DUPLICATES; }

void HashFixed_Insert(HashFixed* table, u32 key, void* value) {
  if (!(table->chains.flags & HASH_FLAG_DUPLICATES)) {
    // Overwriting in place takes no node, so a present key can still be updated when the store is
    // exhausted.
    if (HashNode** link = HashChains_Link(&table->chains, key)) {
      (*link)->value = value;
      return;
    }
  }
  if (HashNode* node = TakeNode(table->store)) HashChains_Push(&table->chains, node, key, value);
}

void* HashFixed_Find(const HashFixed* table, u32 key) { return HashChains_Find(&table->chains, key); }

u32 HashFixed_FindAll(const HashFixed* table, u32 key, void** out, u32 max) {
  return HashChains_FindAll(&table->chains, key, out, max);
}

int HashFixed_Remove(HashFixed* table, u32 key) { return HashFixed_Remove1(table, key, nullptr); }

// When the key is absent, *value is left untouched; a null value pointer discards the removed
// value.
int HashFixed_Remove1(HashFixed* table, u32 key, void** value) {
  HashNode** link = HashChains_Link(&table->chains, key);
  if (!link) return 0;
  HashNode* node = HashChains_Unlink(&table->chains, link);
  if (value) *value = node->value;
  ReturnNode(table->store, node);
  return 1;
}

int HashFixed_RemoveSpecific(HashFixed* table, u32 key, void* value) {
  HashNode** link = HashChains_Link(&table->chains, key, true, value);
  if (!link) return 0;
  ReturnNode(table->store, HashChains_Unlink(&table->chains, link));
  return 1;
}

void HashFixed_Flush(HashFixed* table) {
  HashChains_Drain(&table->chains, [table](HashNode* n) { ReturnNode(table->store, n); });
}

void HashFixed_Delete(HashFixed* table) {
  // The flush hands nodes back through the store, so it has to run before the store is freed.
  HashFixed_Flush(table);
  FreeStore(table->store);
  Mem_Free(table);
}

u32 HashFixed_NumEntries(const HashFixed* table) { return table->chains.count; }

void HashFixed_Call(HashFixed* table, HashFixed_CallFn cb, void* user) {
  HashChains_Each(&table->chains, [&](HashNode* n) { cb(table, n->key, n->value, user); });
}

BRASH_CHECK_WALK bool HashFixed_Check(const HashFixed* table) {
  CheckFaults fault("HashFixed_Check - Error: table 0x%08X", OS_ToConsole(table));
  const HashFixedStore* s = table->store;
  const HashChains& c = table->chains;
  if (!s || s->taken > s->capacity || (s->capacity && (!s->freeStack || !s->nodes))) {
    fault("has a store of %u nodes with %u taken", s ? s->capacity : 0, s ? s->taken : 0);
    return false;
  }
  // Tested before the walk, which divides by the bucket count and reads the heads.
  if (c.buckets == 0 || c.heads != reinterpret_cast<HashNode* const*>(table + 1)) {
    fault("has %u buckets at %p", c.buckets, static_cast<const void*>(c.heads));
    return false;
  }
  // Which nodes are accounted for: 1 chained, 2 free. The host allocator, so
  // that checking never moves the game's heap figures.
  std::vector<u8> seen(s->capacity, 0);
  auto index = [s](const HashNode* n) -> s64 {
    if (n < s->nodes || n >= s->nodes + s->capacity) return -1;
    return n - s->nodes;
  };
  for (u32 i = 0; i < s->capacity; ++i) {
    const HashNode* n = s->freeStack[i];
    if (i < s->taken) {
      // Reported without stopping, since nothing later reads this entry.
      if (n) fault("free stack entry %u below the %u taken holds node 0x%08X", i, s->taken, OS_ToConsole(n));
      continue;
    }
    const s64 k = index(n);
    if (k < 0) {
      fault("free stack entry %u holds %p, not a node of its store", i, static_cast<const void*>(n));
      return false;
    }
    if (seen[k]) {
      fault("node 0x%08X is on the free stack twice", OS_ToConsole(n));
      return false;
    }
    seen[k] = 2;
  }
  u64 chained = 0;
  for (u32 b = 0; b < c.buckets; ++b) {
    // A chain that loops ends here too: it comes back to a node already marked and the check
    // returns.
    for (const HashNode* n = c.heads[b]; n; n = n->next) {
      const s64 k = index(n);
      if (k < 0) {
        fault("bucket %u links %p, not a node of its store", b, static_cast<const void*>(n));
        return false;
      }
      if (seen[k]) {
        fault("node 0x%08X in bucket %u is %s", OS_ToConsole(n), b, seen[k] == 1 ? "chained twice" : "also free");
        return false;
      }
      seen[k] = 1;
      ++chained;
      // With 5 buckets, key 13 belongs in bucket 3.
      if (n->key % c.buckets != b) fault("node 0x%08X with key 0x%08X is in bucket %u", OS_ToConsole(n), n->key, b);
    }
  }
  // The free entries were found distinct and number capacity minus taken, so chained equal to
  // taken leaves no node unaccounted for.
  if (chained != c.count || chained != s->taken)
    fault("chains %llu nodes, counts %u and has %u taken", static_cast<unsigned long long>(chained), c.count, s->taken);
  return fault.Count() == 0;
}
