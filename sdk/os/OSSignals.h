// The host signals that stand for the console's buttons, and the rule that
// keeps them to one thread: the host installs their handlers on the main
// thread, and every thread the console layer starts holds them back, so
// that the main thread alone takes them. Blocking them there then holds
// them for the whole process: one sent meanwhile stays pending, across an
// exec too.
#pragma once
#include <signal.h>

// SIGUSR1, which presses reset (nothing sends it by itself), and SIGHUP
// (the terminal hung up), SIGTERM and SIGINT, which press power.
void OS_ButtonSignals(sigset_t* set);

// While one lives, the calling thread holds the button signals back; a
// thread started meanwhile (ours, or a library's) keeps them blocked for good.
class OSButtonSignalsHeld {
 public:
  OSButtonSignalsHeld();
  ~OSButtonSignalsHeld();
  OSButtonSignalsHeld(const OSButtonSignalsHeld&) = delete;
  OSButtonSignalsHeld& operator=(const OSButtonSignalsHeld&) = delete;

 private:
  sigset_t old_;
};
