/*
 * Stores the camera and ambient values that renderers share, and hands out short-lived vertex
 * blocks from one ring. Elmvar_Open must run before VtxHeap_AllocV can return anything but null.
 * Blocks are not freed one by one: when the tail has no room, the cursor goes back to the base and
 * older blocks are overwritten.
 */
#include "render/Elmvar.h"

#include <cstdint>
#include <cstring>

#include "core/Mem.h"
#include "sdk/os/OS.h"

Mtx_t Elmvar_PerspMtx;
Mtx_t Elmvar_CamToWorldMtx;
Mtx_t Elmvar_WorldToCamMtx;
V_t Elmvar_CamEye;
V_t Elmvar_CamLook;
f32 Elmvar_CamY, Elmvar_CamXZ, Elmvar_CamRoll;
f32 Elmvar_CamNear, Elmvar_CamFar, Elmvar_CamFovY, Elmvar_CamFovX;
Frustum Elmvar_ScreenFrustum;
Sphere Elmvar_ScreenFrustumBSphere;
V_t Elmvar_Ambient;
f32 Elmvar_PolyFactor, Elmvar_PolyUnits;
VtxHeap Elmvar_VtxHeap;
u8* Elmvar_pVtxHeapBase;
u32 Elmvar_vVtxHeapSize;

namespace {

// The alignment is an exponent: 5 gives mask 31, so 0x1004 becomes 0x1020, while 0x1020 stays put.
u8* AlignUp(u8* p, u32 alignment) {
  const uintptr_t mask = (uintptr_t(1) << alignment) - 1;
  return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + mask) & ~mask);
}

}  // namespace

void Elmvar_Open(u32 bytes) {
  if (Elmvar_pVtxHeapBase) return;
  void* memory = _Mem_AllocAlign(bytes, 5);
  if (!memory) {
    OSReport("Elmvar_Open: no room for a vertex heap of %u bytes\n", bytes);
    return;
  }
  Elmvar_pVtxHeapBase = static_cast<u8*>(memory);
  Elmvar_vVtxHeapSize = bytes;
  VtxHeap_Init(&Elmvar_VtxHeap, memory, bytes);
}

void Elmvar_Update(float) { VtxHeap_Flush(); }

void VtxHeap_Init(VtxHeap* heap, void* memory, u32 bytes) {
  heap->base = static_cast<u8*>(memory);
  heap->size = bytes;
  heap->cursor = heap->base;
  heap->highest = heap->base;
  heap->reset = VtxHeap_Core;
  heap->spare = 0;
}

// The peak is taken before the cursor is rewound, so the lap in progress is not in it yet.
void VtxHeap_Core(VtxHeap* heap) {
  if (heap->cursor > heap->highest) heap->highest = heap->cursor;
  heap->cursor = heap->base;
}

void* VtxHeap_AllocV(u32 count, u32 alignment, void** out) {
  VtxHeap* heap = &Elmvar_VtxHeap;
  void* block = nullptr;
  // For example, 5 vertices become 8: 96 bytes are taken and the last 36 are zeroed.
  const u32 rounded = (count + 3) & ~3u;
  const u32 bytes = rounded * VTXHEAP_VERTEX_BYTES;
  u8* const end = heap->base + heap->size;
  u8* start = heap->base ? AlignUp(heap->cursor, alignment) : nullptr;
  // Aligning can push start past end; that is tested first because the unsigned difference would
  // wrap to a huge size.
  if (start && (start > end || u32(end - start) < bytes)) {
    VtxHeap_Core(heap);
    start = AlignUp(heap->base, alignment);
    // A block the whole heap cannot hold would overrun it on every lap.
    if (start > end || u32(end - start) < bytes) {
      OSReport("VtxHeap_AllocV: %u vertices do not fit the %u-byte heap\n", rounded, heap->size);
      start = nullptr;
    }
  }
  if (start) {
    heap->cursor = start + bytes;
    std::memset(start + count * VTXHEAP_VERTEX_BYTES, 0, (rounded - count) * VTXHEAP_VERTEX_BYTES);
    block = start;
  }
  if (out) *out = block;
  return block;
}

void VtxHeap_Flush() {}
