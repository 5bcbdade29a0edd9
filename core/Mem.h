// The game's memory: set-up of the five heaps, the heap stack, and the
// allocating front ends every subsystem uses.
//
// Memory map made by the set-up (on the first allocation):
//   "core1 Heap"    MEM1 arena, 17,301,504 bytes
//   "8 Byte Heap"   inside core1, 13,200 slots of 8 bytes
//   "16 Byte Heap"  inside core1, 6,982 slots of 16 bytes
//   "32 Byte Heap"  inside core1, 8,128 slots of 32 bytes
//   "core2 - Heap"  MEM2 arena, 52,428,800 bytes
//
// A subsystem brackets its allocations with Mem_SetHeap(itsHeap) ...
// Mem_SetHeap(nullptr). While nothing is pushed, requests of 32 bytes or less
// go to the small-object heaps. Every allocator prints its message and returns
// null when it cannot serve a request; nothing here throws.
//
// Game classes never use the global operator new. Every game class (or a base
// it derives from) declares MEM_CLASS_ALLOC in its body:
//
//   class Thing {
//    public:
//     MEM_CLASS_ALLOC
//     ...
//   };
//
// so `new Thing` comes from the current heap, 16-byte aligned, and a failed
// allocation gives null without running the constructor (the operators are
// noexcept). A derived class inherits the operators. Raw blocks use _Mem_Alloc
// and _Mem_AllocAlign; everything is freed with Mem_Free or delete.
#pragma once
#include <cstddef>

#include "core/Heap.h"

enum { MEM_STACK_SIZE = 20 };

extern Heap* Mem_pCore1Heap;  // the current heap: the top of the stack (core1 when nothing is pushed)
extern Heap* Mem_pCore2Heap;
extern Heap* Mem_p8ByteHeap;
extern Heap* Mem_p16ByteHeap;
extern Heap* Mem_p32ByteHeap;
extern Heap* Mem_apPushedHeap[MEM_STACK_SIZE];  // entry 0 is core1
extern int Mem_iPushed;                         // heaps pushed above entry 0
extern u8 __TAVMOR_InitSetup;                   // 1 once memory is set up

// Sets memory up once; every allocating front end calls it first.
void Mem_Init();

void* _Mem_Alloc(u32 size);
void* _Mem_AllocAlign(u32 size, Align_t align);
// From core2 without pushing it.
void* _Mem2_Alloc(u32 size);
void* _Mem2_AllocAlign(u32 size, Align_t align);
void Mem_Free(void* p);

// Non-null pushes the heap and makes it current; null pops (nothing when no
// heap is pushed). At most MEM_STACK_SIZE - 1 heaps are pushed above core1; a
// push past that is reported and ignored.
void Mem_SetHeap(Heap* heap);
// The allocator behind the front ends, on a given heap: the room check, then
// the heap, with `who` naming the front end in the out-of-memory message.
void* Mem_AllocFrom(Heap* heap, u32 size, Align_t align, const char* who);

// The bodies of the game's class-level operator new and delete.
void* Mem_New(size_t size) noexcept;
void Mem_Delete(void* p) noexcept;

#define MEM_CLASS_ALLOC                                                       \
  static void* operator new(size_t size) noexcept { return Mem_New(size); }   \
  static void* operator new[](size_t size) noexcept { return Mem_New(size); } \
  static void* operator new(size_t, void* where) noexcept { return where; }   \
  static void operator delete(void* p) noexcept { Mem_Delete(p); }            \
  static void operator delete[](void* p) noexcept { Mem_Delete(p); }          \
  static void operator delete(void*, void*) noexcept {}

// Tests only: forgets every heap and gives the banks back, so that the next
// allocation sets memory up afresh. Every block handed out before is gone.
void Mem_ResetForTests();
// Tests only: forget is called at every later Mem_ResetForTests, so a module
// that keeps a heap of its own from one use to the next drops it with the
// banks instead of allocating into memory that other heaps now hold.
void Mem_OnResetForTests(void (*forget)());
