// The console's memory banks, emulated inside one host reservation.
//
// MEM1 (24 MB) sits at console address 0x80000000, MEM2 (64 MB) at 0x90000000
// and the locked cache (16 KB) at 0xE0000000. Every heap the game carves comes
// from these banks, so every game object has a 32-bit console address; records
// that stored pointers on the console store these addresses.
#pragma once
#include <atomic>

#include "sdk/Types.h"

enum : u32 {
  OS_MEM1_BASE = 0x80000000u,
  OS_MEM1_SIZE = 24u * 1024 * 1024,
  OS_MEM2_BASE = 0x90000000u,
  OS_MEM2_SIZE = 64u * 1024 * 1024,
  OS_LC_BASE = 0xE0000000u,
  OS_LC_SIZE = 16u * 1024,
};

// Reserves the banks on first use; later calls do nothing.
void OSMem_Init();
// Puts both arenas back to their full extent (tests that re-carve memory).
void OSMem_ResetArenas();

void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void OSSetMEM1ArenaLo(void* lo);
void OSSetMEM1ArenaHi(void* hi);
void OSSetMEM2ArenaLo(void* lo);
void OSSetMEM2ArenaHi(void* hi);
// Carves from the low end of the arena; align must be a power of two.
// Returns null (with a message) when the arena cannot hold the block.
void* OSAllocFromMEM1ArenaLo(u32 size, u32 align);
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align);

// Base of the locked cache (valid once LCEnable has run).
void* LCGetBase();
void LCEnable();
void LCDisable();
// Queues a copy of numBlocks 32-byte blocks (0 means 128) from main memory
// into the locked cache. The copy is done at once here; a destination outside
// the locked cache, or a copy that would leave it, is refused with a message.
void LCLoadBlocks(void* destTag, void* srcAddr, u32 numBlocks);
// Waits until at most len transfers are queued: every copy is already done.
void LCQueueWait(u32 len);
void DCZeroRange(void* addr, u32 size);
void DCFlushRange(void* addr, u32 size);
void DCInvalidateRange(void* addr, u32 size);
void DCStoreRange(void* addr, u32 size);

// True when p lies inside one of the banks (or is null).
bool OS_IsConsolePointer(const void* p);
// Host pointer to console address; null gives 0. A pointer outside the banks
// aborts the program with a message: it can never be stored in a record.
inline u32 OS_ToConsole(const void* p);
// Console address to host pointer; 0 gives null, an address outside the banks aborts.
inline void* OS_FromConsole(u32 addr);
// The out-of-line forms, which also handle the locked cache and the failures.
u32 OS_ToConsoleSlow(const void* p);
void* OS_FromConsoleSlow(u32 addr);

namespace os_detail {
// Start of the reservation (MEM1, then MEM2), published once the banks exist.
// The heaps convert addresses on every call, so MEM1 and MEM2 convert inline.
extern std::atomic<u8*> gMemBase;
}  // namespace os_detail

inline u32 OS_ToConsole(const void* p) {
  const u8* base = os_detail::gMemBase.load(std::memory_order_acquire);
  if (base && p) {
    uintptr_t off = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base);
    if (off < OS_MEM1_SIZE) return OS_MEM1_BASE + u32(off);
    if (off - OS_MEM1_SIZE < OS_MEM2_SIZE) return OS_MEM2_BASE + u32(off - OS_MEM1_SIZE);
  }
  return OS_ToConsoleSlow(p);
}

inline void* OS_FromConsole(u32 addr) {
  u8* base = os_detail::gMemBase.load(std::memory_order_acquire);
  if (base) {
    if (addr - OS_MEM1_BASE < OS_MEM1_SIZE) return base + (addr - OS_MEM1_BASE);
    if (addr - OS_MEM2_BASE < OS_MEM2_SIZE) return base + OS_MEM1_SIZE + (addr - OS_MEM2_BASE);
  }
  return OS_FromConsoleSlow(addr);
}
// As OS_FromConsole, but an address outside the banks gives null (for
// addresses read from files, which are checked rather than trusted).
void* OS_TryFromConsole(u32 addr);

// A 32-bit console address that stands for a T*; 0 is null.
template <typename T>
struct Ptr32 {
  u32 addr = 0;

  Ptr32() = default;
  Ptr32(T* p) : addr(OS_ToConsole(p)) {}
  static Ptr32 FromAddress(u32 a) {
    Ptr32 r;
    r.addr = a;
    if (a) (void)OS_FromConsole(a);
    return r;
  }
  T* get() const { return static_cast<T*>(OS_FromConsole(addr)); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return addr != 0; }
  bool operator==(const Ptr32& o) const { return addr == o.addr; }
};
static_assert(sizeof(Ptr32<int>) == 4);
