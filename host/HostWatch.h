// The host's watch over the game's thread, on a thread of its own. A
// console's power button held down always switches it off, whatever the
// game is doing; here the game's thread may be held where the frame loop
// never sees power (a write to a disk that has stalled, an output or a log
// nobody reads, a script that never returns), so the watch does it:
//
// - Power: once pressed (OS_PowerPressedAt, or a power signal sent to the
//   process that no thread takes: the game's, which alone takes them, is held
//   where none reaches it), the game's thread must end a frame, or the run,
//   within HOST_WATCH_POWER_MS of the press or of its last frame's end,
//   whichever is later. When it does not, one line names what holds it
//   (`brashwing: power: the game has been held for 5 s in …`) and the watch
//   switches the console off itself: the power line after it, the status of
//   power (HostOutput_Status of OS_EXIT_SHUTDOWN). A save the frames still
//   run for is waited for by the frame loop itself, 5 s at most.
// - A frame that has not ended after HOST_WATCH_FRAME_MS is said once, naming
//   what holds it, and said again when it ends: far longer than the slowest
//   ordinary frame (a quarter of a second under the sanitizers on busy cores).
//   The first is counted from the watch's start, so a start that never gets
//   to a frame (its window never opens) is said too.
// A watch that slept far longer than it asked was stopped with the process,
// whose game was held by nothing of its own: that time is not counted.
//
// What holds the game is named by the first that answers: the host call the
// game's thread is in (OSHoldScope: the flash's, the outputs', the disc's),
// the host call the kernel says it is in (a write of the log), the script
// running (HostWatch_SetScriptSampler), the host call of another thread the
// game's waits for. The lines are written by a thread of their own, so that a
// log that is itself held never holds the watch; the switch-off waits for
// them HOST_WATCH_SAY_MS where the thread writing them is held in a call
// (the log nobody reads), and while it still runs (a slow thread on busy
// cores), HOST_WATCH_SAY_ROUNDS times that at most.
#pragma once
#include <string>

#include "sdk/Types.h"

enum : int {
  HOST_WATCH_POWER_MS = 5000,
  HOST_WATCH_FRAME_MS = 10000,
  HOST_WATCH_SAY_MS = 500,
  HOST_WATCH_SAY_ROUNDS = 10,
};

// Starts the watch (once) over the calling thread, the game's until its loop
// marks a frame from another (OS_GameProgress).
void HostWatch_Start();

// Says what runs on the game's thread while it is held, as "the script …,
// function …, line …"; empty when no script answers. Any thread.
typedef std::string (*HostWatchScriptSampler)();
void HostWatch_SetScriptSampler(HostWatchScriptSampler sampler);

// What holds the thread `tid` (a host thread id), said as the lines say it.
std::string HostWatch_WhatHolds(int tid);

// ---- Tests ------------------------------------------------------------------------
// Bounds in milliseconds in place of the enum's (0 puts each back), and the
// sleep past which the watch was stopped with the process (0: a second).
void HostWatch_SetBounds(int powerMs, int frameMs, int stoppedMs = 0);
// Called in place of the process's end with the status the switch-off ends
// with; null puts the end back.
typedef void (*HostWatchSwitchOff)(int status);
void HostWatch_SetSwitchOff(HostWatchSwitchOff off);
// Lines go to this in place of the log (null puts the log back): stream 1 or 2.
typedef void (*HostWatchSay)(int stream, const std::string& line);
void HostWatch_SetSay(HostWatchSay say);
// Ends the watch's threads; HostWatch_Start starts them again, over the
// calling thread, with nothing seen yet.
void HostWatch_Stop();
// A clock the test steers, in place of the host's monotonic one, for the
// watch's reading of the time and its waits between looks (null for both
// puts the host's back): now() in nanoseconds, and wait(ns), called where
// the watch would sleep ns, which moves the clock on as the test sees fit.
typedef s64 (*HostWatchNow)();
typedef void (*HostWatchWait)(s64 ns);
void HostWatch_SetClock(HostWatchNow now, HostWatchWait wait);
