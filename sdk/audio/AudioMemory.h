// The kit's allocator over the block the game hands to FMOD_Memory_Initialize:
// first fit over an address-ordered free list, 32-byte granules, neighbours
// merged on free. Nothing of the kit is ever taken from anywhere else, so the
// block's size decides when FMOD_ERR_MEMORY comes, as on the console.
#pragma once
#include "sdk/Types.h"

namespace audiokit {

bool Mem_HasBlock();
// Null when the block has no run large enough (or there is no block).
void* Mem_Alloc(u32 size);
template <typename T>
T* Mem_New(u32 count = 1) {
  return static_cast<T*>(Mem_Alloc(u32(sizeof(T) * count)));
}
void Mem_Free(void* p);
u32 Mem_InUse();
// True while anything is allocated: the block may not change then.
bool Mem_Busy();

}  // namespace audiokit
