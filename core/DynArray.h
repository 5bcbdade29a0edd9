// A growable array of equal-sized elements copied in by value. Removal moves
// the last element into the hole, so the order is not kept.
#pragma once
#include "sdk/Types.h"

struct DynArray {
  s32 elementSize;
  s32 capacity;
  s32 count;
  u8* data;  // 16-byte aligned, from the current heap; null until the first growth
};

// The record from the current heap, empty and without storage; null when
// memory is short.
DynArray* DynArray_New(int elementSize);
// Room for n more elements: 1, or 0 (array unchanged) when n < 1 or memory is short.
int DynArray_Grow(DynArray* array, int n);
// Copies the element in at the end, growing by 10 when full: 1, or 0 when it
// could not grow.
int DynArray_Add(DynArray* array, const void* element);
// Copies the last element over element i; an index outside [0, count) does nothing.
void DynArray_Remove(DynArray* array, int i);
void* DynArray_Element(const DynArray* array, int i);
int DynArray_NumElements(const DynArray* array);
// Count 0, storage kept.
void DynArray_Empty(DynArray* array);
// Storage freed, capacity and count 0.
void DynArray_Flush(DynArray* array);
void DynArray_Delete(DynArray* array);
// Sorts with the caller's compare; elements that compare equal keep their order.
void DynArray_Sort(DynArray* array, int (*compare)(const void*, const void*));
