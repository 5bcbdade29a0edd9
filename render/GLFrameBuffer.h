// The display: render modes, the two external frame buffers, the command
// FIFO and the triple buffering that hands finished frames to the video
// interface.
#pragma once
#include "render/RenderQueue.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

extern const GXRenderModeObj g_tRenderModeNTSC;
extern const GXRenderModeObj g_tRenderMode480P;
extern const GXRenderModeObj g_tRenderModePAL;
extern const GXRenderModeObj g_tRenderModePAL60;

enum : u32 {
  GL_BLANK_SWAPS = 30,  // swaps the screen stays black after the mode is set
  TRIPLE_BUFFER_STACK_BYTES = 4096,
  TRIPLE_BUFFER_PRIORITY = 14,
};

extern FrameQueue g_vTripleBuffer_RenderQ;
extern FrameQueue g_vTripleBuffer_DoneQ;
extern BOOL g_bTripleBuffer_BreakpointSet;
extern BOOL g_bTripleBuffer_BreakpointWait;
extern BOOL g_bTripleBuffer_BreakpointGo;
extern u32 DoneCnt;
extern OSThreadQueue g_vTripleBuffer_WaitDoneRender;
extern OSThread TripleBufferThread;

void _glFrameBuffer_Init();
void _glVI_Init();
void updateDisplayMode();
// Two black frames, the last step of the layer's creation.
void _glFrameBuffer_Reset();
void _glFrameBuffer_GammaInit();
const GXRenderModeObj* wiiglGetRenderModePtr();
typedef void (*glFrameCopyFunc)();
// Kept for the game; the layer never calls it.
void glRegisterFrameCopyFuncEXT(glFrameCopyFunc fn);

void* TripleBuffer_Main(void* arg);
void TripleBuffer_BreakpointCallback();
void TripleBuffer_VIPreCallback(u32 retraceCount);
void TripleBuffer_VIPostCallback(u32 retraceCount);
// Returns once the triple-buffering thread has taken every finished frame
// and sleeps again (at once when it was never started).
void TripleBuffer_WaitIdle();
