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
// On busy cores the holding thread may not run in that fifth at all: the
// looks go on until one has seen its own hold (20 s at most).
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
  const auto start = std::chrono::steady_clock::now();
  for (auto now = start;
       now < start + std::chrono::seconds(20) && (own == 0 || now < start + std::chrono::milliseconds(200));
       now = std::chrono::steady_clock::now()) {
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
