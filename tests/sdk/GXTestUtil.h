// A GX set up for pixel tests: the FIFO, an XFB, a projection in y-up pixels
// and a way to read the frame back.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/gx/GX.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GX_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(GX_TEST_SANITIZED)
#define GX_TEST_SANITIZED 1
#endif

struct GXFrame {
  u32 width = 0, height = 0;
  std::vector<u8> rgb;

  const u8* At(u32 x, u32 row) const { return &rgb[(static_cast<size_t>(row) * width + x) * 3]; }
  bool IsColour(u32 x, u32 row, u8 r, u8 g, u8 b) const {
    const u8* p = At(x, row);
    return p[0] == r && p[1] == g && p[2] == b;
  }
  bool IsBlack(u32 x, u32 row) const { return IsColour(x, row, 0, 0, 0); }
  bool operator==(const GXFrame& o) const { return width == o.width && height == o.height && rgb == o.rgb; }

  // FNV-1a over the decoded pixels: the golden of an image.
  u64 Hash() const {
    u64 h = 1469598103934665603ull;
    for (u8 b : rgb) h = (h ^ b) * 1099511628211ull;
    return h;
  }

  // With GX_TEST_DUMP=dir, writes the frame as a PPM to look at.
  void Dump(const char* name) const {
    const char* dir = std::getenv("GX_TEST_DUMP");
    if (!dir) return;
    std::string path = std::string(dir) + "/" + name + ".ppm";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fprintf(f, "P6\n%u %u\n255\n", width, height);
      std::fwrite(rgb.data(), 1, rgb.size(), f);
      std::fclose(f);
    }
  }
};

// The EFB's colour (RGB) and Z, as GXBackend::ReadEfb gives them.
struct GXEfbBytes {
  std::vector<u8> rgb = std::vector<u8>(640 * 480 * 3);
  std::vector<u32> z = std::vector<u32>(640 * 480);
};

// `run(threads)` draws with that many render threads and reads the EFB back:
// the bytes with 2 and 4 threads must be those of one. Returns one thread's.
template <typename Run>
GXEfbBytes ExpectTheBytesOfOneThread(Run run) {
  const GXEfbBytes one = run(1u);
  for (u32 threads : {2u, 4u}) {
    const GXEfbBytes many = run(threads);
    EXPECT_TRUE(many.rgb == one.rgb) << threads << " threads";
    EXPECT_TRUE(many.z == one.z) << threads << " threads";
  }
  GX_SetRenderThreads(1);
  return one;
}

// The EFB as the display copy into xfb (GX_XFB_BYTES) sees it, then cleared
// unless told not to.
inline GXFrame CopyFrame(u8* xfb, bool clear = true) {
  GX_KeepXfbImages(TRUE);
  GXCopyDisp(xfb, clear ? GX_TRUE : GX_FALSE);
  GXFrame f;
  const u8* p = GX_GetXfbImage(xfb, &f.width, &f.height);
  if (p) f.rgb.assign(p, p + static_cast<size_t>(f.width) * f.height * 3);
  return f;
}

// Exact images of the main build; the sanitizer build compiles with another
// compiler and checks the structural expectations only.
inline void ExpectGolden(const GXFrame& f, u64 golden, const char* name) {
  f.Dump(name);
#ifndef GX_TEST_SANITIZED
  EXPECT_EQ(f.Hash(), golden) << name << ": 0x" << std::hex << f.Hash();
#else
  (void)golden;
#endif
}

class GXPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GX_SetNoPixels(FALSE);
    GX_KeepXfbImages(TRUE);
    GXInit(fifo_.data(), static_cast<u32>(fifo_.size()));
    PixelProjection();
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
    GXCopyDisp(xfb_.data(), GX_TRUE);  // starts from a cleared EFB
    UseDirectColourVertices();
  }
  void TearDown() override { GX_SetCallLog(FALSE); }

  // x and y in pixels with y up from the bottom of the EFB; z from 0 (far)
  // to -1 (near).
  static void PixelProjection() {
    Mtx44 m = {{2.0f / 640, 0, 0, -1}, {0, 2.0f / 480, 0, -1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
  }

  static void UseDirectColourVertices() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  }

  static void Vertex(f32 x, f32 y, f32 z, GXColor c) {
    GXPosition3f32(x, y, z);
    GXColor4u8(c.r, c.g, c.b, c.a);
  }

  // An axis-aligned quad as a counter-clockwise strip (y up).
  static void Rect(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, GXColor c) {
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    Vertex(x0, y0, z, c);
    Vertex(x1, y0, z, c);
    Vertex(x0, y1, z, c);
    Vertex(x1, y1, z, c);
    GXEnd();
  }

  // The EFB as the display copy sees it, then cleared.
  GXFrame Grab(bool clear = true) { return CopyFrame(xfb_.data(), clear); }

  std::vector<u8> fifo_ = std::vector<u8>(64 * 1024);
  std::vector<u8> xfb_ = std::vector<u8>(GX_XFB_BYTES);
};

// EFB rows of a y-up rectangle [y0, y1) of whole pixels: [480 - y1, 480 - y0).
inline bool InRect(u32 x, u32 row, u32 x0, u32 y0, u32 x1, u32 y1) {
  return x >= x0 && x < x1 && row >= 480 - y1 && row < 480 - y0;
}
