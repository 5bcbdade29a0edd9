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

// Host side: where presented frames come from and where they go. The graphics
// library registers the source of a frame buffer's exact RGB image (3 bytes a
// pixel, rows top to bottom; null when nothing was copied to that buffer); the
// host registers the hook that shows or captures each presented frame.
using VIXfbSource = const u8* (*)(const void* xfb, u32* width, u32* height);
void VI_SetXfbSource(VIXfbSource source);
using VIPresentHook = void (*)(const u8* rgb, u32 width, u32 height, void* user);
void VI_SetPresentHook(VIPresentHook hook, void* user);

// What the calls above were asked so far (host side, for tests).
struct VIRecord {
  BOOL black;  // the last VISetBlack value
  u32 setBlackCalls;
  u32 flushes;
  u32 retraceWaits;
};
VIRecord VI_GetRecord();
void VI_ResetRecord();
