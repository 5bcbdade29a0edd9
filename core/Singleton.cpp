#include "core/Singleton.h"

#include <cstring>

#include "sdk/os/OS.h"

namespace Ostvale {
namespace Private {
namespace SingletonLongevity {

namespace {

// Sorted by ascending longevity. Constructed empty before main without
// allocating, and destroyed after the singletons it tracked.
class TrackerArray {
 public:
  ~TrackerArray() { Mem_Free(items_); }

  bool Insert(LifetimeTracker* t) {
    if (size_ == capacity_ && !Grow()) return false;
    int at = size_;
    while (at > 0 && items_[at - 1]->longevity > t->longevity) --at;
    std::memmove(items_ + at + 1, items_ + at, sizeof(*items_) * (size_ - at));
    items_[at] = t;
    ++size_;
    return true;
  }

  bool Remove(LifetimeTracker* t) {
    for (int i = 0; i < size_; ++i) {
      if (items_[i] != t) continue;
      std::memmove(items_ + i, items_ + i + 1, sizeof(*items_) * (size_ - i - 1));
      --size_;
      return true;
    }
    return false;
  }

  LifetimeTracker* PopLast() { return size_ > 0 ? items_[--size_] : nullptr; }

  // The list and its trackers lie in memory about to be wiped: forget them.
  void ForgetAll() {
    for (int i = 0; i < size_; ++i) items_[i]->Forget();
    items_ = nullptr;
    size_ = capacity_ = 0;
  }
  int Size() const { return size_; }

 private:
  bool Grow() {
    int capacity = capacity_ ? capacity_ * 2 : 8;
    auto* items = static_cast<LifetimeTracker**>(_Mem_Alloc(u32(capacity) * sizeof(LifetimeTracker*)));
    if (!items) return false;
    if (size_) std::memcpy(items, items_, sizeof(*items) * size_);
    Mem_Free(items_);
    items_ = items;
    capacity_ = capacity;
    return true;
  }

  LifetimeTracker** items_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

TrackerArray g_trackerArray;

}  // namespace

bool Insert(LifetimeTracker* tracker) {
  if (!tracker) return false;
  // Without room to track it, the singleton lives on and is not destroyed at exit.
  if (g_trackerArray.Insert(tracker)) return true;
  OSReport("Singleton: no memory to track longevity %u\n", tracker->longevity);
  return false;
}

bool Remove(LifetimeTracker* tracker) { return g_trackerArray.Remove(tracker); }

void AtExitFn() { delete g_trackerArray.PopLast(); }

void ForgetAll() { g_trackerArray.ForgetAll(); }

int TrackerCount() { return g_trackerArray.Size(); }

}  // namespace SingletonLongevity
}  // namespace Private
}  // namespace Ostvale
