/*
 * Backs three emulated memory banks with one host mapping, made on first use, and translates
 * between host pointers and 32-bit console addresses. Functions that need the banks call
 * OSMem_Init themselves, so callers need no set-up order. An arena is a pair of marks inside a
 * bank: allocation raises the low mark, and single blocks are not given back. The locked cache has
 * no arena and is reached through its base and a checked copy.
 */
#include "sdk/os/OSMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

std::atomic<u8*> os_detail::gMemBase{nullptr};

namespace {

// One reservation holds the three banks back to back, each at a page boundary.
constexpr size_t kMem1Offset = 0;
// MEM2 must start exactly where MEM1 ends, because the inline converters in the header reach it by
// adding OS_MEM1_SIZE to the start of the reservation.
constexpr size_t kMem2Offset = OS_MEM1_SIZE;
constexpr size_t kLcOffset = size_t(OS_MEM1_SIZE) + OS_MEM2_SIZE;
constexpr size_t kTotal = kLcOffset + OS_LC_SIZE;

u8* gBase = nullptr;
std::once_flag gInitOnce;
// Set once the banks exist, so every later conversion skips the once-flag.
std::atomic<bool> gReady{false};

struct Arena {
  u8* lo;
  u8* hi;
};
Arena gMem1, gMem2;

u8* Mem1() { return gBase + kMem1Offset; }
u8* Mem2() { return gBase + kMem2Offset; }
u8* Lc() { return gBase + kLcOffset; }

void Reserve() {
  // Anonymous pages read as zero until written, so the banks start cleared.
  void* p = mmap(nullptr, kTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "OSMem_Init: cannot reserve %zu bytes for the console memory\n", kTotal);
    std::abort();
  }
  gBase = static_cast<u8*>(p);
  gMem1 = {Mem1(), Mem1() + OS_MEM1_SIZE};
  gMem2 = {Mem2(), Mem2() + OS_MEM2_SIZE};
}

// Rounds the low mark up to align, then moves it past the block. With lo at offset 0x24, align 32
// and size 0x10, the block is at 0x40 and lo becomes 0x50. A failed request leaves the arena
// unchanged.
void* AllocLo(Arena& a, u32 size, u32 align, const char* bank) {
  OSMem_Init();
  if (align == 0 || (align & (align - 1)) != 0) align = 32;
  uintptr_t p = (reinterpret_cast<uintptr_t>(a.lo) + align - 1) & ~uintptr_t(align - 1);
  // The second test catches a round-up that wrapped past the top of the address space.
  if (p + size > reinterpret_cast<uintptr_t>(a.hi) || p < reinterpret_cast<uintptr_t>(a.lo)) {
    std::fprintf(stderr, "OSAllocFrom%sArenaLo: no room for %u bytes\n", bank, size);
    return nullptr;
  }
  a.lo = reinterpret_cast<u8*>(p + size);
  return reinterpret_cast<void*>(p);
}

// The end is exclusive, so the address just past MEM1 counts as the first byte of MEM2.
bool InBank(uintptr_t p, const u8* base, size_t size) {
  uintptr_t b = reinterpret_cast<uintptr_t>(base);
  return p >= b && p < b + size;
}

}  // namespace

void OSMem_Init() {
  if (gReady.load(std::memory_order_acquire)) return;
  std::call_once(gInitOnce, [] {
    Reserve();
    gReady.store(true, std::memory_order_release);
    // Published only after Reserve has filled gBase. Until a thread sees it, the inline converters
    // fall back to the slow forms, which wait in OSMem_Init.
    os_detail::gMemBase.store(gBase, std::memory_order_release);
  });
}

// Moves only the marks: the bytes stay as they were, and later allocations reuse the space of
// earlier blocks.
void OSMem_ResetArenas() {
  OSMem_Init();
  gMem1 = {Mem1(), Mem1() + OS_MEM1_SIZE};
  gMem2 = {Mem2(), Mem2() + OS_MEM2_SIZE};
}

void* OSGetMEM1ArenaLo() {
  OSMem_Init();
  return gMem1.lo;
}
void* OSGetMEM1ArenaHi() {
  OSMem_Init();
  return gMem1.hi;
}
void* OSGetMEM2ArenaLo() {
  OSMem_Init();
  return gMem2.lo;
}
void* OSGetMEM2ArenaHi() {
  OSMem_Init();
  return gMem2.hi;
}
void OSSetMEM1ArenaLo(void* lo) {
  OSMem_Init();
  gMem1.lo = static_cast<u8*>(lo);
}
void OSSetMEM1ArenaHi(void* hi) {
  OSMem_Init();
  gMem1.hi = static_cast<u8*>(hi);
}
void OSSetMEM2ArenaLo(void* lo) {
  OSMem_Init();
  gMem2.lo = static_cast<u8*>(lo);
}
void OSSetMEM2ArenaHi(void* hi) {
  OSMem_Init();
  gMem2.hi = static_cast<u8*>(hi);
}

void* OSAllocFromMEM1ArenaLo(u32 size, u32 align) { return AllocLo(gMem1, size, align, "MEM1"); }
void* OSAllocFromMEM2ArenaLo(u32 size, u32 align) { return AllocLo(gMem2, size, align, "MEM2"); }

void* LCGetBase() {
  OSMem_Init();
  return Lc();
}
void LCEnable() { OSMem_Init(); }
void LCDisable() {}

void LCLoadBlocks(void* destTag, void* srcAddr, u32 numBlocks) {
  OSMem_Init();
  const u32 bytes = (numBlocks ? numBlocks : 128u) * 32u;
  const uintptr_t dst = reinterpret_cast<uintptr_t>(destTag);
  const uintptr_t lc = reinterpret_cast<uintptr_t>(Lc());
  // The tests run in this order so that neither subtraction can wrap. At offset 12288 of 16384
  // there are 4096 bytes left, which just holds the 128 blocks that a count of 0 asks for.
  if (dst < lc || dst - lc > OS_LC_SIZE || OS_LC_SIZE - (dst - lc) < bytes || !srcAddr) {
    std::fprintf(stderr, "LCLoadBlocks: %u bytes to %p do not fit the locked cache\n", bytes, destTag);
    return;
  }
  std::memcpy(destTag, srcAddr, bytes);
}

void LCQueueWait(u32) {}
// Unlike its neighbours, this call changes memory contents, so it has to do real work.
void DCZeroRange(void* addr, u32 size) { std::memset(addr, 0, size); }
void DCFlushRange(void*, u32) {}
void DCInvalidateRange(void*, u32) {}
void DCStoreRange(void*, u32) {}

bool OS_IsConsolePointer(const void* p) {
  if (!p) return true;
  OSMem_Init();
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return InBank(v, Mem1(), OS_MEM1_SIZE) || InBank(v, Mem2(), OS_MEM2_SIZE) || InBank(v, Lc(), OS_LC_SIZE);
}

u32 OS_ToConsoleSlow(const void* p) {
  if (!p) return 0;
  OSMem_Init();
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  // A pointer 0x100 bytes into a bank gives that bank's base plus 0x100, for example 0x90000100 in
  // MEM2.
  if (InBank(v, Mem1(), OS_MEM1_SIZE)) return OS_MEM1_BASE + u32(v - reinterpret_cast<uintptr_t>(Mem1()));
  if (InBank(v, Mem2(), OS_MEM2_SIZE)) return OS_MEM2_BASE + u32(v - reinterpret_cast<uintptr_t>(Mem2()));
  if (InBank(v, Lc(), OS_LC_SIZE)) return OS_LC_BASE + u32(v - reinterpret_cast<uintptr_t>(Lc()));
  std::fprintf(stderr, "OS_ToConsole: host pointer %p lies outside the console memory\n", p);
  std::abort();
}

void* OS_TryFromConsole(u32 addr) {
  if (addr == 0) return nullptr;
  OSMem_Init();
  if (addr >= OS_MEM1_BASE && addr - OS_MEM1_BASE < OS_MEM1_SIZE) return Mem1() + (addr - OS_MEM1_BASE);
  if (addr >= OS_MEM2_BASE && addr - OS_MEM2_BASE < OS_MEM2_SIZE) return Mem2() + (addr - OS_MEM2_BASE);
  if (addr >= OS_LC_BASE && addr - OS_LC_BASE < OS_LC_SIZE) return Lc() + (addr - OS_LC_BASE);
  return nullptr;
}

void* OS_FromConsoleSlow(u32 addr) {
  // Zero is answered here because null from OS_TryFromConsole means failure below.
  if (addr == 0) return nullptr;
  void* p = OS_TryFromConsole(addr);
  if (!p) {
    std::fprintf(stderr, "OS_FromConsole: address 0x%08X lies outside the console memory\n", addr);
    std::abort();
  }
  return p;
}
