// A fixed-capacity ring buffer of equal-sized entries in one block: the record,
// then capacity x entrySize bytes of storage.
#pragma once
#include "sdk/Types.h"

struct Queue {
  s32 count;
  u8* read;   // the oldest entry
  u8* write;  // where the next entry goes
  s32 entrySize;
  s32 capacity;
  u8* start;
  u8* end;  // start + capacity x entrySize
};

// One block from the current heap, empty; null when memory is short.
Queue* Queue_New(int capacity, int entrySize);
// Copies the entry in: 1, or 0 when full.
int Queue_Put(Queue* q, const void* entry);
// Copies the oldest entry out and drops it: 1, or 0 when empty.
int Queue_Get(Queue* q, void* out);
// Entry i counted from the oldest (wrapping); null when empty or i < 0.
void* Queue_PeekEntry(const Queue* q, int i);
// Removes entry i, moving every later entry one slot toward the oldest; an
// index outside [0, count) does nothing.
void Queue_DeleteEntry(Queue* q, int i);
void Queue_Flush(Queue* q);
void Queue_Delete(Queue* q);
