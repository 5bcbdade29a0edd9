// The console's operating system: time base, threads, mutexes, conditions,
// thread queues, interrupts, reset and power, and the calls that leave the
// game. Memory banks and caches are in OSMemory.h.
#pragma once
#include <cstdarg>

#include "sdk/Types.h"
#include "sdk/os/OSMemory.h"

// ---- Time -----------------------------------------------------------------
// The time base runs at the bus clock / 4 = 60,750,000 ticks per second. The
// 32-bit tick wraps every 70.7 seconds: take every difference as u32.
typedef u32 OSTick;
typedef s64 OSTime;
enum : u32 { OS_BUS_CLOCK = 243000000u, OS_TIMER_CLOCK = OS_BUS_CLOCK / 4 };
#define OSSecondsToTicks(s) ((OSTime)(s)*OS_TIMER_CLOCK)
#define OSMillisecondsToTicks(ms) ((OSTime)(ms) * (OS_TIMER_CLOCK / 1000))
#define OSMicrosecondsToTicks(us) (((OSTime)(us) * (OS_TIMER_CLOCK / 125000)) / 8)
#define OSTicksToMilliseconds(t) ((OSTime)(t) / (OS_TIMER_CLOCK / 1000))
#define OSTicksToSeconds(t) ((OSTime)(t) / OS_TIMER_CLOCK)

void OSInit();  // idempotent
OSTick OSGetTick();
OSTime OSGetTime();
void OSSleepTicks(OSTime ticks);
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A taker of reports the layers above may set (one at a time, null for none):
// handed each report first, it returns true for one it has taken (the script
// layer says a line a script's call causes at the script's place, once), and
// the report is then not printed. OSReportPlain never goes to it: a line that
// names its own place, or that is to be printed every time.
typedef bool (*OSReportHook)(const char* fmt, va_list args);
void OS_SetReportHook(OSReportHook hook);
void OSReportPlain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// ---- Threads ---------------------------------------------------------------
// Real host threads; priorities are recorded, not enforced. The stack the
// caller hands over is not used: every thread runs on a host stack.
struct OSThreadImpl;
struct OSThread {
  OSThreadImpl* impl;
  s32 priority;
  u16 attr;
};
typedef void* (*OSThreadFunc)(void* param);
enum : u16 { OS_THREAD_ATTR_DETACH = 0x0001 };

// Creates the thread suspended; OSResumeThread starts it.
BOOL OSCreateThread(OSThread* thread, OSThreadFunc func, void* param, void* stackTop, u32 stackSize, s32 priority,
                    u16 attr);
// Returns the suspend count before the call (1 for the resume that starts it).
s32 OSResumeThread(OSThread* thread);
// Waits for a joinable thread to end; FALSE for a detached or never started one.
BOOL OSJoinThread(OSThread* thread, void** result);
// A cooperative stop, then a join (detached or not). From the request on, the
// thread's sleeps and waits return at once without consuming a wake-up (a
// wait still takes its mutex and the interrupt lock back to their depth); its
// function sees OSTestThreadCancel and returns. Nothing is ever cut off
// mid-read and no exception crosses the thread's code. The caller must not
// hold the mutex the thread waits with, nor the interrupt lock. A thread that
// cancels itself is only asked to stop.
void OSCancelThread(OSThread* thread);
// True inside a thread that OSCancelThread has asked to stop.
BOOL OSTestThreadCancel();
BOOL OSIsThreadTerminated(OSThread* thread);

// ---- Mutexes, conditions and thread queues ----------------------------------
// The records hold their whole state, so a zeroed record is a valid one; all
// of it changes only inside the OS layer.

// A mutex is recursive for its owning thread.
struct OSMutex {
  u32 owner;  // owning thread's id, 0 when free
  s32 count;
};
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

// A wake-up wakes every thread asleep on the queue. Wake-ups are counted: one
// sent with nobody asleep is kept and consumed by the next sleep, so none is
// lost, and a sleep never returns without one (but for a thread asked to stop).
struct OSThreadQueue {
  u32 pending;  // wake-ups sent with nobody asleep
  u32 sleepers;
  u32 wakes;  // wake-ups delivered to sleepers so far
};
void OSInitThreadQueue(OSThreadQueue* queue);
// Releases the interrupt lock completely while asleep and takes it back to
// the same depth.
void OSSleepThread(OSThreadQueue* queue);
void OSWakeupThread(OSThreadQueue* queue);

// A condition is a thread queue bound to a mutex: signals are counted like
// wake-ups. OSWaitCond releases the mutex completely (and the interrupt lock)
// and takes both back to the same depth.
struct OSCond {
  OSThreadQueue queue;
};
void OSInitCond(OSCond* cond);
void OSWaitCond(OSCond* cond, OSMutex* mutex);
void OSSignalCond(OSCond* cond);

// ---- Interrupts --------------------------------------------------------------
// "Interrupts disabled" is one global recursive lock. OSDisableInterrupts
// returns TRUE when it took the lock (interrupts were enabled for this
// thread); each OSRestoreInterrupts gives back one level, OSEnableInterrupts
// every level.
BOOL OSDisableInterrupts();
BOOL OSEnableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);

// ---- Alarms ------------------------------------------------------------------
// Alarms fire only at OS_DeliverEvents, with the interrupt lock held; never
// inside the call that arms them.
struct OSAlarm;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, void* context);
struct OSAlarm {
  OSAlarmHandler handler;
  u32 tag;
  u32 armSeq;  // arming order, so an alarm armed by a handler waits for the next delivery
  OSTime fire;
  OSTime period;
  void* context;
  OSAlarm* next;
};
void OSCreateAlarm(OSAlarm* alarm);
// Fires once, `tick` ticks from now.
void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler);
// Fires at time `start` and every `period` ticks after it.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
void OSSetAlarmTag(OSAlarm* alarm, u32 tag);
void OSCancelAlarm(OSAlarm* alarm);
void OSCancelAlarms(u32 tag);

// ---- Reset, power and leaving the game -------------------------------------
typedef void (*OSResetCallback)(void);
typedef void (*OSPowerCallback)(void);
OSResetCallback OSSetResetCallback(OSResetCallback cb);
OSPowerCallback OSSetPowerCallback(OSPowerCallback cb);

// Each ends the process with its own exit code; none returns.
enum OSExitCode {
  OS_EXIT_RESTART = 70,
  OS_EXIT_SHUTDOWN = 71,
  OS_EXIT_RETURN_TO_MENU = 72,
  OS_EXIT_RETURN_TO_DATA_MANAGER = 73,
  OS_EXIT_PANIC = 74,
  // Not a console call: the host's status for a disc the program cannot
  // play, which a disc folder refused at the start ends with too.
  OS_EXIT_BAD_DISC = 2,
};
[[noreturn]] void OSRestart(u32 resetCode);
[[noreturn]] void OSShutdownSystem();
[[noreturn]] void OSReturnToMenu();
[[noreturn]] void OSReturnToDataManager();

// ---- Host side of the console (not console calls) --------------------------
// Deterministic mode: the time base moves only by OS_FRAME_TICKS per presented
// frame; a sleep still gives way to other threads (at most a millisecond) but
// never moves it.
enum : u32 { OS_FRAME_TICKS = OS_TIMER_CLOCK / 60 };
void OS_SetFixedStep(bool fixed);
bool OS_IsFixedStep();
// Sets the 32-bit time base directly (tests, recordings).
void OS_SetTick(OSTick tick);
// Called once each time a frame is presented.
void OS_OnFramePresented();
// Raise reset or power as the console's buttons would (host signals, keys,
// recordings). Safe from a signal handler; delivered by OS_DeliverEvents.
void OS_RaiseReset();
void OS_RaisePower();
// Whether power was raised and not yet delivered: a restart carries it to the
// program it starts, so that power is never lost to a reset.
bool OS_PowerRaised();
// Whether reset was raised and not yet delivered.
bool OS_ResetRaised();
// When power was first raised in this process, on the host's monotonic clock
// in nanoseconds (CLOCK_MONOTONIC); 0 while it never was. The host's watch
// switches the console off from there when the game cannot
// (host/HostWatch.h).
s64 OS_PowerPressedAt();
// Power's button as the host sees it go down, before the game takes the
// press (a key read with the remotes, which raise it in their frame): it
// counts as pressed from here for the host's watch, not yet for the game.
void OS_NotePowerPress();
// Tests: as if power had never been raised.
void OS_ForgetPower();
// Fires the alarms that are due, then runs the installed reset and power
// callbacks for events raised since the last call, all with the interrupt lock
// held. The game's frame loop calls it at a fixed point. An event raised while
// no callback is installed stays pending.
void OS_DeliverEvents();
// Ends the process with OS_EXIT_BAD_DISC, once the game has said which of the
// disc's files it cannot go on without.
[[noreturn]] void OS_ExitBadDisc();
// Replaces the process exit used by the calls that leave the game (tests). A
// hook that returns is followed by the ordinary exit; null puts that back.
typedef void (*OSExitHook)(int code);
void OS_SetExitHook(OSExitHook hook);
