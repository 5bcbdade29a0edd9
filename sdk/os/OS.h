// The console's operating system: time base, threads, mutexes, conditions,
// thread queues, interrupts, reset and power, and the calls that leave the
// game. Memory banks and caches are in OSMemory.h.
#pragma once
#include "sdk/Types.h"
#include "sdk/os/OSMemory.h"

// ---- Time -----------------------------------------------------------------
// The time base runs at the bus clock / 4 = 60,750,000 ticks per second. The
// 32-bit tick wraps every 70.7 seconds: take every difference as u32.
typedef u32 OSTick;
typedef s64 OSTime;
enum : u32 { OS_BUS_CLOCK = 243000000u, OS_TIMER_CLOCK = OS_BUS_CLOCK / 4 };
#define OSSecondsToTicks(s) ((OSTime)(s) * OS_TIMER_CLOCK)
#define OSMillisecondsToTicks(ms) ((OSTime)(ms) * (OS_TIMER_CLOCK / 1000))
#define OSMicrosecondsToTicks(us) (((OSTime)(us) * (OS_TIMER_CLOCK / 125000)) / 8)
#define OSTicksToMilliseconds(t) ((OSTime)(t) / (OS_TIMER_CLOCK / 1000))
#define OSTicksToSeconds(t) ((OSTime)(t) / OS_TIMER_CLOCK)

void OSInit();  // idempotent
OSTick OSGetTick();
OSTime OSGetTime();
void OSSleepTicks(OSTime ticks);
void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// ---- Threads ---------------------------------------------------------------
// Real host threads; priorities are recorded, not enforced.
struct OSThreadImpl;
struct OSThread {
  OSThreadImpl* impl;
  s32 priority;
  u16 attr;
  u16 state;
};
typedef void* (*OSThreadFunc)(void* param);
enum : u16 { OS_THREAD_ATTR_DETACH = 0x0001 };

BOOL OSCreateThread(OSThread* thread, OSThreadFunc func, void* param, void* stackTop, u32 stackSize, s32 priority,
                    u16 attr);
s32 OSResumeThread(OSThread* thread);
BOOL OSJoinThread(OSThread* thread, void** result);
// A cooperative stop: asks the thread to end at its next sleep or wait (or
// OSTestThreadCancel), then joins it. Never cuts a thread off mid-read.
void OSCancelThread(OSThread* thread);
// True inside a thread that OSCancelThread has asked to stop.
BOOL OSTestThreadCancel();
BOOL OSIsThreadTerminated(OSThread* thread);

// ---- Mutexes and conditions ----------------------------------------------
// A mutex is recursive for its owning thread.
struct OSMutexImpl;
struct OSMutex {
  OSMutexImpl* impl;
};
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

// Signals are counted: a signal with nobody waiting is kept and consumed by
// the next wait, so a wake-up is never lost.
struct OSCondImpl;
struct OSCond {
  OSCondImpl* impl;
};
void OSInitCond(OSCond* cond);
void OSWaitCond(OSCond* cond, OSMutex* mutex);
void OSSignalCond(OSCond* cond);

struct OSThreadQueueImpl;
struct OSThreadQueue {
  OSThreadQueueImpl* impl;
};
void OSInitThreadQueue(OSThreadQueue* queue);
// Sleeps until woken; releases the interrupt lock completely while asleep and
// takes it back to the same depth. Wake-ups are counted like signals.
void OSSleepThread(OSThreadQueue* queue);
void OSWakeupThread(OSThreadQueue* queue);

// ---- Interrupts --------------------------------------------------------------
// "Interrupts disabled" is one global recursive lock.
BOOL OSDisableInterrupts();
BOOL OSEnableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);

// ---- Alarms ------------------------------------------------------------------
struct OSAlarm;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, void* context);
struct OSAlarm {
  OSAlarmHandler handler;
  u32 tag;
  OSTime fire;
  OSTime period;
  void* context;
  OSAlarm* next;
};
void OSCreateAlarm(OSAlarm* alarm);
void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler);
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
};
[[noreturn]] void OSRestart(u32 resetCode);
[[noreturn]] void OSShutdownSystem();
[[noreturn]] void OSReturnToMenu();
[[noreturn]] void OSReturnToDataManager();

// ---- Host side of the console (not console calls) --------------------------
// Deterministic mode: the time base moves only by OS_FrameTicks per presented frame.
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
// Runs the installed reset and power callbacks for events raised since the
// last call; the game's frame loop calls it at a fixed point.
void OS_DeliverEvents();
// Replaces the process exit used by the calls that leave the game (tests).
typedef void (*OSExitHook)(int code);
void OS_SetExitHook(OSExitHook hook);
