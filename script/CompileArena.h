// The memory of one compilation. A file's symbols, tree nodes and operations
// number in the hundreds of thousands and all die together when it is done:
// while a compilation runs they are carved in order from chunks taken from
// the current heap, and the chunks go back all at once at its end, so making
// one costs a few instructions and none is freed on its own. Outside a
// compilation (a parser or a code generator used on its own) every call
// falls through to the heap, block by block.
#pragma once
#include <cstddef>
#include <cstring>

#include "core/Mem.h"

// Starts a compilation's arena; there is one at a time.
void CompileArena_Begin();
// Ends it: its chunks go back to the heaps they came from, unless the heap
// that holds them is dropped whole (heapDropped), which takes them along.
void CompileArena_End(bool heapDropped);
// Size bytes, 8-aligned; null when the heap cannot give another chunk.
void* CompileArena_Alloc(size_t size) noexcept;
// Nothing while the arena is on (its end gives everything back); otherwise
// the block goes back to its heap.
void CompileArena_Free(void* p) noexcept;

// A second run of chunks for objects that die together well before the
// compilation ends (a function's operations, once it is encoded): a release
// makes their memory the next batch's, which then finds it in the cache.
// Off the arena, the heap's, as CompileArena_Alloc.
void* CompileArena_AllocShort(size_t size) noexcept;
// Every block of the second run is free again; nothing while the arena is
// off. Only blocks nobody reads any more may be released so.
void CompileArena_ReleaseShort();
bool CompileArena_IsOn();

// The class-level operators of the compiler's own objects (in place of
// MEM_CLASS_ALLOC): from the arena while a compilation runs.
#define COMPILE_CLASS_ALLOC                                                              \
  static void* operator new(size_t size) noexcept { return CompileArena_Alloc(size); }   \
  static void* operator new[](size_t size) noexcept { return CompileArena_Alloc(size); } \
  static void* operator new(size_t, void* where) noexcept { return where; }              \
  static void operator delete(void* p) noexcept { CompileArena_Free(p); }                \
  static void operator delete[](void* p) noexcept { CompileArena_Free(p); }              \
  static void operator delete(void*, void*) noexcept {}

// The same for objects of the second run.
#define COMPILE_SHORT_CLASS_ALLOC                                                           \
  static void* operator new(size_t size) noexcept { return CompileArena_AllocShort(size); } \
  static void* operator new(size_t, void* where) noexcept { return where; }                 \
  static void operator delete(void* p) noexcept { CompileArena_Free(p); }                   \
  static void operator delete(void*, void*) noexcept {}

// A run of values in the arena that grows by doubling; a run outgrown is
// left to the arena.
template <class T>
struct CompileArenaList {
  T* items = nullptr;
  int count = 0;
  int capacity = 0;

  // False when memory is short; the run is then as it was.
  bool Add(T item) {
    if (count == capacity) {
      const int grown = capacity ? capacity * 2 : 4;
      T* more = static_cast<T*>(CompileArena_Alloc(size_t(grown) * sizeof(T)));
      if (!more) return false;
      if (count) std::memcpy(static_cast<void*>(more), items, size_t(count) * sizeof(T));
      CompileArena_Free(items);
      items = more;
      capacity = grown;
    }
    items[count++] = item;
    return true;
  }
  void Release() {
    CompileArena_Free(items);
    *this = CompileArenaList();
  }
};
