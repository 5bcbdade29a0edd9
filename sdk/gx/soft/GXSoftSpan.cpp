#include "sdk/gx/soft/GXSoftSpan.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "sdk/gx/GX.h"

namespace {

std::atomic<bool> gEnabled{true};
std::atomic<u64> gBuilt{0};

// Pixels a span runs each stage over at a time; the TEV works on 8 lanes of
// 16 bits, which hold every value a stage computes (-1024..1023 before the
// scale, at most 4 times that after).
constexpr int kChunk = kSoftChunk;
constexpr int kLanes = 8;
using V16 = s16 __attribute__((vector_size(16)));
using VU16 = u16 __attribute__((vector_size(16)));

struct alignas(16) Row {
  s16 v[kChunk];
};

const Row kZeroRow = {};
struct FilledRow : Row {
  explicit FilledRow(s16 x) {
    for (s16& e : v) e = x;
  }
};
const FilledRow kOneRow(255), kHalfRow(128);

inline V16 Load(const s16* p) {
  V16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(s16* p, V16 v) { std::memcpy(p, &v, sizeof v); }

inline V16 Splat(s16 x) { return V16{x, x, x, x, x, x, x, x}; }

inline V16 Max(V16 a, V16 b) {
  V16 m = a > b;
  return (a & m) | (b & ~m);
}
inline V16 Min(V16 a, V16 b) {
  V16 m = a < b;
  return (a & m) | (b & ~m);
}

// d +/- ((1 - c) a + c b), biased, scaled and clamped, as the interpreter's
// Combine; the lerp's sum stays under 65536, so it is taken unsigned.
inline V16 Combine(V16 a, V16 b, V16 c, V16 d, bool sub, V16 bias, V16 mul, int shr, V16 lo, V16 hi) {
  const V16 zero = Splat(0), top = Splat(255);
  a = Min(Max(a, zero), top), b = Min(Max(b, zero), top), c = Min(Max(c, zero), top);
  const V16 c1 = c + (c >> 7);
  const VU16 ua = __builtin_convertvector(a, VU16), ub = __builtin_convertvector(b, VU16);
  const VU16 uc1 = __builtin_convertvector(c1, VU16);
  const VU16 sum = ua * (256 - uc1) + ub * uc1 + 128;
  const V16 lerp = __builtin_convertvector(sum >> 8, V16);
  V16 v = sub ? d - lerp : d + lerp;
  v = ((v + bias) * mul) >> shr;
  return Min(Max(v, lo), hi);
}

// The working rows of one run of pixels.
struct Work {
  Row regs[4][4];
  Row tex[4];
  Row ras[2][4];
  f32 tc[GX_MAX_TEXCOORD][2][kChunk];
  f64 inv[kChunk];
  u32 zv[kChunk];
  bool live[kChunk];
  bool zPass[kChunk];
};

const s16* ColorArg(const Work& w, const SoftStageProgram& st, const s16 (*konst)[kChunk], u32 arg, int k) {
  switch (arg) {
    case GX_CC_CPREV:
    case GX_CC_C0:
    case GX_CC_C1:
    case GX_CC_C2:
      return w.regs[arg / 2][k].v;
    case GX_CC_APREV:
    case GX_CC_A0:
    case GX_CC_A1:
    case GX_CC_A2:
      return w.regs[arg / 2][3].v;
    case GX_CC_TEXC:
      return st.map < 0 ? kOneRow.v : w.tex[st.texSwap[k]].v;
    case GX_CC_TEXA:
      return st.map < 0 ? kOneRow.v : w.tex[st.texSwap[3]].v;
    case GX_CC_RASC:
      return st.ras < 0 ? kZeroRow.v : w.ras[st.ras][st.rasSwap[k]].v;
    case GX_CC_RASA:
      return st.ras < 0 ? kZeroRow.v : w.ras[st.ras][st.rasSwap[3]].v;
    case GX_CC_ONE:
      return kOneRow.v;
    case GX_CC_HALF:
      return kHalfRow.v;
    case GX_CC_KONST:
      return konst[k];
    default:
      return kZeroRow.v;
  }
}

const s16* AlphaArg(const Work& w, const SoftStageProgram& st, const s16 (*konst)[kChunk], u32 arg) {
  switch (arg) {
    case GX_CA_APREV:
    case GX_CA_A0:
    case GX_CA_A1:
    case GX_CA_A2:
      return w.regs[arg][3].v;
    case GX_CA_TEXA:
      return st.map < 0 ? kOneRow.v : w.tex[st.texSwap[3]].v;
    case GX_CA_RASA:
      return st.ras < 0 ? kZeroRow.v : w.ras[st.ras][st.rasSwap[3]].v;
    case GX_CA_KONST:
      return konst[3];
    default:
      return kZeroRow.v;
  }
}

void RunStage(Work& w, const SoftStageProgram& st, const s16 (*konst)[kChunk], int vecs) {
  const s16* ca[3][4];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 4; ++i) ca[k][i] = ColorArg(w, st, konst, st.colorIn[i], k);
  }
  const s16* aa[4];
  for (int i = 0; i < 4; ++i) aa[i] = AlphaArg(w, st, konst, st.alphaIn[i]);
  const V16 cBias = Splat(st.colorBias), cMul = Splat(s16(1 << st.colorShl)), cLo = Splat(st.colorLo),
            cHi = Splat(st.colorHi);
  const V16 aBias = Splat(st.alphaBias), aMul = Splat(s16(1 << st.alphaShl)), aLo = Splat(st.alphaLo),
            aHi = Splat(st.alphaHi);
  // All inputs are read before any output is written: a stage may write a
  // register it reads.
  V16 outC[3][kChunk / kLanes], outA[kChunk / kLanes];
  for (int j = 0; j < vecs; ++j) {
    const int at = j * kLanes;
    for (int k = 0; k < 3; ++k) {
      outC[k][j] = Combine(Load(ca[k][0] + at), Load(ca[k][1] + at), Load(ca[k][2] + at), Load(ca[k][3] + at),
                           st.colorSub, cBias, cMul, st.colorShr, cLo, cHi);
    }
    outA[j] = Combine(Load(aa[0] + at), Load(aa[1] + at), Load(aa[2] + at), Load(aa[3] + at), st.alphaSub, aBias, aMul,
                      st.alphaShr, aLo, aHi);
  }
  for (int j = 0; j < vecs; ++j) {
    const int at = j * kLanes;
    for (int k = 0; k < 3; ++k) Store(w.regs[st.colorOut][k].v + at, outC[k][j]);
    Store(w.regs[st.alphaOut][3].v + at, outA[j]);
  }
}

// Bilinear weights and texel addresses in the interpreter's arithmetic; the
// four texels are filtered two channels at a time in 32-bit lanes of a 64-bit
// word (each product stays under 2^24).
inline u64 SpreadRB(u32 t) { return (t & 0xFF) | (u64{t & 0xFF0000} << 16); }
inline u64 SpreadGA(u32 t) { return ((t >> 8) & 0xFF) | (u64{t >> 24} << 32); }

inline u32 Filter(u32 t00, u32 t01, u32 t10, u32 t11, u32 wx, u32 wy) {
  const u64 ix = 256 - wx, iy = 256 - wy;
  const u64 round = 32768 | (u64{32768} << 32);
  u64 rb = (SpreadRB(t00) * ix + SpreadRB(t01) * wx) * iy + (SpreadRB(t10) * ix + SpreadRB(t11) * wx) * wy + round;
  u64 ga = (SpreadGA(t00) * ix + SpreadGA(t01) * wx) * iy + (SpreadGA(t10) * ix + SpreadGA(t11) * wx) * wy + round;
  rb >>= 16, ga >>= 16;
  return u32(rb & 0xFF) | u32((ga & 0xFF) << 8) | u32(((rb >> 32) & 0xFF) << 16) | u32(((ga >> 32) & 0xFF) << 24);
}

inline u32 SampleAt(const SoftFastMap& m, f32 u, f32 v) {
  const s32 w = m.width, h = m.height;
  u = SoftBound(u), v = SoftBound(v);
  if (!m.linear) {
    s32 x = SoftWrap(static_cast<s32>(std::floor(u)), w, m.wrapS);
    s32 y = SoftWrap(static_cast<s32>(std::floor(v)), h, m.wrapT);
    return m.texels[size_t(y) * size_t(w) + size_t(x)];
  }
  f32 fu = u - 0.5f, fv = v - 0.5f;
  f32 x0f = std::floor(fu), y0f = std::floor(fv);
  u32 wx = static_cast<u32>(static_cast<s32>((fu - x0f) * 256.0f));
  u32 wy = static_cast<u32>(static_cast<s32>((fv - y0f) * 256.0f));
  s32 x0 = static_cast<s32>(x0f), y0 = static_cast<s32>(y0f);
  size_t xa = size_t(SoftWrap(x0, w, m.wrapS)), xb = size_t(SoftWrap(x0 + 1, w, m.wrapS));
  const u32* r0 = m.texels + size_t(SoftWrap(y0, h, m.wrapT)) * size_t(w);
  const u32* r1 = m.texels + size_t(SoftWrap(y0 + 1, h, m.wrapT)) * size_t(w);
  return Filter(r0[xa], r0[xb], r1[xa], r1[xb], wx, wy);
}

void Sample(Work& w, const SoftFastMap& m, u32 coord, int n) {
  if (!m.texels) {
    for (Row& r : w.tex) std::memcpy(r.v, kOneRow.v, sizeof r.v);
    return;
  }
  const f32* us = w.tc[coord][0];
  const f32* vs = w.tc[coord][1];
  for (int i = 0; i < n; ++i) {
    if (!w.live[i]) continue;
    u32 t = SampleAt(m, us[i] * m.fWidth, vs[i] * m.fHeight);
    w.tex[0].v[i] = s16(t & 0xFF), w.tex[1].v[i] = s16((t >> 8) & 0xFF);
    w.tex[2].v[i] = s16((t >> 16) & 0xFF), w.tex[3].v[i] = s16(t >> 24);
  }
}

inline u8 RasByte(f32 v) { return static_cast<u8>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

inline bool ZPass(u32 func, u32 z, u32 old) {
  switch (func) {
    case GX_NEVER:
      return false;
    case GX_LESS:
      return z < old;
    case GX_EQUAL:
      return z == old;
    case GX_LEQUAL:
      return z <= old;
    case GX_GREATER:
      return z > old;
    case GX_NEQUAL:
      return z != old;
    case GX_GEQUAL:
      return z >= old;
    default:
      return true;
  }
}

// Pixels x0..x0+n-1 of row py.
template <bool kZ>
void Run(const SoftSpanSetUp& su, const SoftProgram& p, Work& w, s64 py, s64 x0, int n) {
  const SoftTarget& t = *su.t;
  const f64 fy = static_cast<f64>(py) + 0.5;
  const size_t rowAt = static_cast<size_t>(py) * GX_EFB_WIDTH + static_cast<size_t>(x0);
  int live = n;
  if (kZ) {
    const f64 zRow = su.z.b * fy + su.z.c;
    live = 0;
    for (int i = 0; i < n; ++i) {
      const f64 fx = static_cast<f64>(x0 + i) + 0.5;
      f64 zd = std::floor((su.z.a * fx + zRow) * t.zScale + t.zOffset + 0.5);
      u32 zv = static_cast<u32>(std::clamp(zd, 0.0, 16777215.0));
      bool pass = ZPass(t.zFunc, zv, t.depth[rowAt + i]);
      w.zv[i] = zv, w.zPass[i] = pass;
      if (!t.zLate) {
        w.live[i] = pass;
        if (pass && t.zUpdate) t.depth[rowAt + i] = zv;
      } else {
        w.live[i] = true;
      }
      live += w.live[i];
    }
    if (live == 0) return;
  } else {
    for (int i = 0; i < n; ++i) w.live[i] = true;
  }
  {
    const f64 wRow = su.w.b * fy;
    for (int i = 0; i < n; ++i) {
      const f64 fx = static_cast<f64>(x0 + i) + 0.5;
      w.inv[i] = 1.0 / (su.w.a * fx + wRow + su.w.c);
    }
  }
  for (int c = 0; c < 2; ++c) {
    if (!(p.rasMask & (1u << c))) continue;
    for (int k = 0; k < 4; ++k) {
      const SoftPlane& pl = su.vp[(c ? kVaryClr1 : kVaryClr0) + k];
      const f64 row = pl.b * fy;
      s16* out = w.ras[c][k].v;
      for (int i = 0; i < n; ++i) {
        const f64 fx = static_cast<f64>(x0 + i) + 0.5;
        out[i] = RasByte(static_cast<f32>((pl.a * fx + row + pl.c) * w.inv[i]));
      }
    }
  }
  for (u32 coord = 0; coord < GX_MAX_TEXCOORD; ++coord) {
    if (!(p.coordMask & (1u << coord))) continue;
    const SoftPlane* pl = &su.vp[kVaryTex + 3 * coord];
    const f64 rs = pl[0].b * fy, rt = pl[1].b * fy, rq = pl[2].b * fy;
    f32* us = w.tc[coord][0];
    f32* vs = w.tc[coord][1];
    for (int i = 0; i < n; ++i) {
      const f64 fx = static_cast<f64>(x0 + i) + 0.5;
      const f64 inv = w.inv[i];
      f32 s = static_cast<f32>((pl[0].a * fx + rs + pl[0].c) * inv);
      f32 tt = static_cast<f32>((pl[1].a * fx + rt + pl[1].c) * inv);
      f32 q = static_cast<f32>((pl[2].a * fx + rq + pl[2].c) * inv);
      q = q != 0.0f ? q : 1e-20f;
      us[i] = s / q, vs[i] = tt / q;
    }
  }
  const int vecs = (n + kLanes - 1) / kLanes;
  for (int r = 0; r < 4; ++r) {
    if (!(p.regMask & (1u << r))) continue;
    for (int k = 0; k < 4; ++k) {
      const V16 v = Splat(p.regs[r][k]);
      for (int j = 0; j < vecs; ++j) Store(w.regs[r][k].v + j * kLanes, v);
    }
  }
  for (int s = 0; s < p.nStages; ++s) {
    const SoftStageProgram& st = p.stage[s];
    if (st.map >= 0) Sample(w, p.maps[s], st.coord, n);
    RunStage(w, st, p.konst[s], vecs);
  }
  const s16* srcC[3] = {w.regs[p.lastColour][0].v, w.regs[p.lastColour][1].v, w.regs[p.lastColour][2].v};
  const s16* srcA = w.regs[p.lastAlpha][3].v;
  u8* colour = t.colour + rowAt * 3;
  for (int i = 0; i < n; ++i) {
    if (!w.live[i]) continue;
    const s32 sa = std::clamp<s32>(srcA[i], 0, 255);
    if (p.alphaTest && !p.alphaKeep[sa]) continue;
    if (kZ && t.zLate) {
      if (!w.zPass[i]) continue;
      if (t.zUpdate) t.depth[rowAt + i] = w.zv[i];
    }
    if (!p.colorUpdate) continue;
    const s32 src[3] = {std::clamp<s32>(srcC[0][i], 0, 255), std::clamp<s32>(srcC[1][i], 0, 255),
                        std::clamp<s32>(srcC[2][i], 0, 255)};
    u8* out = colour + i * 3;
    if (p.blendMode == GX_BM_NONE) {
      out[0] = u8(src[0]), out[1] = u8(src[1]), out[2] = u8(src[2]);
    } else {
      SoftPixel_Blend(*p.state, src, sa, out, out);
    }
  }
}

template <bool kZ>
void Span(const SoftSpanSetUp& su, s64 py, s64 lo, s64 hi, s64) {
  const SoftProgram& p = *su.t->program;
  Work w;
  for (s64 x0 = lo; x0 <= hi; x0 += kChunk)
    Run<kZ>(su, p, w, py, x0, static_cast<int>(std::min<s64>(kChunk, hi - x0 + 1)));
}

u8 ScaleShl(u32 scale) { return scale == GX_CS_SCALE_2 ? 1 : scale == GX_CS_SCALE_4 ? 2 : 0; }
s16 BiasOf(u32 bias) { return bias == GX_TB_ADDHALF ? 128 : bias == GX_TB_SUBHALF ? -128 : 0; }

}  // namespace

bool SoftProgram_Build(const GXState& s, const SoftPixel& pixel, SoftTexCache& cache, SoftProgram* p) {
  if (!gEnabled.load(std::memory_order_relaxed)) return false;
  if (s.numTevStages < 1 || s.numTevStages > GX_MAX_TEVSTAGE || s.numIndStages != 0) return false;
  for (u32 i = 0; i < s.numTevStages; ++i) {
    const GXTevStage& t = s.tev[i];
    if (t.colorOp >= 8 || t.alphaOp >= 8 || t.colorOut > 3 || t.alphaOut > 3 ||
        (t.map != GX_TEXMAP_NULL && t.map >= 8)) {
      return false;
    }
  }
  p->state = &s;
  p->nStages = s.numTevStages;
  p->coordMask = p->rasMask = p->regMask = 0;
  for (int i = 0; i < p->nStages; ++i) {
    const GXTevStage& t = s.tev[i];
    SoftStageProgram& st = p->stage[i];
    for (int k = 0; k < 4; ++k) st.colorIn[k] = t.colorIn[k], st.alphaIn[k] = t.alphaIn[k];
    st.colorSub = t.colorOp == GX_TEV_SUB, st.alphaSub = t.alphaOp == GX_TEV_SUB;
    st.colorBias = BiasOf(t.colorBias), st.alphaBias = BiasOf(t.alphaBias);
    st.colorShl = ScaleShl(t.colorScale), st.alphaShl = ScaleShl(t.alphaScale);
    st.colorShr = t.colorScale == GX_CS_DIVIDE_2 ? 1 : 0, st.alphaShr = t.alphaScale == GX_CS_DIVIDE_2 ? 1 : 0;
    st.colorLo = t.colorClamp ? 0 : -1024, st.colorHi = t.colorClamp ? 255 : 1023;
    st.alphaLo = t.alphaClamp ? 0 : -1024, st.alphaHi = t.alphaClamp ? 255 : 1023;
    st.colorOut = t.colorOut, st.alphaOut = t.alphaOut;
    const bool textured = t.map != GX_TEXMAP_NULL && t.coord < s.numTexGens;
    st.map = textured ? s8(i) : s8(-1);
    st.coord = t.coord;
    st.ras = t.chan == GX_COLOR0A0 || t.chan == GX_COLOR1A1 || t.chan <= GX_ALPHA1
                 ? s8(t.chan == GX_COLOR1A1 || t.chan == GX_COLOR1 || t.chan == GX_ALPHA1 ? 1 : 0)
                 : s8(-1);
    for (int k = 0; k < 4; ++k) {
      st.texSwap[k] = s.swapTables[t.texSwap][k] & 3;
      st.rasSwap[k] = s.swapTables[t.rasSwap][k] & 3;
    }
    for (int k = 0; k < 4; ++k) {
      const s16 kv = s16(k < 3 ? pixel.kc[i][k] : pixel.ka[i]);
      for (s16& e : p->konst[i][k]) e = kv;
    }
    if (textured) {
      const SoftMap& m = pixel.maps[t.map];
      SoftFastMap& fm = p->maps[i];
      fm.texels = cache.Texels(m);
      fm.width = m.width, fm.height = m.height;
      fm.fWidth = static_cast<f32>(m.width), fm.fHeight = static_cast<f32>(m.height);
      fm.wrapS = m.wrapS, fm.wrapT = m.wrapT;
      fm.linear = m.linear;
      p->coordMask |= 1u << t.coord;
    }
    bool readsRas = false;
    for (int k = 0; k < 4; ++k) {
      const u32 c = t.colorIn[k], a = t.alphaIn[k];
      if (c < 8) p->regMask |= 1u << (c / 2);
      if (a < 4) p->regMask |= 1u << a;
      readsRas = readsRas || c == GX_CC_RASC || c == GX_CC_RASA || a == GX_CA_RASA;
    }
    if (readsRas && st.ras >= 0) p->rasMask |= 1u << st.ras;
  }
  const GXTevStage& last = s.tev[p->nStages - 1];
  p->lastColour = last.colorOut, p->lastAlpha = last.alphaOut;
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) p->regs[r][k] = s.tevRegs[r][k];
  }
  p->alphaTest = pixel.alphaTest;
  for (int a = 0; a < 256; ++a) p->alphaKeep[a] = SoftPixel_AlphaKeep(s, a);
  const bool plain = s.blendMode == GX_BM_NONE || (s.blendMode == GX_BM_LOGIC && s.logicOp != GX_LO_CLEAR);
  p->blendMode = plain ? u32{GX_BM_NONE} : u32{s.blendMode};
  p->colorUpdate = s.colorUpdate != 0;
  gBuilt.fetch_add(1, std::memory_order_relaxed);
  return true;
}

SoftSpanFn SoftProgram_Span(bool z) { return z ? Span<true> : Span<false>; }

void SoftProgram_Enable(bool on) { gEnabled.store(on, std::memory_order_relaxed); }
u64 SoftProgram_Built() { return gBuilt.load(std::memory_order_relaxed); }
