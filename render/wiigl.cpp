#include "render/wiigl.h"

#include <cstring>

#include "core/Heap.h"
#include "core/LeastForm.h"
#include "core/Mem.h"
#include "render/GLContext.h"
#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"

namespace {

enum : u32 { kFifoBytes = 64 * 1024 };

alignas(32) u8 gFifoMemory[kFifoBytes];

// The 640 x 480 interlaced mode the layer draws in until the display chooses
// its modes.
const GXRenderModeObj kDefaultRenderMode = {
    VI_TVMODE_NTSC_INT,
    640,
    480,
    480,
    40,
    0,
    640,
    480,
    VI_XFBMODE_DF,
    0,
    0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {0, 0, 21, 22, 21, 0, 0},
};

// The frame buffers, the FIFO and the triple-buffering thread; until the
// display exists, the processor is started on the layer's FIFO in the default
// mode so that draws have somewhere to go.
void _glFrameBuffer_Init() {
  LEAST_FORM("_glFrameBuffer_Init");
  __gl.renderMode = &kDefaultRenderMode;
  __gl.fifoMemory = gFifoMemory;
  __gl.fifo = GXInit(__gl.fifoMemory, kFifoBytes);
}

}  // namespace

void wiigl_CreateContext() {
  __gl.heap = Heap_NewInMem1(GL_HEAP_BYTES, "WiiGL1", 5);
  __gl.dummyColors = static_cast<u8*>(_Mem2_AllocAlign(GL_DUMMY_COLOR_BYTES, 5));
  if (__gl.dummyColors) {
    std::memset(__gl.dummyColors, 0xFF, GL_DUMMY_COLOR_BYTES);
    DCStoreRange(__gl.dummyColors, GL_DUMMY_COLOR_BYTES);
  }
  __gl.normalMtxDirty = 0;
  __gl.inverseDirty = 0;
  glState_Create();
}

void wiiglSetDummyColorArray() { GXSetArray(GX_VA_CLR0, __gl.dummyColors, 4); }

void wiiglInit() {
  LEAST_FORM("wiiglInit");
  wiigl_CreateContext();
  _glFrameBuffer_Init();
  OpenGL_Reset();
}

// Presenting a frame is what moves the time base in fixed-step runs; a
// real-time run is paced by the retrace. The next frame's immediate vertices
// go to the other vertex set.
void wiiglSwapBuffers(int) {
  LEAST_FORM("wiiglSwapBuffers");
  if (__gl.positions) {
    glState_Commit();
    _glVertexArray_Reset();
  }
  VI_WaitHostRetrace();
  OS_OnFramePresented();
}
