#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/gx/GXBackend.h"
#include "sdk/gx/GXFrontEnd.h"
#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"
#include "tests/sdk/GXTestUtil.h"

namespace {

using GXFrontEnd = GXPixelTest;

struct BreakRecord {
  int fired;
  bool underInterruptLock;
  bool rearm;
};
BreakRecord gBreak;

void OnBreakPt() {
  ++gBreak.fired;
  // Taking the lock again must not be the first level: the callback holds it.
  BOOL took = OSDisableInterrupts();
  gBreak.underInterruptLock = !took;
  OSRestoreInterrupts(took);
  if (gBreak.rearm) {
    gBreak.rearm = false;
    void* wp;
    GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &wp);
    GXEnableBreakPt(wp);  // delivered at the next flush, not this one
  }
}

TEST_F(GXFrontEnd, BreakpointFiresAtTheNextFlushAfterItIsArmed) {
  gBreak = BreakRecord{};
  GXSetBreakPtCallback(OnBreakPt);
  void* wp = nullptr;
  GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &wp);
  GXEnableBreakPt(wp);
  EXPECT_EQ(gBreak.fired, 0) << "never inside the arming call";
  Rect(10, 10, 20, 20, -0.5f, GXColor{255, 255, 255, 255});
  GXCopyDisp(xfb_.data(), GX_TRUE);
  EXPECT_EQ(gBreak.fired, 0);
  GXFlush();
  EXPECT_EQ(gBreak.fired, 1);
  EXPECT_TRUE(gBreak.underInterruptLock);
  GXFlush();
  EXPECT_EQ(gBreak.fired, 1) << "once per arming";

  // Re-armed from its own callback: the next flush, not the same one.
  gBreak.rearm = true;
  GXEnableBreakPt(wp);
  GXFlush();
  EXPECT_EQ(gBreak.fired, 2);
  GXFlush();
  EXPECT_EQ(gBreak.fired, 3);

  // Disarmed before the flush: nothing.
  GXEnableBreakPt(wp);
  GXDisableBreakPt();
  GXFlush();
  EXPECT_EQ(gBreak.fired, 3);
  EXPECT_EQ(GXSetBreakPtCallback(nullptr), OnBreakPt);
}

TEST_F(GXFrontEnd, FifoWritePointerMovesWithCommandsAndWrapsInItsMemory) {
  void *rp, *wp0, *wp1;
  GXGetFifoPtrs(GXGetCPUFifo(), &rp, &wp0);
  EXPECT_EQ(wp0, fifo_.data() + (reinterpret_cast<u8*>(wp0) - fifo_.data()));
  GXSetCullMode(GX_CULL_BACK);
  GXFlush();
  GXGetFifoPtrs(GXGetCPUFifo(), &rp, &wp1);
  EXPECT_NE(wp0, wp1);
  EXPECT_EQ((reinterpret_cast<u8*>(wp1) - fifo_.data()) % 32, 0) << "a flush ends on a 32-byte burst";
  EXPECT_EQ(rp, wp1) << "the processor is never behind";
  for (int i = 0; i < 20000; ++i) GXSetCullMode(GX_CULL_BACK);  // 100,000 bytes
  GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &wp1);
  EXPECT_GE(reinterpret_cast<u8*>(wp1), fifo_.data());
  EXPECT_LT(reinterpret_cast<u8*>(wp1), fifo_.data() + fifo_.size());
}

TEST_F(GXFrontEnd, CallLogShowsADescriptorSaveAndRestoreRoundTripping) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GX_SetCallLog(TRUE);
  GXVtxDescList saved[GX_VA_MAX_ATTR + 1];
  GXGetVtxDescv(saved);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXClearVtxDesc();
  GXSetVtxDescv(saved);
  GXVtxDescList again[GX_VA_MAX_ATTR + 1];
  GXGetVtxDescv(again);

  std::vector<const GXCallLogEntry*> save, restore;
  for (u32 i = 0; i < GX_GetCallLogCount(); ++i) {
    const GXCallLogEntry* e = GX_GetCallLogEntry(i);
    if (std::string(e->name) == "GXGetVtxDescv") save.push_back(e);
    if (std::string(e->name) == "GXSetVtxDescv") restore.push_back(e);
  }
  ASSERT_EQ(save.size(), 2u);
  ASSERT_EQ(restore.size(), 1u);
  const std::vector<u32> expect = {GX_VA_POS, GX_INDEX16, GX_VA_NRM, GX_INDEX16, GX_VA_TEX0, GX_DIRECT};
  for (const GXCallLogEntry* e : {save[0], restore[0], save[1]}) {
    EXPECT_EQ(std::vector<u32>(e->args, e->args + e->argCount), expect) << e->name;
  }
  EXPECT_EQ(std::string(GX_GetCallLogEntry(0)->name), "GXGetVtxDescv");
  EXPECT_EQ(std::string(GX_GetCallLogEntry(GX_GetCallLogCount() - 1)->name), "GXGetVtxDescv");
}

TEST_F(GXFrontEnd, CallLogRecordsStateCallsWithTheirArguments) {
  GX_SetCallLog(TRUE);
  GXSetScissor(1, 2, 3, 4);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  ASSERT_EQ(GX_GetCallLogCount(), 2u);
  const GXCallLogEntry* s = GX_GetCallLogEntry(0);
  EXPECT_STREQ(s->name, "GXSetScissor");
  EXPECT_EQ(std::vector<u32>(s->args, s->args + s->argCount), (std::vector<u32>{1, 2, 3, 4}));
  f32 w;
  std::memcpy(&w, &GX_GetCallLogEntry(1)->args[2], 4);
  EXPECT_EQ(w, 640.0f);
}

TEST_F(GXFrontEnd, DisplayCopyWritesTheXfbAndKeepsItsRgbImage) {
  Rect(0, 0, 640, 480, -0.5f, GXColor{255, 255, 255, 255});
  Rect(0, 0, 320, 480, -0.75f, GXColor{0, 0, 0, 255});
  std::vector<u8> xfb(GX_XFB_BYTES + 64, 0xA5);
  GXCopyDisp(xfb.data(), GX_FALSE);
  // Black is Y 16, white Y 235, both with neutral chroma.
  const u8 black[4] = {16, 128, 16, 128}, white[4] = {235, 128, 235, 128};
  EXPECT_EQ(std::memcmp(&xfb[0], black, 4), 0);
  EXPECT_EQ(std::memcmp(&xfb[639 * 2 - 2], white, 4), 0);
  EXPECT_EQ(std::memcmp(&xfb[479 * 1280 + 1276], white, 4), 0);
  EXPECT_EQ(xfb[480 * 1280], 0xA5) << "nothing past the 480 lines";
  u32 w, h;
  const u8* rgb = GX_GetXfbImage(xfb.data(), &w, &h);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[(100 * 640 + 400) * 3], 255);
  EXPECT_EQ(GX_GetXfbImage(xfb_.data() + 1, &w, &h), nullptr);
}

void CountFrames(const u8*, u32, u32, void* user) { ++*static_cast<int*>(user); }
bool ReadsNone(void*) { return false; }

// A run with nothing reading frames (headless, no capture) converts no pixels:
// the XFB keeps its bytes and no image is kept, yet the clear still happens.
// Once a present hook reads frames, the next copy converts the whole image.
TEST_F(GXFrontEnd, DisplayCopyConvertsOnlyWhileSomethingReadsIt) {
  GX_KeepXfbImages(FALSE);
  std::vector<u8> xfb(GX_XFB_BYTES, 0xA5);
  Rect(0, 0, 640, 480, -0.5f, GXColor{255, 255, 255, 255});
  GXCopyDisp(xfb.data(), GX_TRUE);
  u32 w, h;
  EXPECT_EQ(GX_GetXfbImage(xfb.data(), &w, &h), nullptr);
  EXPECT_EQ(std::count(xfb.begin(), xfb.end(), 0xA5), static_cast<long>(xfb.size()));

  int frames = 0;
  VI_SetPresentHook(CountFrames, &frames);
  Rect(0, 0, 320, 480, -0.5f, GXColor{255, 255, 255, 255});
  GXCopyDisp(xfb.data(), GX_FALSE);
  VI_SetPresentHook(nullptr, nullptr);
  const u8* rgb = GX_GetXfbImage(xfb.data(), &w, &h);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb[(10 * 640 + 10) * 3], 255);
  EXPECT_EQ(rgb[(10 * 640 + 600) * 3], 0) << "the clear of the unread copy happened";
  EXPECT_EQ(xfb[10 * 1280 + 1200], 16) << "the XFB written whole: Y of black";

  // A hook that reads only some frames is handed the image; the XFB's bytes
  // are not converted.
  xfb.assign(GX_XFB_BYTES, 0xA5);
  VI_SetPresentHook(CountFrames, &frames, ReadsNone);
  Rect(0, 0, 640, 480, -0.5f, GXColor{255, 255, 255, 255});
  GXCopyDisp(xfb.data(), GX_TRUE);
  VI_SetPresentHook(nullptr, nullptr);
  rgb = GX_GetXfbImage(xfb.data(), &w, &h);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb[(10 * 640 + 600) * 3], 255);
  EXPECT_EQ(std::count(xfb.begin(), xfb.end(), 0xA5), static_cast<long>(xfb.size()));

  GX_KeepXfbImages(TRUE);
}

// A copy made for its clear alone leaves the EFB's colour and Z as the
// texture copy does, for any rectangle, with Z update on or off, with and
// without the clear, and writes nothing where it points.
TEST_F(GXFrontEnd, AnUnreadTextureCopyLeavesTheEfbAsTheCopyDoes) {
  struct Case {
    u16 rect[4];
    GXBool zUpdate, clear, mipmap;
  } cases[] = {
      {{0, 0, 640, 480}, GX_TRUE, GX_TRUE, GX_FALSE},
      {{100, 50, 200, 120}, GX_FALSE, GX_TRUE, GX_FALSE},
      {{30, 400, 64, 80}, GX_TRUE, GX_TRUE, GX_TRUE},
      {{0, 0, 640, 480}, GX_TRUE, GX_FALSE, GX_FALSE},
  };
  GXSetCopyClear(GXColor{7, 8, 9, 0}, 0x123456);
  for (const Case& c : cases) {
    std::vector<u8> rgb[2] = {std::vector<u8>(640 * 480 * 3), std::vector<u8>(640 * 480 * 3)};
    std::vector<u32> z[2] = {std::vector<u32>(640 * 480), std::vector<u32>(640 * 480)};
    std::vector<u8> dest[2];
    for (int unread = 0; unread < 2; ++unread) {
      GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);  // over the last case's clear
      Rect(0, 0, 640, 480, -0.5f, GXColor{200, 30, 40, 255});
      GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
      Rect(50, 60, 400, 300, -0.75f, GXColor{20, 220, 40, 255});
      GXSetZMode(GX_TRUE, GX_LEQUAL, c.zUpdate);
      GXSetTexCopySrc(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
      GXSetTexCopyDst(c.rect[2], c.rect[3], GX_TF_I8, c.mipmap);
      dest[unread].assign(GXGetTexBufferSize(c.rect[2], c.rect[3], GX_TF_I8, GX_FALSE, 0), 0xA5);
      GX_SetCallLog(TRUE);
      if (unread) {
        GX_CopyTexUnread(dest[unread].data(), c.clear);
      } else {
        GXCopyTex(dest[unread].data(), c.clear);
      }
      ASSERT_EQ(GX_GetCallLogCount(), 1u);
      EXPECT_STREQ(GX_GetCallLogEntry(0)->name, "GXCopyTex");
      GX_SetCallLog(FALSE);
      ASSERT_TRUE(GX_Backend().ReadEfb(rgb[unread].data(), z[unread].data()));
    }
    SCOPED_TRACE(::testing::Message() << c.rect[0] << "," << c.rect[1] << " clear " << int(c.clear));
    EXPECT_EQ(rgb[1], rgb[0]);
    EXPECT_EQ(z[1], z[0]);
    EXPECT_EQ(std::count(dest[1].begin(), dest[1].end(), 0xA5), static_cast<long>(dest[1].size()));
    EXPECT_NE(dest[0], dest[1]) << "the copy wrote its texels";
    const u8* inside = &rgb[1][((c.rect[1] + 1) * 640 + c.rect[0] + 1) * 3];
    EXPECT_EQ(inside[0], c.clear ? 7 : 200);
  }
}

// While the frames go unread, draws wait until the display copy, which
// drops what its clear overwrites whole. The EFB and a texture copied from it
// must hold the bytes drawn at once in a run that reads its frames: rows the
// clear leaves, a copy that does not clear, a texture copy mid-frame, a draw
// longer than the queue.
TEST_F(GXFrontEnd, UnreadFramesLeaveTheBytesOfFramesDrawnAtOnce) {
  struct Run {
    std::vector<u8> rgb = std::vector<u8>(640 * 480 * 3), tex;
    std::vector<u32> z = std::vector<u32>(640 * 480);
  };
  const GXColor red{250, 10, 10, 255}, green{10, 240, 20, 255}, blue{5, 6, 230, 255};
  const auto run = [&](bool read, u32 threads) {
    GX_SetRenderThreads(threads);
    GX_KeepXfbImages(read ? TRUE : FALSE);
    GXSetCopyClear(GXColor{1, 2, 3, 0}, 0xFFFFFF);
    GXCopyDisp(xfb_.data(), GX_TRUE);
    // Frame 1: its copy clears only the top 240 rows.
    Rect(0, 0, 640, 480, -0.5f, red);
    Rect(100, 100, 500, 400, -0.75f, green);
    GXSetDispCopySrc(0, 0, 640, 240);
    GXCopyDisp(xfb_.data(), GX_TRUE);
    GXSetDispCopySrc(0, 0, 640, 480);
    // Frame 2: a texture copy reads the EFB between draws; its copy keeps the EFB.
    Rect(0, 200, 320, 480, -0.25f, blue);
    Run r;
    r.tex.resize(GXGetTexBufferSize(64, 64, GX_TF_RGBA8, GX_FALSE, 0));
    GXSetTexCopySrc(288, 208, 64, 64);
    GXSetTexCopyDst(64, 64, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(r.tex.data(), GX_FALSE);
    Rect(300, 0, 640, 300, -0.9f, green);
    // One strip of more triangles than one worker queues at once.
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 9002);
    for (int i = 0; i < 9002; ++i) {
      Vertex(f32(i / 2) * 0.14f, i % 2 ? 300.0f : 260.0f, -0.95f, GXColor{u8(i), u8(i * 7), 99, 255});
    }
    GXEnd();
    GXCopyDisp(xfb_.data(), GX_FALSE);
    EXPECT_TRUE(GX_Backend().ReadEfb(r.rgb.data(), r.z.data()));
    return r;
  };
  for (u32 threads : {1u, 2u}) {
    const Run read = run(true, threads), unread = run(false, threads);
    EXPECT_EQ(unread.rgb, read.rgb) << threads << " workers";
    EXPECT_EQ(unread.z, read.z) << threads << " workers";
    EXPECT_EQ(unread.tex, read.tex) << threads << " workers";
    // Below the clear frame 1's pixels stayed: green over red, then frame 2's.
    const auto at = [&](u32 x, u32 row) { return &unread.rgb[(size_t(row) * 640 + x) * 3]; };
    EXPECT_EQ(at(50, 470)[0], 250) << "red below the cleared rows";
    EXPECT_EQ(at(200, 300)[1], 240) << "green below the cleared rows";
    EXPECT_EQ(at(600, 10)[0], 1) << "the clear above them";
    EXPECT_EQ(at(10, 100)[2], 230) << "frame 2's blue";
    EXPECT_EQ(at(600, 200)[2], 99) << "the strip's end";
  }
  GX_SetRenderThreads(1);
  GX_KeepXfbImages(TRUE);
}

// Workers take bins while the front end still queues, and a draw of more
// triangles than the queue holds goes on in a new queue. Last-writer-wins
// triangles over each other, across several bins each and past the queue's
// end, must leave the bytes of one thread drawing each at once.
TEST_F(GXFrontEnd, WorkersPastAFullQueueLeaveTheBytesOfOneThread) {
  const GXEfbBytes one = ExpectTheBytesOfOneThread([&](u32 threads) {
    GX_SetRenderThreads(threads);
    GXSetCopyClear(GXColor{1, 2, 3, 0}, 0xFFFFFF);
    GXCopyDisp(xfb_.data(), GX_TRUE);
    constexpr int kVerts = 60000;  // two strips: 119,996 triangles
    for (int pass = 0; pass < 2; ++pass) {
      GXSetZMode(GX_TRUE, pass ? GX_GEQUAL : GX_ALWAYS, GX_TRUE);
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, kVerts);
      for (int i = 0; i < kVerts; ++i) {
        // Columns 2 pixels apart and 40 high, ten rows of 300, swept again
        // and again with other colours and depths.
        const int column = i / 2 + pass * 77;
        const f32 x = f32(column % 300) * 2.0f + 10.0f;
        const f32 y = f32((column / 300) % 10) * 44.0f + (i % 2 ? 41.0f : 0.0f);
        const f32 z = -0.1f - 0.8f * f32((i * 37 + pass) % 101) / 100.0f;
        Vertex(x, y, z, GXColor{u8(i), u8(i / 256), u8(pass * 200 + i % 7), 255});
      }
      GXEnd();
    }
    GXEfbBytes e;
    EXPECT_TRUE(GX_Backend().ReadEfb(e.rgb.data(), e.z.data()));
    return e;
  });
  // Both passes drew: the second's blue is over part of the first's.
  long second = 0;
  for (size_t i = 0; i < one.z.size(); ++i) second += one.rgb[i * 3 + 2] >= 200;
  EXPECT_GT(second, 1000);
  EXPECT_LT(second, long(one.z.size()) - 10000);
}

TEST_F(GXFrontEnd, PalCopyScalesTo574LinesAndStaysInsideTheXfb) {
  f32 scale = GXGetYScaleFactor(480, 574);
  EXPECT_GT(scale, 1.19f);
  EXPECT_EQ(GXSetDispCopyYScale(scale), 574u);
  GXSetDispCopyDst(640, 574);
  EXPECT_EQ(GXGetYScaleFactor(480, 480), 1.0f);
  // A band on the last EFB row reaches the last XFB line.
  Rect(0, 0, 640, 1, -0.5f, GXColor{255, 255, 255, 255});
  std::vector<u8> xfb(GX_XFB_BYTES + 64, 0xA5);
  GXCopyDisp(xfb.data(), GX_FALSE);
  EXPECT_EQ(xfb[GX_XFB_BYTES - 2], 235);
  EXPECT_EQ(xfb[GX_XFB_BYTES], 0xA5);
  u32 w, h;
  const u8* rgb = GX_GetXfbImage(xfb.data(), &w, &h);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(h, 574u);
  EXPECT_EQ(rgb[(573 * 640) * 3], 255);
  EXPECT_EQ(rgb[(571 * 640) * 3], 0);

  // A copy that cannot fit is cut at the XFB's end.
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetDispCopyYScale(2.0f);
  GXCopyDisp(xfb.data(), GX_FALSE);
  EXPECT_EQ(xfb[GX_XFB_BYTES], 0xA5);
}

// The display copy's lines are converted in bands by the render workers.
// Whatever their number, the image and the XFB's bytes must be the same, the
// XFB each pair of the image's pixels as Y U Y V (an odd last pixel paired
// with itself, its Y and U alone, so that no line reaches into the next): for a source rectangle off the EFB's tile
// rows, part of it still holding a clear, scaled, with and without gamma.
TEST_F(GXFrontEnd, TheDisplayCopyIsTheSameWithAnyWorkersAndPacksItsImage) {
  struct Case {
    u16 src[4];
    f32 scale;
    GXGamma gamma;
  } cases[] = {
      {{0, 0, 640, 480}, 1.0f, GX_GM_1_0},
      {{3, 5, 601, 470}, 1.0f, GX_GM_1_7},
      {{0, 0, 640, 480}, GXGetYScaleFactor(480, 574), GX_GM_1_0},
      {{630, 470, 20, 20}, 1.0f, GX_GM_2_2},  // half outside the EFB
  };
  const auto yuv = [](const u8* a, const u8* b, u8 out[4]) {
    const auto y = [](const u8* p) { return u8(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16); };
    const int r = (a[0] + b[0]) / 2, g = (a[1] + b[1]) / 2, bl = (a[2] + b[2]) / 2;
    out[0] = y(a), out[2] = y(b);
    out[1] = u8(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
    out[3] = u8(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "source " << c.src[0] << "," << c.src[1] << " " << c.src[2] << "x" << c.src[3]
                                      << " scale " << c.scale << " gamma " << int(c.gamma));
    std::vector<u8> image[3], xfb[3];
    const u32 threads[3] = {1, 2, 4};
    for (int t = 0; t < 3; ++t) {
      GX_SetRenderThreads(threads[t]);
      GXSetDispCopySrc(0, 0, 640, 480);
      GXSetDispCopyYScale(1.0f);
      GXSetCopyClear(GXColor{9, 200, 77, 0}, 0xFFFFFF);
      GXCopyDisp(xfb_.data(), GX_TRUE);
      // Colours that change at every pixel, over all but the bottom rows,
      // which keep the clear.
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
      Vertex(0, 20, -0.5f, GXColor{255, 0, 30, 255});
      Vertex(640, 20, -0.5f, GXColor{0, 255, 90, 255});
      Vertex(0, 480, -0.5f, GXColor{40, 80, 255, 255});
      Vertex(640, 480, -0.5f, GXColor{250, 250, 0, 255});
      GXEnd();
      GXSetDispCopySrc(c.src[0], c.src[1], c.src[2], c.src[3]);
      const u32 lines = GXSetDispCopyYScale(c.scale);
      GXSetDispCopyDst(c.src[2], u16(lines));
      GXSetDispCopyGamma(c.gamma);
      xfb[t].assign(GX_XFB_BYTES + 64, 0xA5);
      GXCopyDisp(xfb[t].data(), GX_TRUE);
      u32 w, h;
      const u8* rgb = GX_GetXfbImage(xfb[t].data(), &w, &h);
      ASSERT_NE(rgb, nullptr);
      ASSERT_EQ(w, c.src[2]);
      ASSERT_EQ(h, lines);
      image[t].assign(rgb, rgb + size_t(w) * h * 3);
    }
    GX_SetRenderThreads(1);
    GXSetDispCopyGamma(GX_GM_1_0);
    EXPECT_EQ(image[1], image[0]);
    EXPECT_EQ(image[2], image[0]);
    EXPECT_EQ(xfb[1], xfb[0]);
    EXPECT_EQ(xfb[2], xfb[0]);
    const u32 w = c.src[2], h = u32(image[0].size() / 3 / w), stride = w * 2;
    int wrong = 0;
    for (u32 row = 0; row < h && wrong < 3; ++row) {
      for (u32 x = 0; x < w; x += 2) {
        const u8* a = &image[0][(size_t(row) * w + x) * 3];
        u8 want[4];
        yuv(a, x + 1 < w ? a + 3 : a, want);
        const u8* got = &xfb[0][size_t(row) * stride + x * 2];
        if (std::memcmp(got, want, x + 1 < w ? 4 : 2) != 0 && ++wrong <= 3) {
          ADD_FAILURE() << "line " << row << " pixel " << x << ": " << int(got[0]) << " " << int(got[1]) << " "
                        << int(got[2]) << " " << int(got[3]) << ", not " << int(want[0]) << " " << int(want[1]) << " "
                        << int(want[2]) << " " << int(want[3]);
        }
      }
    }
    EXPECT_EQ(xfb[0][size_t(h) * stride], 0xA5) << "nothing past the copy's lines";
  }
}

TEST_F(GXFrontEnd, CopyGammaBrightensMidtonesOnly) {
  Rect(0, 0, 640, 480, -0.5f, GXColor{128, 0, 255, 255});
  GXSetDispCopyGamma(GX_GM_2_2);
  GXFrame f = Grab(false);
  EXPECT_GT(f.At(10, 10)[0], 128);
  EXPECT_EQ(f.At(10, 10)[1], 0);
  EXPECT_EQ(f.At(10, 10)[2], 255);
  GXSetDispCopyGamma(GX_GM_1_0);
  EXPECT_EQ(Grab().At(10, 10)[0], 128);
}

TEST_F(GXFrontEnd, NoPixelModeKeepsStateAndDrawsNothing) {
  GX_SetNoPixels(TRUE);
  GXSetViewport(1, 2, 3, 4, 0, 1);
  Rect(0, 0, 640, 480, -0.5f, GXColor{255, 255, 255, 255});
  GXCopyDisp(xfb_.data(), GX_TRUE);
  u32 w, h;
  EXPECT_EQ(GX_GetXfbImage(xfb_.data(), &w, &h), nullptr);
  f32 vp[6];
  GXGetViewportv(vp);
  EXPECT_EQ(vp[2], 3.0f);
  GX_SetNoPixels(FALSE);
}

TEST_F(GXFrontEnd, ProjectPlacesPointsWhereTheRasteriserDrawsThem) {
  const f32 n = 1.0f, fz = 10.0f;
  Mtx44 p = {{n, 0, 0.25f, 0}, {0, n, 0, 0}, {0, 0, -n / (fz - n), -(fz * n) / (fz - n)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PERSPECTIVE);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  Mtx mv = {{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(mv, GX_PNMTX0);
  f32 pm[7], vp[6], sx, sy, sz;
  GXGetProjectionv(pm);
  GXGetViewportv(vp);
  EXPECT_EQ(pm[0], static_cast<f32>(GX_PERSPECTIVE));
  EXPECT_EQ(pm[2], 0.25f);
  GXProject(0, 0, -n, mv, pm, vp, &sx, &sy, &sz);
  EXPECT_NEAR(sz, 0.0f, 1e-6f);
  GXProject(0, 0, -fz, mv, pm, vp, &sx, &sy, &sz);
  EXPECT_NEAR(sz, 1.0f, 1e-6f);
  GXProject(0.13f, 0.21f, -2, mv, pm, vp, &sx, &sy, &sz);
  // A point drawn there covers the pixel GXProject names.
  GXBegin(GX_POINTS, GX_VTXFMT0, 1);
  Vertex(0.13f, 0.21f, -2, GXColor{255, 255, 255, 255});
  GXEnd();
  GXFrame f = Grab();
  EXPECT_EQ(f.At(static_cast<u32>(sx), static_cast<u32>(sy))[0], 255);
  u32 lit = 0;
  for (u8 b : f.rgb) lit += b ? 1 : 0;
  EXPECT_EQ(lit, 3u) << "that pixel only";
}

TEST_F(GXFrontEnd, ShortFixedPointPositionsUseTheirFractionBits) {
  GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
  GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXBegin(GX_QUADS, GX_VTXFMT2, 4);
  GXPosition3s16(10 * 16, 10 * 16, -8);
  GXColor4u8(255, 255, 255, 255);
  GXPosition3s16(20 * 16, 10 * 16, -8);
  GXColor4u8(255, 255, 255, 255);
  GXPosition3s16(20 * 16, 20 * 16, -8);
  GXColor4u8(255, 255, 255, 255);
  GXPosition3s16(10 * 16, 20 * 16, -8);
  GXColor4u8(255, 255, 255, 255);
  GXEnd();
  GXFrame f = Grab();
  u32 lit = 0;
  for (u32 row = 0; row < 480; ++row) {
    for (u32 x = 0; x < 640; ++x) lit += f.At(x, row)[0] ? 1 : 0;
  }
  EXPECT_EQ(lit, 100u);
  EXPECT_EQ(f.At(10, 480 - 11)[0], 255);
}

TEST_F(GXFrontEnd, IncompletePrimitivesDrawNothing) {
  // Two of three vertices, then a colour where a position is due.
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  Vertex(10, 10, -0.5f, GXColor{255, 255, 255, 255});
  Vertex(100, 10, -0.5f, GXColor{255, 255, 255, 255});
  GXEnd();
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  GXColor4u8(255, 255, 255, 255);
  GXEnd();
  GXFrame f = Grab();
  u32 lit = 0;
  for (u8 b : f.rgb) lit += b ? 1 : 0;
  EXPECT_EQ(lit, 0u);
  // The next primitive is whole again.
  Rect(10, 10, 20, 20, -0.5f, GXColor{255, 255, 255, 255});
  EXPECT_EQ(Grab().At(15, 480 - 15)[0], 255);
}

TEST_F(GXFrontEnd, WithClippingOffTrianglesReachingBehindTheEyeAreDropped) {
  const f32 n = 1.0f, fz = 100.0f;
  Mtx44 p = {{n, 0, 0, 0}, {0, n, 0, 0}, {0, 0, -n / (fz - n), -(fz * n) / (fz - n)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PERSPECTIVE);
  GXSetClipMode(GX_CLIP_DISABLE);
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
  Vertex(-1, -1, 5, GXColor{255, 0, 0, 255});  // behind the eye
  Vertex(1, -1, -5, GXColor{255, 0, 0, 255});
  Vertex(0, 1, -5, GXColor{255, 0, 0, 255});
  Vertex(-1, -1, -5, GXColor{0, 255, 0, 255});  // wholly in front
  Vertex(1, -1, -5, GXColor{0, 255, 0, 255});
  Vertex(0, 1, -5, GXColor{0, 255, 0, 255});
  GXEnd();
  GXFrame f = Grab();
  u32 red = 0, green = 0;
  for (size_t k = 0; k < f.rgb.size(); k += 3) red += f.rgb[k] ? 1 : 0, green += f.rgb[k + 1] ? 1 : 0;
  EXPECT_EQ(red, 0u);
  EXPECT_GT(green, 1000u);
}

}  // namespace
