// The holds threads name as they make host calls, read by another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sdk/os/OSHold.h"

namespace os_hold_test {

namespace {

// Two threads that take holds and give them back in turn share the table's
// slots, one taking the slot the other has just given back; a look at one's
// hold meanwhile names its own or none, never the other's that took its slot.
// A race: the look must fall between the other's taking the slot and the
// lock, which many looks in a fifth of a second do on cores that are free.
TEST(OSHold, AThreadsHoldIsNeverTheOneThatTookItsSlotSince) {
  std::atomic<bool> stop{false};
  std::atomic<int> tid{0};
  const auto hold = [&](const char* file, bool named) {
    if (named) tid.store(OS_ThreadId());
    while (!stop.load()) OSHoldScope h("write", file, "the test");
  };
  std::thread mine(hold, "mine", true), other(hold, "other", false);
  while (tid.load() == 0) std::this_thread::yield();
  int others = 0, own = 0;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
       std::chrono::steady_clock::now() < end;) {
    const std::string said = OS_HoldOf(tid.load());
    others += said == "the host call write on other (the test)";
    own += said == "the host call write on mine (the test)";
  }
  stop.store(true);
  mine.join();
  other.join();
  EXPECT_EQ(others, 0);
  EXPECT_GT(own, 0);
}

}  // namespace

}  // namespace os_hold_test
