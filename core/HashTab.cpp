/*
 * Keeps one heap block per entry: an insert allocates a node and pushes it on a chain, and each
 * removal path unlinks the node before freeing it. The HashChains helpers find, link and walk the
 * nodes.
 */
#include "core/HashTab.h"

#include "core/Mem.h"

namespace {
void FreeNode(HashNode* node) { Mem_Free(node); }
}  // namespace

HashTab* HashTab_New(u32 buckets) {
  u32 size = HashChains_BlockSize("HashTab_New", sizeof(HashTab), buckets);
  // A size of 0 means the bucket count was refused, and it shares the null exit with a failed
  // allocation.
  void* block = size ? _Mem_Alloc(size) : nullptr;
  if (!block) return nullptr;
  HashTab* table = static_cast<HashTab*>(block);
  HashChains_Init(&table->chains, buckets, reinterpret_cast<HashNode**>(table + 1));
  return table;
}

void HashTab_Insert(HashTab* table, u32 key, void* value) {
  if (!(table->chains.flags & HASH_FLAG_DUPLICATES)) {
    if (HashNode** link = HashChains_Link(&table->chains, key)) {
      (*link)->value = value;
      return;
    }
  }
  HashNode* node = static_cast<HashNode*>(_Mem_Alloc(sizeof(HashNode)));
  if (node) HashChains_Push(&table->chains, node, key, value);
}

void* HashTab_Find(const HashTab* table, u32 key) { return HashChains_Find(&table->chains, key); }

void HashTab_Remove(HashTab* table, u32 key) {
  if (HashNode** link = HashChains_Link(&table->chains, key)) FreeNode(HashChains_Unlink(&table->chains, link));
}

void HashTab_Flush(HashTab* table) { HashChains_Drain(&table->chains, FreeNode); }

void HashTab_Delete(HashTab* table) {
  // Nodes are blocks of their own, reachable only through the heads in the table's block, so they
  // go first.
  HashTab_Flush(table);
  Mem_Free(table);
}

u32 HashTab_NumEntries(const HashTab* table) { return table->chains.count; }

void HashTab_Call(HashTab* table, HashTab_CallFn cb, void* user) {
  HashChains_Each(&table->chains, [&](HashNode* n) { cb(table, n->key, n->value, user); });
}

// Takes a bucket index, not a key; an index out of range does nothing. pred must not alter the
// chain itself, as link and n are used after it returns.
void HashTab_FlushBucket_Conditional(HashTab* table, HashTab_PredFn pred, void* user, u32 bucket) {
  if (bucket >= table->chains.buckets) return;
  HashNode** link = &table->chains.heads[bucket];
  while (*link) {
    HashNode* n = *link;
    if (pred(table, n->key, n->value, user))
      FreeNode(HashChains_Unlink(&table->chains, link));
    else
      link = &n->next;
  }
}

void HashTab_DuplicatesDisable(HashTab* table) { table->chains.flags &= ~u32(HASH_FLAG_DUPLICATES); }
