// The button signals reach one thread only: every thread the console layer
// starts holds them back.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"

namespace os_signals_test {

namespace {

sigset_t gThreadMask;

void* NoteMask(void*) {
  pthread_sigmask(SIG_BLOCK, nullptr, &gThreadMask);
  return nullptr;
}

TEST(OSSignals, AConsoleThreadHoldsTheButtonSignalsBackAndItsStarterDoesNot) {
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  OSThread thread{};
  ASSERT_TRUE(OSCreateThread(&thread, NoteMask, nullptr, nullptr, 8192, 16, 0));
  ASSERT_EQ(OSResumeThread(&thread), 1);
  ASSERT_TRUE(OSJoinThread(&thread, nullptr));
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT}) {
    EXPECT_TRUE(sigismember(&gThreadMask, sig)) << sig;
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
  }
}

}  // namespace

}  // namespace os_signals_test
