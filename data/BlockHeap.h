// The one large heap of streamed data, in the second memory bank. Every block
// it hands out is 128-byte aligned so the disc layer can read straight into it.
#pragma once
#include "core/Heap.h"

class BlockHeap {
 public:
  // Makes the heap kilobytes x 1,024 bytes large; null (after the allocator's
  // message) when the bank cannot hold it, or when the heap already exists.
  static Heap* Create(u32 kilobytes);
  static void* Alloc(u32 size);
  static void Free(void* p);
  static Heap* GetHeapPointer() { return mpHeap; }
  static void Destroy();

  static u32 mvMemorySize;

 private:
  static Heap* mpHeap;
};
