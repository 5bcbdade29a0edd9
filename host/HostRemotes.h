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
// Makes --record's file and writes its header (after Remotes_Prepare). False
// with the host's reason when either fails.
bool Remotes_OpenRecording(const HostOptions& opts, std::string* why);
// Hands the remote library its source. A recording not open yet is opened
// here; each frame goes to it as the game reads the remotes, and one that
// cannot be written ends the run (HostOutput_Failed).
void Remotes_Start(const HostOptions& opts);
// Takes the source back and closes the recording (the end of the program).
void Remotes_Stop();
