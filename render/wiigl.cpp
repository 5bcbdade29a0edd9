/*
 * Brings up the graphics layer: the context first, then the frame buffer, and the effect buffer
 * after the state reset.
 */
#include "render/wiigl.h"

#include <cstring>

#include "core/Heap.h"
#include "core/Mem.h"
#include "render/GLContext.h"
#include "render/GLEffect.h"
#include "render/GLFrameBuffer.h"
#include "sdk/os/OS.h"

void wiigl_CreateContext() {
  __gl.heap = Heap_NewInMem1(GL_HEAP_BYTES, "WiiGL1", 5);
  __gl.dummyColors = static_cast<u8*>(_Mem2_AllocAlign(GL_DUMMY_COLOR_BYTES, 5));
  if (__gl.dummyColors) {
    std::memset(__gl.dummyColors, 0xFF, GL_DUMMY_COLOR_BYTES);
    // The graphics chip reads main memory, not the processor's cache, so the fill must be written
    // back before it is used.
    DCStoreRange(__gl.dummyColors, GL_DUMMY_COLOR_BYTES);
  }
  __gl.normalMtxDirty = 0;
  __gl.inverseDirty = 0;
  glState_Create();
}

void wiiglSetDummyColorArray() { GXSetArray(GX_VA_CLR0, __gl.dummyColors, 4); }

void wiiglInit() {
  wiigl_CreateContext();
  _glFrameBuffer_Init();
  OpenGL_Reset();
  _glEffectBuffer_Init();
  _glFrameBuffer_Reset();
}
