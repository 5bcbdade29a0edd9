#include <cmath>
#include <cstring>
#include <vector>

#include "sdk/gx/GXDisplayList.h"
#include "tests/sdk/GXTestUtil.h"

namespace {

constexpr GXColor kRed{255, 0, 0, 255};
constexpr GXColor kGreen{0, 255, 0, 255};
constexpr GXColor kBlue{0, 0, 255, 255};

// Every pixel is `inside` within the rectangle and black elsewhere.
void ExpectOnlyRect(const GXFrame& f, u32 x0, u32 y0, u32 x1, u32 y1, GXColor inside) {
  u32 wrong = 0;
  for (u32 row = 0; row < f.height; ++row) {
    for (u32 x = 0; x < f.width; ++x) {
      bool in = InRect(x, row, x0, y0, x1, y1);
      bool ok = in ? f.IsColour(x, row, inside.r, inside.g, inside.b) : f.IsBlack(x, row);
      wrong += ok ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

using GXRaster = GXPixelTest;

TEST_F(GXRaster, CullFrontKeepsCounterClockwiseStripsAndDropsClockwiseOnes) {
  struct Case {
    GXCullMode mode;
    bool ccwVisible, cwVisible;
  } cases[] = {
      {GX_CULL_FRONT, true, false},
      {GX_CULL_BACK, false, true},
      {GX_CULL_NONE, true, true},
      {GX_CULL_ALL, false, false},
  };
  for (const Case& c : cases) {
    GXSetCullMode(c.mode);
    Rect(100, 100, 300, 200, -0.5f, kGreen);  // counter-clockwise with y up
    GXFrame ccw = Grab();
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);  // the same quad, clockwise
    Vertex(100, 100, -0.5f, kRed);
    Vertex(100, 200, -0.5f, kRed);
    Vertex(300, 100, -0.5f, kRed);
    Vertex(300, 200, -0.5f, kRed);
    GXEnd();
    GXFrame cw = Grab();
    SCOPED_TRACE(c.mode);
    if (c.ccwVisible) {
      ExpectOnlyRect(ccw, 100, 100, 300, 200, kGreen);
    } else {
      ExpectOnlyRect(ccw, 0, 0, 0, 0, kGreen);
    }
    if (c.cwVisible) {
      ExpectOnlyRect(cw, 100, 100, 300, 200, kRed);
    } else {
      ExpectOnlyRect(cw, 0, 0, 0, 0, kRed);
    }
    if (c.mode == GX_CULL_FRONT) ExpectGolden(ccw, 0x7b5e53d5166bf9a3ull, "cull_front_ccw");
  }
}

TEST_F(GXRaster, DepthLequalKeepsTheNearerAndAlwaysTakesTheLast) {
  // Red far, green nearer over its right half, blue farthest over its left.
  auto draw = [&] {
    Rect(100, 100, 400, 300, -0.5f, kRed);
    Rect(250, 150, 500, 350, -0.75f, kGreen);
    Rect(50, 50, 200, 250, -0.25f, kBlue);
  };
  draw();
  GXFrame lequal = Grab();
  EXPECT_TRUE(lequal.IsColour(300, 480 - 200, 0, 255, 0));  // green over red
  EXPECT_TRUE(lequal.IsColour(150, 480 - 200, 255, 0, 0));  // red over blue
  EXPECT_TRUE(lequal.IsColour(60, 480 - 60, 0, 0, 255));    // blue alone
  ExpectGolden(lequal, 0x146d58cf7b0f64dfull, "depth_lequal");

  GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
  draw();
  GXFrame always = Grab();
  EXPECT_TRUE(always.IsColour(300, 480 - 200, 0, 255, 0));
  EXPECT_TRUE(always.IsColour(150, 480 - 200, 0, 0, 255));
  ExpectGolden(always, 0x454ea7489a66579full, "depth_always");
}

TEST_F(GXRaster, EachCompareDecidesOnTheStoredDepth) {
  // The second quad against the first: nearer, equal, farther.
  const f32 second[3] = {-0.75f, -0.5f, -0.25f};
  struct Case {
    GXCompare func;
    bool passes[3];
  } cases[] = {
      {GX_NEVER, {false, false, false}}, {GX_LESS, {true, false, false}},    {GX_EQUAL, {false, true, false}},
      {GX_LEQUAL, {true, true, false}},  {GX_GREATER, {false, false, true}}, {GX_NEQUAL, {true, false, true}},
      {GX_GEQUAL, {false, true, true}},  {GX_ALWAYS, {true, true, true}},
  };
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
      Rect(10, 10, 50, 50, -0.5f, kRed);
      GXSetZMode(GX_TRUE, c.func, GX_TRUE);
      Rect(10, 10, 50, 50, second[k], kGreen);
      GXFrame f = Grab();
      EXPECT_EQ(f.IsColour(20, 450, 0, 255, 0), c.passes[k]) << "compare " << c.func << " case " << k;
    }
  }
}

TEST_F(GXRaster, DepthUpdateOffAndPolygonOffsetChangeWhatTheNextDrawSees) {
  // Without updates the far quad's depth stays, so a middle one still passes.
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE);
  Rect(10, 10, 50, 50, -0.75f, kRed);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  Rect(10, 10, 50, 50, -0.5f, kGreen);
  EXPECT_TRUE(Grab().IsColour(20, 450, 0, 255, 0));

  // A coplanar quad fails LESS until it is offset toward the eye.
  Rect(10, 10, 50, 50, -0.5f, kRed);
  GXSetZMode(GX_TRUE, GX_LESS, GX_TRUE);
  Rect(10, 10, 50, 50, -0.5f, kGreen);
  GXSetZScaleOffset(1.0f, -1.0f);
  Rect(30, 10, 50, 50, -0.5f, kBlue);
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsColour(20, 450, 255, 0, 0));
  EXPECT_TRUE(f.IsColour(40, 450, 0, 0, 255));
}

TEST_F(GXRaster, ScissorLimitsAQuad) {
  GXSetScissor(100, 50, 200, 120);
  Rect(0, 0, 640, 480, -0.5f, kGreen);
  GXFrame f = Grab();
  // Scissor rows 50..169 from the top are y-up rows 310..429.
  ExpectOnlyRect(f, 100, 480 - 170, 300, 480 - 50, kGreen);
  ExpectGolden(f, 0x1f633fe5390d0b43ull, "scissor");
}

// A ground plane of alternating cells, reaching behind the eye, seen in
// perspective: every pixel below the horizon is covered.
TEST_F(GXRaster, NearClippedGroundHasNoCracks) {
  const f32 n = 1.0f, fz = 200.0f, t = 0.5f, r = t * 640.0f / 480.0f;
  Mtx44 p = {{n / r, 0, 0, 0}, {0, n / t, 0, 0}, {0, 0, -n / (fz - n), -(fz * n) / (fz - n)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PERSPECTIVE);
  const int cells = 6;
  const f32 x0 = -60, x1 = 60, z0 = 20, z1 = -150, y = -1;
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      f32 ax = x0 + (x1 - x0) * i / cells, bx = x0 + (x1 - x0) * (i + 1) / cells;
      f32 az = z0 + (z1 - z0) * j / cells, bz = z0 + (z1 - z0) * (j + 1) / cells;
      GXColor c = (i + j) % 2 ? kRed : kGreen;
      GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
      Vertex(ax, y, az, c);
      Vertex(bx, y, az, c);
      Vertex(bx, y, bz, c);
      Vertex(ax, y, az, c);
      Vertex(bx, y, bz, c);
      Vertex(ax, y, bz, c);
      GXEnd();
    }
  }
  GXFrame f = Grab();
  u32 holes = 0, covered = 0;
  for (u32 row = 0; row < 480; ++row) {
    for (u32 x = 0; x < 640; ++x) {
      // The ray through the pixel's centre meets the ground at distance d.
      f32 dx = ((x + 0.5f) / 320.0f - 1.0f) * r / n, dy = (1.0f - (row + 0.5f) / 240.0f) * t / n;
      if (dy > -0.01f) continue;
      f32 d = y / dy, hx = dx * d;
      if (d < n * 1.01f || d > -z1 * 0.99f || std::fabs(hx) > x1 * 0.99f) continue;
      ++covered;
      holes += f.IsBlack(x, row) ? 1 : 0;
    }
  }
  EXPECT_GT(covered, 50000u);
  EXPECT_EQ(holes, 0u);
  ExpectGolden(f, 0x994b697e3f228513ull, "near_clipped_ground");
}

// Triangles of a fan at sub-pixel positions share their edges: each pixel is
// drawn by exactly one of them, and together they draw what the fan does.
TEST_F(GXRaster, TopLeftRuleGivesSharedEdgesToOneTriangle) {
  const f32 cx = 320.3f, cy = 240.7f;
  const int n = 9;
  f32 px[n + 1], py[n + 1];
  for (int i = 0; i <= n; ++i) {
    f32 a = 6.2831853f * i / n;
    f32 rad = 90.0f + 37.0f * ((i * 7) % n) / n;
    px[i] = cx + rad * std::cos(a), py[i] = cy + rad * std::sin(a);
  }
  px[n] = px[0], py[n] = py[0];
  std::vector<u8> count(640 * 480, 0);
  for (int i = 0; i < n; ++i) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    Vertex(cx, cy, -0.5f, kGreen);
    Vertex(px[i], py[i], -0.5f, kGreen);
    Vertex(px[i + 1], py[i + 1], -0.5f, kGreen);
    GXEnd();
    GXFrame f = Grab();
    for (u32 k = 0; k < 640 * 480; ++k) count[k] += f.rgb[k * 3 + 1] ? 1 : 0;
  }
  GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, n + 2);
  Vertex(cx, cy, -0.5f, kGreen);
  for (int i = 0; i <= n; ++i) Vertex(px[i], py[i], -0.5f, kGreen);
  GXEnd();
  GXFrame fan = Grab();
  u32 twice = 0, differ = 0, drawn = 0;
  for (u32 k = 0; k < 640 * 480; ++k) {
    twice += count[k] > 1 ? 1 : 0;
    drawn += count[k];
    differ += (count[k] != 0) != (fan.rgb[k * 3 + 1] != 0) ? 1 : 0;
  }
  EXPECT_GT(drawn, 20000u);
  EXPECT_EQ(twice, 0u);
  EXPECT_EQ(differ, 0u);
}

TEST_F(GXRaster, ColoursArePerspectiveCorrect) {
  const f32 n = 1.0f, fz = 100.0f;
  Mtx44 p = {{n, 0, 0, 0}, {0, n, 0, 0}, {0, 0, -n / (fz - n), -(fz * n) / (fz - n)}, {0, 0, -1, 0}};
  GXSetProjection(p, GX_PERSPECTIVE);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  // A floor strip from z = -1 (red 0) to z = -3 (red 255) below the eye.
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
  Vertex(-0.5f, -1, -1, GXColor{0, 0, 0, 255});
  Vertex(0.5f, -1, -1, GXColor{0, 0, 0, 255});
  Vertex(-0.5f, -1, -3, GXColor{255, 0, 0, 255});
  Vertex(0.5f, -1, -3, GXColor{255, 0, 0, 255});
  GXEnd();
  GXFrame f = Grab();
  // Window rows of the near and far edges: 240 (1 + 1/z) ... y_ndc = -1 / -z.
  const f32 rowNear = 240.0f * (1.0f + 1.0f), rowFar = 240.0f * (1.0f + 1.0f / 3.0f);
  for (u32 row = static_cast<u32>(rowFar) + 1; row + 1 < static_cast<u32>(rowNear); row += 17) {
    f32 yndc = 1.0f - (row + 0.5f) / 240.0f;  // = -1 / -z at that row
    f32 z = 1.0f / -yndc;                     // distance
    f32 expect = 255.0f * (z - 1.0f) / 2.0f;
    EXPECT_NEAR(f.At(320, row)[0], expect, 1.0f) << "row " << row;
  }
}

TEST_F(GXRaster, LinesAndPointsAreOnePixelWide) {
  GXBegin(GX_LINES, GX_VTXFMT0, 2);
  Vertex(10, 100.5f, -0.5f, kGreen);
  Vertex(30, 100.5f, -0.5f, kGreen);
  GXEnd();
  GXBegin(GX_POINTS, GX_VTXFMT0, 1);
  Vertex(200.5f, 300.5f, -0.5f, kRed);
  GXEnd();
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsColour(200, 480 - 301, 255, 0, 0));
  f.rgb[(static_cast<size_t>(480 - 301) * 640 + 200) * 3] = 0;  // leaves the line alone
  ExpectOnlyRect(f, 10, 100, 30, 101, kGreen);
}

// Indexed geometry drawn with the vertex calls and from a display list.
class GXDisplayListTest : public GXPixelTest {
 protected:
  void SetUp() override {
    GXPixelTest::SetUp();
    // Big-endian arrays as the processor reads them.
    const f32 pos[][3] = {{100, 100, -0.5f}, {300, 120, -0.5f}, {120, 300, -0.5f}, {310, 330, -0.5f},
                          {400, 100, -0.6f}, {600, 200, -0.4f}, {450, 400, -0.5f}};
    for (const auto& p : pos) {
      for (f32 c : p) PutBE32(&posF32_, c);
      for (f32 c : p) PutBE16(&posS16_, static_cast<s16>(std::lround(c * 8)));
    }
    const u8 clr[][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},    {255, 255, 0, 255},
                         {0, 255, 255, 255}, {255, 0, 255, 255}, {128, 128, 128, 255}};
    for (const auto& c : clr) clr_.insert(clr_.end(), c, c + 4);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_S16, 3);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetArray(GX_VA_CLR0, clr_.data(), 4);
    GXSetArray(GX_VA_NRM, posF32_.data(), 12);
  }

  static void PutBE32(std::vector<u8>* v, f32 f) {
    u32 u = GX_TestBits(f);
    for (int s = 24; s >= 0; s -= 8) v->push_back(static_cast<u8>(u >> s));
  }
  static void PutBE16(std::vector<u8>* v, s16 x) {
    v->push_back(static_cast<u8>(static_cast<u16>(x) >> 8));
    v->push_back(static_cast<u8>(x));
  }
  static u32 GX_TestBits(f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
  }

  // A strip of four in format 0, a triangle of three in format 1.
  static constexpr u16 kStrip[] = {0, 1, 2, 3};
  static constexpr u16 kTri[] = {4, 5, 6};

  void Immediate(GXAttr second) {
    auto emit = [&](u16 i) {
      GXPosition1x16(i);
      if (second == GX_VA_CLR0) {
        GXColor1x16(static_cast<u16>(6 - i));
      } else {
        GXNormal1x16(static_cast<u16>(6 - i));
      }
    };
    GXSetArray(GX_VA_POS, posF32_.data(), 12);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    for (u16 i : kStrip) emit(i);
    GXEnd();
    GXSetArray(GX_VA_POS, posS16_.data(), 6);
    GXBegin(GX_TRIANGLES, GX_VTXFMT1, 3);
    for (u16 i : kTri) emit(i);
    GXEnd();
  }

  // The list draws both with one array per format: positions are read from
  // the array set when the list is called, so it is split in two.
  void FromList() {
    u8 a[64], b[64];
    GXDLWriter w = GXDL_Start(a, sizeof a);
    GXDL_Draw(&w, GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    for (u16 i : kStrip) GXDL_U16(&w, i), GXDL_U16(&w, static_cast<u16>(6 - i));
    u32 na = GXDL_Finish(&w);
    GXDLWriter v = GXDL_Start(b, sizeof b);
    GXDL_Draw(&v, GX_TRIANGLES, GX_VTXFMT1, 3);
    for (u16 i : kTri) GXDL_U16(&v, i), GXDL_U16(&v, static_cast<u16>(6 - i));
    u32 nb = GXDL_Finish(&v);
    ASSERT_FALSE(w.overflow || v.overflow);
    EXPECT_EQ(na % 32, 0u);
    GXSetArray(GX_VA_POS, posF32_.data(), 12);
    GXCallDisplayList(a, na);
    GXSetArray(GX_VA_POS, posS16_.data(), 6);
    GXCallDisplayList(b, nb);
  }

  std::vector<u8> posF32_, posS16_, clr_;
};

TEST_F(GXDisplayListTest, ListDrawsExactlyWhatTheVertexCallsDraw) {
  for (GXAttr second : {GX_VA_CLR0, GX_VA_NRM}) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(second, GX_INDEX16);
    Immediate(second);
    GXFrame immediate = Grab();
    FromList();
    GXFrame listed = Grab();
    SCOPED_TRACE(second);
    EXPECT_TRUE(immediate == listed);
    u32 drawn = 0;
    for (u8 b : listed.rgb) drawn += b ? 1 : 0;
    EXPECT_GT(drawn, 10000u);
    if (second == GX_VA_CLR0) ExpectGolden(listed, 0x6d535eb44932ffcull, "display_list");
  }
}

TEST_F(GXDisplayListTest, MalformedListsDrawNothing) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetArray(GX_VA_POS, posF32_.data(), 12);
  u8 ok[32] = {GX_TRIANGLES, 0, 3, 0, 0, 0, 1, 0, 2};
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    u32 size;
  } cases[] = {
      {"size not a multiple of 32", std::vector<u8>(ok, ok + 32), 31},
      {"count past the end", {GX_TRIANGLES, 0, 40, 0, 0, 0, 1, 0, 2}, 32},
      {"unknown command", {0x40, 0, 3, 0, 0, 0, 1, 0, 2}, 32},
      {"count cut by the end",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, GX_TRIANGLES},
       32},
  };
  for (Case& c : cases) {
    c.bytes.resize(32);
    GXCallDisplayList(c.bytes.data(), c.size);
    GXFrame f = Grab();
    u32 drawn = 0;
    for (u8 b : f.rgb) drawn += b ? 1 : 0;
    EXPECT_EQ(drawn, 0u) << c.what;
  }
  // The well-formed list draws.
  GXCallDisplayList(ok, 32);
  GXFrame f = Grab();
  u32 drawn = 0;
  for (u8 b : f.rgb) drawn += b ? 1 : 0;
  EXPECT_GT(drawn, 0u);
}

}  // namespace
