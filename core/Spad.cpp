#include "core/Spad.h"

#include "core/Mem.h"
#include "sdk/os/OS.h"

namespace {

// The ring's record lives in the game's heap like the block it describes,
// so it keeps console addresses and its 16 bytes.
struct SpadRing {
  u32 base;
  u32 size;
  u32 cursor;
  u32 last;
};
static_assert(sizeof(SpadRing) == 16);

SpadRing* gRing = nullptr;

SpadRing* Ring() {
  if (gRing) return gRing;
  SpadRing* ring = static_cast<SpadRing*>(_Mem_Alloc(sizeof(SpadRing)));
  void* block = _Mem_AllocAlign(SPAD_SIZE, 5);
  if (!ring || !block) {
    Mem_Free(ring);
    Mem_Free(block);
    return nullptr;
  }
  ring->base = OS_ToConsole(block);
  ring->size = SPAD_SIZE;
  ring->cursor = ring->base;
  ring->last = 0;
  gRing = ring;
  return ring;
}

}  // namespace

void* Spad_Alloc(unsigned int size) {
  SpadRing* ring = Ring();
  if (!ring) return nullptr;
  if (size > ring->size) {
    OSReport("Spad_Alloc: %u bytes do not fit the %u byte scratch ring\n", size, ring->size);
    return nullptr;
  }
  u32 n = (size + 15) & ~15u;
  // A span that would end exactly at the end also wraps.
  if (ring->cursor + n >= ring->base + ring->size) ring->cursor = ring->base;
  u32 result = ring->cursor;
  ring->cursor += n;
  ring->last = n;
  return OS_FromConsole(result);
}

void Spad_ResetForTests() { gRing = nullptr; }
