// The files the options name for a run to write (--audio-out, --record,
// --capture) are what the run leaves: one that cannot be written must never
// look like a run that went well. At the start each is made and its first
// bytes written; in the run, the first write that fails is said in one line
// with the host's reason, and the run ends at once through the console's
// power-off, with a status of its own.
#pragma once
#include <string>

#include "host/HostOptions.h"

// The status of a run an output of which could not be written.
enum : int { HOST_EXIT_OUTPUT_FAILED = 76 };

// Opens the audio output and the recording and writes their headers. False,
// with error naming the file and the host's reason, when one cannot be
// written; the run then stops before its first frame.
bool HostOutput_Open(const HostOptions& opts, std::string* error);
// Says `what` ("record: cannot write run.bwir: No space left on device")
// and ends the run, for the first failure only; any thread.
void HostOutput_Failed(const std::string& what);
// The status of a run that ends with `code`: HOST_EXIT_OUTPUT_FAILED in place
// of a frame budget spent (0), a reset (70) or power (71) once an output
// failed.
int HostOutput_Status(int code);
// A run starts with no output failed.
void HostOutput_Clear();
