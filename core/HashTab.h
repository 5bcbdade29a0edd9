// A chained hash table keyed by a 32-bit value whose nodes are allocated from
// the current heap on insert and freed on removal. The bucket count is fixed
// at creation. A null value cannot be told from "not found" by HashTab_Find.
#pragma once
#include "core/HashChain.h"

struct HashTab {
  HashChains chains;  // its bucket heads follow the record in the same block
};

typedef void (*HashTab_CallFn)(HashTab* table, u32 key, void* value, void* user);
typedef int (*HashTab_PredFn)(HashTab* table, u32 key, void* value, void* user);

// One block from the current heap; null (with a message for 0 buckets) when
// it cannot be made. Duplicates are off.
HashTab* HashTab_New(u32 buckets);
// Duplicates off: a present key takes the new value. Otherwise a new node goes
// at the head of its bucket; dropped silently when no node can be allocated.
void HashTab_Insert(HashTab* table, u32 key, void* value);
void* HashTab_Find(const HashTab* table, u32 key);
// Removes the newest node with the key; nothing when absent.
void HashTab_Remove(HashTab* table, u32 key);
void HashTab_Flush(HashTab* table);
void HashTab_Delete(HashTab* table);
u32 HashTab_NumEntries(const HashTab* table);
// cb for every entry, bucket by bucket; cb may remove the entry it is given.
void HashTab_Call(HashTab* table, HashTab_CallFn cb, void* user);
// Removes every entry of the given bucket for which pred returns non-zero.
void HashTab_FlushBucket_Conditional(HashTab* table, HashTab_PredFn pred, void* user, u32 bucket);
void HashTab_DuplicatesDisable(HashTab* table);
