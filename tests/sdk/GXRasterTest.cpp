#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "sdk/gx/GXDisplayList.h"
#include "sdk/gx/GXTexFormat.h"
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

// A white light without falloff at (320, 240, z), and in map 0 an 8 by 8
// RGBA8 texture of varied texels, held in `texels`.
void LightAndTexture(f32 z, std::vector<u8>* texels) {
  GXLightObj light;
  std::memset(&light, 0, sizeof light);
  GXInitLightPos(&light, 320, 240, z);
  GXInitLightColor(&light, GXColor{255, 255, 255, 255});
  GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
  GXLoadLightObjImm(&light, GX_LIGHT0);
  texels->resize(GXTex_LevelBytes(GX_TF_RGBA8, 8, 8));
  for (size_t i = 0; i < texels->size(); ++i) (*texels)[i] = static_cast<u8>(i * 37 + 11);
  GXTexObj texture;
  GXInitTexObj(&texture, texels->data(), 8, 8, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
  GXLoadTexObj(&texture, GX_TEXMAP0);
}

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

// A long draw is made a piece of its vertices at a time: it must draw what
// the same triangles drawn in short draws do, a strip's later triangles kept
// facing the way its first does.
TEST_F(GXRaster, LongDrawsDrawWhatTheirTrianglesDrawnInShortOnesDo) {
  struct Long {
    const char* name;
    GXPrimitive primitive;
    u32 count, step, overlap;  // the short draws: `step` vertices each, sharing `overlap`
  };
  const Long kLongs[] = {
      {"strip", GX_TRIANGLESTRIP, 802, 300, 2}, {"triangles", GX_TRIANGLES, 903, 3, 0}, {"quads", GX_QUADS, 804, 4, 0}};
  GXSetCullMode(GX_CULL_BACK);
  for (const Long& l : kLongs) {
    const auto vertex = [&](u32 i) {
      // A strip zig-zags along a band; the separate shapes lie side by side.
      const f32 x = l.primitive == GX_TRIANGLESTRIP ? 20.0f + 0.75f * i : 20.0f + 2.1f * (i / 3) + 7.0f * (i % 2);
      const f32 y =
          (i % 2 ? 300.0f : 100.0f) + 37.0f * ((i * 7) % 5) / 5 + (l.primitive == GX_QUADS && i % 4 > 1 ? 60 : 0);
      Vertex(x, y, -0.5f, GXColor{u8(i * 13), u8(i * 29), u8(128 + i % 128), 255});
    };
    GXBegin(l.primitive, GX_VTXFMT0, static_cast<u16>(l.count));
    for (u32 i = 0; i < l.count; ++i) vertex(i);
    GXEnd();
    const GXFrame whole = Grab();
    for (u32 at = 0; at + l.overlap < l.count; at += l.step - l.overlap) {
      const u32 n = std::min(l.step, l.count - at);
      GXBegin(l.primitive, GX_VTXFMT0, static_cast<u16>(n));
      for (u32 i = at; i < at + n; ++i) vertex(i);
      GXEnd();
    }
    const GXFrame parts = Grab();
    u32 drawn = 0;
    for (u32 k = 0; k < 640 * 480; ++k) drawn += !whole.IsBlack(k % 640, k / 640);
    EXPECT_GT(drawn, 5000u) << l.name;
    EXPECT_TRUE(whole == parts) << l.name;
  }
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

// A list's corners are matched to the vertices they share through a table
// that draw commands reuse: one drawn 65,535 commands after another, which
// named the same vertices in another order, draws its own vertices.
TEST_F(GXDisplayListTest, ACornerTableReusedByManyDrawsKeepsEachDrawsOwnVertices) {
  const auto list = [](std::initializer_list<u8> corners, u32 empties) {
    std::vector<u8> bytes(empties * 3 + corners.size() * 2 + 64);
    GXDLWriter w = GXDL_Start(bytes.data(), static_cast<u32>(bytes.size()));
    for (u32 i = 0; i < empties; ++i) GXDL_Draw(&w, GX_TRIANGLES, GX_VTXFMT0, 0);
    if (corners.size() != 0) GXDL_Draw(&w, GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>(corners.size()));
    for (u8 c : corners) GXDL_Byte(&w, c), GXDL_Byte(&w, c);
    bytes.resize(GXDL_Finish(&w));
    EXPECT_FALSE(w.overflow);
    return bytes;
  };
  // The later one reads its positions from another array, and a quad of
  // vertex calls between them leaves other vertices behind in the back end.
  const std::vector<u8> first = list({0, 1, 2, 1, 3, 2}, 0), later = list({3, 2, 1, 2, 0, 1}, 0);
  const std::vector<u8> empties = list({}, 65534);
  std::vector<u8> moved;
  for (f32 c : {340.0f, 250.0f, -0.5f, 460.0f, 250.0f, -0.5f, 340.0f, 400.0f, -0.5f, 460.0f, 400.0f, -0.5f}) {
    PutBE32(&moved, c);
  }
  const auto draw = [&](bool spaced) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    GXSetArray(GX_VA_POS, posF32_.data(), 12);
    GXCallDisplayList(first.data(), static_cast<u32>(first.size()));
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 quad[4][2] = {{500, 20}, {630, 20}, {630, 60}, {500, 60}};
    for (const auto& xy : quad) GXPosition3f32(xy[0], xy[1], -0.5f);
    GXEnd();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    if (spaced) GXCallDisplayList(empties.data(), static_cast<u32>(empties.size()));
    GXSetArray(GX_VA_POS, moved.data(), 12);
    GXCallDisplayList(later.data(), static_cast<u32>(later.size()));
    return Grab();
  };
  const GXFrame close = draw(false);
  EXPECT_TRUE(draw(true) == close);
}

// Every way an indexed attribute can be stored, read by a list as the vertex
// calls read it: the formats the meshes are baked in and the ones read
// component by component, with 8- and 16-bit indices, and an attribute with
// no array.
TEST_F(GXDisplayListTest, EveryStoredFormatDrawsAsTheVertexCallsDrawIt) {
  struct Case {
    const char* what;
    GXAttr attr;
    GXCompCnt cnt;
    u32 type;
    u8 frac;
    GXAttrType index;
  } cases[] = {
      {"position f32", GX_VA_POS, GX_POS_XYZ, GX_F32, 0, GX_INDEX16},
      {"position f32, 8-bit index", GX_VA_POS, GX_POS_XYZ, GX_F32, 0, GX_INDEX8},
      {"position f32 xy", GX_VA_POS, GX_POS_XY, GX_F32, 0, GX_INDEX16},
      {"position s16", GX_VA_POS, GX_POS_XYZ, GX_S16, 3, GX_INDEX16},
      {"position u16 xy", GX_VA_POS, GX_POS_XY, GX_U16, 2, GX_INDEX8},
      {"colour rgba8", GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0, GX_INDEX16},
      {"colour rgb8", GX_VA_CLR0, GX_CLR_RGB, GX_RGB8, 0, GX_INDEX8},
      {"colour rgbx8", GX_VA_CLR0, GX_CLR_RGBA, GX_RGBX8, 0, GX_INDEX16},
      {"colour rgba4, not read", GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA4, 0, GX_INDEX16},
      {"texture f32", GX_VA_TEX0, GX_TEX_ST, GX_F32, 0, GX_INDEX16},
      {"texture f32 s only", GX_VA_TEX0, GX_TEX_S, GX_F32, 0, GX_INDEX16},
      {"texture s8", GX_VA_TEX0, GX_TEX_ST, GX_S8, 6, GX_INDEX8},
      {"normal f32", GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0, GX_INDEX16},
      {"normal s16", GX_VA_NRM, GX_NRM_XYZ, GX_S16, 0, GX_INDEX8},
      {"texture without an array", GX_VA_TEX0, GX_TEX_ST, GX_F32, 0, GX_INDEX16},
  };
  constexpr int kVerts = 6;
  const f32 pos[kVerts][3] = {{100, 100, 0}, {300, 120, 0}, {120, 300, 0}, {400, 100, 0}, {600, 200, 0}, {450, 400, 0}};
  const f32 tex[kVerts][2] = {{0, 0}, {0.75f, 0.125f}, {0.25f, 1}, {1, 0.5f}, {0.5f, 0}, {0, 0.875f}};
  const f32 nrm[kVerts][3] = {{0, 0, 1},       {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f},
                              {0.8f, 0.6f, 0}, {0, 0, 1},       {-0.6f, 0, 0.8f}};
  const u8 clr[kVerts][4] = {{255, 0, 0, 255}, {0, 255, 0, 9},     {0, 0, 255, 255},
                             {255, 255, 0, 7}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  // Each value in the format's bytes, big-endian, scaled by its fraction.
  auto put = [](std::vector<u8>* out, u32 type, u8 frac, f32 v) {
    const f32 fixed = v * static_cast<f32>(1u << frac);
    switch (type) {
      case GX_U8:
      case GX_S8:
        out->push_back(static_cast<u8>(std::lround(fixed)));
        break;
      case GX_U16:
      case GX_S16:
        PutBE16(out, static_cast<s16>(std::lround(fixed)));
        break;
      default:
        PutBE32(out, v);
    }
  };
  // The light stands far in front, so each normal gives its own shade.
  std::vector<u8> texels;
  LightAndTexture(100000, &texels);
  // Positions with z 0 (and those without z) are moved in front of the eye.
  Mtx toward = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -0.5f}};
  GXLoadPosMtxImm(toward, GX_PNMTX0);

  // Every position format holds these positions exactly, so each draws
  // what the first draws.
  std::optional<GXFrame> positioned;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool position = c.attr == GX_VA_POS;
    const GXAttr second = position ? GX_VA_CLR0 : c.attr;
    // A position case's type is a position type, whose number names another
    // colour type: its colours are stored as rgba8.
    const u32 clrType = position ? u32{GX_RGBA8} : c.type;
    std::vector<u8> posBytes, secondBytes;
    for (int v = 0; v < kVerts; ++v) {
      const int n = position && c.cnt == GX_POS_XY ? 2 : 3;
      for (int k = 0; k < n; ++k) put(&posBytes, position ? c.type : GX_F32, c.frac, pos[v][k]);
      if (second == GX_VA_CLR0) {
        const int bytes = clrType == GX_RGBA4 ? 2 : clrType == GX_RGB8 ? 3 : 4;
        secondBytes.insert(secondBytes.end(), clr[v], clr[v] + bytes);
      } else if (second == GX_VA_TEX0) {
        for (int k = 0; k < (c.cnt == GX_TEX_ST ? 2 : 1); ++k) put(&secondBytes, c.type, c.frac, tex[v][k]);
      } else {
        for (int k = 0; k < 3; ++k) put(&secondBytes, c.type, 14, nrm[v][k]);
      }
    }
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, position ? c.cnt : GX_POS_XYZ, position ? GXCompType(c.type) : GX_F32,
                    c.frac);
    GXSetVtxAttrFmt(GX_VTXFMT2, second, position ? GX_CLR_RGBA : c.cnt, GXCompType(clrType), position ? 0 : c.frac);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, c.index);
    GXSetVtxDesc(second, c.index);
    GXSetArray(GX_VA_POS, posBytes.data(), static_cast<u8>(posBytes.size() / kVerts));
    const bool noArray = std::strstr(c.what, "without") != nullptr;
    GXSetArray(second, noArray ? nullptr : secondBytes.data(), static_cast<u8>(secondBytes.size() / kVerts));
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, second == GX_VA_NRM, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTexGens(second == GX_VA_TEX0 ? 1 : 0);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetNumTevStages(1);
    if (second == GX_VA_TEX0) {
      GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
      GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    } else {
      GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
      GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    }

    GXBegin(GX_TRIANGLES, GX_VTXFMT2, kVerts);
    for (u16 v = 0; v < kVerts; ++v) {
      GXPosition1x16(v);
      if (second == GX_VA_CLR0) GXColor1x16(v);
      if (second == GX_VA_TEX0) GXTexCoord1x16(v);
      if (second == GX_VA_NRM) GXNormal1x16(v);
    }
    GXEnd();
    GXFrame immediate = Grab();
    u8 list[64];
    GXDLWriter w = GXDL_Start(list, sizeof list);
    GXDL_Draw(&w, GX_TRIANGLES, GX_VTXFMT2, kVerts);
    for (u16 v = 0; v < kVerts; ++v) {
      for (int k = 0; k < 2; ++k) c.index == GX_INDEX16 ? GXDL_U16(&w, v) : GXDL_Byte(&w, static_cast<u8>(v));
    }
    const u32 size = GXDL_Finish(&w);
    ASSERT_FALSE(w.overflow);
    GXCallDisplayList(list, size);
    GXFrame listed = Grab();
    EXPECT_TRUE(immediate == listed);
    std::set<u32> shades;
    for (size_t i = 0; i + 2 < listed.rgb.size(); i += 3) {
      shades.insert(u32{listed.rgb[i]} << 16 | u32{listed.rgb[i + 1]} << 8 | listed.rgb[i + 2]);
    }
    // Both triangles drawn, shaded by the attribute (a missing array or an
    // unread format leaves one colour).
    const bool flat = noArray || (clrType == GX_RGBA4 && second == GX_VA_CLR0);
    EXPECT_GT(shades.size(), flat ? 1u : 50u);
    if (position && !positioned) positioned = listed;
    if (position) {
      EXPECT_TRUE(listed == *positioned);
    }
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

// With render threads, a draw's vertices are transformed, lit, clipped and
// set up a piece at a time on any thread. A lit, textured ground in
// perspective, cut by the near plane, as a list of shared corners many
// pieces long and as one long strip, then a fan, lines and points, must
// leave the bytes of one thread for any number of threads.
TEST_F(GXDisplayListTest, LitGroundCutByTheNearPlaneDrawsTheSameBytesOnAnyNumberOfThreads) {
  constexpr int kCols = 64, kRows = 48;
  std::vector<u8> pos, nrm, tex;
  const auto height = [](int x, int y) { return -1.5f + 0.8f * std::sin(0.37f * f32(x)) * std::cos(0.29f * f32(y)); };
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      for (f32 c : {f32(x - kCols / 2) * 1.7f, height(x, y), 6.0f - f32(y) * 2.5f}) PutBE32(&pos, c);
      const f32 nx = 0.3f * std::sin(0.5f * f32(x + y)), nz = 0.3f * std::cos(0.7f * f32(x));
      for (f32 c : {nx, 1.0f, nz}) PutBE32(&nrm, c);
      for (f32 c : {f32(x) * 0.5f, f32(y) * 0.5f}) PutBE32(&tex, c);
    }
  }
  std::vector<u8> list(64 * kCols * kRows * 6 + 64);
  GXDLWriter w = GXDL_Start(list.data(), static_cast<u32>(list.size()));
  GXDL_Draw(&w, GX_TRIANGLES, GX_VTXFMT1, (kCols - 1) * (kRows - 1) * 6);
  for (int y = 0; y + 1 < kRows; ++y) {
    for (int x = 0; x + 1 < kCols; ++x) {
      const int c[4] = {y * kCols + x, y * kCols + x + 1, (y + 1) * kCols + x + 1, (y + 1) * kCols + x};
      for (int k : {0, 1, 2, 0, 2, 3}) {
        for (int a = 0; a < 3; ++a) GXDL_U16(&w, static_cast<u16>(c[k]));
      }
    }
  }
  const u32 listBytes = GXDL_Finish(&w);
  ASSERT_FALSE(w.overflow);
  std::vector<u8> texels;
  LightAndTexture(0, &texels);
  GXLightObj light;
  std::memset(&light, 0, sizeof light);
  GXInitLightPos(&light, 5, 20, -30);
  GXInitLightColor(&light, GXColor{255, 240, 200, 255});
  GXInitLightAttn(&light, 1, 0, 0, 1, 0.01f, 0);
  GXLoadLightObjImm(&light, GX_LIGHT0);
  const f32 n = 1.0f, fz = 200.0f, t = 0.5f, r = t * 640.0f / 480.0f;
  Mtx44 perspective = {{n / r, 0, 0, 0}, {0, n / t, 0, 0}, {0, 0, -n / (fz - n), -(fz * n) / (fz - n)}, {0, 0, -1, 0}};

  const GXEfbBytes one = ExpectTheBytesOfOneThread([&](u32 threads) {
    GX_SetRenderThreads(threads);
    GXCopyDisp(xfb_.data(), GX_TRUE);
    GXSetProjection(perspective, GX_PERSPECTIVE);
    GXSetCullMode(GX_CULL_FRONT);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_SIGN, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{40, 30, 20, 60});
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetArray(GX_VA_POS, pos.data(), 12);
    GXSetArray(GX_VA_NRM, nrm.data(), 12);
    GXSetArray(GX_VA_TEX0, tex.data(), 8);
    GXCallDisplayList(list.data(), listBytes);
    // The same ground raised, as one strip back and forth, its normals indexed.
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetCullMode(GX_CULL_NONE);
    constexpr u16 kStrip = 2 * kCols * 12;
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT1, kStrip);
    for (int i = 0; i < kStrip; ++i) {
      const int x = i / 2 % kCols, y = i / (2 * kCols) * 2 + i % 2;
      GXPosition3f32(f32(x - kCols / 2) * 1.7f, height(x, y) + 0.6f, 4.0f - f32(y) * 3.0f);
      GXNormal1x16(static_cast<u16>(i % (kCols * kRows)));
      GXTexCoord2f32(f32(x) * 0.25f, f32(y) * 0.75f);
    }
    GXEnd();
    // A fan, lines and points in window coordinates, with vertex colours.
    PixelProjection();
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    UseDirectColourVertices();
    GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, 40);
    Vertex(320, 240, -0.9f, kRed);
    for (int i = 1; i < 40; ++i) {
      const f32 a = f32(i) * 0.16f;
      Vertex(320 + 200 * std::cos(a), 240 + 200 * std::sin(a), -0.1f * f32(i % 9), GXColor{u8(i * 6), 90, 200, 255});
    }
    GXEnd();
    for (GXPrimitive p : {GX_LINESTRIP, GX_POINTS}) {
      GXBegin(p, GX_VTXFMT0, 500);
      for (int i = 0; i < 500; ++i) Vertex(f32(i % 600) + 20, 50 + f32(i * 7 % 380), -0.95f, kGreen);
      GXEnd();
    }
    GXEfbBytes e;
    EXPECT_TRUE(GX_Backend().ReadEfb(e.rgb.data(), e.z.data()));
    return e;
  });
  // The ground covers the lower half in many shades, up to the near plane.
  std::set<u32> shades;
  u32 drawn = 0;
  for (size_t i = 320 * 640; i < one.z.size(); ++i) {
    drawn += one.z[i] != 0xFFFFFF;
    shades.insert(u32{one.rgb[i * 3]} << 16 | u32{one.rgb[i * 3 + 1]} << 8 | one.rgb[i * 3 + 2]);
  }
  EXPECT_GT(drawn, 60000u);
  EXPECT_GT(shades.size(), 1000u);
}

}  // namespace

// A list's corners that repeat an index tuple share one vertex; they draw the
// bytes (colour and Z) that the same triangles draw with every corner written
// out as its own array entry. Corners right of the seam column share their
// position with those left of it but take other colours and texture
// coordinates, which sharing must keep apart.
TEST_F(GXDisplayListTest, SharedCornersDrawAsEveryCornerWrittenOut) {
  constexpr int kCols = 5, kRows = 4, kSeam = 2, kVerts = kCols * kRows;
  struct Corner {
    u16 pos, clr;  // the normal follows the position, the texture the colour
  };
  auto vertex = [](int x, int y, bool rightOfSeam) {
    const u16 pos = static_cast<u16>(y * kCols + x);
    return Corner{pos, x == kSeam && rightOfSeam ? static_cast<u16>(kVerts + y) : pos};
  };
  std::vector<Corner> quads, tris, lines;
  for (int y = 0; y + 1 < kRows; ++y) {
    for (int x = 0; x + 1 < kCols; ++x) {
      const bool right = x >= kSeam;
      const Corner c[4] = {vertex(x, y, right), vertex(x + 1, y, right), vertex(x + 1, y + 1, right),
                           vertex(x, y + 1, right)};
      quads.insert(quads.end(), c, c + 4);
      for (int k : {0, 1, 2, 0, 2, 3}) tris.push_back(c[k]);
      for (int k : {0, 1, 1, 2, 2, 0}) lines.push_back(c[k]);
    }
  }
  // Positions and normals per grid vertex; colours and texture coordinates
  // per grid vertex, then the seam column's second set.
  std::vector<u8> pos, nrm, clr, tex;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      for (f32 c : {40.0f + 130 * x + 11 * (y % 2), 40.0f + 130 * y + 7 * (x % 3), -0.2f - 0.15f * ((x * 3 + y) % 5)})
        PutBE32(&pos, c);
      const f32 n[3][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
      for (f32 c : n[(x + y) % 3]) PutBE32(&nrm, c);
    }
  }
  for (int i = 0; i < kVerts + kRows; ++i) {
    const bool seam = i >= kVerts;
    const u8 c[4] = {static_cast<u8>(seam ? 255 : i * 53), static_cast<u8>(i * 97), static_cast<u8>(i * 31), 255};
    clr.insert(clr.end(), c, c + 4);
    for (f32 t : {0.37f * static_cast<f32>(i % kCols) + (seam ? 0.5f : 0), 0.41f * static_cast<f32>(i / kCols)})
      PutBE32(&tex, t);
  }
  std::vector<u8> texels;
  LightAndTexture(1000, &texels);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);

  struct Case {
    const char* what;
    GXPrimitive primitive;
    const std::vector<Corner>* corners;
    bool textured, lit, tex1;  // tex1 is read but not drawn with; it makes the tuple longer
    GXAttrType index;
  } cases[] = {
      {"triangles, colours", GX_TRIANGLES, &tris, false, false, false, GX_INDEX16},
      {"triangles, textured and lit", GX_TRIANGLES, &tris, true, true, false, GX_INDEX16},
      {"triangles, textured and lit, two coordinates", GX_TRIANGLES, &tris, true, true, true, GX_INDEX16},
      {"quads, textured, 8-bit indices", GX_QUADS, &quads, true, false, false, GX_INDEX8},
      {"quads, lit", GX_QUADS, &quads, false, true, false, GX_INDEX16},
      {"lines, textured", GX_LINES, &lines, true, false, false, GX_INDEX8},
  };
  struct Efb {
    std::vector<u8> rgb = std::vector<u8>(640 * 480 * 3);
    std::vector<u32> z = std::vector<u32>(640 * 480);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, c.lit, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTexGens(c.textured ? 1 : 0);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, c.textured ? GX_TEXCOORD0 : GX_TEXCOORD_NULL, c.textured ? GX_TEXMAP0 : GX_TEXMAP_NULL,
                  GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, c.textured ? GX_MODULATE : GX_PASSCLR);
    const GXAttr attrs[] = {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0, GX_VA_TEX1};
    const bool used[] = {true, c.lit, true, c.textured, c.tex1};

    // Shared: each corner names its vertex in the arrays above.
    GXClearVtxDesc();
    for (int a = 0; a < 5; ++a) {
      if (used[a]) GXSetVtxDesc(attrs[a], c.index);
    }
    GXSetArray(GX_VA_POS, pos.data(), 12);
    GXSetArray(GX_VA_NRM, nrm.data(), 12);
    GXSetArray(GX_VA_CLR0, clr.data(), 4);
    GXSetArray(GX_VA_TEX0, tex.data(), 8);
    GXSetArray(GX_VA_TEX1, tex.data(), 8);
    const u16 count = static_cast<u16>(c.corners->size());
    std::vector<u8> list(1024);
    GXDLWriter w = GXDL_Start(list.data(), static_cast<u32>(list.size()));
    GXDL_Draw(&w, c.primitive, GX_VTXFMT0, count);
    for (const Corner& k : *c.corners) {
      for (int a = 0; a < 5; ++a) {
        if (!used[a]) continue;
        const u16 i = a < 2 ? k.pos : k.clr;
        c.index == GX_INDEX16 ? GXDL_U16(&w, i) : GXDL_Byte(&w, static_cast<u8>(i));
      }
    }
    ASSERT_FALSE(w.overflow);
    GXCallDisplayList(list.data(), GXDL_Finish(&w));
    Efb shared;
    ASSERT_TRUE(GX_Backend().ReadEfb(shared.rgb.data(), shared.z.data()));
    Grab();

    // Written out: every corner its own entry of each array.
    std::vector<u8> outPos, outNrm, outClr, outTex;
    for (const Corner& k : *c.corners) {
      outPos.insert(outPos.end(), &pos[k.pos * 12u], &pos[k.pos * 12u + 12]);
      outNrm.insert(outNrm.end(), &nrm[k.pos * 12u], &nrm[k.pos * 12u + 12]);
      outClr.insert(outClr.end(), &clr[k.clr * 4u], &clr[k.clr * 4u + 4]);
      outTex.insert(outTex.end(), &tex[k.clr * 8u], &tex[k.clr * 8u + 8]);
    }
    GXClearVtxDesc();
    for (int a = 0; a < 5; ++a) {
      if (used[a]) GXSetVtxDesc(attrs[a], GX_INDEX16);
    }
    GXSetArray(GX_VA_POS, outPos.data(), 12);
    GXSetArray(GX_VA_NRM, outNrm.data(), 12);
    GXSetArray(GX_VA_CLR0, outClr.data(), 4);
    GXSetArray(GX_VA_TEX0, outTex.data(), 8);
    GXSetArray(GX_VA_TEX1, outTex.data(), 8);
    w = GXDL_Start(list.data(), static_cast<u32>(list.size()));
    GXDL_Draw(&w, c.primitive, GX_VTXFMT0, count);
    for (u16 i = 0; i < count; ++i) {
      for (int a = 0; a < 5; ++a) {
        if (used[a]) GXDL_U16(&w, i);
      }
    }
    ASSERT_FALSE(w.overflow);
    GXCallDisplayList(list.data(), GXDL_Finish(&w));
    Efb written;
    ASSERT_TRUE(GX_Backend().ReadEfb(written.rgb.data(), written.z.data()));
    Grab();

    EXPECT_TRUE(shared.rgb == written.rgb);
    EXPECT_TRUE(shared.z == written.z);
    u32 drawn = 0;
    for (u32 z : shared.z) drawn += z != 0xFFFFFF ? 1 : 0;
    EXPECT_GT(drawn, c.primitive == GX_LINES ? 1000u : 100000u);
  }
}
