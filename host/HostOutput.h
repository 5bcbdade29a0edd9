// The files the options name for a run to write (--audio-out, --record,
// --capture) are what the run leaves: one that cannot be written must never
// look like a run that went well. At the start each is opened once and its
// first bytes written; in the run, the first write that fails is said in one
// line with the host's reason, and the run ends at once through the
// console's power-off, with a status of its own. The audio output and the
// recording are opened here and nowhere else; the recording is written here
// too, frame by frame as the remotes are read.
#pragma once
#include <string>

#include "host/HostOptions.h"

// The status of a run an output of which could not be written.
enum : int { HOST_EXIT_OUTPUT_FAILED = 76 };

enum HostOutputOpen {
  HOST_OUTPUT_OPEN,     // both are written from now on
  HOST_OUTPUT_REFUSED,  // one cannot be written; error says which and why
  HOST_OUTPUT_POWER,    // power was pressed while a FIFO waited for its reader
};

// Opens the recording and the audio output, each once, and writes their
// headers. Nothing is cut before both have passed: a file missing is made
// (and removed again when the run is refused), one there keeps its bytes
// until then, and a full disk is found before. A regular file's WAV header is
// patched as sound comes; anything else (a FIFO, a device) is a stream,
// written front to back: a FIFO's open waits for its reader, which one line
// says, and power pressed meanwhile ends the wait. Refused or ended by power,
// nothing is left open or made.
HostOutputOpen HostOutput_Open(const HostOptions& opts, std::string* error);
// Whether the run writes a recording.
bool HostOutput_Recording();
// Appends a frame's bytes to the recording; the first write that fails
// ends the run (HostOutput_Failed), and the rest go nowhere.
void HostOutput_Record(const std::string& bytes);
// Closes the recording (the end of the program); the audio kit closes its
// WAV when the sound stops.
void HostOutput_Close();
// Says `what` ("record: cannot write run.bwir: No space left on device")
// and ends the run, for the first failure only; any thread.
void HostOutput_Failed(const std::string& what);
// The status of a run that ends with `code`: HOST_EXIT_OUTPUT_FAILED in place
// of a frame budget spent (0), a reset (70) or power (71) once an output
// failed.
int HostOutput_Status(int code);
// A run starts with no output failed.
void HostOutput_Clear();
