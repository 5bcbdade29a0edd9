// The GL layer brought up over a fresh GX and fresh heaps, without the
// display: its context, its state tracker and its defaults.
#pragma once
#include <cstring>

#include "core/Mem.h"
#include "core/Spad.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/wiigl.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/sdk/GXTestUtil.h"

inline const GXRenderModeObj kGLTestMode = {
    VI_TVMODE_NTSC_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0, {}, {0, 0, 21, 22, 21, 0, 0},
};

class GLLayer : public GXPixelTest {
 protected:
  void SetUp() override {
    GXPixelTest::SetUp();
    Spad_ResetForTests();
    Mem_ResetForTests();
    OutputCapture quiet;
    Mem_Init();
    std::memset(static_cast<void*>(&__gl), 0, sizeof __gl);
    glsDepthMask = 1;
    glsCurrentPolygonOffset = 0.0f;
    glsFogNear = glsFogFar = 0.0f;
    __gl.renderMode = &kGLTestMode;
    wiigl_CreateContext();
    OpenGL_Reset();
    glState_Commit();
  }
  void TearDown() override {
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
    GXPixelTest::TearDown();
  }

  // y-up pixels over the whole EFB, nothing culled.
  static void PixelOrtho() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
  }

  static void Quad(f32 x0, f32 y0, f32 x1, f32 y1) {
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y1, 0);
    glEnd();
  }

  // How many times the call log holds `name`.
  static u32 Calls(const char* name) {
    u32 n = 0;
    for (u32 i = 0; i < GX_GetCallLogCount(); ++i) n += std::strcmp(GX_GetCallLogEntry(i)->name, name) == 0;
    return n;
  }
  static const GXCallLogEntry* Last(const char* name) {
    const GXCallLogEntry* found = nullptr;
    for (u32 i = 0; i < GX_GetCallLogCount(); ++i) {
      if (std::strcmp(GX_GetCallLogEntry(i)->name, name) == 0) found = GX_GetCallLogEntry(i);
    }
    return found;
  }
};

// An 8 x 4 C8 texture whose left half is index 0 and right half index 1,
// followed by two IA8 palettes (entries big-endian, alpha then intensity).
struct TwoPaletteTexture {
  alignas(32) u8 bytes[32 + 1024] = {};
  TwoPaletteTexture() {
    for (u32 i = 0; i < 32; ++i) bytes[i] = (i % 8) < 4 ? 0 : 1;
    SetEntry(0, 0, 200, 100);
    SetEntry(1, 0, 50, 255);
    SetEntry(0, 1, 10, 255);
    SetEntry(1, 1, 240, 255);
  }
  void SetEntry(u32 palette, u32 index, u8 intensity, u8 alpha) {
    u8* e = bytes + 32 + palette * 512 + index * 2;
    e[0] = alpha, e[1] = intensity;
  }
  void Bind(u32 name) {
    glBindTexture(0, name);
    glTexImage2D(0, 0, 0, 8, 4, 0, GX_TF_C8, 1, bytes);
    wiiglSetNumPalettes(2);
    wiiglSetTLUTFormat(GX_TL_IA8);
  }
};
