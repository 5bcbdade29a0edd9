// A read-only hash table baked by the data tools and searched in place inside
// loaded data. Elements are stored grouped by bucket (key mod buckets) and each
// begins with its big-endian 32-bit key; every offset counts from the table's
// start. The table is never built at run time.
#pragma once
#include "core/BigEndian.h"

struct HashCompact {
  be_u32 buckets;  // 0: an empty table
  be_u32 elements;
  be_u32 bucketsOffset;  // u32 per bucket: index of its first element
  be_u32 elementsOffset;
  be_u32 elementSize;
  u8 unused[12];
};
static_assert(sizeof(HashCompact) == 32);

// 1 when a table of size bytes holds every bucket start and element it
// declares and each bucket start lies within the elements; otherwise prints
// why and returns 0. Loaders check a table once before any lookup.
int HashCompact_Check(const HashCompact* table, u32 size);

// The first element of the key's bucket whose key matches, or null.
void* HashCompact_Find(const HashCompact* table, u32 key);
// Up to max matching elements of the key's bucket in element order, with their
// element indices when indices is not null; returns how many.
int HashCompact_FindAll(const HashCompact* table, u32 key, int max, void** out, u32* indices);
// Element i (not range checked).
void* HashCompact_Element(const HashCompact* table, u32 i);
u32 HashCompact_Size(const HashCompact* table);
u32 HashCompact_NumElements(const HashCompact* table);
// Frees a table held in a block of its own (tables inside an image go with it).
void HashCompact_Delete(HashCompact* table);
// Bytes of header, bucket starts and elements as the data tools lay them out.
u32 HashCompact_Sizeof(const HashCompact* table);
