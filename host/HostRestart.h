// Reset starts the program again, as the console restarts: the process
// executes itself anew with the options and environment it was given, keeps
// its name, carries its flash folder's lock across and loses no power press.
#pragma once
#include "host/HostOptions.h"

// The status of a run whose reset could not start the program again.
enum : int { HOST_EXIT_RESTART_FAILED = 75 };

// Whether reset starts the program again. A run with a frame budget, or one
// that records or replays its input, counts the frames of one start: reset
// ends it with OS_EXIT_RESTART, for its caller to see.
bool Host_ResetRestarts(const HostOptions& opts);
// From here on the console's calls that end the program say power and reset
// in one line each, and reset, with restartArgs, starts the program again:
// it executes the program that runs now anew with them, under its own name
// (the image is held from the first such call, so a file replaced, cut or
// removed at its path since changes nothing). Every descriptor but the
// flash's lock and those the program was started with closes at the exec,
// and the button signals go over blocked, a power press not yet delivered
// among them, so the new program takes it once its handlers are in. A
// restart that cannot exec says why and ends with HOST_EXIT_RESTART_FAILED,
// or switches the console off (OS_EXIT_SHUTDOWN) when power is pending.
// Without restartArgs reset ends the run with OS_EXIT_RESTART. restartArgs
// must outlive the run.
void Host_HandleExits(char** restartArgs);
// Notes the descriptors the program was started with (envp its environment),
// for a restart to hand on; called first thing, before any initializer opens
// one of its own.
void Host_NoteInheritedDescriptors(char** envp);
// In the program a reset started: says so, and hands the carried lock to the
// flash. Nothing in a program started otherwise, whatever its environment
// holds (its note names the process it is for). Call before the threads start
// (it takes its note out of the environment).
void Host_TakeOverFromReset();
// Marks every descriptor from `first` on to close at an exec, on a kernel
// without close_range's flag too.
void Host_MarkCloseOnExec(int first);
// The path that starts this program again under its own name (an exec through
// /proc/self/exe would name the process "exe").
std::string Host_ProgramPath();
