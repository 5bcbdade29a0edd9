#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/BinkTextures.h"
#include "render/GLMatrix.h"
#include "tests/render/GLTestUtil.h"

namespace {

constexpr u32 kW = 64, kH = 32;

// The record as the kit describes a kW x kH movie.
BINKFRAMETEXTURES Describe(u32 width, u32 height, bool alpha) {
  BINKFRAMETEXTURES t = {};
  BINKFRAMEBUFFERS& fb = t.frameBuffers;
  fb.TotalFrames = 2;
  fb.YABufferWidth = width;
  fb.YABufferHeight = height;
  fb.cRcBBufferWidth = width / 2;
  fb.cRcBBufferHeight = height / 2;
  for (BINKFRAMEPLANESET& s : fb.Frames) {
    s.YPlane.Allocate = s.cRPlane.Allocate = s.cBPlane.Allocate = 1;
    s.APlane.Allocate = alpha;
  }
  return t;
}

u8 Clamp(f64 v) { return u8(std::clamp(std::lround(v), 0l, 255l)); }

class BinkTexturesTest : public GLLayer {
 protected:
  // Fills decode buffer 1 with a picture whose every row and column differ,
  // so a wrong offset of the swizzle shows.
  void Paint(BINKFRAMETEXTURES* t, bool alpha) {
    BINKFRAMEPLANESET& s = t->frameBuffers.Frames[1];
    u8* y = static_cast<u8*>(s.YPlane.Buffer);
    u8* cr = static_cast<u8*>(s.cRPlane.Buffer);
    u8* cb = static_cast<u8*>(s.cBPlane.Buffer);
    for (u32 r = 0; r < kH; ++r)
      for (u32 x = 0; x < kW; ++x) y[r * s.YPlane.BufferPitch + x] = u8(16 + (x * 3 + r * 5) % 220);
    for (u32 r = 0; r < kH / 2; ++r)
      for (u32 x = 0; x < kW / 2; ++x) {
        cr[r * s.cRPlane.BufferPitch + x] = u8(16 + (x * 7 + r * 13) % 224);
        cb[r * s.cBPlane.BufferPitch + x] = u8(240 - (x * 11 + r * 3) % 224);
      }
    if (alpha) {
      u8* a = static_cast<u8*>(s.APlane.Buffer);
      for (u32 r = 0; r < kH; ++r)
        for (u32 x = 0; x < kW; ++x) a[r * s.APlane.BufferPitch + x] = u8((x * 4 + r * 8) % 256);
    }
    t->frameBuffers.FrameNum = 1;
  }

  // Without premultiplying, so that the A plane scales the colour over black.
  void Draw(BINKFRAMETEXTURES* t, bool alpha) {
    PixelOrtho();
    glState_Commit();
    _glMatrix_UpdateProjection();
    _glMatrix_UpdateModelViewMtx();
    Draw_Bink_textures(t, kW, kH, 0, alpha, 0, 0, 0, 1.0f, 1.0f, 1.0f);
  }

  // Each drawn pixel against the studio-range BT.601 conversion (over black
  // when the picture has alpha).
  void ExpectPicture(const BINKFRAMETEXTURES& t, const GXFrame& f, bool alpha) {
    const BINKFRAMEPLANESET& s = t.frameBuffers.Frames[1];
    u32 worst = 0;
    for (u32 r = 0; r < kH; ++r) {
      for (u32 x = 0; x < kW; ++x) {
        f64 y = static_cast<u8*>(s.YPlane.Buffer)[r * kW + x];
        f64 cr = static_cast<u8*>(s.cRPlane.Buffer)[(r / 2) * (kW / 2) + x / 2];
        f64 cb = static_cast<u8*>(s.cBPlane.Buffer)[(r / 2) * (kW / 2) + x / 2];
        f64 a = alpha ? static_cast<u8*>(s.APlane.Buffer)[r * kW + x] / 255.0 : 1.0;
        // The stages' coefficients: 2 x 149 / 255 = 1.169 for Y, and so on.
        u8 want[3] = {Clamp(Clamp(2 * (149 * y + 204 * cr) / 255 - 222) * a),
                      Clamp(Clamp(2 * (149 * y - 50 * cb - 104 * cr) / 255 + 136) * a),
                      Clamp(Clamp(2 * (149 * y + 255 * cb) / 255 - 274) * a)};
        const u8* got = f.At(x, 480 - kH + r);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, u32(std::abs(int(got[c]) - int(want[c]))));
      }
    }
    // Each of the three stages rounds its 8-bit products and stage 2 doubles
    // the sum, so the picture keeps within 4 levels of the exact conversion.
    EXPECT_LE(worst, 4u);
    EXPECT_TRUE(f.IsBlack(kW, 480 - kH)) << "nothing drawn right of the picture";
  }
};

TEST_F(BinkTexturesTest, SwizzlerWidthsAndFirstOffset) {
  struct Case {
    u32 planeWidth, width;
  } cases[] = {{640, 128}, {512, 64}, {320, 64}, {64, 8}, {32, 4}, {8, 4}};
  for (const Case& c : cases) EXPECT_EQ(Bink_SwizzlerWidth(c.planeWidth), c.width) << c.planeWidth;
  u8 offsets[8 * 4 * 2] = {};
  fill_offset_buffer(offsets, 8, 8);
  EXPECT_EQ(offsets[0], 128);
  EXPECT_EQ(offsets[1], 128);
  // Row 1, column 0 of a 64-wide plane lies 8 bytes on: the tiled read of
  // (0, 1) must move to texel (16, 0): two steps of 8 right and one row up.
  EXPECT_EQ(offsets[2 * 8 + 0], 128 + 2);
  EXPECT_EQ(offsets[2 * 8 + 1], 128 - 1);
}

TEST_F(BinkTexturesTest, SwizzledTilesHoldFourRowsOfFourTexels) {
  u8 linear[8 * 4 * 2], tiled[8 * 4 * 2];
  for (u32 i = 0; i < sizeof linear; ++i) linear[i] = u8(i);
  swizzle_offsets(linear, tiled, 8);
  EXPECT_EQ(tiled[8], linear[16]);        // row 1 of the first tile
  EXPECT_EQ(tiled[32], linear[8]);        // the second tile starts at texel 4 of row 0
  EXPECT_EQ(tiled[32 + 24], linear[56]);  // its row 3
}

TEST_F(BinkTexturesTest, TooWidePitchAllocatesNothing) {
  BINKFRAMETEXTURES t = Describe(1032, 16, false);
  u32 used = Mem_pCore2Heap->used;
  EXPECT_EQ(Create_Bink_textures(&t), 0);
  EXPECT_EQ(Mem_pCore2Heap->used, used);
  EXPECT_EQ(t.block, nullptr);
  EXPECT_EQ(t.frameBuffers.Frames[0].YPlane.Buffer, nullptr);
}

TEST_F(BinkTexturesTest, LayoutPutsEveryPlaneInsideTheBlock) {
  BINKFRAMETEXTURES t = Describe(640, 480, true);
  ASSERT_EQ(Create_Bink_textures(&t), 1);
  BinkLayout l;
  ASSERT_EQ(calc_layout(&t.frameBuffers, &l), 1);
  EXPECT_EQ(l.frameSize, 2 * 640 * 480 + 2 * 320 * 240);
  u8* end = t.block + l.blockBytes;
  for (const BINKFRAMEPLANESET& s : t.frameBuffers.Frames) {
    EXPECT_EQ(s.APlane.Buffer, static_cast<u8*>(s.YPlane.Buffer) + 640 * 480);
    EXPECT_EQ(s.cBPlane.Buffer, static_cast<u8*>(s.cRPlane.Buffer) + 320 * 240);
    EXPECT_EQ(s.cRPlane.BufferPitch, 320u);
    EXPECT_LE(static_cast<u8*>(s.cBPlane.Buffer) + 320 * 240, end);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.YPlane.Buffer) % 128, 0u);
  }
  EXPECT_EQ(t.ySwizWidth, 128u);
  EXPECT_EQ(t.crcbSwizWidth, 64u);
  Free_Bink_textures(&t);
  EXPECT_EQ(t.block, nullptr);
}

TEST_F(BinkTexturesTest, AlphaFactorBytes) {
  struct Case {
    f32 alpha;
    u8 byte;
  } cases[] = {{0.995f, 255}, {1.0f, 255}, {0.005f, 0}, {0.5f, 128}, {0.2f, 51}};
  for (const Case& c : cases) EXPECT_EQ(Bink_AlphaByte(c.alpha), c.byte) << c.alpha;
}

TEST_F(BinkTexturesTest, OpaqueFrameMatchesTheReferenceAndBlendsOpaque) {
  BINKFRAMETEXTURES t = Describe(kW, kH, false);
  ASSERT_EQ(Create_Bink_textures(&t), 1);
  Paint(&t, false);
  GX_SetCallLog(TRUE);
  PixelOrtho();
  glState_Commit();
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  Draw_Bink_textures(&t, kW, kH, 1, 0, 0, 0, 0, 1.0f, 1.0f, 0.995f);
  const GXCallLogEntry* blend = nullptr;
  for (u32 i = 0; i < GX_GetCallLogCount(); ++i)
    if (std::strcmp(GX_GetCallLogEntry(i)->name, "GXSetBlendMode") == 0 && !blend) blend = GX_GetCallLogEntry(i);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->args[1], u32(GX_BL_ONE));
  EXPECT_EQ(blend->args[2], u32(GX_BL_ZERO));
  GXFrame f = Grab();
  ExpectPicture(t, f, false);
  Free_Bink_textures(&t);
}

TEST_F(BinkTexturesTest, FrameWithAlphaPlaneMatchesTheReferenceOverBlack) {
  BINKFRAMETEXTURES t = Describe(kW, kH, true);
  ASSERT_EQ(Create_Bink_textures(&t), 1);
  Paint(&t, true);
  Draw(&t, true);
  ExpectPicture(t, Grab(), true);
  Free_Bink_textures(&t);
}

TEST_F(BinkTexturesTest, ZeroSizeDrawsNothing) {
  BINKFRAMETEXTURES t = Describe(kW, kH, false);
  ASSERT_EQ(Create_Bink_textures(&t), 1);
  Paint(&t, false);
  PixelOrtho();
  Draw_Bink_textures(&t, kW, kH, 1, 0, 0, 0, 0, 0.01f, 1.0f, 1.0f);
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsBlack(0, 479));
  Free_Bink_textures(&t);
}

}  // namespace
