/*
 * Blocks the button signals on the calling thread for an object's lifetime, then restores the
 * saved mask, so nested holders unwind in order.
 */
#include "sdk/os/OSSignals.h"

#include <pthread.h>

#include <initializer_list>

void OS_ButtonSignals(sigset_t* set) {
  sigemptyset(set);
  for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT}) sigaddset(set, sig);
}

OSButtonSignalsHeld::OSButtonSignalsHeld() {
  sigset_t set;
  OS_ButtonSignals(&set);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

OSButtonSignalsHeld::~OSButtonSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
