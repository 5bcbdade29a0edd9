#include "render/GLFrameBuffer.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "core/Heap.h"
#include "core/Mem.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLEffect.h"
#include "render/wiigl.h"
#include "sdk/sc/SC.h"
#include "sdk/vi/VI.h"

namespace {

enum : u32 { kFifoBytes = 64 * 1024 };

#define GL_SAMPLES                                                                                   \
  {                                                                                                  \
    {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, { 6, 6 } \
  }
#define GL_INTERLACED_FILTER \
  { 8, 8, 10, 12, 10, 8, 8 }

glFrameCopyFunc sFrameCopyFunc = nullptr;
alignas(32) u8 TripleBufferStack[TRIPLE_BUFFER_STACK_BYTES];
bool sThreadStarted = false;
// Set by the thread, under the interrupt lock, just before it sleeps.
std::atomic<bool> sThreadAsleep{false};

// Moves the front frame to the done queue, wakes the thread and arms the
// breakpoint at the next frame, or takes it off when none is left.
void RetireFrontFrame() {
  enqueue(&g_vTripleBuffer_DoneQ, dequeue(&g_vTripleBuffer_RenderQ));
  // Without the thread (fixed-step runs, whose swap would wait for it to
  // finish anyway) the finished frames are taken here.
  if (!sThreadStarted) {
    while (!queue_empty(&g_vTripleBuffer_DoneQ)) dequeue(&g_vTripleBuffer_DoneQ);
  }
  OSWakeupThread(&g_vTripleBuffer_WaitDoneRender);
  if (queue_empty(&g_vTripleBuffer_RenderQ)) {
    GXDisableBreakPt();
    g_bTripleBuffer_BreakpointSet = FALSE;
  } else {
    GXEnableBreakPt(queue_front(&g_vTripleBuffer_RenderQ).writePtr);
  }
}

// The swap's retrace, which in a real-time run also paces the loop at the
// TV's rate; presenting a frame is the only thing that moves the time base
// of a fixed-step run.
void PresentFrame() {
  VI_WaitHostRetrace();
  TripleBuffer_WaitIdle();
  OS_OnFramePresented();
}

}  // namespace

const GXRenderModeObj g_tRenderModeNTSC = {
    VI_TVMODE_NTSC_INT, 640, 480, 480, 25, 0, 670, 480, VI_XFBMODE_DF, 0, 0, GL_SAMPLES, GL_INTERLACED_FILTER,
};
const GXRenderModeObj g_tRenderMode480P = {
    VI_TVMODE_NTSC_PROG, 640, 480, 480, 25, 0, 670, 480, VI_XFBMODE_SF, 0, 0, GL_SAMPLES, {4, 4, 16, 16, 16, 4, 4},
};
const GXRenderModeObj g_tRenderModePAL = {
    VI_TVMODE_PAL_INT, 640, 480, 574, 30, 0, 660, 574, VI_XFBMODE_DF, 0, 0, GL_SAMPLES, GL_INTERLACED_FILTER,
};
const GXRenderModeObj g_tRenderModePAL60 = {
    VI_TVMODE_EURGB60_INT, 640, 480, 480, 30, 0, 660, 480, VI_XFBMODE_DF, 0, 0, GL_SAMPLES, GL_INTERLACED_FILTER,
};

FrameQueue g_vTripleBuffer_RenderQ;
FrameQueue g_vTripleBuffer_DoneQ;
BOOL g_bTripleBuffer_BreakpointSet;
BOOL g_bTripleBuffer_BreakpointWait;
BOOL g_bTripleBuffer_BreakpointGo;
u32 DoneCnt;
OSThreadQueue g_vTripleBuffer_WaitDoneRender;
OSThread TripleBufferThread;

void _glFrameBuffer_Init() {
  __gl.blanking = 0;
  __gl.blankFrames = 0;
  __gl.renderMode = nullptr;
  __gl.pixelFormat = GX_PF_RGB8_Z24;
  __gl.xfbDrawn = __gl.xfbShown = __gl.xfbA = __gl.xfbB = nullptr;
  __gl.efbPixels = 0;
  __gl.colorUpdate = __gl.alphaUpdate = 0;
  __gl.fifoMemory = Heap_AllocAlign(__gl.heap, kFifoBytes, 5);
  if (!__gl.fifoMemory) {
    OSReport("_glFrameBuffer_Init: no room for the command FIFO\n");
    return;
  }
  DCStoreRange(__gl.fifoMemory, kFifoBytes);
  __gl.fifo = GXInit(__gl.fifoMemory, kFifoBytes);

  __gl.xfbA = _Mem2_AllocAlign(GX_XFB_BYTES, 5);
  __gl.xfbB = _Mem2_AllocAlign(GX_XFB_BYTES, 5);
  __gl.xfbDrawn = __gl.xfbB;
  __gl.xfbShown = __gl.xfbA;

  _glFrameBuffer_GammaInit();
  _glVI_Init();

  BOOL level = OSDisableInterrupts();
  init_queue(&g_vTripleBuffer_RenderQ);
  init_queue(&g_vTripleBuffer_DoneQ);
  g_bTripleBuffer_BreakpointSet = g_bTripleBuffer_BreakpointWait = g_bTripleBuffer_BreakpointGo = FALSE;
  DoneCnt = 0;
  OSRestoreInterrupts(level);
  // The thread lives for the whole run; a second start of the layer (tests)
  // keeps it and its queue, which it may be asleep on. A fixed-step run waits
  // for it at every swap, so there it would only add two hand-offs a frame.
  if (!sThreadStarted) OSInitThreadQueue(&g_vTripleBuffer_WaitDoneRender);
  if (!sThreadStarted && !OS_IsFixedStep()) {
    OSCreateThread(&TripleBufferThread, TripleBuffer_Main, nullptr, TripleBufferStack + TRIPLE_BUFFER_STACK_BYTES,
                   TRIPLE_BUFFER_STACK_BYTES, TRIPLE_BUFFER_PRIORITY, OS_THREAD_ATTR_DETACH);
    OSResumeThread(&TripleBufferThread);
    sThreadStarted = true;
  }

  VISetPreRetraceCallback(TripleBuffer_VIPreCallback);
  VISetPostRetraceCallback(TripleBuffer_VIPostCallback);
  GXSetBreakPtCallback(TripleBuffer_BreakpointCallback);
}

void _glVI_Init() {
  VIInit();
  u32 scanMode = VIGetScanMode();
  u32 component = VIGetDTVStatus();
  u8 progressive = SCGetProgressiveMode();
  u32 tvFormat = VIGetTvFormat();
  if (tvFormat == VI_PAL || tvFormat == VI_EURGB60) {
    __gl.renderMode = &g_tRenderModePAL;
  } else if (scanMode == VI_PROGRESSIVE && component && progressive) {
    __gl.renderMode = &g_tRenderMode480P;
  } else {
    __gl.renderMode = &g_tRenderModeNTSC;
  }
  VISetBlack(TRUE);
  VIFlush();
  VIWaitForRetrace();
  updateDisplayMode();
  __gl.blanking = 1;
  __gl.blankFrames = GL_BLANK_SWAPS;
  VISetGamma(10);
  VIFlush();
}

void updateDisplayMode() {
  const GXRenderModeObj* mode = __gl.renderMode;
  VIConfigure(mode);
  GXSetDispCopySrc(0, 0, mode->fbWidth, mode->efbHeight);
  GXSetDispCopyDst(mode->fbWidth, mode->xfbHeight);
  GXSetDispCopyYScale(GXGetYScaleFactor(mode->efbHeight, mode->xfbHeight));
  GXSetCopyFilter(mode->antiAliasing, mode->samplePattern, GX_TRUE, mode->vFilter);
  GXSetPixelFmt(mode->antiAliasing ? GX_PF_RGB565_Z16 : GXPixelFmt(__gl.pixelFormat), GX_ZC_LINEAR);
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  GXSetViewport(0.0f, 0.0f, mode->fbWidth, mode->efbHeight, 0.0f, 1.0f);
  __gl.efbPixels = u32(mode->fbWidth) * mode->efbHeight;
  VIFlush();
  VIWaitForRetrace();
  VIWaitForRetrace();
}

// Two black frames. Their black quad is not drawn: the screen is blank for
// these swaps, and each swap's copy clears the EFB to black anyway.
void _glFrameBuffer_Reset() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor3f(0.0f, 0.0f, 0.0f);
  glDisable(GL_TEXTURE_2D);
  for (int i = 0; i < 2; ++i) wiiglSwapBuffers(0);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void _glFrameBuffer_GammaInit() { GXSetDispCopyGamma(GX_GM_1_0); }

const GXRenderModeObj* wiiglGetRenderModePtr() { return __gl.renderMode; }

void glRegisterFrameCopyFuncEXT(glFrameCopyFunc fn) { sFrameCopyFunc = fn; }

// Each frame's commands end at a FIFO breakpoint, so the CPU never waits for
// the processor except when two frames are already pending.
void wiiglSwapBuffers(int skipMotionBlur) {
  // Programs and tests that run the frame loop without the display still
  // present frames and keep time.
  if (!__gl.xfbA || !__gl.xfbB) {
    PresentFrame();
    return;
  }
  if (skipMotionBlur) {
    __gl.motionBlurMarker = -1;
  } else {
    glFrameBufferEffect_MotionBlur();
  }
  if (__gl.blanking) {
    if (__gl.blankFrames == 0) {
      VISetBlack(FALSE);
      VIFlush();
      __gl.blanking = 0;
    } else {
      --__gl.blankFrames;
    }
  }
  GXFlush();
  glDepthMask(GX_TRUE);
  glState_Commit();

  void* readPtr;
  void* writePtr;
  GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
  BOOL level = OSDisableInterrupts();
  enqueue(&g_vTripleBuffer_RenderQ, QItem{writePtr, 0, __gl.xfbDrawn});
  OSRestoreInterrupts(level);
  if (!g_bTripleBuffer_BreakpointSet) {
    g_bTripleBuffer_BreakpointSet = TRUE;
    GXEnableBreakPt(writePtr);
  }

  GXCopyDisp(__gl.xfbDrawn, GX_TRUE);
  GXFlush();
  __gl.xfbDrawn = __gl.xfbDrawn == __gl.xfbA ? __gl.xfbB : __gl.xfbA;

  level = OSDisableInterrupts();
  while (queue_length(&g_vTripleBuffer_RenderQ) > 1) OSSleepThread(&g_vTripleBuffer_WaitDoneRender);
  OSRestoreInterrupts(level);

  VIFlush();
  _glVertexArray_Reset();

  PresentFrame();
}

void* TripleBuffer_Main(void*) {
  OSDisableInterrupts();
  while (!OSTestThreadCancel()) {
    sThreadAsleep.store(true, std::memory_order_release);
    OSSleepThread(&g_vTripleBuffer_WaitDoneRender);
    sThreadAsleep.store(false, std::memory_order_release);
    // A wake-up can be taken by the main thread asleep in the swap, so every
    // finished frame is taken here, not just one.
    while (!queue_empty(&g_vTripleBuffer_DoneQ)) dequeue(&g_vTripleBuffer_DoneQ);
  }
  OSEnableInterrupts();
  return nullptr;
}

void TripleBuffer_WaitIdle() {
  if (!sThreadStarted) return;
  for (;;) {
    BOOL level = OSDisableInterrupts();
    bool idle = sThreadAsleep.load(std::memory_order_acquire) && queue_empty(&g_vTripleBuffer_DoneQ);
    OSRestoreInterrupts(level);
    if (idle) return;
    std::this_thread::yield();
  }
}

void TripleBuffer_BreakpointCallback() {
  if (queue_empty(&g_vTripleBuffer_RenderQ)) return;
  ++DoneCnt;
  if (queue_front(&g_vTripleBuffer_RenderQ).xfb == __gl.xfbShown) {
    g_bTripleBuffer_BreakpointWait = TRUE;
    return;
  }
  RetireFrontFrame();
}

void TripleBuffer_VIPreCallback(u32) {
  if (DoneCnt == 0) return;
  --DoneCnt;
  __gl.xfbShown = __gl.xfbShown == __gl.xfbA ? __gl.xfbB : __gl.xfbA;
  VISetNextFrameBuffer(__gl.xfbShown);
  VIFlush();
  g_bTripleBuffer_BreakpointGo = TRUE;
}

void TripleBuffer_VIPostCallback(u32) {
  if (!g_bTripleBuffer_BreakpointWait || !g_bTripleBuffer_BreakpointGo) return;
  if (!queue_empty(&g_vTripleBuffer_RenderQ)) RetireFrontFrame();
  g_bTripleBuffer_BreakpointWait = g_bTripleBuffer_BreakpointGo = FALSE;
}
