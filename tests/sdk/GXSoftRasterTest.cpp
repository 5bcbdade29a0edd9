// Scan conversion against a pixel-by-pixel evaluation of the edge functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "sdk/gx/soft/GXSoftRaster.h"

namespace {

// The top-left rule at one pixel centre, written as directly as it is said:
// the triangle turned counter-clockwise on the 1/16-pixel grid, each edge's
// function non-negative inside, zero counting only on a top or left edge.
bool Covers(SoftVert a, SoftVert b, SoftVert c, s64 px, s64 py) {
  const s64 area = (s64{b.x} - a.x) * (s64{c.y} - a.y) - (s64{c.x} - a.x) * (s64{b.y} - a.y);
  if (area == 0) return false;
  if (area < 0) std::swap(b, c);
  const SoftVert* v[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    const SoftVert& p = *v[i];
    const SoftVert& q = *v[(i + 1) % 3];
    const s64 ea = s64{p.y} - q.y, eb = s64{q.x} - p.x;
    const s64 e = ea * (px * 16 + 8 - p.x) + eb * (py * 16 + 8 - p.y);
    const bool topLeft = ea > 0 || (ea == 0 && eb > 0);
    if (e < (topLeft ? 0 : 1)) return false;
  }
  return true;
}

SoftVert At(s32 x16, s32 y16) {
  SoftVert v{};
  v.x = x16, v.y = y16, v.invW = 1.0f;
  for (int k = 0; k < 3; ++k) v.vary[k] = 255.0f;  // one colour: white
  return v;
}

struct Case {
  const char* name;
  s32 x[3], y[3];  // on the 1/16-pixel grid
};

// Level and upright edges off the pixel grid, both windings, triangles
// taller than a batch of rows, slivers, and ones the EFB's edges cut.
const Case kCases[] = {
    {"level top", {1603, 4811, 2880}, {805, 805, 2729}},
    {"level bottom", {1603, 4811, 2880}, {6805, 6805, 2729}},
    {"level top on a centre", {1608, 4808, 2888}, {808, 808, 3000}},
    {"level bottom on a centre", {1608, 4808, 2888}, {4008, 4008, 800}},
    {"upright left", {1607, 1607, 4000}, {300, 5000, 2600}},
    {"upright right, clockwise", {4001, 4001, 1000}, {300, 5000, 2600}},
    {"taller than a batch", {3000, 3100, 2950}, {17, 7600, 3900}},
    {"sliver", {100, 9000, 9017}, {100, 1700, 1705}},
    {"off the left and top", {-900, 2000, 300}, {-500, 400, 2400}},
    {"off the right and bottom", {9500, 11000, 10100}, {7000, 7300, 8500}},
    {"steep and shallow", {5000, 5013, 200}, {100, 7500, 7400}},
};

class SoftRasterCoverage : public ::testing::Test {
 protected:
  void SetUp() override {
    efb_ = std::make_unique<SoftEfb>();
    pixel_.passThrough = true;
    t_.x0 = t_.y0 = t_.clipX0 = t_.clipY0 = 0;
    t_.x1 = t_.clipX1 = GX_EFB_WIDTH, t_.y1 = t_.clipY1 = GX_EFB_HEIGHT;
    t_.efb = efb_.get();
    t_.zFunc = GX_ALWAYS;
    t_.colour = efb_->Colour(), t_.depth = efb_->Depth();
    t_.pixel = &pixel_;
  }

  // Draws the case on a black EFB, its tiles still pending a clear or not
  // (a flat triangle then takes the tiles it covers whole as it finds them),
  // and counts the pixels whose colour differs from what Covers says.
  int Mismatches(const Case& c, bool pending) {
    const u8 black[3] = {0, 0, 0};
    efb_->Clear(0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT, black, true, 0xFFFFFF);
    if (!pending) efb_->TouchRect(0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT);
    const SoftVert a = At(c.x[0], c.y[0]), b = At(c.x[1], c.y[1]), d = At(c.x[2], c.y[2]);
    SoftRaster_Triangle(t_, a, b, d);
    efb_->TouchRect(0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT);
    int wrong = 0;
    for (s64 py = 0; py < GX_EFB_HEIGHT; ++py) {
      for (s64 px = 0; px < GX_EFB_WIDTH; ++px) {
        const bool in =
            px >= t_.clipX0 && px < t_.clipX1 && py >= t_.clipY0 && py < t_.clipY1 && Covers(a, b, d, px, py);
        const u8* p = efb_->Colour() + (py * GX_EFB_WIDTH + px) * 3;
        wrong += (p[0] == 255) != in || (p[0] != 0 && p[0] != 255);
      }
    }
    return wrong;
  }

  std::unique_ptr<SoftEfb> efb_;
  SoftPixel pixel_{};
  SoftTarget t_{};
};

TEST_F(SoftRasterCoverage, EveryRowsSpanIsThePixelsTheEdgeFunctionsTakeIn) {
  for (const Case& c : kCases) {
    for (bool pending : {false, true}) {
      EXPECT_EQ(Mismatches(c, pending), 0) << c.name << (pending ? ", tiles pending" : "");
    }
  }
}

TEST_F(SoftRasterCoverage, AWorkersBinDrawsOnlyItsPartOfTheSameSpans) {
  // A bin of whole EFB rows and one cut at the sides too.
  const int clips[][4] = {{0, 96, GX_EFB_WIDTH, 104}, {150, 200, 250, 208}};
  for (const auto& clip : clips) {
    t_.clipX0 = clip[0], t_.clipY0 = clip[1], t_.clipX1 = clip[2], t_.clipY1 = clip[3];
    for (const Case& c : kCases) EXPECT_EQ(Mismatches(c, false), 0) << c.name << " in a bin at row " << clip[1];
  }
}

}  // namespace
