// Where the remotes' frames come from: the window's input, the same while
// writing a recording (--record), or a recording played back (--replay),
// which stops with a message at the first frame that does not agree with
// the run.
#pragma once
#include <string>

#include "host/HostOptions.h"

// Reads a replay's recording and puts its console settings into the options
// (they replace what the command line said). False with a message when the
// file cannot be read, is not a regular file or is not a whole recording
// (every frame's checksum is checked here, before the run starts).
bool Remotes_Prepare(HostOptions* opts, std::string* error);
// Reads --input-timeline's file (after Remotes_Prepare): remote 1 follows it
// from the first frame. False with the file, line and reason of a bad line.
bool Remotes_UseTimeline(const std::string& path, std::string* error);
// The bytes a recording of a run with these options starts with: the
// console settings it keeps and the seed.
std::string Remotes_RecordingHeader(const HostOptions& opts);
// Hands the remote library its source. In a run that records (HostOutput
// opened the recording), each frame goes to the recording as the game reads
// the remotes.
void Remotes_Start(const HostOptions& opts);
// Takes the source back (the end of the program).
void Remotes_Stop();
