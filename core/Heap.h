// Named heaps of fixed size carved from the console's memory banks.
//
// A general heap keeps its free blocks on a circular list in address order and
// allocates best fit, carving each block from the top of the chosen free block.
// Block headers, the free list and the small-object slot lists hold console
// addresses, so every size and count is the same as on the console: a block
// header is 8 bytes, the heap header 64, and a new heap of S bytes holds one
// free block of S - 64 bytes.
//
// Most code allocates through the front ends in core/Mem.h, which also own the
// heap stack and the small-object heaps; this file is the allocator itself.
#pragma once
#include "sdk/Types.h"

// An alignment exponent: blocks are aligned to 1 << Align_t bytes
// (3 = 8 bytes, 4 = 16, 5 = 32, 6 = 64, 7 = 128).
typedef int Align_t;

// Precedes every general block. Free: {next free block, free bytes after this
// header}. In use: {owning heap, bytes from the returned address to the end of
// the block}. Both words are console addresses or byte counts.
struct HeapBlock {
  u32 word;
  u32 size;
};
static_assert(sizeof(HeapBlock) == 8);

// The heap header sits at the start of the heap's own memory.
struct Heap {
  char name[24];  // at most 23 characters, always terminated
  u32 base;       // general heap: its own address; small-object heap: its first slot
  u32 size;       // general heap: total bytes with this header; small-object heap: its slot area
  u32 used;       // bytes handed out, each general block counted with its header
  u32 lowWater;   // least free space ever seen (size - used - 64)
  Align_t defaultAlign;
  u32 listA;            // small-object heaps: free slots (8-byte heap: its odd 8-byte positions)
  u32 listB;            // 8-byte heap: free slots at 16-byte-aligned positions
  u32 rover;            // general heaps: the free block after which the next search starts; 0 when none is free
  HeapBlock firstFree;  // header of the block right after this header
};
static_assert(sizeof(Heap) == 64);

enum : u32 { HEAP_HEADER_SIZE = sizeof(Heap), HEAP_BLOCK_HEADER_SIZE = sizeof(HeapBlock) };

// Builds a heap over caller memory (inside the console banks); returns the
// block's address as the heap. A size too small for the header gives null.
Heap* Heap_NewInPlace(void* block, u32 size, const char* name);
// Allocates size bytes from the current heap (core2 for Mem2) and builds a
// named heap in them; null, after the allocator's message, when it cannot.
Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align);
Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align);
// Gives a heap made by Heap_NewInMem1/2 back to the heap it came from.
void Heap_Delete(Heap* heap);

// While no heap is pushed (see Mem_SetHeap), requests of 32 bytes or less are
// served by the small-object heaps whatever heap is named here.
void* Heap_Alloc(Heap* heap, u32 size);
void* Heap_AllocAlign(Heap* heap, u32 size, Align_t align);
// Frees any block of any heap: small-object slots are found by address, every
// other block by its header. Null is ignored; a general block that is not in
// use (freed twice) is refused with a message naming its address.
void Heap_Free(void* p);
u32 Heap_Base(Heap* heap);

// Sets a small-object heap's slot area and chains its slots (memory set-up).
void Heap_InitSlots(Heap* heap, u32 slotSize);

// Best fit and the neighbour search on free use each general heap's index of
// its free blocks; off, they walk the free list, the reference the index must
// match block for block (for tests).
void Heap_UseFreeIndex(bool on);

// Walks a heap and reports each fault it finds, naming the heap and the
// block's address; true when the heap is sound. A general heap: its free list
// in address order and circular through the rover, free neighbours merged,
// every block inside the heap and owned by it, the free and used bytes adding
// up to the heap, and the free-block index holding the list's blocks. A small-object heap (the three of core/Mem.h):
// every free slot inside its area on its own list, the free and used slots adding up. Reads only; safe on a corrupt
// heap.
bool Heap_Check(const Heap* heap);
// The blocks a heap has handed out and not had back: a small-object heap's
// slots in use, a general heap's blocks in use (a heap made inside another
// counts as one block of it). Reads only.
u32 Heap_LiveBlocks(const Heap* heap);
