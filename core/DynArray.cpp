/*
 * A growable array of fixed-size elements held as raw bytes in one block. Adding grows the block
 * when it is full; removal fills the gap with the last element, so order is not kept. Growth moves
 * the elements, so pointers from DynArray_Element last only until the next growth, and removing or
 * sorting can change what they point to.
 */
#include "core/DynArray.h"

#include <algorithm>
#include <cstring>

#include "core/Mem.h"

namespace {
const int kAddStep = 10;
const u32 kAlign16 = 4;  // Align_t of the storage

u8* At(const DynArray* a, int i) { return a->data + size_t(i) * a->elementSize; }
}  // namespace

DynArray* DynArray_New(int elementSize) {
  auto* a = static_cast<DynArray*>(_Mem_Alloc(sizeof(DynArray)));
  if (!a) return nullptr;
  a->elementSize = elementSize;
  a->capacity = 0;
  a->count = 0;
  a->data = nullptr;
  return a;
}

int DynArray_Grow(DynArray* a, int n) {
  if (n < 1) return 0;
  u64 bytes = (u64(a->capacity) + u64(n)) * u64(a->elementSize);
  // Checked in 64 bits because capacity is an int and the size is passed on as 32 bits, and
  // neither may wrap.
  if (u64(a->capacity) + u64(n) > 0x7FFFFFFF || bytes > 0xFFFFFFFFu) return 0;
  u8* data = static_cast<u8*>(_Mem_AllocAlign(u32(bytes), kAlign16));
  if (!data) return 0;
  if (a->data) {
    std::memcpy(data, a->data, size_t(a->count) * a->elementSize);
    Mem_Free(a->data);
  }
  a->data = data;
  a->capacity += n;
  return 1;
}

int DynArray_Add(DynArray* a, const void* element) {
  if (a->count == a->capacity && !DynArray_Grow(a, kAddStep)) return 0;
  // If the array was full, growth has already freed the old block, so element must not point into
  // it.
  std::memcpy(At(a, a->count), element, size_t(a->elementSize));
  a->count += 1;
  return 1;
}

void DynArray_Remove(DynArray* a, int i) {
  if (i < 0 || i >= a->count) return;
  int last = a->count - 1;
  if (i != last) std::memcpy(At(a, i), At(a, last), size_t(a->elementSize));
  a->count = last;
}

void* DynArray_Element(const DynArray* a, int i) { return i < 0 || i >= a->count ? nullptr : At(a, i); }

int DynArray_NumElements(const DynArray* a) { return a->count; }

// Keeps the block for reuse, unlike DynArray_Flush.
void DynArray_Empty(DynArray* a) { a->count = 0; }

void DynArray_Flush(DynArray* a) {
  if (a->data) Mem_Free(a->data);
  a->data = nullptr;
  a->capacity = 0;
  a->count = 0;
}

void DynArray_Delete(DynArray* a) {
  DynArray_Flush(a);
  Mem_Free(a);
}

// A binary insertion sort done with byte rotations: stable, in place and
// needing no scratch memory, which suits arrays of a few thousand elements.
void DynArray_Sort(DynArray* a, int (*compare)(const void*, const void*)) {
  const size_t es = size_t(a->elementSize);
  for (int i = 1; i < a->count; ++i) {
    const u8* item = At(a, i);
    int lo = 0, hi = i;  // first position whose element compares greater than item
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (compare(item, At(a, mid)) < 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    // The search puts lo after equal elements, which keeps the sort stable: with 1, 3, 3, 5 in
    // front, a new 3 goes to index 3.
    if (lo < i) std::rotate(At(a, lo), At(a, i), At(a, i) + es);
  }
}
