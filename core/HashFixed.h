// A chained hash table keyed by a 32-bit value whose nodes come from a store
// allocated at creation, so inserting and removing never touch the heap. When
// the store is exhausted, inserts are dropped silently: the caller sizes it.
#pragma once
#include "core/HashChain.h"

// A stack of free nodes: the most recently returned node is handed out next.
struct HashFixedStore {
  u32 capacity;
  u32 taken;             // nodes handed out
  HashNode** freeStack;  // entry i is free while i >= taken
  HashNode* nodes;
};

struct HashFixed {
  HashChains chains;  // its bucket heads follow the record in the same block
  HashFixedStore* store;
};

typedef void (*HashFixed_CallFn)(HashFixed* table, u32 key, void* value, void* user);

// The table, the store record, its free stack and its nodes from the current
// heap; null when any cannot be allocated (or, with a message, for 0 buckets).
HashFixed* HashFixed_New(u32 buckets, u32 capacity);
void HashFixed_DuplicatesEnable(HashFixed* table);
// Duplicates off: a present key takes the new value. Otherwise a store node
// goes at the head of its bucket; dropped when the store is exhausted.
void HashFixed_Insert(HashFixed* table, u32 key, void* value);
void* HashFixed_Find(const HashFixed* table, u32 key);
// Up to max values with the key, newest first; returns how many.
u32 HashFixed_FindAll(const HashFixed* table, u32 key, void** out, u32 max);
// Removes the newest entry with the key: 1, or 0 when absent.
int HashFixed_Remove(HashFixed* table, u32 key);
int HashFixed_Remove1(HashFixed* table, u32 key, void** value);
// Removes the newest entry with both the key and the value: 1 or 0.
int HashFixed_RemoveSpecific(HashFixed* table, u32 key, void* value);
void HashFixed_Flush(HashFixed* table);
void HashFixed_Delete(HashFixed* table);
u32 HashFixed_NumEntries(const HashFixed* table);
void HashFixed_Call(HashFixed* table, HashFixed_CallFn cb, void* user);

// Walks the chains and the store and reports each fault, naming the table and
// the node by console address: every node chained once, in its key's bucket,
// and either chained or on the free stack, never both; the counts agree.
// True when sound; reads only.
bool HashFixed_Check(const HashFixed* table);
