// Reset starts the program again, as the console restarts: the process
// executes itself anew with the options and environment it was given, keeps
// its name, carries its flash folder's lock across and loses no power press.
#pragma once
#include <string>
#include <vector>

#include "host/HostOptions.h"

// The status of a run whose reset could not start the program again.
enum : int { HOST_EXIT_RESTART_FAILED = 75 };
// The line power is said with as the console switches off.
extern const char kHostPowerLine[];

// Whether reset starts the program again. A run with a frame budget, or one
// that records or replays its input, counts the frames of one start: reset
// ends it with OS_EXIT_RESTART, for its caller to see.
bool Host_ResetRestarts(const HostOptions& opts);
// From here on the console's calls that end the program say power and reset
// in one line each, and reset, with restartArgs, starts the program again:
// it executes the program that runs now anew with them, under its own name
// (Host_StartAgain). Every descriptor but the
// flash's lock and those the program was started with closes at the exec,
// and the button signals go over blocked, a power press not yet delivered
// among them, so the new program takes it once its handlers are in. A
// restart that cannot exec says why and ends with HOST_EXIT_RESTART_FAILED,
// or switches the console off (OS_EXIT_SHUTDOWN) when power is pending.
// Without restartArgs reset ends the run with OS_EXIT_RESTART. restartArgs
// must outlive the run.
void Host_HandleExits(char** restartArgs);
// Opens /dev/null on each of the standard descriptors (0, 1, 2) that is
// closed, so that no file the program opens takes one; called first thing.
// Where it cannot, says so where it can and ends with status 2.
void Host_OpenStandardDescriptors();
// Reads what a restart of this process left in its environment (envp), at
// once, before any initializer opens a descriptor or starts a thread: the
// name the process keeps, whether a reset started it and the flash's lock it
// carried; and notes the descriptors the program was started with, for a
// restart to hand on.
void Host_NoteStart(char** envp);
// Holds the image that runs, for Host_StartAgain; called as the program
// starts, after Host_NoteStart.
void Host_HoldImage();
// Executes the held image anew in this process, with argv and env, under the
// name the process has now. Returns only when it cannot, with the host's
// reason (an errno).
int Host_StartAgain(char** argv, std::vector<std::string> env);
// In the program a reset started: says so, hands the carried lock to the
// flash, and where the window stood to the window (Window_PlaceAt). Nothing
// in a program started otherwise, whatever its environment holds (its note
// names the process it is for, and a descriptor that holds a flash's lock).
// Call before the threads start (it takes the notes out of the environment).
void Host_TakeOverFromReset();
// Marks every descriptor from `first` on to close at an exec, on a kernel
// without close_range's flag too.
void Host_MarkCloseOnExec(int first);
