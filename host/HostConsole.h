// Hands the program's options to the console layer and routes the host's
// signals to the console's reset and power buttons.
#pragma once

#include <cstdint>
#include <string>

#include "host/HostOptions.h"

// Time mode and start tick, console settings (language, aspect ratio), the
// disc folder, the forced drive status and the TV (NTSC, interlaced) from the
// options; installs the hook that captures the game's frames (--capture,
// numbered as --frames counts them: a frame the screen shows again while a
// real-time game is slow is written once) and shows every retrace in a
// window (when the options ask for one). A frame that cannot
// be written ends the run (HostOutput_Failed). The audio kit's WAV output
// and the recording are opened before (HostOutput_Open).
void Host_ConfigureConsole(const HostOptions& opts);
// While off, presented frames are neither counted nor captured: the frames the
// display shows while it starts are not the run's (on at start).
void Host_CountFrames(bool count);
// The counted frame (from 1, as --frames counts them) in which the time base
// of a fixed-step run reads `tick`.
uint64_t Host_FrameAtTick(uint32_t tick);
// Window runs without --audio-out play through the sound device (headless
// runs never touch it); what the sound libraries print meanwhile (a machine
// without a sound card makes them complain at length) is said in one line.
void Host_OpenAudioDevice(const HostOptions& opts);
// SIGUSR1 presses reset; SIGHUP (a terminal that hangs up), SIGTERM and
// SIGINT (Ctrl-C) press power. The handlers only raise the event; the OS
// layer delivers it to the game at its next fixed point. Called on the main
// thread, which alone takes them (OS_ButtonSignals); unblocks the four there,
// so that one held back until now is handled. SIGPIPE is ignored: a write
// to a pipe nobody reads fails instead.
void Host_InstallSignalHandlers();

// The program's entry point decides between a window and a headless run:
// --headless and --window decide; otherwise a window when a display is
// there. False with a message when --window cannot have one.
bool Host_ChooseDisplay(HostOptions* opts, std::string* error);
// The line a run prints first, saying where its frames go; empty for a
// windowed run that captures nothing.
std::string Host_FramesLine(const HostOptions& opts);
// The line after it, saying where saves go (the flash folder).
std::string Host_SavesLine(const HostOptions& opts);
// Stops presenting (the retrace timer, the window) and closes the recording
// at the end of the program. A present that has not returned by the timer's
// bound and HOST_PRESENT_END_MS after it is said and left behind, with the
// window it is in.
enum : int { HOST_PRESENT_END_MS = 250 };
void Host_EndConsole();
