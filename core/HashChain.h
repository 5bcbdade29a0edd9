// The chains shared by HashTab and HashFixed: a fixed number of buckets
// (bucket = key mod buckets), each a singly linked chain with the newest node
// first. The tables differ only in where their nodes come from.
#pragma once
#include "sdk/Types.h"

struct HashNode {
  HashNode* next;
  u32 key;
  void* value;
};

enum : u32 { HASH_FLAG_DUPLICATES = 1 };

struct HashChains {
  u32 flags;
  u32 buckets;
  u32 count;
  HashNode** heads;  // one chain head per bucket, right after the table record
};

// Bytes of a table record of header bytes followed by its bucket heads; 0,
// with a message naming who asked, when there are no buckets or the block
// would not fit a 32-bit size.
u32 HashChains_BlockSize(const char* who, size_t header, u32 buckets);
// Empty chains over heads[buckets]; buckets must be at least 1.
void HashChains_Init(HashChains* t, u32 buckets, HashNode** heads);
// The link (a chain head or a node's next) that points at the first node with
// the key, and also the value when matchValue is set; null when there is none.
HashNode** HashChains_Link(const HashChains* t, u32 key, bool matchValue = false, const void* value = nullptr);
void* HashChains_Find(const HashChains* t, u32 key);
u32 HashChains_FindAll(const HashChains* t, u32 key, void** out, u32 max);
// Links the node at the head of the key's bucket.
void HashChains_Push(HashChains* t, HashNode* node, u32 key, void* value);
// Unlinks the node a link points at and returns it.
HashNode* HashChains_Unlink(HashChains* t, HashNode** link);

// fn(node) for every node in bucket order and chain order; the next link is
// read first, so fn may unlink or release the node.
template <typename Fn>
void HashChains_Each(const HashChains* t, Fn fn) {
  for (u32 b = 0; b < t->buckets; ++b) {
    for (HashNode* n = t->heads[b]; n;) {
      HashNode* next = n->next;
      fn(n);
      n = next;
    }
  }
}

// release(node) for every node, then all buckets empty and count 0.
template <typename Fn>
void HashChains_Drain(HashChains* t, Fn release) {
  HashChains_Each(t, release);
  for (u32 b = 0; b < t->buckets; ++b) t->heads[b] = nullptr;
  t->count = 0;
}
