// The display: the frame queue, the choice of render mode, blanking after the
// mode is set and the order in which swapped frames reach the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/Mem.h"
#include "core/Spad.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLFrameBuffer.h"
#include "render/ROMFont.h"
#include "render/RenderQueue.h"
#include "render/wiigl.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"
#include "sdk/vi/VI.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

QItem Item(u32 n) { return QItem{nullptr, n, nullptr}; }

TEST(FrameQueue, LengthCountsAcrossTheWrap) {
  FrameQueue q;
  init_queue(&q);
  EXPECT_TRUE(queue_empty(&q));
  EXPECT_EQ(queue_length(&q), 0u);
  // Start at each position of the ring, so the three items wrap for some.
  for (u32 start = 0; start < FRAME_QUEUE_ITEMS; ++start) {
    init_queue(&q);
    for (u32 i = 0; i < start; ++i) {
      enqueue(&q, Item(i));
      dequeue(&q);
    }
    for (u32 i = 0; i < 3; ++i) enqueue(&q, Item(10 + i));
    EXPECT_EQ(dequeue(&q).word, 10u) << start;
    EXPECT_EQ(queue_length(&q), 2u) << start;
    EXPECT_EQ(queue_front(&q).word, 11u) << start;
    dequeue(&q);
    dequeue(&q);
    EXPECT_TRUE(queue_empty(&q)) << start;
  }
}

TEST(FrameQueueDeathTest, PanicsOnOverflowUnderflowAndEmptyFront) {
  FrameQueue q;
  init_queue(&q);
  for (u32 i = 0; i < FRAME_QUEUE_ITEMS; ++i) enqueue(&q, Item(i));
  EXPECT_EQ(queue_length(&q), 7u);
  EXPECT_EXIT(enqueue(&q, Item(7)), ::testing::ExitedWithCode(OS_EXIT_PANIC), "renderqueue.*38.*queue overflow");
  init_queue(&q);
  EXPECT_EXIT(dequeue(&q), ::testing::ExitedWithCode(OS_EXIT_PANIC), "renderqueue.*58.*queue underflow");
  EXPECT_EXIT(queue_front(&q), ::testing::ExitedWithCode(OS_EXIT_PANIC), "renderqueue.*84.*queue_top: queue empty");
}

// The whole layer in a fixed-step run, each presented frame kept.
class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    Spad_ResetForTests();
    Mem_ResetForTests();
    OSInit();
    OS_SetFixedStep(true);
    VI_Reset();
    GX_SetNoPixels(FALSE);
    OutputCapture quiet;
    Mem_Init();
  }
  void TearDown() override {
    VI_SetPresentHook(nullptr, nullptr);
    VI_Reset();
    SC_SetSettings(SCSettings{});
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }

  void Start() {
    std::memset(static_cast<void*>(&__gl), 0, sizeof __gl);
    VI_SetPresentHook(Keep, this);
    OutputCapture quiet;
    wiiglInit();
  }

  static void Keep(const u8* rgb, u32 width, u32 height, void* user) {
    auto* self = static_cast<Display*>(user);
    // The centre pixel tells the frames of these tests apart.
    const u8* p = rgb + (size_t(height / 2) * width + width / 2) * 3;
    self->shown_.push_back(GXColor{p[0], p[1], p[2], 255});
  }

  // A full-screen quad of one grey level, then the swap.
  static void SwapGrey(u8 level) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glColor4f(level / 255.0f, level / 255.0f, level / 255.0f, 1.0f);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(-1, 1, 0);
    glVertex3f(1, 1, 0);
    glEnd();
    wiiglSwapBuffers(0);
  }

  static void KeepWhole(const u8* rgb, u32 width, u32 height, void* user) {
    static_cast<Display*>(user)->whole_.assign(rgb, rgb + size_t(width) * height * 3);
  }

  std::vector<GXColor> shown_;
  std::vector<u8> whole_;
};

TEST_F(Display, ChoosesTheRenderModeFromTheTvTheCableAndTheSetting) {
  struct Case {
    u32 tvFormat, scanMode, dtv;
    u8 progressive;
    const GXRenderModeObj* mode;
  } cases[] = {
      {VI_NTSC, VI_INTERLACE, 0, 0, &g_tRenderModeNTSC},   {VI_NTSC, VI_PROGRESSIVE, 1, 1, &g_tRenderMode480P},
      {VI_NTSC, VI_PROGRESSIVE, 1, 0, &g_tRenderModeNTSC},  // component cable, setting off
      {VI_NTSC, VI_PROGRESSIVE, 0, 1, &g_tRenderModeNTSC},  // no component cable
      {VI_PAL, VI_PROGRESSIVE, 1, 1, &g_tRenderModePAL},   {VI_EURGB60, VI_PROGRESSIVE, 1, 1, &g_tRenderModePAL},
  };
  for (const Case& c : cases) {
    VI_SetHostVideo(c.tvFormat, c.scanMode, c.dtv);
    SCSettings sc;
    sc.progressive = c.progressive;
    SC_SetSettings(sc);
    __gl.pixelFormat = GX_PF_RGB8_Z24;
    _glVI_Init();
    EXPECT_EQ(wiiglGetRenderModePtr(), c.mode) << c.tvFormat << " " << c.scanMode << " " << c.dtv;
    EXPECT_EQ(__gl.efbPixels, 640u * 480u);
  }
}

TEST_F(Display, TheFirstThirtySwapsAreBlackAndFramesShowInTheOrderGiven) {
  Start();
  EXPECT_EQ(__gl.renderMode, &g_tRenderModeNTSC);
  // A fixed-step run takes finished frames on the swap's own thread; the
  // triple-buffering thread runs where another test started the layer in real
  // time.
  if (TripleBufferThread.impl) {
    EXPECT_EQ(TripleBufferThread.priority, 14);
  }
  // wiiglInit's own two swaps are the first two of the thirty.
  shown_.clear();
  OSTick before = OSGetTick();
  for (u32 swap = 3; swap <= 40; ++swap) {
    SwapGrey(u8(swap * 5));
    EXPECT_LE(queue_length(&g_vTripleBuffer_RenderQ), 2u);
  }
  EXPECT_EQ(u32(OSGetTick() - before), 38u * OS_FRAME_TICKS);
  ASSERT_EQ(shown_.size(), 38u);
  for (u32 swap = 3; swap <= 40; ++swap) {
    const GXColor& c = shown_[swap - 3];
    u8 want = swap <= GL_BLANK_SWAPS ? 0 : u8(swap * 5);
    EXPECT_EQ(c.r, want) << "swap " << swap;
  }
  EXPECT_TRUE(queue_empty(&g_vTripleBuffer_DoneQ));
}

// The layer's start presents its two frames without drawing anything: the
// screen is blank then, and each swap's copy clears the EFB to black anyway.
TEST_F(Display, TheStartPresentsTwoFramesWithoutADraw) {
  GX_SetCallLog(TRUE);
  Start();
  int begins = 0;
  for (u32 i = 0; i < GX_GetCallLogCount(); ++i) begins += std::strcmp(GX_GetCallLogEntry(i)->name, "GXBegin") == 0;
  GX_SetCallLog(FALSE);
  EXPECT_EQ(begins, 0);
  ASSERT_EQ(shown_.size(), 2u + 3u) << "the mode's three retraces, then the two swaps";
  for (const GXColor& c : shown_) EXPECT_EQ(c.r + c.g + c.b, 0);
  // The state the draws left stays: the current colour black, no texture.
  f32 colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[0] + colour[1] + colour[2], 0.0f);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// Text in the built-in font reaches the presented frame once the screen is no
// longer blank, accented letters included.
TEST_F(Display, RomFontTextIsPresented) {
  Start();
  for (u32 swap = 3; swap <= GL_BLANK_SWAPS; ++swap) wiiglSwapBuffers(0);
  VI_SetPresentHook(KeepWhole, this);
  {
    OutputCapture quiet;
    InitROMFont();
    const char* text = "Veuillez ins\xC3\xA9rer le disque";
    ROMFontPutsEx(64, 400, 0, text, 512, int(std::strlen(text)));
  }
  wiiglSwapBuffers(0);
  FreeROMFont();
  ASSERT_EQ(whole_.size(), 640u * 480u * 3u);
  // The line sits about 400 pixels up: EFB rows 60 to 100, from x 64 on.
  u32 lit = 0, stray = 0;
  for (u32 row = 0; row < 480; ++row) {
    for (u32 x = 0; x < 640; ++x) {
      const bool on = whole_[(row * 640 + x) * 3] > 64;
      if (row >= 60 && row < 100 && x >= 64) {
        lit += on;
      } else {
        stray += on;
      }
    }
  }
  EXPECT_GT(lit, 500u);
  EXPECT_EQ(stray, 0u);
}

// A frame whose buffer is still on screen cannot be retired at its
// breakpoint; with a second frame behind it the swap sleeps until a retrace
// shows the other buffer and lets the first go.
TEST_F(Display, TheSwapSleepsOnlyWhileTwoFramesWait) {
  Start();
  ASSERT_EQ(__gl.xfbShown, __gl.xfbA);
  ASSERT_EQ(__gl.xfbDrawn, __gl.xfbB);
  void* readPtr;
  void* writePtr;
  GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
  BOOL level = OSDisableInterrupts();
  enqueue(&g_vTripleBuffer_RenderQ, QItem{writePtr, 0, __gl.xfbShown});
  g_bTripleBuffer_BreakpointSet = TRUE;
  GXEnableBreakPt(writePtr);
  OSRestoreInterrupts(level);

  std::atomic<bool> retraced{false};
  std::thread tv([&] {
    // The main thread asleep, and the triple-buffering thread where it runs.
    std::atomic_ref<u32> sleepers(g_vTripleBuffer_WaitDoneRender.sleepers);
    const u32 asleep = TripleBufferThread.impl ? 2 : 1;
    while (sleepers.load() < asleep) std::this_thread::yield();
    retraced = true;
    VIWaitForRetrace();
  });
  wiiglSwapBuffers(0);
  tv.join();
  EXPECT_TRUE(retraced);
  // The first frame went to the done queue and was taken from it; the second
  // waits for its breakpoint.
  EXPECT_EQ(queue_length(&g_vTripleBuffer_RenderQ), 1u);
  EXPECT_EQ(queue_front(&g_vTripleBuffer_RenderQ).xfb, __gl.xfbB);
  EXPECT_TRUE(queue_empty(&g_vTripleBuffer_DoneQ));
  EXPECT_EQ(__gl.xfbShown, __gl.xfbB);
}

}  // namespace
