/*
 * Looks keys up in a hash table stored as one block, with bucket and key words read through
 * BE_Read and positions given as offsets from the block's start. Each bucket holds only the index
 * of its first element, and its run ends where the next bucket's begins. Run HashCompact_Check on
 * a loaded block first, because the lookups do no bounds checks of their own.
 */
#include "core/HashCompact.h"

#include "core/Mem.h"
#include "sdk/os/OS.h"

namespace {

const u8* Base(const HashCompact* t) { return reinterpret_cast<const u8*>(t); }

u32 BucketStart(const HashCompact* t, u32 b) { return BE_Read<u32>(Base(t) + t->bucketsOffset + 4 * b); }

// Elements [first, end) of the key's bucket; an empty range for a table of no buckets.
void BucketRange(const HashCompact* t, u32 key, u32* first, u32* end) {
  // With starts 0, 2, 2 and 5 elements, key 8 falls in bucket 2 and covers elements 2 to 4, while
  // key 7 falls in bucket 1, which is empty.
  u32 buckets = t->buckets;
  if (buckets == 0) {
    *first = *end = 0;
    return;
  }
  u32 b = key % buckets;
  *first = BucketStart(t, b);
  *end = b < buckets - 1 ? BucketStart(t, b + 1) : u32(t->elements);
}

u32 KeyOf(const HashCompact* t, u32 i) { return BE_Read<u32>(HashCompact_Element(t, i)); }

}  // namespace

int HashCompact_Check(const HashCompact* t, u32 size) {
  if (size < sizeof(HashCompact)) {
    OSReport("HashCompact - Error, table cut short: %u bytes\n", size);
    return 0;
  }
  // Widened to 64 bits so that the sums and products below can't wrap.
  u64 buckets = t->buckets, elements = t->elements, elementSize = t->elementSize;
  if (buckets && u64(t->bucketsOffset) + 4 * buckets > size) {
    OSReport("HashCompact - Error, %llu buckets at offset %u run past the table's %u bytes\n",
             (unsigned long long)buckets, u32(t->bucketsOffset), size);
    return 0;
  }
  // Each element starts with its 4-byte key, so a smaller size is refused.
  if (elements && (elementSize < 4 || u64(t->elementsOffset) + elements * elementSize > size)) {
    OSReport("HashCompact - Error, %llu elements of %llu bytes at offset %u do not fit the table's %u bytes\n",
             (unsigned long long)elements, (unsigned long long)elementSize, u32(t->elementsOffset), size);
    return 0;
  }
  // Starts at or below the element count keep every run inside the array; a start beyond the next
  // one just gives an empty run.
  for (u32 b = 0; b < buckets; ++b) {
    if (BucketStart(t, b) > elements) {
      OSReport("HashCompact - Error, bucket %u starts at element %u of %llu\n", b, BucketStart(t, b),
               (unsigned long long)elements);
      return 0;
    }
  }
  return 1;
}

void* HashCompact_Find(const HashCompact* t, u32 key) {
  u32 first, end;
  BucketRange(t, key, &first, &end);
  for (u32 i = first; i < end; ++i)
    if (KeyOf(t, i) == key) return HashCompact_Element(t, i);
  return nullptr;
}

// Stops at max, so a full result may leave matches unreported.
int HashCompact_FindAll(const HashCompact* t, u32 key, int max, void** out, u32* indices) {
  u32 first, end;
  BucketRange(t, key, &first, &end);
  int n = 0;
  for (u32 i = first; i < end && n < max; ++i) {
    if (KeyOf(t, i) != key) continue;
    out[n] = HashCompact_Element(t, i);
    if (indices) indices[n] = i;
    ++n;
  }
  return n;
}

void* HashCompact_Element(const HashCompact* t, u32 i) {
  // Images are loaded into writable memory; the table is only read here.
  return const_cast<u8*>(Base(t) + t->elementsOffset + size_t(i) * t->elementSize);
}

// The number of buckets, not of elements.
u32 HashCompact_Size(const HashCompact* t) { return t->buckets; }

u32 HashCompact_NumElements(const HashCompact* t) { return t->elements; }

// Adds up the parts without consulting the offsets, so gaps between them are not counted.
u32 HashCompact_Sizeof(const HashCompact* t) {
  return u32(sizeof(HashCompact)) + 4 * t->buckets + t->elements * t->elementSize;
}

// Header, buckets and elements go together, so element pointers from earlier lookups become
// invalid.
void HashCompact_Delete(HashCompact* t) { Mem_Free(t); }
