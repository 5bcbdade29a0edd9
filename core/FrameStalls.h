// Where the main thread's wall-clock time goes, frame by frame, so that a
// frame that holds the loop up can be named (bench/frame_stalls.py reads it).
// Off unless the environment's BRASH_FRAME_TIMES names a file; then each frame
// appends one line to it:
//   FRAME <tab> MS <tab> WORK <tab> WORK_MS
// the frame's wall-clock milliseconds from the end of the one before, and the
// named piece of work that took the most of them (its own time: the pieces it
// holds are counted to themselves), "-" when no piece did; and a line
// "# WHAT FROM TO" at each FrameStalls_Note, where in the frames it falls. Only the host's
// clock is read and nothing in the game reads the figures back, so a
// fixed-step run gives the same frames with it on or off.
#pragma once

// Writes the lines to PATH from here on (the environment's file is opened
// this way at the first call); null stops. False when PATH cannot be written.
// Not while other threads call in.
bool FrameStalls_WriteTo(const char* path);

// Names the loop's work from here to the matching FrameStalls_End; pieces
// nest. NAME is copied (its first 63 bytes), so a buffer of the caller's may
// go at once; NUMBER and SUB, where not negative, are written after it
// ("state 20.2"). Calls from any thread but the loop's are ignored.
void FrameStalls_Begin(const char* name, int number = -1, int sub = -1);
void FrameStalls_End();
// Within the innermost piece: closes the step a previous call opened there and
// opens NAME in its place (for a run of steps marked one after another).
void FrameStalls_Step(const char* name);
// Marks a change the frames can be told apart by (the game's mode).
void FrameStalls_Note(const char* what, int from, int to);
// The loop's frame ends here; the calling thread is the loop's from now on.
void FrameStalls_FrameEnd();
// The clock the pieces and frames are timed by, in milliseconds; null puts the
// host's steady clock back. For tests, which say how long each piece takes.
void FrameStalls_SetClock(double (*nowMs)());

struct FrameStallScope {
  explicit FrameStallScope(const char* name, int number = -1, int sub = -1) { FrameStalls_Begin(name, number, sub); }
  ~FrameStallScope() { FrameStalls_End(); }
  FrameStallScope(const FrameStallScope&) = delete;
  FrameStallScope& operator=(const FrameStallScope&) = delete;
};
