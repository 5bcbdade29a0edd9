#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/ReverseCrc32Mgr.h"
#include "core/Singleton.h"
#include "tests/core/MemTestUtil.h"

namespace {

template <int N>
struct Managed {
  Managed() { ++alive; }
  ~Managed() {
    --alive;
    std::fprintf(stderr, "destroyed %d\n", N);
  }
  static int alive;
  int payload[8] = {};
};
template <int N>
int Managed<N>::alive = 0;

// Each case runs in a child process, since destruction happens at its exit.
void CreateInLongevityOrder9_3_10() {
  Ostvale::Singleton<Managed<9>, 9>::Instance();
  Ostvale::Singleton<Managed<3>, 3>::Instance();
  Ostvale::Singleton<Managed<10>, 10>::Instance();
  Ostvale::Singleton<Managed<30>, 3>::Instance();  // equal longevity: the later goes first
  std::exit(0);
}

void CreateDestroyAndCreateAgain() {
  using S = Ostvale::Singleton<Managed<1>, 1>;
  Heap* h = Heap_NewInMem1(1024, "singletons", 5);
  Mem_SetHeap(h);
  Managed<1>* a = S::Instance();
  Mem_SetHeap(nullptr);
  bool ok = a == S::Instance() && h->used > 0 && Managed<1>::alive == 1;
  S::DestroySingleton();
  ok = ok && S::m_isDestroyed && S::m_instance == nullptr && Managed<1>::alive == 0;
  ok = ok && S::Instance() != nullptr && Managed<1>::alive == 1;
  ok = ok && Ostvale::Private::SingletonLongevity::TrackerCount() == 1;
  std::fprintf(stderr, ok ? "ok\n" : "wrong\n");
  std::exit(0);
}

// Test rigs destroy and make managers again and again: each round must leave
// nothing behind, and the one made last of a longevity still goes first.
void DestroyAndCreateManyTimes() {
  using A = Ostvale::Singleton<Managed<40>, 4>;
  using B = Ostvale::Singleton<Managed<41>, 4>;
  Heap* h = Heap_NewInMem1(1024, "singletons", 5);
  Mem_SetHeap(h);
  A::Instance();
  B::Instance();
  A::DestroySingleton();
  A::Instance();
  const u32 used = h->used;
  bool ok = true;
  for (int i = 0; i < 50; ++i) {
    B::DestroySingleton();
    A::DestroySingleton();
    B::Instance();
    A::Instance();
    ok = ok && h->used == used && Ostvale::Private::SingletonLongevity::TrackerCount() == 2;
  }
  Mem_SetHeap(nullptr);
  std::fprintf(stderr, ok ? "ok\n" : "wrong\n");
  std::exit(0);
}

void LookUpThroughTheSingleton() {
  const char* text = Ostvale::ReverseCrc32MgrSingleton::Instance()->Get(Ostvale::Crc32("abc"));
  std::fprintf(stderr, "%s\n", text);
  std::exit(Ostvale::Private::SingletonLongevity::TrackerCount() == 1 ? 0 : 1);
}

// A test that wipes the heaps forgets the singletons made on them: the next
// Instance() makes a new one, and exit destroys only that one.
void WipeTheHeapsUnderASingleton() {
  using S = Ostvale::Singleton<Managed<2>, 2>;
  S::Instance();
  Mem_ResetForTests();
  Mem_Init();
  bool ok = S::m_instance == nullptr && Ostvale::Private::SingletonLongevity::TrackerCount() == 0;
  ok = ok && S::Instance() != nullptr && Ostvale::Private::SingletonLongevity::TrackerCount() == 1;
  std::fprintf(stderr, ok ? "ok\n" : "wrong\n");
  std::exit(0);
}

using SingletonTest = FreshMemory;

TEST_F(SingletonTest, DestroyedAtExitHighestLongevityFirst) {
  EXPECT_EXIT(CreateInLongevityOrder9_3_10(), testing::ExitedWithCode(0),
              "destroyed 10\ndestroyed 9\ndestroyed 30\ndestroyed 3\n");
}

TEST_F(SingletonTest, DestroyedEarlyIsNotDestroyedAgainAtExit) {
  // The second instance is destroyed at exit; the first only once, early.
  EXPECT_EXIT(CreateDestroyAndCreateAgain(), testing::ExitedWithCode(0), "^destroyed 1\nok\ndestroyed 1\n$");
}

TEST_F(SingletonTest, MadeAgainKeepsOneTrackerAndGoesFirstAmongItsEquals) {
  EXPECT_EXIT(DestroyAndCreateManyTimes(), testing::ExitedWithCode(0), "ok\ndestroyed 40\ndestroyed 41\n$");
}

TEST_F(SingletonTest, ReverseLookupIsASingleton) {
  EXPECT_EXIT(LookUpThroughTheSingleton(), testing::ExitedWithCode(0), "0x352441c2\\(reverse lookup n/a\\)");
}

}  // namespace

TEST_F(SingletonTest, WipedHeapsTakeTheirSingletonsWithThem) {
  EXPECT_EXIT(WipeTheHeapsUnderASingleton(), testing::ExitedWithCode(0), "^ok\ndestroyed 2\n$");
}
