#include "script/CompileArena.h"

#include "core/Assert.h"

#ifdef BRASH_ASAN
#include <sanitizer/asan_interface.h>
#endif

#define COMPILE_ARENA_INLINE inline __attribute__((always_inline))

namespace {

// Under the sanitizer a chunk's free part stays poisoned and every block
// keeps a poisoned word after it, so an overrun of one block is caught as it
// would be between two blocks of the heap.
#ifdef BRASH_ASAN
const size_t kRedZoneBytes = 8;
void OpenArenaBytes(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
void CloseArenaBytes(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
#else
const size_t kRedZoneBytes = 0;
void OpenArenaBytes(void*, size_t) {}
void CloseArenaBytes(void*, size_t) {}
#endif

// Chunks double from the first size up to the last; a request too large to
// share a chunk has a block of its own on the same list.
const size_t kFirstChunkBytes = 4096;
const size_t kLastChunkBytes = 32768;
const size_t kOwnBlockBytes = 4096;

struct ArenaChunk {
  ArenaChunk* next;
};
static_assert(sizeof(ArenaChunk) == 8, "objects after a chunk's link stay 8-aligned");

// The second run: chunks of one size, kept from one release to the next.
const size_t kShortChunkBytes = 16384;
const int kShortChunks = 16;

struct CompileArenaState {
  bool on = false;
  u8* cur = nullptr;  // the free part of the newest chunk
  u8* end = nullptr;
  ArenaChunk* chunks = nullptr;  // every chunk, the second run's too
  size_t nextChunk = kFirstChunkBytes;
  u8* shortChunk[kShortChunks] = {};  // their usable bytes
  int shortCount = 0;
  int shortAt = -1;  // the chunk in use
  u8* shortCur = nullptr;
  u8* shortEnd = nullptr;
  // The heap has once refused a chunk: the heap says so at each request it
  // refuses, so the arena asks for no more chunks, only blocks of the sizes
  // asked for. Once it refuses one of those too the compilation has failed,
  // and nothing more is asked of it.
  bool noChunks = false;
  bool out = false;
};
CompileArenaState gCompileArena;

// A chunk of bytes (its link included) on the current heap; null when the
// heap has no such block.
u8* NewArenaChunk(size_t bytes) {
  if (gCompileArena.out) return nullptr;
  auto* chunk = static_cast<ArenaChunk*>(_Mem_AllocAlign(u32(bytes), 3));
  if (!chunk) return nullptr;
  chunk->next = gCompileArena.chunks;
  gCompileArena.chunks = chunk;
  CloseArenaBytes(chunk + 1, bytes - sizeof(ArenaChunk));
  return reinterpret_cast<u8*>(chunk + 1);
}

// size counts the block's red zone.
__attribute__((noinline)) void* ArenaAllocSlow(size_t size) {
  CompileArenaState& a = gCompileArena;
  const bool chunked = size <= kOwnBlockBytes && !a.noChunks;
  u8* start = chunked ? NewArenaChunk(a.nextChunk) : nullptr;
  if (start) {
    a.end = start + (a.nextChunk - sizeof(ArenaChunk));
    if (a.nextChunk < kLastChunkBytes) a.nextChunk *= 2;
    a.cur = start + size;
  } else {
    // A large request, or a heap too full for the next chunk that may still
    // hold this one: a block of its own.
    if (chunked) a.noChunks = true;
    start = NewArenaChunk(sizeof(ArenaChunk) + size);
    if (!start) {
      a.out = true;
      return nullptr;
    }
  }
  OpenArenaBytes(start, size - kRedZoneBytes);
  return start;
}

// Size bytes (its red zone counted) from the free part [cur, end) of a
// chunk; null when they do not fit.
COMPILE_ARENA_INLINE void* Carve(u8*& cur, const u8* end, size_t size) {
  if (size > size_t(end - cur)) return nullptr;
  void* p = cur;
  cur += size;
  OpenArenaBytes(p, size - kRedZoneBytes);
  return p;
}

// A block of the first run; size counts its red zone.
COMPILE_ARENA_INLINE void* ArenaBump(size_t size) {
  CompileArenaState& a = gCompileArena;
  if (void* p = Carve(a.cur, a.end, size)) return p;
  return ArenaAllocSlow(size);
}

// A request's bytes in the arena with its red zone; 0 for one no heap holds.
COMPILE_ARENA_INLINE size_t ArenaBytes(size_t size) {
  return size > 0xFFFF0000u ? 0 : ((size + 7) & ~size_t(7)) + kRedZoneBytes;
}

// The second run's next chunk, kept or new; past the last one a batch
// continues in the first run, where nothing is released early.
__attribute__((noinline)) void* ArenaAllocShortSlow(size_t size) {
  CompileArenaState& a = gCompileArena;
  const size_t usable = kShortChunkBytes - sizeof(ArenaChunk);
  if (size > usable) return ArenaBump(size);
  if (a.shortAt + 1 == a.shortCount) {
    if (a.shortCount == kShortChunks || a.noChunks) return ArenaBump(size);
    u8* chunk = NewArenaChunk(kShortChunkBytes);
    if (!chunk) {
      a.noChunks = true;
      return ArenaBump(size);
    }
    a.shortChunk[a.shortCount++] = chunk;
  }
  ++a.shortAt;
  u8* start = a.shortChunk[a.shortAt];
  a.shortCur = start + size;
  a.shortEnd = start + usable;
  OpenArenaBytes(start, size - kRedZoneBytes);
  return start;
}

}  // namespace

void CompileArena_Begin() {
  BRASH_ASSERT(!gCompileArena.on, "one compilation at a time");
  gCompileArena = CompileArenaState{};
  gCompileArena.on = true;
}

void CompileArena_End(bool heapDropped) {
  if (!heapDropped) {
    for (ArenaChunk* c = gCompileArena.chunks; c;) {
      ArenaChunk* next = c->next;
      Mem_Free(c);
      c = next;
    }
  }
  gCompileArena = CompileArenaState{};
}

void* CompileArena_Alloc(size_t size) noexcept {
  if (!gCompileArena.on) return Mem_New(size);
  const size_t bytes = ArenaBytes(size);
  return bytes ? ArenaBump(bytes) : nullptr;
}

void CompileArena_Free(void* p) noexcept {
  if (!gCompileArena.on) Mem_Delete(p);
}

bool CompileArena_IsOn() { return gCompileArena.on; }

void* CompileArena_AllocShort(size_t size) noexcept {
  CompileArenaState& a = gCompileArena;
  if (!a.on) return Mem_New(size);
  const size_t bytes = ArenaBytes(size);
  if (!bytes) return nullptr;
  if (void* p = Carve(a.shortCur, a.shortEnd, bytes)) return p;
  return ArenaAllocShortSlow(bytes);
}

void CompileArena_ReleaseShort() {
  CompileArenaState& a = gCompileArena;
  if (!a.on) return;
  for (int i = 0; i <= a.shortAt; ++i) CloseArenaBytes(a.shortChunk[i], kShortChunkBytes - sizeof(ArenaChunk));
  a.shortAt = -1;
  a.shortCur = a.shortEnd = nullptr;
}

#undef COMPILE_ARENA_INLINE
