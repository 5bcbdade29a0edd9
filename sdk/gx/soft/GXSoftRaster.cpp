#include "sdk/gx/soft/GXSoftRaster.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "sdk/gx/GX.h"
#include "sdk/gx/soft/GXSoftSpan.h"

namespace {

constexpr s64 kRasterSub = 16;

s64 FloorDiv(s64 a, s64 b) {  // b > 0
  s64 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

s64 CeilDiv(s64 a, s64 b) { return -FloorDiv(-a, b); }

struct Edge {
  s64 a, b, c;
  s64 bias;  // 0 on a top or left edge, 1 elsewhere: E >= bias is inside
};

// The edge from (px, py) to (qx, qy).
Edge MakeEdge(s32 px, s32 py, s32 qx, s32 qy) {
  Edge e;
  e.a = s64{py} - qy;
  e.b = s64{qx} - px;
  e.c = -e.a * px - e.b * py;
  bool topLeft = e.a > 0 || (e.a == 0 && e.b > 0);
  e.bias = topLeft ? 0 : 1;
  return e;
}

// Where an edge bounds the pixels of successive rows: for a > 0 the first
// pixel inside is -q, for a < 0 the last is q, where q = floor(N / d), N the
// edge function at the row's pixel 0 less the bias, d = |a| 16. N grows by
// b 16 a row, so q and r (N = q d + r, 0 <= r < d) step by adds, without a
// branch. A level edge (a = 0) bounds no pixel but whole rows (LevelRows).
struct RowBound {
  s64 q, r, dq, dr, d;
  RowBound(const Edge& ed, s64 py) {
    const s64 n = ed.a * (kRasterSub / 2) + ed.b * (py * kRasterSub + kRasterSub / 2) + ed.c - ed.bias;
    const s64 dn = ed.b * kRasterSub;
    d = (ed.a > 0 ? ed.a : -ed.a) * kRasterSub;
    q = FloorDiv(n, d), r = n - q * d;
    dq = FloorDiv(dn, d), dr = dn - dq * d;
  }
  // A bound that cuts nothing: for a left edge -q, for a right one q, is far
  // outside any row.
  explicit RowBound(s64 far) : q(far), r(0), dq(0), dr(0), d(1) {}
  void Next() {
    q += dq, r += dr;
    const s64 carry = r >= d;
    r -= d & -carry, q += carry;
  }
};

// Rows py0..py1 narrowed to those inside a level edge: N at the row's pixel
// 0 less the bias, linear in the row, must not be negative. False when none is.
bool LevelRows(const Edge& ed, s64* py0, s64* py1) {
  const s64 n = ed.a * (kRasterSub / 2) + ed.b * (*py0 * kRasterSub + kRasterSub / 2) + ed.c - ed.bias;
  const s64 dn = ed.b * kRasterSub;
  if (dn > 0) {
    if (n < 0) *py0 += CeilDiv(-n, dn);
  } else if (dn < 0) {
    if (n < 0) return false;
    *py1 = std::min(*py1, *py0 + FloorDiv(n, -dn));
  } else if (n < 0) {
    return false;
  }
  return *py0 <= *py1;
}

using Plane = SoftPlane;

// What every plane of a triangle shares: its first corner, the other two's
// offsets from it and their determinant.
struct PlaneBasis {
  f64 x0, y0, dx1, dy1, dx2, dy2, det;
};

PlaneBasis MakeBasis(const f64 x[3], const f64 y[3]) {
  PlaneBasis k;
  k.x0 = x[0], k.y0 = y[0];
  k.dx1 = x[1] - x[0], k.dy1 = y[1] - y[0], k.dx2 = x[2] - x[0], k.dy2 = y[2] - y[0];
  k.det = k.dx1 * k.dy2 - k.dx2 * k.dy1;
  return k;
}

inline Plane MakePlane(const PlaneBasis& k, f64 v0, f64 v1, f64 v2) {
  Plane p;
  p.a = ((v1 - v0) * k.dy2 - (v2 - v0) * k.dy1) / k.det;
  p.b = (k.dx1 * (v2 - v0) - k.dx2 * (v1 - v0)) / k.det;
  p.c = v0 - p.a * k.x0 - p.b * k.y0;
  return p;
}

u8 ToByte(f64 v) { return static_cast<u8>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

enum class Shade { Flat, Affine, Perspective, Full };

// The first pixels of an affine span of n, four at a time: each channel's
// 16.16 steps taken in 32-bit lanes, where every value a channel passes
// through fits them (so the lanes' wrapping sums are the exact ones). Each
// four is stored as two overlapping 8-byte writes that reach two bytes into
// the next pixel, so a four is taken only while a pixel follows it. Returns
// how many pixels it wrote; the caller steps the rest.
s64 AffineFours(const s64 fixed[3], const s64 step[3], s64 n, u8* out) {
#ifdef __SSE2__
  if (!SoftProgram_Enabled()) return 0;
  constexpr s64 kLo = INT32_MIN, kHi = INT32_MAX, kMaxStep = s64{1} << 31;
  for (int k = 0; k < 3; ++k) {
    if (step[k] < -kMaxStep || step[k] > kMaxStep) return 0;
    const s64 last = fixed[k] + step[k] * (n - 1);
    if (fixed[k] < kLo || fixed[k] > kHi || last < kLo || last > kHi) return 0;
  }
  const auto lanes = [](s64 v, s64 d) {
    return _mm_set_epi32(s32(u32(v + 3 * d)), s32(u32(v + 2 * d)), s32(u32(v + d)), s32(u32(v)));
  };
  __m128i r = lanes(fixed[0], step[0]), g = lanes(fixed[1], step[1]), b = lanes(fixed[2], step[2]);
  const __m128i dr = _mm_set1_epi32(s32(u32(4 * step[0]))), dg = _mm_set1_epi32(s32(u32(4 * step[1])));
  const __m128i db = _mm_set1_epi32(s32(u32(4 * step[2])));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi64x(0xFFFFFF), high = _mm_set1_epi64x(s64{0xFFFFFF} << 24);
  s64 i = 0;
  for (; i + 4 < n; i += 4, out += 12) {
    // Bytes R0-R3 G0-G3 B0-B3, each channel's >> 16 clamped to 0..255 by
    // the saturating packs.
    const __m128i rg = _mm_packs_epi32(_mm_srai_epi32(r, 16), _mm_srai_epi32(g, 16));
    const __m128i bb = _mm_srai_epi32(b, 16);
    const __m128i bytes = _mm_packus_epi16(rg, _mm_packs_epi32(bb, bb));
    const __m128i rgPairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    const __m128i bPairs = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), zero);
    const __m128i px = _mm_unpacklo_epi16(rgPairs, bPairs);  // 0x00BBGGRR a pixel
    // Two pixels' six bytes in each 64-bit half.
    const __m128i six = _mm_or_si128(_mm_and_si128(px, low), _mm_and_si128(_mm_srli_epi64(px, 8), high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), six);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(six, 8));
    r = _mm_add_epi32(r, dr), g = _mm_add_epi32(g, dg), b = _mm_add_epi32(b, db);
  }
  return i;
#else
  (void)fixed, (void)step, (void)n, (void)out;
  return 0;
#endif
}

using SpanSetUp = SoftSpanSetUp;

// One row's pixels lo..hi, with the Z stage and the shading chosen once per
// triangle so the loop carries no tests of them.
template <bool kZ, Shade kShade>
void Span(const SpanSetUp& s, s64 py, s64 lo, s64 hi, s64 origin) {
  const SoftTarget& t = *s.t;
  const f64 fy = static_cast<f64>(py) + 0.5;
  const f64 zRow = s.z.b * fy + s.z.c;
  // 16.16 colours at the span's first pixel, rounded once.
  s64 fixed[3] = {};
  if (kShade == Shade::Affine) {
    const f64 fx = static_cast<f64>(origin) + 0.5;
    for (int k = 0; k < 3; ++k) {
      f64 v = std::clamp(s.vp[k].a * fx + s.vp[k].b * fy + s.vp[k].c, -1.0, 256.0);
      fixed[k] = std::llround(v * 65536.0) + 32768 + s.step[k] * (lo - origin);
    }
  }
  const size_t rowAt = static_cast<size_t>(py) * GX_EFB_WIDTH;
  if (kShade == Shade::Affine && !kZ) {
    // The same steps with the channels in registers.
    u8* out = t.colour + (rowAt + static_cast<size_t>(lo)) * 3;
    const s64 done = AffineFours(fixed, s.step, hi - lo + 1, out);
    s64 r = fixed[0] + s.step[0] * done, g = fixed[1] + s.step[1] * done, b = fixed[2] + s.step[2] * done;
    const s64 sr = s.step[0], sg = s.step[1], sb = s.step[2];
    out += done * 3;
    const auto byte = [](s64 v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (s64 px = lo + done; px <= hi; ++px, out += 3) {
      out[0] = byte(r >> 16), out[1] = byte(g >> 16), out[2] = byte(b >> 16);
      r += sr, g += sg, b += sb;
    }
    return;
  }
  for (s64 px = lo; px <= hi; ++px) {
    const size_t at = rowAt + static_cast<size_t>(px);
    const f64 fx = static_cast<f64>(px) + 0.5;
    u8* out = t.colour + at * 3;
    bool pass = true;
    if (kZ) {
      f64 zd = std::floor((s.z.a * fx + zRow) * t.zScale + t.zOffset + 0.5);
      u32 zv = static_cast<u32>(std::clamp(zd, 0.0, 16777215.0));
      pass = SoftCompare<u32>(t.zFunc, zv, t.depth[at]);
      if (pass && t.zUpdate) t.depth[at] = zv;
    }
    if (kShade == Shade::Flat) {
      if (pass) out[0] = s.flatRgb[0], out[1] = s.flatRgb[1], out[2] = s.flatRgb[2];
    } else if (kShade == Shade::Affine) {
      if (pass) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<u8>(std::clamp<s64>(fixed[k] >> 16, 0, 255));
      }
      for (int k = 0; k < 3; ++k) fixed[k] += s.step[k];
    } else if (pass) {
      f64 inv = 1.0 / (s.w.a * fx + s.w.b * fy + s.w.c);
      for (int k = 0; k < 3; ++k) out[k] = ToByte((s.vp[k].a * fx + s.vp[k].b * fy + s.vp[k].c) * inv);
    }
  }
}

// The whole pixel stage: every varying perspective-correct, the TEV, the alpha
// compare with Z before or after it, and blending.
template <bool kZ>
void SpanFull(const SpanSetUp& s, s64 py, s64 lo, s64 hi, s64) {
  const SoftTarget& t = *s.t;
  const f64 fy = static_cast<f64>(py) + 0.5;
  const f64 zRow = s.z.b * fy + s.z.c;
  const size_t rowAt = static_cast<size_t>(py) * GX_EFB_WIDTH;
  f32 vary[kSoftVary];
  for (s64 px = lo; px <= hi; ++px) {
    const size_t at = rowAt + static_cast<size_t>(px);
    const f64 fx = static_cast<f64>(px) + 0.5;
    bool zPass = true;
    u32 zv = 0;
    if (kZ) {
      f64 zd = std::floor((s.z.a * fx + zRow) * t.zScale + t.zOffset + 0.5);
      zv = static_cast<u32>(std::clamp(zd, 0.0, 16777215.0));
      zPass = SoftCompare<u32>(t.zFunc, zv, t.depth[at]);
      if (!t.zLate) {
        if (!zPass) continue;
        if (t.zUpdate) t.depth[at] = zv;
      }
    }
    const f64 inv = 1.0 / (s.w.a * fx + s.w.b * fy + s.w.c);
    for (int k = 0; k < s.nVary; ++k) vary[k] = static_cast<f32>((s.vp[k].a * fx + s.vp[k].b * fy + s.vp[k].c) * inv);
    u8* out = t.colour + at * 3;
    u8 rgb[3];
    if (!SoftPixel_Shade(*t.pixel, vary, out, rgb)) continue;
    if (kZ && t.zLate) {
      if (!zPass) continue;
      if (t.zUpdate) t.depth[at] = zv;
    }
    if (t.pixel->s->colorUpdate) out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
  }
}

using SpanFn = SoftSpanFn;

SpanFn ChooseSpan(bool z, Shade shade) {
  switch (shade) {
    case Shade::Flat:
      return z ? Span<true, Shade::Flat> : Span<false, Shade::Flat>;
    case Shade::Affine:
      return z ? Span<true, Shade::Affine> : Span<false, Shade::Affine>;
    case Shade::Full:
      return z ? SpanFull<true> : SpanFull<false>;
    default:
      return z ? Span<true, Shade::Perspective> : Span<false, Shade::Perspective>;
  }
}

// A flat triangle that covers a whole tile still holding one pending colour
// (and one pending Z where the Z stage reads it) leaves it uniform: the tile
// takes the outcome as its pending value, and its pixels are never written.
// Marks such tiles in `whole`; false when there is none.
bool FlatTiles(const SoftTarget& t, const Edge (&e)[3], const SpanSetUp& su, s64 px0, s64 px1, s64 py0, s64 py1,
               bool (&whole)[kSoftTilesY][kSoftTilesX]) {
  if (t.zCompare && (su.z.a != 0.0 || su.z.b != 0.0)) return false;
  const s64 x0 = std::max<s64>(px0, t.clipX0), x1 = std::min<s64>(px1, t.clipX1 - 1);
  bool any = false;
  for (s64 ty = py0 / kSoftTileH; ty <= py1 / kSoftTileH; ++ty) {
    for (s64 tx = std::max<s64>(x0, 0) / kSoftTileW; tx <= x1 / kSoftTileW; ++tx) {
      bool& w = whole[ty][tx];
      w = false;
      const s64 left = tx * kSoftTileW, right = left + kSoftTileW - 1;
      const s64 top = ty * kSoftTileH, bottom = top + kSoftTileH - 1;
      if (left < x0 || right > x1 || top < py0 || bottom > py1) continue;
      u32 z;
      if (!t.efb->Uniform(int(ty), int(tx), t.zCompare, &z)) continue;
      // The edge functions are linear: inside at the four corner pixels'
      // centres is inside at every pixel between them.
      bool inside = true;
      for (const Edge& ed : e) {
        for (s64 cy : {top, bottom}) {
          for (s64 cx : {left, right}) {
            inside =
                inside &&
                ed.a * (cx * kRasterSub + kRasterSub / 2) + ed.b * (cy * kRasterSub + kRasterSub / 2) + ed.c >= ed.bias;
          }
        }
      }
      if (!inside) continue;
      if (t.zCompare) {
        const f64 fx = static_cast<f64>(left) + 0.5, fy = static_cast<f64>(top) + 0.5;
        f64 zd = std::floor((su.z.a * fx + (su.z.b * fy + su.z.c)) * t.zScale + t.zOffset + 0.5);
        u32 zv = static_cast<u32>(std::clamp(zd, 0.0, 16777215.0));
        if (SoftCompare<u32>(t.zFunc, zv, z)) {
          t.efb->SetUniform(int(ty), int(tx), su.flatRgb, t.zUpdate ? zv : z);
        }
      } else {
        t.efb->SetUniform(int(ty), int(tx), su.flatRgb, z);
      }
      w = any = true;
    }
  }
  return any;
}

}  // namespace

SoftEfb::SoftEfb()
    : colour_(new u8[size_t{GX_EFB_WIDTH} * GX_EFB_HEIGHT * 3]), depth_(new u32[size_t{GX_EFB_WIDTH} * GX_EFB_HEIGHT]) {
  const u8 black[3] = {0, 0, 0};
  Clear(0, 0, GX_EFB_WIDTH, GX_EFB_HEIGHT, black, true, 0xFFFFFF);
}

void SoftEfb::Fill(int ty, int tx) {
  Pending& p = pending_[ty][tx];
  // One line of the tile's colour, copied to each of its lines.
  u8 line[kSoftTileW * 3];
  if (p.colour) {
    for (int x = 0; x < kSoftTileW; ++x) line[x * 3] = p.rgb[0], line[x * 3 + 1] = p.rgb[1], line[x * 3 + 2] = p.rgb[2];
  }
  for (int y = ty * kSoftTileH; y < (ty + 1) * kSoftTileH; ++y) {
    const size_t at = size_t(y) * GX_EFB_WIDTH + size_t(tx) * kSoftTileW;
    if (p.colour) std::memcpy(colour_.get() + at * 3, line, sizeof line);
    if (p.depth) std::fill_n(depth_.get() + at, kSoftTileW, p.z);
  }
  p.colour = p.depth = false;
  rowPending_[ty] = static_cast<u16>(rowPending_[ty] & ~(1u << tx));
}

void SoftEfb::TouchRect(u32 x0, u32 y0, u32 x1, u32 y1) {
  if (x0 >= x1) return;
  for (u32 y = y0; y < y1; y += kSoftTileH - y % kSoftTileH) Touch(y, x0, x1 - 1);
}

void SoftEfb::Clear(u32 x0, u32 y0, u32 x1, u32 y1, const u8 rgb[3], bool z, u32 zValue) {
  if (x0 >= x1 || y0 >= y1) return;
  for (u32 ty = y0 / kSoftTileH; ty <= (y1 - 1) / kSoftTileH; ++ty) {
    for (u32 tx = x0 / kSoftTileW; tx <= (x1 - 1) / kSoftTileW; ++tx) {
      const u32 tx0 = tx * kSoftTileW, ty0 = ty * kSoftTileH;
      Pending& p = pending_[ty][tx];
      if (x0 <= tx0 && tx0 + kSoftTileW <= x1 && y0 <= ty0 && ty0 + kSoftTileH <= y1) {
        p.colour = true;
        rowPending_[ty] = static_cast<u16>(rowPending_[ty] | 1u << tx);
        std::copy(rgb, rgb + 3, p.rgb);
        if (z) p.depth = true, p.z = zValue;
        continue;
      }
      if (p.colour || p.depth) Fill(int(ty), int(tx));
      for (u32 y = std::max(y0, ty0); y < std::min(y1, ty0 + kSoftTileH); ++y) {
        for (u32 x = std::max(x0, tx0); x < std::min(x1, tx0 + kSoftTileW); ++x) {
          u8* c = colour_.get() + (size_t(y) * GX_EFB_WIDTH + x) * 3;
          c[0] = rgb[0], c[1] = rgb[1], c[2] = rgb[2];
          if (z) depth_[size_t(y) * GX_EFB_WIDTH + x] = zValue;
        }
      }
    }
  }
}

bool SoftRaster_SetUp(const SoftTarget& t, const SoftVert& a, const SoftVert& b0, const SoftVert& c0, SoftTriangle* tri,
                      SoftPlane* planes) {
  s64 area = (s64{b0.x} - a.x) * (s64{c0.y} - a.y) - (s64{c0.x} - a.x) * (s64{b0.y} - a.y);
  if (area == 0) return false;
  const SoftVert& b = area > 0 ? b0 : c0;
  const SoftVert& c = area > 0 ? c0 : b0;
  const SoftVert* v[3] = {&a, &b, &c};

  // Pixels whose centres (16 px + 8) can fall inside the bounding box.
  s32 minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
  s32 minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
  const s64 px0 = std::max<s64>(t.x0, CeilDiv(minX - kRasterSub / 2, kRasterSub));
  const s64 px1 = std::min<s64>(t.x1 - 1, FloorDiv(maxX - kRasterSub / 2, kRasterSub));
  const s64 py0 = std::max<s64>(t.y0, CeilDiv(minY - kRasterSub / 2, kRasterSub));
  const s64 py1 = std::min<s64>(t.y1 - 1, FloorDiv(maxY - kRasterSub / 2, kRasterSub));
  if (px0 > px1 || py0 > py1) return false;
  // The scissor lies within the EFB, so the box's ends fit.
  tri->px0 = s32(px0), tri->px1 = s32(px1), tri->py0 = s32(py0), tri->py1 = s32(py1);
  for (int i = 0; i < 3; ++i) tri->x[i] = v[i]->x, tri->y[i] = v[i]->y;

  f64 x[3], y[3];
  for (int i = 0; i < 3; ++i) x[i] = v[i]->x / 16.0, y[i] = v[i]->y / 16.0;
  const PlaneBasis basis = MakeBasis(x, y);
  // Only the planes the span reads are made (a span program reads the colour
  // channels and texture coordinates its stages take); the rest stay unset.
  SoftPlane* vp = planes + 2;
  planes[0] = MakePlane(basis, a.z, b.z, c.z);
  planes[1] = {};
  tri->step[0] = tri->step[1] = tri->step[2] = 0;
  // Three ways to shade: one colour; colours affine on the screen (equal w,
  // as under an orthographic projection) stepped in 16.16 fixed point; and
  // perspective-correct: attributes over w and 1 / w are linear on the
  // screen, their ratio is the attribute.
  bool flat = true;
  for (int k = 0; k < 3; ++k) flat = flat && a.vary[k] == b.vary[k] && a.vary[k] == c.vary[k];
  const bool affine = a.invW == b.invW && a.invW == c.invW;
  const bool full = !t.pixel->passThrough;
  const Shade shade = full ? Shade::Full : flat ? Shade::Flat : affine ? Shade::Affine : Shade::Perspective;
  const int nVary = full ? t.pixel->nVary : 3;
  u64 read = ~u64{0};
  if (full && t.program) {
    read = 0;
    for (int c = 0; c < 2; ++c) {
      if (t.program->rasMask & (1u << c)) read |= u64{0xF} << (c ? kVaryClr1 : kVaryClr0);
    }
    for (u32 coords = t.program->coordMask; coords; coords &= coords - 1) {
      read |= u64{7} << (kVaryTex + 3 * std::countr_zero(coords));
    }
  }
  static_assert(kSoftVary <= 64, "the planes made are bits of a u64");
  // Only a flat triangle's spans and tiles read its one colour.
  for (int k = 0; k < 3; ++k) tri->flatRgb[k] = shade == Shade::Flat ? ToByte(a.vary[k]) : 0;
  int count = 2;
  for (int k = 0; shade != Shade::Flat && k < nVary; ++k) {
    if (!(read >> k & 1)) continue;
    count = 2 + k + 1;
    if (shade == Shade::Affine) {
      vp[k] = MakePlane(basis, a.vary[k], b.vary[k], c.vary[k]);
      tri->step[k] = std::llround(vp[k].a * 65536.0);
    } else {
      vp[k] = MakePlane(basis, f64{a.vary[k]} * a.invW, f64{b.vary[k]} * b.invW, f64{c.vary[k]} * c.invW);
    }
  }
  if (shade == Shade::Perspective || shade == Shade::Full) planes[1] = MakePlane(basis, a.invW, b.invW, c.invW);
  tri->shade = static_cast<u8>(shade);
  tri->nVary = static_cast<u8>(nVary);
  tri->planeCount = static_cast<u8>(count);
  return true;
}

void SoftRaster_Triangle(const SoftTarget& t, const SoftVert& a, const SoftVert& b, const SoftVert& c) {
  SoftTriangle tri;
  SoftPlane planes[kSoftPlanes];
  if (SoftRaster_SetUp(t, a, b, c, &tri, planes)) SoftRaster_Draw(t, tri, planes);
}

void SoftRaster_Draw(const SoftTarget& t, const SoftTriangle& tri, const SoftPlane* planes) {
  const s64 px0 = tri.px0, px1 = tri.px1;
  const s64 py0 = std::max<s64>(tri.py0, t.clipY0), py1 = std::min<s64>(tri.py1, t.clipY1 - 1);
  if (std::max<s64>(px0, t.clipX0) > std::min<s64>(px1, t.clipX1 - 1) || py0 > py1) return;
  SpanSetUp su;
  su.t = &t;
  su.z = planes[0], su.w = planes[1];
  su.vp = planes + 2;
  su.nVary = tri.nVary;
  for (int k = 0; k < 3; ++k) su.flatRgb[k] = tri.flatRgb[k], su.step[k] = tri.step[k];
  const Edge e[3] = {MakeEdge(tri.x[0], tri.y[0], tri.x[1], tri.y[1]), MakeEdge(tri.x[1], tri.y[1], tri.x[2], tri.y[2]),
                     MakeEdge(tri.x[2], tri.y[2], tri.x[0], tri.y[0])};
  const Shade shade = static_cast<Shade>(tri.shade);
  // A span program, and perspective-correct colours, take a batch of rows in
  // one call; the others a row at a time.
  const SoftRowsFn rows = shade == Shade::Full && t.program ? SoftProgram_Rows(t.zCompare)
                          : shade == Shade::Perspective     ? SoftGouraud_Rows(t.zCompare)
                                                            : nullptr;
  const SpanFn span = rows ? nullptr : ChooseSpan(t.zCompare, shade);
  bool whole[kSoftTilesY][kSoftTilesX];
  const bool anyWhole = shade == Shade::Flat && FlatTiles(t, e, su, px0, px1, py0, py1, whole);

  // Each edge's bound on a row is floor((E - bias) / (|a| 16)), E at the
  // centre of the row's pixel 0: a quotient and remainder that the rows step
  // with adds. The edges' a sum to zero, so a triangle has one or two left
  // edges (a > 0) and one or two right ones besides at most one level edge;
  // a missing one cuts nothing.
  constexpr s64 kFar = s64{1} << 40;
  s64 rows0 = py0, rows1 = py1;
  const Edge* lefts[2] = {};
  const Edge* rights[2] = {};
  for (const Edge& ed : e) {
    if (ed.a == 0 && !LevelRows(ed, &rows0, &rows1)) return;
    if (ed.a > 0) *(lefts[0] ? &lefts[1] : &lefts[0]) = &ed;
    if (ed.a < 0) *(rights[0] ? &rights[1] : &rights[0]) = &ed;
  }
  // Named, not indexed, so that the compiler keeps them in registers. One
  // side has two edges at most, the other one: that one's second bound cuts
  // nothing and is not stepped.
  const auto bound = [&](const Edge* ed) { return ed ? RowBound(*ed, rows0) : RowBound(kFar); };
  RowBound l0 = bound(lefts[0]), l1 = bound(lefts[1]), r0 = bound(rights[0]), r1 = bound(rights[1]);
  const bool twoLefts = lefts[1] != nullptr;
  // A span program's rows are cut to the part of the EFB this pass draws as
  // they are bounded; a span function is given the uncut start too.
  const s64 lo0 = rows ? std::max<s64>(px0, t.clipX0) : px0, hi0 = rows ? std::min<s64>(px1, t.clipX1 - 1) : px1;
  // The rows' bounds a batch at a time, in a loop without calls so that the
  // edges' state stays in registers; then the rows' spans.
  constexpr int kBatch = 64;
  s64 los[kBatch], his[kBatch];
  for (s64 first = rows0; first <= rows1; first += kBatch) {
    const int count = static_cast<int>(std::min<s64>(kBatch, rows1 - first + 1));
    if (twoLefts) {
      for (int i = 0; i < count; ++i) {
        los[i] = std::max({lo0, -l0.q, -l1.q}), his[i] = std::min(hi0, r0.q);
        l0.Next(), l1.Next(), r0.Next();
      }
    } else {
      for (int i = 0; i < count; ++i) {
        los[i] = std::max(lo0, -l0.q), his[i] = std::min({hi0, r0.q, r1.q});
        l0.Next(), r0.Next(), r1.Next();
      }
    }
    if (rows) {  // never with whole tiles, which only flat triangles take
      if (t.efb->AnyPending(first, first + count - 1)) {
        for (int i = 0; i < count; ++i) {
          if (los[i] <= his[i]) t.efb->Touch(first + i, los[i], his[i]);
        }
      }
      rows(su, first, count, los, his);
      continue;
    }
    for (int i = 0; i < count; ++i) {
      const s64 py = first + i, lo = los[i];
      const s64 from = std::max<s64>(lo, t.clipX0), to = std::min<s64>(his[i], t.clipX1 - 1);
      if (from > to) continue;
      if (!anyWhole) {
        t.efb->Touch(py, from, to);
        span(su, py, from, to, lo);
        continue;
      }
      // The pixels outside the tiles taken whole.
      const bool* row = whole[py / kSoftTileH];
      for (s64 x = from; x <= to;) {
        const s64 end = std::min<s64>(to, (x / kSoftTileW + 1) * kSoftTileW - 1);
        if (!row[x / kSoftTileW]) {
          t.efb->Touch(py, x, end);
          span(su, py, x, end, lo);
        }
        x = end + 1;
      }
    }
  }
}
