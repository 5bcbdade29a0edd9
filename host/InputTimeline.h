// A readable timeline of remote 1's input, a live source in the place of the
// keyboard and mouse (so a run driven by it can be recorded). Each line gives
// remote 1's whole state from its frame until the next line's:
//   FRAME [BUTTON...] [pointer X Y]
// FRAME counts the frames the remotes are read in, from 0, and grows from
// line to line. BUTTON is one of a, b, 1, 2, plus, minus, home, left, right,
// up, down (in any case), held from that frame. `pointer X Y` points at (X, Y)
// on the 640 by 480 screen, (0, 0) its top left corner and (640, 480) its
// bottom right; without it the remote points off the screen. `drive S`
// forces the disc drive's status S (0, 1 busy, 4 no disc, 6 wrong disc,
// 11 retry, -1 fatal error) while the line holds, as F8 steps it in a window;
// a line without it leaves the drive to its own status (or --drive-status).
// '#' starts a comment. Before the first line nothing is held and nothing
// pointed at.
#pragma once
#include <string>
#include <vector>

#include "host/HostInput.h"

struct InputTimelineStep {
  u64 frame = 0;
  u32 held = 0;  // KPAD_BUTTON_* bits
  bool pointer = false;
  f32 x = 0, y = 0;  // -1..1 across and down the screen
  bool drive = false;
  s32 driveStatus = 0;
};

struct InputTimeline {
  std::vector<InputTimelineStep> steps;  // by frame
};

// False with "NAME:LINE: reason" for the first line that is not a step.
bool InputTimeline_Parse(const std::string& text, const std::string& name, InputTimeline* out, std::string* error);
// Reads and parses a file; false with a message when it cannot be read.
bool InputTimeline_Load(const std::string& path, InputTimeline* out, std::string* error);
// Remote 1 at the frame.
HostRemoteState InputTimeline_Remote(const InputTimeline& timeline, u64 frame);
// True, with the status, when the line in force at the frame forces the
// drive's status.
bool InputTimeline_Drive(const InputTimeline& timeline, u64 frame, s32* status);
