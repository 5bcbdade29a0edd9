// The video interface: the TV's format and scan mode, the external frame
// buffer on screen, blanking and the retrace interrupts.
//
// A retrace first runs the pre-retrace callback, then latches what was last
// flushed (the frame buffer named by VISetNextFrameBuffer and the black
// setting) and takes its image, runs the post-retrace callback, and last
// hands the image to the host's present hook. The callbacks run with the
// interrupt lock held, the hook without it. A pre-retrace callback that names
// a buffer and flushes is therefore shown from that same retrace.
//
// When retraces happen: in a fixed-step run, exactly once in each
// VIWaitForRetrace and once in each VI_WaitHostRetrace (the buffer swap's
// retrace), on the calling thread; in a real-time run, at 60 Hz from a host
// timer thread that starts with the first VIInit or retrace wait. Installing a
// callback never calls it.
#pragma once
#include "sdk/Types.h"

struct GXRenderModeObj;

enum VITVFormat : u32 { VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5 };
enum VIScanMode : u32 { VI_INTERLACE = 0, VI_NON_INTERLACE = 1, VI_PROGRESSIVE = 2 };

typedef void (*VIRetraceCallback)(u32 retraceCount);

void VIInit();
// Takes the mode's size and scan mode; the TV format stays the TV's.
void VIConfigure(const GXRenderModeObj* mode);
void VISetNextFrameBuffer(void* fb);
void VISetBlack(BOOL black);
// Hands what was set since the last flush to the next retrace.
void VIFlush();
void VIWaitForRetrace();
// Each returns the callback it replaces.
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);
// The output gamma in tenths (10: 1.0, the only one presented as set; any
// other is recorded and shown as 1.0).
void VISetGamma(u32 gamma);
u32 VIGetScanMode();   // VIScanMode
u32 VIGetDTVStatus();  // 1 while a digital (component) cable is attached
u32 VIGetTvFormat();   // VITVFormat

// Host side: waits for the next retrace of a 60 Hz host timer, so a real-time
// run presents at most 60 frames a second. In a fixed-step run it is the
// retrace itself and returns at once, without waiting for the host clock.
void VI_WaitHostRetrace();

// Host side: where presented frames come from and where they go. The graphics
// library registers the source of a frame buffer's exact RGB image (3 bytes a
// pixel, rows top to bottom; null when nothing was copied to that buffer; it
// is called with the interrupt lock held, so it must not block); the
// host registers the hook that shows or captures each presented frame. The
// hook runs outside the interrupt lock, once per retrace, with the frame on
// screen, or black at the configured size; once VI_SetPresentHook returns, the
// hook it replaced is no longer running.
using VIXfbSource = const u8* (*)(const void* xfb, u32* width, u32* height);
void VI_SetXfbSource(VIXfbSource source);
using VIPresentHook = void (*)(const u8* rgb, u32 width, u32 height, void* user);
// Whether the hook reads the pixels of the frame the coming retrace presents,
// asked once a retrace just before the hook runs (on its thread); a frame it
// does not read reaches it as null, and nothing is copied for it. Without
// one the hook reads every frame.
using VIPresentReads = bool (*)(void* user);
void VI_SetPresentHook(VIPresentHook hook, void* user, VIPresentReads reads = nullptr);
// Takes the hook off as the program ends, waiting up to waitMs for a present
// in progress (one held in the window system would hold the end for good).
// FALSE when that present has not returned: the hook is never called again,
// but what it uses must outlive it. VI_SetPresentHook waits for it as ever.
BOOL VI_EndPresenting(u32 waitMs);
// Whether a present hook is set: frames are read only then.
BOOL VI_IsPresenting();
// Whether the hook reads every frame it is given (it has no VIPresentReads).
BOOL VI_ReadsEveryFrame();

// Host side: the retrace waits (VIWaitForRetrace, VI_WaitHostRetrace) begun
// since the program started, and those begun before the latest retrace took
// its frame. Read from the present hook, the second numbers the game's frame
// on screen: each wait ends at the next retrace, which shows what the game
// flushed before it; a real-time retrace that finds no new wait (the game
// slow) shows that frame again. VI_Reset leaves both.
u64 VI_RetraceWaits();
u64 VI_ShownWaits();

// Host side: what the TV and its cable report (defaults: NTSC, interlaced, no
// digital cable).
void VI_SetHostVideo(u32 tvFormat, u32 scanMode, u32 dtvStatus);
// Host side: the display back to its state at start (buffers, blanking,
// callbacks, mode, retrace count, host video, record); the registered source
// and hook stay.
void VI_Reset();
// Host side: stops the real-time retrace timer (the end of the program).
void VI_StopHostRetrace();

// What the calls above were asked so far (host side, for tests).
struct VIRecord {
  BOOL black;  // the last VISetBlack value
  u32 setBlackCalls;
  u32 flushes;
  u32 retraceWaits;
  u32 retraces;  // retraces since the start or VI_Reset
  u32 gamma;     // the last VISetGamma value
};
VIRecord VI_GetRecord();
void VI_ResetRecord();
