/*
 * Passes entries by copy through a ring: Queue_Put fills the slot at write, Queue_Get empties the
 * one at read, and Advance wraps either at end. The two pointers are equal both when the queue is
 * empty and when it is full, so count alone tells these apart.
 */
#include "core/Queue.h"

#include <cstring>

#include "core/Mem.h"
#include "sdk/os/OS.h"

namespace {

u8* Advance(const Queue* q, u8* p) {
  p += q->entrySize;
  return p >= q->end ? q->start : p;
}

u8* Back(const Queue* q, u8* p) { return (p == q->start ? q->end : p) - q->entrySize; }

}  // namespace

Queue* Queue_New(int capacity, int entrySize) {
  // The header's size is taken off the limit so that the whole block fits the 32-bit size passed
  // on.
  if (capacity < 0 || entrySize < 1 || u64(capacity) * u64(entrySize) > 0xFFFFFFFFu - sizeof(Queue)) {
    OSReport("Queue_New - Error, cannot make a queue of %d entries of %d bytes\n", capacity, entrySize);
    return nullptr;
  }
  auto* q = static_cast<Queue*>(_Mem_Alloc(u32(sizeof(Queue) + size_t(capacity) * entrySize)));
  if (!q) return nullptr;
  q->entrySize = entrySize;
  q->capacity = capacity;
  q->start = reinterpret_cast<u8*>(q + 1);
  q->end = q->start + size_t(capacity) * entrySize;
  Queue_Flush(q);
  return q;
}

int Queue_Put(Queue* q, const void* entry) {
  if (q->count == q->capacity) return 0;
  std::memcpy(q->write, entry, size_t(q->entrySize));
  q->write = Advance(q, q->write);
  q->count += 1;
  return 1;
}

int Queue_Get(Queue* q, void* out) {
  if (q->count == 0) return 0;
  std::memcpy(out, q->read, size_t(q->entrySize));
  q->read = Advance(q, q->read);
  q->count -= 1;
  return 1;
}

void* Queue_PeekEntry(const Queue* q, int i) {
  if (q->count == 0 || i < 0) return nullptr;
  // With capacity 4 and read at slot 3, entry 2 is slot (3 + 2) % 4 = 1. The count test above also
  // keeps a capacity of 0 from the modulo.
  size_t slot = (size_t(q->read - q->start) / q->entrySize + size_t(i)) % size_t(q->capacity);
  return q->start + slot * q->entrySize;
}

void Queue_DeleteEntry(Queue* q, int i) {
  if (i < 0 || i >= q->count) return;
  u8* p = static_cast<u8*>(Queue_PeekEntry(q, i));
  u8* last = Back(q, q->write);
  // Removing entry 1 of A, B, C, D copies C, then D, one slot back, and write steps back to D's
  // old slot. For the newest entry nothing is copied.
  while (p != last) {
    u8* next = Advance(q, p);
    std::memcpy(p, next, size_t(q->entrySize));
    p = next;
  }
  q->write = last;
  q->count -= 1;
}

void Queue_Flush(Queue* q) {
  q->count = 0;
  q->read = q->write = q->start;
}

void Queue_Delete(Queue* q) { Mem_Free(q); }
