// Triangle set-up and scan conversion of the software rasteriser.
#pragma once
#include <bit>
#include <memory>

#include "sdk/gx/GX.h"
#include "sdk/gx/soft/GXSoftShade.h"

struct SoftProgram;

// The EFB's planes in tiles. A tile cleared whole holds the clear only as a
// pending value until something draws into it or reads it, so a frame that
// draws little clears little and an untouched buffer's pages are never
// faulted in.
constexpr int kSoftTileW = 64, kSoftTileH = 8;
constexpr int kSoftTilesX = GX_EFB_WIDTH / kSoftTileW, kSoftTilesY = GX_EFB_HEIGHT / kSoftTileH;

class SoftEfb {
 public:
  SoftEfb();
  u8* Colour() { return colour_.get(); }
  u32* Depth() { return depth_.get(); }
  // Pixels lo..hi of row y are about to be read or written.
  void Touch(s64 y, s64 lo, s64 hi) {
    const int ty = static_cast<int>(y / kSoftTileH);
    // Most rows hold no pending tile once a frame's first draws are in.
    const u32 pending = rowPending_[ty] & ((2u << (hi / kSoftTileW)) - (1u << (lo / kSoftTileW)));
    for (u32 b = pending; b; b &= b - 1) Fill(ty, std::countr_zero(b));
  }
  // Whether some tile of rows y0..y1 holds a pending clear.
  bool AnyPending(s64 y0, s64 y1) const {
    u32 any = 0;
    for (s64 ty = y0 / kSoftTileH; ty <= y1 / kSoftTileH; ++ty) any |= rowPending_[ty];
    return any != 0;
  }
  // The rectangle [x0, x1) by [y0, y1) is about to be read.
  void TouchRect(u32 x0, u32 y0, u32 x1, u32 y1);
  // The rectangle takes the colour, and the Z when `z`.
  void Clear(u32 x0, u32 y0, u32 x1, u32 y1, const u8 rgb[3], bool z, u32 zValue);
  // Whether tile (ty, tx) holds one pending colour, and one pending Z when
  // `depth`; its Z in `*z`.
  bool Uniform(int ty, int tx, bool depth, u32* z) const {
    const Pending& p = pending_[ty][tx];
    *z = p.z;
    return p.colour && (p.depth || !depth);
  }
  // A tile that Uniform found so takes another pending colour and Z.
  void SetUniform(int ty, int tx, const u8 rgb[3], u32 z) {
    Pending& p = pending_[ty][tx];
    p.rgb[0] = rgb[0], p.rgb[1] = rgb[1], p.rgb[2] = rgb[2];
    p.z = z;
  }

 private:
  struct Pending {
    bool colour, depth;
    u8 rgb[3];
    u32 z;
  };
  void Fill(int ty, int tx);
  std::unique_ptr<u8[]> colour_;
  std::unique_ptr<u32[]> depth_;
  Pending pending_[kSoftTilesY][kSoftTilesX];
  // Bit tx of a tile row: tile tx holds a pending colour or Z.
  u16 rowPending_[kSoftTilesY] = {};
  static_assert(kSoftTilesX <= 16, "a tile row's pending tiles are bits of a u16");
};

// A window-space vertex: x and y on the 1/16-pixel grid, z the depth in [0, 1].
struct SoftVert {
  s32 x, y;
  f32 z;
  f32 invW;
  f32 vary[kSoftVary];
};

// Where and how pixels land: the scissor rectangle (end exclusive), the Z
// stage, and the EFB's planes (640 wide).
struct SoftTarget {
  int x0, y0, x1, y1;
  // The part of the EFB this pass draws (a worker's tile, or all of it). A
  // span cut by it shades its pixels exactly as the whole span would.
  int clipX0, clipY0, clipX1, clipY1;
  SoftEfb* efb;
  bool zCompare, zUpdate;
  u32 zFunc;
  f64 zScale, zOffset;  // window depth to 24-bit Z
  u8* colour;
  u32* depth;
  // The pixel stage; when it passes colour 0 through, the spans write the
  // interpolated colour themselves.
  const SoftPixel* pixel;
  bool zLate;  // Z after the alpha compare
  // The pixel stage's span program, or null for the interpreter.
  const SoftProgram* program;
};

// A value linear in window space: v = a x + b y + c, x and y in pixels.
struct SoftPlane {
  f64 a, b, c;
};

// A triangle set up once, then drawn over any parts of the EFB: what its rows
// need besides the planes its spans read (SoftSpanSetUp's).
struct SoftTriangle {
  s32 x[3], y[3];          // its corners on the grid, turned counter-clockwise
  s32 px0, px1, py0, py1;  // the pixels its box covers within the scissor, ends inclusive
  u8 shade;                // how its spans shade
  u8 nVary;                // SoftSpanSetUp::nVary
  u8 planeCount;           // its planes a queue keeps: up to the last one made
  u8 flatRgb[3];
  s64 step[3];
};

// Room for a triangle's planes: z, w, then varying k's at 2 + k.
constexpr int kSoftPlanes = 2 + kSoftVary;

// Pixels whose centres lie inside, or on a top or left edge.
void SoftRaster_Triangle(const SoftTarget& t, const SoftVert& a, const SoftVert& b, const SoftVert& c);
// SoftRaster_Triangle in two halves: the set-up, into `tri` and the planes
// its spans read into `planes` (kSoftPlanes of room, the first
// tri->planeCount set or skipped), false when the triangle covers no pixel
// of the scissor (the target's part of the EFB is not looked at); then the
// pixels of that part. Drawn part by part, the pixels are those the whole
// triangle draws.
bool SoftRaster_SetUp(const SoftTarget& t, const SoftVert& a, const SoftVert& b, const SoftVert& c, SoftTriangle* tri,
                      SoftPlane* planes);
void SoftRaster_Draw(const SoftTarget& t, const SoftTriangle& tri, const SoftPlane* planes);
