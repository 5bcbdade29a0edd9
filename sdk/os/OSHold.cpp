#include "sdk/os/OSHold.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

// The holds of one thread. The thread that owns the slot writes it and the
// watch reads it, each under the slot's lock: host calls are slow beside it.
struct HoldEntry {
  char call[24];
  char file[240];
  char role[32];
};
constexpr int kHoldDepth = 4;
struct HoldSlot {
  std::atomic<int> tid{0};
  std::mutex lock;
  int depth = 0;  // may pass kHoldDepth: the deeper ones are not kept
  HoldEntry entries[kHoldDepth];
};
constexpr int kHoldSlots = 32;
HoldSlot gHoldSlots[kHoldSlots];

std::atomic<u64> gGameProgress{0};
std::atomic<int> gGameThread{0};

// The slot of the calling thread while it is in a hold: taken by its
// outermost one and given back as that ends, so that threads that come and
// go never fill the table.
thread_local int tHoldSlot = -1;

int TakeHoldSlot() {
  if (tHoldSlot >= 0) return tHoldSlot;
  const int tid = OS_ThreadId();
  for (int i = 0; i < kHoldSlots; ++i) {
    int free = 0;
    if (gHoldSlots[i].tid.compare_exchange_strong(free, tid)) return tHoldSlot = i;
  }
  return -1;
}

void HoldCopy(char* to, size_t size, const char* from) { std::snprintf(to, size, "%s", from ? from : ""); }

std::string HoldSaid(const HoldEntry& e) {
  std::string said = std::string("the host call ") + e.call + " on " + e.file;
  if (e.role[0]) said += std::string(" (") + e.role + ")";
  return said;
}

// The innermost hold of the slot while it is still owner's, or empty: the
// owner may give the slot back and another thread take it between the look
// at its id and the lock.
std::string SlotHold(HoldSlot& s, int owner) {
  std::lock_guard<std::mutex> g(s.lock);
  if (s.tid.load() != owner || s.depth <= 0) return {};
  return HoldSaid(s.entries[(s.depth < kHoldDepth ? s.depth : kHoldDepth) - 1]);
}

}  // namespace

OSHoldScope::OSHoldScope(const char* call, const char* file, const char* role) : slot_(TakeHoldSlot()) {
  if (slot_ < 0) return;
  HoldSlot& s = gHoldSlots[slot_];
  std::lock_guard<std::mutex> g(s.lock);
  if (s.depth < kHoldDepth) {
    HoldEntry& e = s.entries[s.depth];
    HoldCopy(e.call, sizeof e.call, call);
    HoldCopy(e.file, sizeof e.file, file);
    HoldCopy(e.role, sizeof e.role, role);
  }
  ++s.depth;
}

// The call's answer is read after the scope ends: errno is kept.
OSHoldScope::~OSHoldScope() {
  if (slot_ < 0) return;
  const int err = errno;
  HoldSlot& s = gHoldSlots[slot_];
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (--s.depth <= 0) {
      tHoldSlot = -1;
      s.tid.store(0);
    }
  }
  errno = err;
}

std::string OS_HoldOf(int tid) {
  for (HoldSlot& s : gHoldSlots)
    if (tid != 0 && s.tid.load() == tid) return SlotHold(s, tid);
  return {};
}

std::string OS_HoldOfAnother(int tid) {
  for (HoldSlot& s : gHoldSlots) {
    const int owner = s.tid.load();
    if (owner == 0 || owner == tid) continue;
    std::string hold = SlotHold(s, owner);
    if (!hold.empty()) return hold;
  }
  return {};
}

void OS_GameProgress() {
  gGameThread.store(OS_ThreadId(), std::memory_order_relaxed);
  gGameProgress.fetch_add(1, std::memory_order_release);
}

u64 OS_GameProgressCount() { return gGameProgress.load(std::memory_order_acquire); }

int OS_GameThread() { return gGameThread.load(std::memory_order_relaxed); }

int OS_ThreadId() { return int(gettid()); }
