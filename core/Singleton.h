// Engine singletons created on first use and destroyed at exit by longevity:
// the highest longevity first, and among equal longevities the latest created
// first. Instances come from the current heap.
//
//   Ostvale::Singleton<SoundMgr, 9>::Instance()->Update();
#pragma once
#include <cstdlib>
#include <new>

#include "core/Mem.h"

namespace Ostvale {
namespace Private {
namespace SingletonLongevity {

// Owns one singleton until exit; deleting it destroys that singleton.
class LifetimeTracker {
 public:
  MEM_CLASS_ALLOC
  LifetimeTracker(u32 longevity, void* instance) : longevity(longevity), instance(instance) {}
  virtual ~LifetimeTracker() {}
  // Drops the singleton's instance pointer without destroying it.
  virtual void Forget() {}
  u32 longevity;
  void* instance;
};

// Adds a tracker after every tracker of the same or lower longevity; false,
// after a message, when there is no memory to track it.
bool Insert(LifetimeTracker* tracker);
// Takes a tracker out of the list without deleting it; false when not there.
bool Remove(LifetimeTracker* tracker);
// Registered with atexit once per tracker: destroys the singleton of the
// highest longevity still tracked.
void AtExitFn();
// How many trackers wait for exit (tests).
int TrackerCount();
// Tests only, before the heaps are wiped: every tracked singleton (and the
// list itself) lives there, so all are forgotten without being destroyed,
// and the next Instance() makes a new one.
void ForgetAll();

}  // namespace SingletonLongevity
}  // namespace Private

template <class T, u32 L>
class Singleton {
 public:
  static T* Instance() {
    if (!m_instance) Create();
    return m_instance;
  }

  // Destroys the instance now; a later Instance() makes a new one.
  static void DestroySingleton() {
    T* instance = m_instance;
    m_instance = nullptr;
    m_isDestroyed = true;
    if (instance) {
      instance->~T();
      Mem_Delete(instance);
    }
  }

  static T* m_instance;
  static bool m_isDestroyed;

 private:
  // The one tracker of this class while it is tracked: a singleton destroyed
  // early and made again reuses it, so none is left behind for every round.
  static Private::SingletonLongevity::LifetimeTracker* m_tracker;

  // Destroys whatever instance is current at exit, so an instance destroyed
  // early is never destroyed twice.
  class ConcreteLifetimeTracker : public Private::SingletonLongevity::LifetimeTracker {
   public:
    using LifetimeTracker::LifetimeTracker;
    ~ConcreteLifetimeTracker() override {
      m_tracker = nullptr;
      DestroySingleton();
    }
    void Forget() override {
      m_instance = nullptr;
      m_isDestroyed = false;
      m_tracker = nullptr;
    }
  };

  static void Create() {
    void* memory = Mem_New(sizeof(T));
    m_instance = memory ? ::new (memory) T : nullptr;
    if (m_tracker) {
      // Made again after DestroySingleton: the tracker moves behind its equals,
      // where a new one would go, and the exit handler it has stays the one.
      Private::SingletonLongevity::Remove(m_tracker);
      Private::SingletonLongevity::Insert(m_tracker);
      m_tracker->instance = m_instance;
      return;
    }
    auto* tracker = new ConcreteLifetimeTracker(L, m_instance);
    if (Private::SingletonLongevity::Insert(tracker)) {
      m_tracker = tracker;
      std::atexit(Private::SingletonLongevity::AtExitFn);
    }
  }
};

template <class T, u32 L>
T* Singleton<T, L>::m_instance = nullptr;
template <class T, u32 L>
bool Singleton<T, L>::m_isDestroyed = false;
template <class T, u32 L>
Private::SingletonLongevity::LifetimeTracker* Singleton<T, L>::m_tracker = nullptr;

}  // namespace Ostvale
