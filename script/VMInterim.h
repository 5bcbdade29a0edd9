// TEMPORARY: stands in for the core heaps, pools, hash table and identifiers
// until they are on the main branch; removed when they land.
#pragma once
#include "sdk/Types.h"

void* _Mem_Alloc(u32 size);
void* _Mem_AllocAlign(u32 size, int align);
void Mem_Free(void* p);

class MemPool {
 public:
  MemPool(int count, int pageSize);
  ~MemPool();
  void* AllocDataPage(int, int);
  void DeletePage(void* page);
  int count;
  int pageSize;
  u8* pages;
  u16 freeHead;
  int freeCount;
};

struct HashTab;
HashTab* HashTab_New(unsigned buckets);
void HashTab_Insert(HashTab* t, unsigned key, void* value);
void* HashTab_Find(const HashTab* t, unsigned key);
void HashTab_Remove(HashTab* t, unsigned key);
void HashTab_Delete(HashTab* t);
unsigned HashTab_NumEntries(const HashTab* t);
void HashTab_Call(HashTab* t, void (*cb)(HashTab*, unsigned key, void* value, void* user), void* user);

namespace Ostvale {
class Crc32 {
 public:
  Crc32(const char* text, bool fold = true);
  Crc32(const void* data, unsigned long length, bool fold);
  u32 GetValue() const { return value; }
  u32 value;
};
}  // namespace Ostvale
