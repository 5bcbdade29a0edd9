// The video interface. Until the display is built these calls only record
// what they were asked, for the tests of the code that calls them.
#pragma once
#include "sdk/Types.h"

void VISetBlack(BOOL black);
void VIFlush();
void VIWaitForRetrace();

// Host side: waits for the next retrace of a 60 Hz host timer, so a real-time
// run presents at most 60 frames a second. Returns at once in fixed-step runs,
// where time moves only when a frame is presented.
void VI_WaitHostRetrace();

// What the calls above were asked so far (host side, for tests).
struct VIRecord {
  BOOL black;  // the last VISetBlack value
  u32 setBlackCalls;
  u32 flushes;
  u32 retraceWaits;
};
VIRecord VI_GetRecord();
void VI_ResetRecord();
