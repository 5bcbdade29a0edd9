// The span program's kernel: the Z stage, varyings, texture samples, TEV
// stages and blends of a run of pixels. It is compiled once per instruction
// set (GXSoftSpanSse2.cpp, GXSoftSpanAvx2.cpp), each copy private to its file
// and reached through the entry points the file names (SOFT_ROWS_ENTRY, and
// SOFT_GOURAUD_ENTRY for the perspective-correct colour spans), so it has no
// include guard. Both copies do the same IEEE operations in the same order and
// write the same bytes.
#if !defined(SOFT_ROWS_ENTRY) || !defined(SOFT_GOURAUD_ENTRY)
#error "SOFT_ROWS_ENTRY and SOFT_GOURAUD_ENTRY name the kernel's entry points"
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __AVX2__
#include <immintrin.h>
#endif
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "sdk/gx/GX.h"
#include "sdk/gx/soft/GXSoftSpan.h"

namespace {

// Pixels a span runs each stage over at a time; the TEV works on lanes of 16
// bits, which hold every value a stage computes (-1024..1023 before the
// scale, at most 4 times that after): 8 to a register, 16 with AVX2.
constexpr int kChunk = kSoftChunk;
#ifdef __AVX2__
constexpr int kLanes = 16;
#else
constexpr int kLanes = 8;
#endif
using V16 = s16 __attribute__((vector_size(2 * kLanes)));
using VU16 = u16 __attribute__((vector_size(2 * kLanes)));

struct alignas(32) Row {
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

inline V16 Splat(s16 x) { return V16{} + x; }

inline V16 Max(V16 a, V16 b) {
#if defined(__AVX2__)
  return std::bit_cast<V16>(_mm256_max_epi16(std::bit_cast<__m256i>(a), std::bit_cast<__m256i>(b)));
#elif defined(__SSE2__)
  return std::bit_cast<V16>(_mm_max_epi16(std::bit_cast<__m128i>(a), std::bit_cast<__m128i>(b)));
#else
  V16 m = a > b;
  return (a & m) | (b & ~m);
#endif
}
inline V16 Min(V16 a, V16 b) {
#if defined(__AVX2__)
  return std::bit_cast<V16>(_mm256_min_epi16(std::bit_cast<__m256i>(a), std::bit_cast<__m256i>(b)));
#elif defined(__SSE2__)
  return std::bit_cast<V16>(_mm_min_epi16(std::bit_cast<__m128i>(a), std::bit_cast<__m128i>(b)));
#else
  V16 m = a < b;
  return (a & m) | (b & ~m);
#endif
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
  Row ind[kSoftIndStages][3];  // each indirect stage's s, t, u (its texels' A, B, G)
  // The texture coordinates, then those an indirect stage moved, in texels.
  alignas(16) f32 tc[GX_MAX_TEXCOORD + 1][2][kChunk];
  alignas(16) u32 texels[kChunk];  // a stage's texels, R G B A bytes, before they become rows
  u32 zv[kChunk];
  bool live[kChunk];
  bool zPass[kChunk];
};

const s16* ColorArg(const Work& w, const SoftStageProgram& st, const Row* konst, u32 arg, int k) {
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
      return konst[k].v;
    default:
      return kZeroRow.v;
  }
}

const s16* AlphaArg(const Work& w, const SoftStageProgram& st, const Row* konst, u32 arg) {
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
      return konst[3].v;
    default:
      return kZeroRow.v;
  }
}

// One output of a stage (a colour channel or the alpha) over `vecs` registers
// of lanes into out[]. Where a is zero its term of the lerp is too; where d is
// zero and the stage neither subtracts, biases nor scales, the lerp in 0..255
// is the result, inside any clamp. The same bytes as Combine in every case.
template <bool kA, bool kD, bool kPlain>
void CombineRows(const s16* const in[4], bool sub, V16 bias, V16 mul, int shr, V16 lo, V16 hi, int vecs, s16* out) {
  const V16 zero = Splat(0), top = Splat(255);
  for (int j = 0; j < vecs; ++j) {
    const int at = j * kLanes;
    if (!kA && !kD && kPlain) {
      const V16 b = Min(Max(Load(in[1] + at), zero), top), c = Min(Max(Load(in[2] + at), zero), top);
      const VU16 sum = __builtin_convertvector(b, VU16) * __builtin_convertvector(c + (c >> 7), VU16) + 128;
      Store(out + at, __builtin_convertvector(sum >> 8, V16));
      continue;
    }
    Store(out + at, Combine(kA ? Load(in[0] + at) : zero, Load(in[1] + at), Load(in[2] + at),
                            kD ? Load(in[3] + at) : zero, sub, bias, mul, shr, lo, hi));
  }
}

// CombineRows where c is zero: the lerp is a (0..255 in 16 bits, times 256,
// plus 128, over 256) whatever b is, as a stage that passes a colour or
// texel through or adds one to the last stage's takes it.
template <bool kD>
void CombineFirst(const s16* const in[4], bool sub, V16 bias, V16 mul, int shr, V16 lo, V16 hi, int vecs, s16* out) {
  const V16 zero = Splat(0), top = Splat(255);
  for (int j = 0; j < vecs; ++j) {
    const int at = j * kLanes;
    const V16 lerp = Min(Max(Load(in[0] + at), zero), top), d = kD ? Load(in[3] + at) : zero;
    V16 v = sub ? d - lerp : d + lerp;
    v = ((v + bias) * mul) >> shr;
    Store(out + at, Min(Max(v, lo), hi));
  }
}

using CombineRowsFn = void (*)(const s16* const[4], bool, V16, V16, int, V16, V16, int, s16*);
// Which combine takes inputs `in`: an index into kCombines.
int CombineKind(const s16* const in[4], bool plain) {
  const bool a = in[0] != kZeroRow.v, d = in[3] != kZeroRow.v;
  if (in[2] == kZeroRow.v) return d ? 0 : 1;
  if (!a && !d && plain) return 2;
  return a ? (d ? 3 : 4) : (d ? 5 : 6);
}
constexpr CombineRowsFn kCombines[] = {CombineFirst<true>,
                                       CombineFirst<false>,
                                       CombineRows<false, false, true>,
                                       CombineRows<true, true, false>,
                                       CombineRows<true, false, false>,
                                       CombineRows<false, true, false>,
                                       CombineRows<false, false, false>};

// A stage's inputs and the combine each output takes, which stay the same for
// every run of a span: chosen once a span.
struct StagePlan;
using StageFn = void (*)(Work&, const SoftStageProgram&, const StagePlan&, int);
struct StagePlan {
  const s16* ca[3][4];
  const s16* aa[4];
  CombineRowsFn colour[3], alpha;
  StageFn run;  // RunStageAs<kind> where every output takes one combine, else RunStageAs<-1>
};

// A stage over `vecs` registers of lanes. With kKind >= 0 every output takes
// kCombines[kKind], called directly; else each the one its plan names.
template <int kKind>
void RunStageAs(Work& w, const SoftStageProgram& st, const StagePlan& plan, int vecs) {
  const V16 cBias = Splat(st.colorBias), cMul = Splat(s16(1 << st.colorShl)), cLo = Splat(st.colorLo),
            cHi = Splat(st.colorHi);
  const V16 aBias = Splat(st.alphaBias), aMul = Splat(s16(1 << st.alphaShl)), aLo = Splat(st.alphaLo),
            aHi = Splat(st.alphaHi);
  // Each output goes straight to its register: a stage may write a register
  // it reads, but a colour channel reads no other channel's row than its own
  // and the alphas, the alpha (taken last) reads alphas only, and each
  // register of lanes is read before it is written.
  for (int k = 0; k < 3; ++k) {
    const CombineRowsFn combine = kKind < 0 ? plan.colour[k] : kCombines[kKind < 0 ? 0 : kKind];
    combine(plan.ca[k], st.colorSub, cBias, cMul, st.colorShr, cLo, cHi, vecs, w.regs[st.colorOut][k].v);
  }
  const CombineRowsFn combine = kKind < 0 ? plan.alpha : kCombines[kKind < 0 ? 0 : kKind];
  combine(plan.aa, st.alphaSub, aBias, aMul, st.alphaShr, aLo, aHi, vecs, w.regs[st.alphaOut][3].v);
}
constexpr StageFn kStagesAs[] = {RunStageAs<0>, RunStageAs<1>, RunStageAs<2>, RunStageAs<3>,
                                 RunStageAs<4>, RunStageAs<5>, RunStageAs<6>};
static_assert(std::size(kStagesAs) == std::size(kCombines), "a stage for each combine");

void PlanStage(const Work& w, const SoftStageProgram& st, const Row* konst, StagePlan* plan) {
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 4; ++i) plan->ca[k][i] = ColorArg(w, st, konst, st.colorIn[i], k);
  }
  for (int i = 0; i < 4; ++i) plan->aa[i] = AlphaArg(w, st, konst, st.alphaIn[i]);
  // The lerp alone, where the clamp (at least 0..255) cannot cut it.
  const bool cPlain = !st.colorSub && st.colorBias == 0 && st.colorShl == 0 && st.colorShr == 0;
  const bool aPlain = !st.alphaSub && st.alphaBias == 0 && st.alphaShl == 0 && st.alphaShr == 0;
  int kinds[4];
  for (int k = 0; k < 3; ++k) kinds[k] = CombineKind(plan->ca[k], cPlain), plan->colour[k] = kCombines[kinds[k]];
  kinds[3] = CombineKind(plan->aa, aPlain);
  plan->alpha = kCombines[kinds[3]];
  const bool one = kinds[0] == kinds[1] && kinds[1] == kinds[2] && kinds[2] == kinds[3];
  plan->run = one ? kStagesAs[kinds[0]] : RunStageAs<-1>;
}

#ifndef __SSE2__
// Without SSE2 the four texels are filtered two channels at a time in 32-bit
// lanes of a 64-bit word (each product stays under 2^24).
inline u64 SpreadRB(u32 t) { return (t & 0xFF) | (u64{t & 0xFF0000} << 16); }
inline u64 SpreadGA(u32 t) { return ((t >> 8) & 0xFF) | (u64{t >> 24} << 32); }
#endif

// The interpreter's bilinear filter of four texels with weights in 1/256ths.
inline u32 Filter(u32 t00, u32 t01, u32 t10, u32 t11, u32 wx, u32 wy) {
#ifdef __SSE2__
  // The same sums in 16-bit lanes: a row's lerp stays under 65536, the
  // column's is taken in 32 bits from the products' low and high halves.
  const __m128i zero = _mm_setzero_si128();
  const s16 ix = s16(256 - wx), sx = s16(wx), iy = s16(256 - wy), sy = s16(wy);
  const __m128i wxv = _mm_set_epi16(sx, sx, sx, sx, ix, ix, ix, ix);
  const __m128i a = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set_epi32(0, 0, s32(t01), s32(t00)), zero), wxv);
  const __m128i b = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set_epi32(0, 0, s32(t11), s32(t10)), zero), wxv);
  const __m128i top = _mm_add_epi16(a, _mm_srli_si128(a, 8)), bottom = _mm_add_epi16(b, _mm_srli_si128(b, 8));
  const __m128i iyv = _mm_set1_epi16(iy), syv = _mm_set1_epi16(sy);
  const __m128i t32 = _mm_unpacklo_epi16(_mm_mullo_epi16(top, iyv), _mm_mulhi_epu16(top, iyv));
  const __m128i b32 = _mm_unpacklo_epi16(_mm_mullo_epi16(bottom, syv), _mm_mulhi_epu16(bottom, syv));
  const __m128i sum = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(t32, b32), _mm_set1_epi32(32768)), 16);
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
  return u32(_mm_cvtsi128_si32(packed));
#else
  const u64 ix = 256 - wx, iy = 256 - wy;
  const u64 round = 32768 | (u64{32768} << 32);
  u64 rb = (SpreadRB(t00) * ix + SpreadRB(t01) * wx) * iy + (SpreadRB(t10) * ix + SpreadRB(t11) * wx) * wy + round;
  u64 ga = (SpreadGA(t00) * ix + SpreadGA(t01) * wx) * iy + (SpreadGA(t10) * ix + SpreadGA(t11) * wx) * wy + round;
  rb >>= 16, ga >>= 16;
  return u32(rb & 0xFF) | u32((ga & 0xFF) << 8) | u32(((rb >> 32) & 0xFF) << 16) | u32(((ga >> 32) & 0xFF) << 24);
#endif
}

#ifdef __SSE2__
// Two texels of a row in the low half of a register: one load where they lie
// side by side, as they do except where a repeat wraps.
inline __m128i TexelPair(const u32* t, s32 i0, s32 i1) {
  if (i1 == i0 + 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + i0));
  return _mm_set_epi32(0, 0, s32(t[i1]), s32(t[i0]));
}

// Filter for two pixels at once, their column sums sharing the registers;
// each pixel's texels come as its top and bottom pairs. Writes the two texels
// to out[0] and out[1].
inline void Filter2(__m128i aTop, __m128i aBottom, s32 awx, s32 awy, __m128i bTop, __m128i bBottom, s32 bwx, s32 bwy,
                    u32* out) {
  const __m128i zero = _mm_setzero_si128();
  const auto rows = [&](__m128i t0, __m128i t1, s32 wx, __m128i* top, __m128i* bottom) {
    const s16 ix = s16(256 - wx), sx = s16(wx);
    const __m128i wxv = _mm_set_epi16(sx, sx, sx, sx, ix, ix, ix, ix);
    const __m128i a = _mm_mullo_epi16(_mm_unpacklo_epi8(t0, zero), wxv);
    const __m128i b = _mm_mullo_epi16(_mm_unpacklo_epi8(t1, zero), wxv);
    *top = _mm_add_epi16(a, _mm_srli_si128(a, 8));
    *bottom = _mm_add_epi16(b, _mm_srli_si128(b, 8));
  };
  __m128i ta, ba, tb, bb;
  rows(aTop, aBottom, awx, &ta, &ba);
  rows(bTop, bBottom, bwx, &tb, &bb);
  const __m128i top = _mm_unpacklo_epi64(ta, tb), bottom = _mm_unpacklo_epi64(ba, bb);
  const s16 aiy = s16(256 - awy), asy = s16(awy), biy = s16(256 - bwy), bsy = s16(bwy);
  const __m128i iyv = _mm_set_epi16(biy, biy, biy, biy, aiy, aiy, aiy, aiy);
  const __m128i syv = _mm_set_epi16(bsy, bsy, bsy, bsy, asy, asy, asy, asy);
  const __m128i tl = _mm_mullo_epi16(top, iyv), th = _mm_mulhi_epu16(top, iyv);
  const __m128i bl = _mm_mullo_epi16(bottom, syv), bh = _mm_mulhi_epu16(bottom, syv);
  const __m128i round = _mm_set1_epi32(32768);
  const __m128i sa =
      _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(tl, th), _mm_unpacklo_epi16(bl, bh)), round), 16);
  const __m128i sb =
      _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(tl, th), _mm_unpackhi_epi16(bl, bh)), round), 16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(sa, sb), zero));
}
#endif

// Four lanes of the interpreter's float and double arithmetic, in SSE2
// registers: the same IEEE operations in the same order give the same bits.
using F32x4 = f32 __attribute__((vector_size(16)));
using F32x2 = f32 __attribute__((vector_size(8)));
using F64x2 = f64 __attribute__((vector_size(16)));
#ifdef __AVX__
using F64x4 = f64 __attribute__((vector_size(32)));
using F64v = F64x4;  // the pixel centres' register
#else
using F64v = F64x2;
#endif
using S32x4 = s32 __attribute__((vector_size(16)));
using S16x4 = s16 __attribute__((vector_size(8)));

// The pixel centres of a run from its first pixel: 0.5, 1.5, ...
struct Centres {
  alignas(32) f64 v[kChunk];
};
constexpr Centres MakeCentres() {
  Centres c{};
  for (int i = 0; i < kChunk; ++i) c.v[i] = i + 0.5;
  return c;
}
constexpr Centres kCentres = MakeCentres();

inline F32x4 Load4(const f32* p) {
  F32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store4(f32* p, F32x4 v) { std::memcpy(p, &v, sizeof v); }

// std::floor for |x| < 2^31, which SoftBound keeps texel coordinates to.
inline F32x4 Floor4(F32x4 x) {
  const F32x4 t = __builtin_convertvector(__builtin_convertvector(x, S32x4), F32x4);
  return t + __builtin_convertvector(t > x, F32x4);  // a true lane is -1
}

inline F32x4 Bound4(F32x4 v) {
  const S32x4 in = (v > -1e8f) & (v < 1e8f);
  return std::bit_cast<F32x4>(std::bit_cast<S32x4>(v) & in);
}

inline F32x4 Join(F64x2 lo, F64x2 hi) {
  const F32x2 a = __builtin_convertvector(lo, F32x2), b = __builtin_convertvector(hi, F32x2);
  return F32x4{a[0], a[1], b[0], b[1]};
}

// A texel coordinate into [0, n): a power-of-two repeat by a mask, anything
// else as SoftWrap.
template <bool kMask>
inline s32 WrapAt(s32 i, s32 n, u32 mode, s32 mask) {
  return kMask ? (i & mask) : SoftWrap(i, n, mode);
}

inline void PutTexel(Work& w, int i, u32 t) { w.texels[i] = t; }

// The texels of pixels 0..n-1 as a row per channel; dead pixels' lanes are
// whatever they were.
void TexelRows(Work& w, int n) {
  for (int i = 0; i < n; i += 8) {
#ifdef __SSE2__
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(w.texels + i));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(w.texels + i + 4));
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i rows[4] = {
        _mm_packs_epi32(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte)),
        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8), byte), _mm_and_si128(_mm_srli_epi32(hi, 8), byte)),
        _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 16), byte), _mm_and_si128(_mm_srli_epi32(hi, 16), byte)),
        _mm_packs_epi32(_mm_srli_epi32(lo, 24), _mm_srli_epi32(hi, 24))};
    for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(w.tex[k].v + i), rows[k]);
#else
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 8; ++j) w.tex[k].v[i + j] = s16((w.texels[i + j] >> (8 * k)) & 0xFF);
    }
#endif
  }
}

// The texels of pixels 0..n-1 (their coordinates in w.tc): the interpreter's
// Sample four at a time, with the linear texels.
template <bool kLinear, bool kMask>
void SampleRun(Work& w, const SoftFastMap& m, u32 coord, int n) {
  const f32* us = w.tc[coord][0];
  const f32* vs = w.tc[coord][1];
  const s32 wd = m.width, ht = m.height, maskS = m.maskS, maskT = m.maskT;
  const F32x4 fw = {m.fWidth, m.fWidth, m.fWidth, m.fWidth}, fh = {m.fHeight, m.fHeight, m.fHeight, m.fHeight};
  for (int i = 0; i < n; i += 4) {
    const F32x4 u = Bound4(Load4(us + i) * fw), v = Bound4(Load4(vs + i) * fh);
    if (!kLinear) {
      const S32x4 x = __builtin_convertvector(Floor4(u), S32x4), y = __builtin_convertvector(Floor4(v), S32x4);
      for (int j = 0; j < 4 && i + j < n; ++j) {
        if (!w.live[i + j]) continue;
        const s32 xa = WrapAt<kMask>(x[j], wd, m.wrapS, maskS), ya = WrapAt<kMask>(y[j], ht, m.wrapT, maskT);
        PutTexel(w, i + j, m.texels[size_t(ya) * size_t(wd) + size_t(xa)]);
      }
      continue;
    }
    const F32x4 fu = u - 0.5f, fv = v - 0.5f;
    const F32x4 x0f = Floor4(fu), y0f = Floor4(fv);
    const S32x4 wx = __builtin_convertvector((fu - x0f) * 256.0f, S32x4);
    const S32x4 wy = __builtin_convertvector((fv - y0f) * 256.0f, S32x4);
    const S32x4 x0 = __builtin_convertvector(x0f, S32x4), y0 = __builtin_convertvector(y0f, S32x4);
#ifdef __SSE2__
    if (kMask) {
      // Every lane's texels lie inside the map whatever its coordinates, so
      // all four are filtered, two at a time, dead pixels and all.
      const S32x4 xa = x0 & maskS, xb = (x0 + 1) & maskS;
      const S32x4 ra = (y0 & maskT) << m.shiftS, rb = ((y0 + 1) & maskT) << m.shiftS;
      alignas(16) s32 at[6][4];  // from memory, not lane by lane out of registers
      std::memcpy(at[0], &ra, 16), std::memcpy(at[1], &rb, 16), std::memcpy(at[2], &xa, 16);
      std::memcpy(at[3], &xb, 16), std::memcpy(at[4], &wx, 16), std::memcpy(at[5], &wy, 16);
      const u32* t = m.texels;
      for (int j = 0; j < 4; j += 2) {
        const u32* a0 = t + at[0][j];
        const u32* a1 = t + at[1][j];
        const u32* b0 = t + at[0][j + 1];
        const u32* b1 = t + at[1][j + 1];
        Filter2(TexelPair(a0, at[2][j], at[3][j]), TexelPair(a1, at[2][j], at[3][j]), at[4][j], at[5][j],
                TexelPair(b0, at[2][j + 1], at[3][j + 1]), TexelPair(b1, at[2][j + 1], at[3][j + 1]), at[4][j + 1],
                at[5][j + 1], w.texels + i + j);
      }
      continue;
    }
#endif
    for (int j = 0; j < 4 && i + j < n; ++j) {
      if (!w.live[i + j]) continue;
      const size_t xa = size_t(WrapAt<kMask>(x0[j], wd, m.wrapS, maskS));
      const size_t xb = size_t(WrapAt<kMask>(x0[j] + 1, wd, m.wrapS, maskS));
      const u32* r0 = m.texels + size_t(WrapAt<kMask>(y0[j], ht, m.wrapT, maskT)) * size_t(wd);
      const u32* r1 = m.texels + size_t(WrapAt<kMask>(y0[j] + 1, ht, m.wrapT, maskT)) * size_t(wd);
      PutTexel(w, i + j, Filter(r0[xa], r0[xb], r1[xa], r1[xb], u32(wx[j]), u32(wy[j])));
    }
  }
}

#ifdef __AVX2__
using F32x8 = f32 __attribute__((vector_size(32)));
using S32x8 = s32 __attribute__((vector_size(32)));
using S16x8 = s16 __attribute__((vector_size(16)));

inline F32x8 Load8(const f32* p) {
  F32x8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Floor4 and Bound4 eight lanes at a time. The rounding instruction may
// give -0 where Floor4 gives 0, which no integer taken from it tells apart.
inline F32x8 Floor8(F32x8 x) { return std::bit_cast<F32x8>(_mm256_floor_ps(std::bit_cast<__m256>(x))); }
inline F32x8 Bound8(F32x8 v) {
  const S32x8 in = (v > -1e8f) & (v < 1e8f);
  return std::bit_cast<F32x8>(std::bit_cast<S32x8>(v) & in);
}

// Byte shuffles that take channel c of each lane's texel to the lane's low
// 16 bits ([c][0]) or its high 16 bits ([c][1]), the other bytes zero.
struct TexelPick {
  alignas(32) s8 bytes[4][2][32];
};

constexpr TexelPick MakeTexelPick() {
  TexelPick p{};
  for (int c = 0; c < 4; ++c) {
    for (int half = 0; half < 2; ++half) {
      for (int i = 0; i < 32; ++i) p.bytes[c][half][i] = (i % 4 == 2 * half) ? s8((i % 16) / 4 * 4 + c) : s8(-1);
    }
  }
  return p;
}
constexpr TexelPick kTexelPick = MakeTexelPick();

// The texels at `at` and after it for eight lanes, as two rows. Each pair is
// one 64-bit load (cheaper here than the processor's gathers); lanes 0, 1, 4,
// 5 go in one register and 2, 3, 6, 7 in another, so that one shuffle of each
// 128-bit half puts the lanes back in order.
inline void LoadPairs(const int* texels, S32x8 at, S32x8* first, S32x8* second) {
  alignas(32) s32 i[8];
  std::memcpy(i, &at, sizeof i);
  const auto pair = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i[k])); };
  const __m256 a =
      _mm256_castsi256_ps(_mm256_set_m128i(_mm_unpacklo_epi64(pair(4), pair(5)), _mm_unpacklo_epi64(pair(0), pair(1))));
  const __m256 b =
      _mm256_castsi256_ps(_mm256_set_m128i(_mm_unpacklo_epi64(pair(6), pair(7)), _mm_unpacklo_epi64(pair(2), pair(3))));
  *first = std::bit_cast<S32x8>(_mm256_shuffle_ps(a, b, 0x88));
  *second = std::bit_cast<S32x8>(_mm256_shuffle_ps(a, b, 0xDD));
}

// The four channel rows of pixels i..i+7 of an intensity map, which are the
// same: one channel's values, 0..255 in 32-bit lanes.
inline void GreyRows(Work& w, S32x8 v, int i) {
  const __m256i rows =
      _mm256_permute4x64_epi64(_mm256_packs_epi32(std::bit_cast<__m256i>(v), std::bit_cast<__m256i>(v)), 0xD8);
  for (Row& r : w.tex) _mm_store_si128(reinterpret_cast<__m128i*>(r.v + i), _mm256_castsi256_si128(rows));
}

// Pixels i..i+7's four channels, 0..255 in 32-bit lanes, as their rows.
inline void ChannelRows(Work& w, const S32x8 ch[4], int i) {
  for (int c = 0; c < 4; c += 2) {
    const __m256i rows = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(std::bit_cast<__m256i>(ch[c]), std::bit_cast<__m256i>(ch[c + 1])), 0xD8);
    _mm_store_si128(reinterpret_cast<__m128i*>(w.tex[c].v + i), _mm256_castsi256_si128(rows));
    _mm_store_si128(reinterpret_cast<__m128i*>(w.tex[c + 1].v + i), _mm256_extracti128_si256(rows, 1));
  }
}

// A bilinear sample's first texel and weights at eight pixels, from their
// coordinates scaled by the map's size: SampleRun's arithmetic.
struct Bilinear8 {
  S32x8 x0, y0, wx, wy;
};
inline Bilinear8 BilinearAt(F32x8 u, F32x8 v) {
  const F32x8 fu = u - 0.5f, fv = v - 0.5f;
  const F32x8 x0f = Floor8(fu), y0f = Floor8(fv);
  return {__builtin_convertvector(x0f, S32x8), __builtin_convertvector(y0f, S32x8),
          __builtin_convertvector((fu - x0f) * 256.0f, S32x8), __builtin_convertvector((fv - y0f) * 256.0f, S32x8)};
}

// The texels of pixels 0..n-1 (whole eights of them) of a map each of whose
// axes is a power-of-two repeat or a clamp, gathered eight at a time straight
// into channel rows: SampleRun's texel coordinates and weights, and Filter's
// sums lane by lane. Every lane's texels lie inside the map, so dead pixels
// are sampled too. Without kClamp both axes repeat: a mask and a shift.
template <bool kLinear, bool kClamp, bool kGrey>
void SampleRows8(Work& w, const SoftFastMap& m, u32 coord, int n) {
  const f32* us = w.tc[coord][0];
  const f32* vs = w.tc[coord][1];
  const int* texels = reinterpret_cast<const int*>(m.texels);
  const F32x8 fw = F32x8{} + m.fWidth, fh = F32x8{} + m.fHeight;
  // A clamped axis keeps every bit, then the bounds; a repeat's mask already
  // keeps it inside them.
  const S32x8 maskS = S32x8{} + (m.maskS >= 0 ? m.maskS : -1), maskT = S32x8{} + (m.maskT >= 0 ? m.maskT : -1);
  const S32x8 zero = S32x8{}, lastS = S32x8{} + (m.width - 1), lastT = S32x8{} + (m.height - 1);
  const S32x8 width = S32x8{} + m.width;
  const int shiftS = m.shiftS;
  const auto wrap = [&](S32x8 v, S32x8 mask, S32x8 last) {
    if (!kClamp) return v & mask;
    const __m256i low = _mm256_max_epi32(std::bit_cast<__m256i>(v & mask), std::bit_cast<__m256i>(zero));
    return std::bit_cast<S32x8>(_mm256_min_epi32(low, std::bit_cast<__m256i>(last)));
  };
  const auto row = [&](S32x8 y) { return kClamp ? wrap(y, maskT, lastT) * width : (y & maskT) << shiftS; };
  const auto gather = [&](S32x8 at) {
    return std::bit_cast<S32x8>(_mm256_i32gather_epi32(texels, std::bit_cast<__m256i>(at), 4));
  };
  for (int i = 0; i < n; i += 8) {
    const F32x8 u = Bound8(Load8(us + i) * fw), v = Bound8(Load8(vs + i) * fh);
    S32x8 ch[4];
    if (!kLinear) {
      const S32x8 x = __builtin_convertvector(Floor8(u), S32x8), y = __builtin_convertvector(Floor8(v), S32x8);
      const S32x8 t = gather(row(y) + wrap(x, maskS, lastS));
      if (kGrey) {
        GreyRows(w, t & 0xFF, i);
        continue;
      }
      for (int c = 0; c < 4; ++c) ch[c] = (t >> (8 * c)) & 0xFF;
    } else {
      const Bilinear8 pos = BilinearAt(u, v);
      const S32x8 x0 = pos.x0, y0 = pos.y0, wx = pos.wx, wy = pos.wy;
      const S32x8 xa = wrap(x0, maskS, lastS), xb = wrap(x0 + 1, maskS, lastS);
      const S32x8 ra = row(y0), rb = row(y0 + 1);
      S32x8 t00, t01, t10, t11;
      if (kClamp) {
        t00 = gather(ra + xa), t01 = gather(ra + xb), t10 = gather(rb + xa), t11 = gather(rb + xb);
      } else {
        // A row's two texels lie side by side, one 64-bit load a pair,
        // except where the repeat wraps: those lanes take their second
        // texel again from the row's start.
        LoadPairs(texels, ra + xa, &t00, &t01);
        LoadPairs(texels, rb + xa, &t10, &t11);
        const S32x8 wraps = xa == maskS;
        if (_mm256_movemask_epi8(std::bit_cast<__m256i>(wraps))) {
          const auto regather = [&](S32x8 t, S32x8 at) {
            return std::bit_cast<S32x8>(_mm256_mask_i32gather_epi32(
                std::bit_cast<__m256i>(t), texels, std::bit_cast<__m256i>(at), std::bit_cast<__m256i>(wraps), 4));
          };
          t01 = regather(t01, ra + xb), t11 = regather(t11, rb + xb);
        }
      }
      // A row's two texels as the 16-bit halves of a lane, weighed by one
      // multiply-add: t0 (256 - wx) + t1 wx.
      const __m256i wxPair = std::bit_cast<__m256i>((256 - wx) | (wx << 16));
      const S32x8 iy = 256 - wy;
      const auto pairs = [](S32x8 t0, S32x8 t1, int c) {
        const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTexelPick.bytes[c][0]));
        const __m256i second = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTexelPick.bytes[c][1]));
        return _mm256_or_si256(_mm256_shuffle_epi8(std::bit_cast<__m256i>(t0), first),
                               _mm256_shuffle_epi8(std::bit_cast<__m256i>(t1), second));
      };
      for (int c = 0; c < (kGrey ? 1 : 4); ++c) {
        const S32x8 top = std::bit_cast<S32x8>(_mm256_madd_epi16(pairs(t00, t01, c), wxPair));
        const S32x8 bottom = std::bit_cast<S32x8>(_mm256_madd_epi16(pairs(t10, t11, c), wxPair));
        ch[c] = (top * iy + bottom * wy + 32768) >> 16;
      }
      if (kGrey) {
        GreyRows(w, ch[0], i);
        continue;
      }
    }
    ChannelRows(w, ch, i);
  }
}

// SampleRows8<true, false, kGrey> for a map with its texels in 2 by 2 blocks (see
// SoftFastMap::quads): a pixel's four texels are one 16-byte load, already
// split by channel, so no lane wraps and no shuffle picks bytes. Both rows'
// products come from the same multiply-adds; the sums are the interpreter's.
template <bool kGrey>
void SampleQuads8(Work& w, const SoftFastMap& m, u32 coord, int n) {
  const f32* us = w.tc[coord][0];
  const f32* vs = w.tc[coord][1];
  const u8* quads = reinterpret_cast<const u8*>(m.quads);
  const F32x8 fw = F32x8{} + m.fWidth, fh = F32x8{} + m.fHeight;
  const S32x8 maskS = S32x8{} + m.maskS, maskT = S32x8{} + m.maskT;
  const int shift = m.shiftS + 4;  // a block is 16 bytes
  const __m256i lowBytes = _mm256_set1_epi16(0xFF);
  for (int i = 0; i < n; i += 8) {
    const Bilinear8 pos = BilinearAt(Bound8(Load8(us + i) * fw), Bound8(Load8(vs + i) * fh));
    const S32x8 x0 = pos.x0, y0 = pos.y0, wx = pos.wx, wy = pos.wy;
    // Byte offsets, read back from memory as scalars: cheaper than taking
    // the lanes out of the register one by one, which the compiler does
    // from a copy it can see through.
    alignas(32) u32 at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       std::bit_cast<__m256i>(((y0 & maskT) << shift) + ((x0 & maskS) << 4)));
    asm("" : : "m"(at) : "memory");
    // Pixels k and k + 4 share a register, so that the transpose below
    // leaves the pixels in order.
    const auto block = [&](int k) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quads + at[k]));
      return _mm256_inserti128_si256(_mm256_castsi128_si256(lo),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(quads + at[k + 4])), 1);
    };
    const __m256i q0 = block(0), q1 = block(1), q2 = block(2), q3 = block(3);
    // A 4 by 4 transpose of 32-bit lanes in each half: a register per
    // channel, a lane per pixel holding its four texels' bytes.
    const __m256i a = _mm256_unpacklo_epi32(q0, q1), b = _mm256_unpackhi_epi32(q0, q1);
    const __m256i c = _mm256_unpacklo_epi32(q2, q3), d = _mm256_unpackhi_epi32(q2, q3);
    // The lane's even bytes are the top row's two texels, its odd bytes the
    // bottom row's: each pair weighed by one multiply-add. The column's
    // top (256 - wy) + bottom wy is taken as top 256 + (bottom - top) wy.
    const __m256i wxPair = std::bit_cast<__m256i>((256 - wx) | (wx << 16));
    const auto filter = [&](__m256i texels) {
      const S32x8 top = std::bit_cast<S32x8>(_mm256_madd_epi16(_mm256_and_si256(texels, lowBytes), wxPair));
      const S32x8 bottom = std::bit_cast<S32x8>(_mm256_madd_epi16(_mm256_srli_epi16(texels, 8), wxPair));
      return ((top << 8) + (bottom - top) * wy + 32768) >> 16;
    };
    if (kGrey) {
      GreyRows(w, filter(_mm256_unpacklo_epi64(a, c)), i);
      continue;
    }
    const S32x8 ch[4] = {filter(_mm256_unpacklo_epi64(a, c)), filter(_mm256_unpackhi_epi64(a, c)),
                         filter(_mm256_unpacklo_epi64(b, d)), filter(_mm256_unpackhi_epi64(b, d))};
    ChannelRows(w, ch, i);
  }
}

// SampleRows8 for the map's filter and kind of texel.
template <bool kClamp>
void SampleRows8Of(Work& w, const SoftFastMap& m, u32 coord, int n) {
  if (m.linear) {
    return m.grey ? SampleRows8<true, kClamp, true>(w, m, coord, n) : SampleRows8<true, kClamp, false>(w, m, coord, n);
  }
  m.grey ? SampleRows8<false, kClamp, true>(w, m, coord, n) : SampleRows8<false, kClamp, false>(w, m, coord, n);
}
#endif

void Sample(Work& w, const SoftFastMap& m, u32 coord, int n) {
  if (!m.texels) {
    for (Row& r : w.tex) std::memcpy(r.v, kOneRow.v, sizeof r.v);
    return;
  }
  const bool mask = m.maskS >= 0 && m.maskT >= 0;
#ifdef __AVX2__
  if (m.quads) return m.grey ? SampleQuads8<true>(w, m, coord, n) : SampleQuads8<false>(w, m, coord, n);
  if (mask) return SampleRows8Of<false>(w, m, coord, n);
  const auto clamps = [](s32 mask, u32 wrap) { return mask >= 0 || (wrap != GX_REPEAT && wrap != GX_MIRROR); };
  if (clamps(m.maskS, m.wrapS) && clamps(m.maskT, m.wrapT)) return SampleRows8Of<true>(w, m, coord, n);
#endif
  if (m.linear) {
    mask ? SampleRun<true, true>(w, m, coord, n) : SampleRun<true, false>(w, m, coord, n);
  } else {
    mask ? SampleRun<false, true>(w, m, coord, n) : SampleRun<false, false>(w, m, coord, n);
  }
  TexelRows(w, n);
}

// Where a stage's coordinates go once its indirect stage has moved them.
constexpr u32 kMovedCoord = GX_MAX_TEXCOORD;

// The texel coordinates of pixels 0..n-1 for a stage with an indirect stage:
// its coordinates scaled by its map's size plus the indirect offsets, the
// interpreter's float operations in the same order.
void MovedCoords(Work& w, const SoftStageProgram& st, int n) {
  const Row* o = w.ind[st.ind];
  const f32* us = w.tc[st.coord][0];
  const f32* vs = w.tc[st.coord][1];
  f32* uo = w.tc[kMovedCoord][0];
  f32* vo = w.tc[kMovedCoord][1];
  const s32 bias[3] = {st.indBias & 1 ? 128 : 0, st.indBias & 2 ? 128 : 0, st.indBias & 4 ? 128 : 0};
  const auto offset = [&](int k, int i) {
    S16x4 v;
    std::memcpy(&v, o[k].v + i, sizeof v);
    return __builtin_convertvector(__builtin_convertvector(v, S32x4) - bias[k], F32x4);
  };
  const F32x4 fw = F32x4{} + st.indWidth, fh = F32x4{} + st.indHeight;
  for (int i = 0; i < n; i += 4) {
    const F32x4 o0 = offset(0, i), o1 = offset(1, i), o2 = offset(2, i);
    const F32x4 du = (st.indMtx[0][0] * o0 + st.indMtx[0][1] * o1 + st.indMtx[0][2] * o2) * st.indScale;
    const F32x4 dv = (st.indMtx[1][0] * o0 + st.indMtx[1][1] * o1 + st.indMtx[1][2] * o2) * st.indScale;
    Store4(uo + i, Load4(us + i) * fw + du);
    Store4(vo + i, Load4(vs + i) * fh + dv);
  }
}

#ifdef __AVX2__
// Sixteen RGB pixels are 48 bytes in three registers; byte g of them is
// channel g % 3 of pixel g / 3. These are the byte shuffles between that and
// a register per channel, and the spread of a byte per pixel over its three.
struct RgbShuffles {
  alignas(16) s8 split[3][3][16];  // [register][channel]: channel bytes in place, else -1
  alignas(16) s8 join[3][3][16];   // [register][channel]: the pixel a byte takes, else -1
  alignas(16) s8 spread[3][16];    // [register]: the pixel of each byte
};

constexpr RgbShuffles MakeRgbShuffles() {
  RgbShuffles r{};
  for (int q = 0; q < 3; ++q) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 16; ++i) {
        r.split[q][c][i] = (3 * i + c) / 16 == q ? s8((3 * i + c) % 16) : s8(-1);
        const int g = 16 * q + i;
        r.join[q][c][i] = g % 3 == c ? s8(g / 3) : s8(-1);
      }
    }
    for (int i = 0; i < 16; ++i) r.spread[q][i] = s8((16 * q + i) / 3);
  }
  return r;
}
constexpr RgbShuffles kRgb = MakeRgbShuffles();

inline __m128i Shuffle(__m128i v, const s8* pick) {
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(pick)));
}

// The three channels of the 16 pixels whose bytes are in[0..2], widened to
// 16-bit lanes.
inline void SplitRgb16(const __m128i in[3], V16 out[3]) {
  for (int c = 0; c < 3; ++c) {
    const __m128i bytes = _mm_or_si128(_mm_or_si128(Shuffle(in[0], kRgb.split[0][c]), Shuffle(in[1], kRgb.split[1][c])),
                                       Shuffle(in[2], kRgb.split[2][c]));
    out[c] = std::bit_cast<V16>(_mm256_cvtepu8_epi16(bytes));
  }
}

// The bytes of 16 pixels from their channels (0-255 in 16-bit lanes).
inline void JoinRgb16(const s16* const rows[3], __m128i out[3]) {
  __m128i bytes[3];
  for (int c = 0; c < 3; ++c) {
    const __m256i v = std::bit_cast<__m256i>(Load(rows[c]));
    bytes[c] = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  }
  for (int q = 0; q < 3; ++q) {
    out[q] = _mm_or_si128(_mm_or_si128(Shuffle(bytes[0], kRgb.join[q][0]), Shuffle(bytes[1], kRgb.join[q][1])),
                          Shuffle(bytes[2], kRgb.join[q][2]));
  }
}

// The three channels of pixels p[0..15], widened to 16-bit lanes.
inline void LoadRgb16(const u8* p, V16 out[3]) {
  __m128i in[3];
  for (int q = 0; q < 3; ++q) in[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
  SplitRgb16(in, out);
}

// Pixels p[0..15] take the channels (bytes 0-255 in 16-bit lanes) where
// `keep` holds 0xFF; the others keep theirs.
inline void StoreRgb16(u8* p, const s16* const rows[3], __m128i keep) {
  __m128i bytes[3];
  JoinRgb16(rows, bytes);
  const bool all = _mm_movemask_epi8(keep) == 0xFFFF;
  for (int q = 0; q < 3; ++q) {
    __m128i v = bytes[q];
    __m128i* at = reinterpret_cast<__m128i*>(p + 16 * q);
    if (!all) {
      // And and or rather than a byte blend, which some compilers fold
      // wrongly where char is unsigned, as it is here.
      const __m128i mask = Shuffle(keep, kRgb.spread[q]);
      v = _mm_or_si128(_mm_and_si128(mask, v), _mm_andnot_si128(mask, _mm_loadu_si128(at)));
    }
    _mm_storeu_si128(at, v);
  }
}

// Byte i of Slide(v, s) is byte i + s of v, or zero where that is outside
// it; s from -16 to 16.
struct SlidePicks {
  alignas(16) s8 v[48];
};
constexpr SlidePicks MakeSlidePicks() {
  SlidePicks p{};
  for (int i = 0; i < 48; ++i) p.v[i] = i >= 16 && i < 32 ? s8(i - 16) : s8(-128);
  return p;
}
constexpr SlidePicks kSlide = MakeSlidePicks();
inline __m128i Slide(__m128i v, int s) {
  return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSlide.v + 16 + s)));
}

// The first b bytes (b from 3 to 45, a whole number of pixels) of the 48 at
// p, read or written as registers of 16 in windows that overlap one another
// rather than run past the last byte: the pixels after a span may be another
// worker's, or past the EFB's end. Bytes past b read as zero.
inline void LoadHead(const u8* p, int b, __m128i out[3]) {
  const auto at = [&](int o) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + o)); };
  out[1] = out[2] = _mm_setzero_si128();
  if (b >= 16) {
    // The window of bytes b - 16 .. b - 1 fills the register it ends in.
    const int o = b - 16;
    const __m128i last = at(o);
    out[0] = at(0);
    if (b > 32) {
      out[1] = at(16), out[2] = Slide(last, 32 - o);
    } else {
      out[1] = Slide(last, 16 - o);
    }
    return;
  }
  if (b >= 8) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + b - 8));
    out[0] = _mm_or_si128(lo, Slide(hi, 8 - b));
  } else if (b == 6) {
    u32 lo, hi;
    std::memcpy(&lo, p, 4), std::memcpy(&hi, p + 2, 4);
    out[0] = _mm_or_si128(_mm_cvtsi32_si128(s32(lo)), Slide(_mm_cvtsi32_si128(s32(hi)), -2));
  } else {
    out[0] = _mm_cvtsi32_si128(s32(u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16));
  }
}

inline void StoreHead(u8* p, int b, const __m128i in[3]) {
  const auto put = [&](int o, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p + o), v); };
  if (b >= 16) {
    // The window of bytes b - 16 .. b - 1 from the two registers it spans.
    const int o = b - 16, r = o / 16;
    put(0, in[0]);
    if (b > 32) put(16, in[1]);
    put(o, _mm_or_si128(Slide(in[r], o - 16 * r), Slide(in[r + 1], o - 16 * (r + 1))));
    return;
  }
  if (b >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), in[0]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + b - 8), Slide(in[0], b - 8));
  } else if (b == 6) {
    const u32 lo = u32(_mm_cvtsi128_si32(in[0])), hi = u32(_mm_cvtsi128_si32(Slide(in[0], 2)));
    std::memcpy(p, &lo, 4), std::memcpy(p + 2, &hi, 4);
  } else {
    const u32 v = u32(_mm_cvtsi128_si32(in[0]));
    p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16);
  }
}
#endif

// A thread's working rows and the plans of the program it last ran, which
// point into them and into its stages' constant colours, a row per channel:
// a program (told by its address and build) is planned once on each thread,
// not once a span.
struct SpanScratch {
  Work w;
  Row konst[GX_MAX_TEVSTAGE][4];
  StagePlan plans[GX_MAX_TEVSTAGE];
  const SoftProgram* program;
  u64 serial;
};
thread_local SpanScratch tSpanScratch;

// The alpha compare, a late Z, and the blend into the EFB of pixels 0..n-1.
// The blends the span program names are taken a register of lanes at a time
// into byte rows first; the pixels that survive then take them.
template <bool kZ, int kBlend>
void Write(const SoftProgram& p, const Work& w, const SoftTarget& t, size_t rowAt, int n) {
  const s16* srcC[3] = {w.regs[p.lastColour][0].v, w.regs[p.lastColour][1].v, w.regs[p.lastColour][2].v};
  const s16* srcA = w.regs[p.lastAlpha][3].v;
  u8* colour = t.colour + rowAt * 3;
  constexpr bool kRows = kBlend != SOFT_BLEND_OTHER;
#ifdef __AVX2__
  // A plain write's bytes come straight from the stage's rows: the pack to
  // bytes saturates to 0..255 as the clamp does.
  constexpr bool kDirect = kBlend == SOFT_BLEND_WRITE;
#else
  constexpr bool kDirect = false;
#endif
  alignas(16) s16 rows[3][kChunk];
  alignas(16) s16 alpha[kChunk];
  if (kRows) {
    const V16 zero = Splat(0), top = Splat(255);
    for (int at = 0; at < n; at += kLanes) {
      const V16 sa = Min(Max(Load(srcA + at), zero), top);
      Store(alpha + at, sa);
      V16 dst[3] = {};
      if (kBlend != SOFT_BLEND_WRITE) {
#ifdef __AVX2__
        if (at + kLanes <= n) {
          LoadRgb16(colour + at * 3, dst);
        } else {
          // The last few pixels through a buffer.
          __m128i head[3];
          LoadHead(colour + at * 3, (n - at) * 3, head);
          SplitRgb16(head, dst);
        }
#else
        {
          alignas(32) s16 lanes[3][kLanes] = {};
          for (int j = 0; j < kLanes && at + j < n; ++j) {
            for (int k = 0; k < 3; ++k) lanes[k][j] = colour[(at + j) * 3 + k];
          }
          for (int k = 0; k < 3; ++k) dst[k] = Load(lanes[k]);
        }
#endif
      }
      for (int k = 0; k < 3 && !kDirect; ++k) {
        const V16 src = Min(Max(Load(srcC[k] + at), zero), top);
        if (kBlend == SOFT_BLEND_WRITE) {
          Store(rows[k] + at, src);
          continue;
        }
        const V16 d = dst[k];
        if (kBlend == SOFT_BLEND_ADD) {
          Store(rows[k] + at, Min(src + d, top));
        } else if (kBlend == SOFT_BLEND_PREMUL) {
          // (src 255 + dst (255 - sa) + 127) / 255 is src plus the
          // quotient of the rest, as below.
          const VU16 ua = __builtin_convertvector(sa, VU16);
          const VU16 x = __builtin_convertvector(d, VU16) * (255 - ua) + 127;
          Store(rows[k] + at, Min(src + __builtin_convertvector((x + 1 + (x >> 8)) >> 8, V16), top));
        } else {
          // (src sa + dst (255 - sa) + 127) / 255, all under 65536; the
          // quotient by 255 of x < 65536 is (x + 1 + (x >> 8)) >> 8.
          const VU16 us = __builtin_convertvector(src, VU16), ua = __builtin_convertvector(sa, VU16);
          const VU16 x = us * ua + __builtin_convertvector(d, VU16) * (255 - ua) + 127;
          Store(rows[k] + at, __builtin_convertvector((x + 1 + (x >> 8)) >> 8, V16));
        }
      }
    }
  }
  int i = 0;
#ifdef __AVX2__
  if (kRows && p.colorUpdate && !(kZ && t.zLate)) {
    // Whole sixteens of pixels take their bytes in three stores, the last
    // few through a buffer.
    for (; i < n; i += 16) {
      // The live flags are bytes 0 or 1: 0 - 1 is the 0xFF a kept pixel takes.
      __m128i keep = _mm_sub_epi8(_mm_setzero_si128(), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.live + i)));
      if (p.alphaTest) {
        alignas(16) u8 pass[16];
        for (int j = 0; j < 16; ++j) pass[j] = p.alphaKeep[alpha[i + j]] ? 0xFF : 0;
        keep = _mm_and_si128(keep, _mm_load_si128(reinterpret_cast<const __m128i*>(pass)));
      }
      const s16* const at[3] = {(kDirect ? srcC[0] : rows[0]) + i, (kDirect ? srcC[1] : rows[1]) + i,
                                (kDirect ? srcC[2] : rows[2]) + i};
      const int m = n - i;
      if (m >= 16) {
        StoreRgb16(colour + i * 3, at, keep);
        continue;
      }
      __m128i head[3];
      JoinRgb16(at, head);
      if ((_mm_movemask_epi8(keep) & ((1 << m) - 1)) != (1 << m) - 1) {
        // The pixels not kept take back their own bytes.
        __m128i old[3];
        LoadHead(colour + i * 3, m * 3, old);
        for (int q = 0; q < 3; ++q) {
          const __m128i mask = Shuffle(keep, kRgb.spread[q]);
          head[q] = _mm_or_si128(_mm_and_si128(mask, head[q]), _mm_andnot_si128(mask, old[q]));
        }
      }
      StoreHead(colour + i * 3, m * 3, head);
      i = n;
      break;
    }
  }
#endif
  for (; i < n; ++i) {
    if (!w.live[i]) continue;
    const s32 sa = kRows ? alpha[i] : std::clamp<s32>(srcA[i], 0, 255);
    if (p.alphaTest && !p.alphaKeep[sa]) continue;
    if (kZ && t.zLate) {
      if (!w.zPass[i]) continue;
      if (t.zUpdate) t.depth[rowAt + i] = w.zv[i];
    }
    if (!p.colorUpdate) continue;
    u8* out = colour + i * 3;
    if (kDirect) {
      for (int k = 0; k < 3; ++k) out[k] = u8(std::clamp<s32>(srcC[k][i], 0, 255));
    } else if (kRows) {
      out[0] = u8(rows[0][i]), out[1] = u8(rows[1][i]), out[2] = u8(rows[2][i]);
    } else {
      const s32 src[3] = {std::clamp<s32>(srcC[0][i], 0, 255), std::clamp<s32>(srcC[1][i], 0, 255),
                          std::clamp<s32>(srcC[2][i], 0, 255)};
      SoftPixel_Blend(*p.state, src, sa, out, out);
    }
  }
}

#if defined(__SSE2__) && !defined(__AVX2__)
// The Z stage of pixels i..i+3 of the run at x0, as the per-pixel loop takes
// it: clamping before the floor gives the same value (and 0 for a NaN, as the
// interpreter's conversion does) and leaves a truncation that is the floor.
// Returns the pixels that stay live, a bit each. (The AVX2 kernel takes eight
// at a time.)
u32 ZQuad(const SoftSpanSetUp& su, const SoftTarget& t, Work& w, f64 zRow, size_t rowAt, s64 x0, int i) {
  const __m128d a = _mm_set1_pd(su.z.a), row = _mm_set1_pd(zRow), scale = _mm_set1_pd(t.zScale),
                offset = _mm_set1_pd(t.zOffset), half = _mm_set1_pd(0.5), top = _mm_set1_pd(16777215.0);
  const f64 fx = f64(x0 + i) + 0.5;
  const auto z2 = [&](f64 x) {
    const __m128d v = _mm_set_pd(x + 1.0, x);
    const __m128d d = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(a, v), row), scale), offset), half);
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(d, _mm_setzero_pd()), top));
  };
  const __m128i zv = _mm_unpacklo_epi64(z2(fx), z2(fx + 2.0));
  u32* depth = t.depth + rowAt + i;
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
  // Unsigned order through the signed compares.
  const __m128i flip = _mm_set1_epi32(s32(0x80000000u));
  const __m128i zs = _mm_xor_si128(zv, flip), ds = _mm_xor_si128(old, flip);
  const __m128i ones = _mm_set1_epi32(-1);
  __m128i pass;
  switch (t.zFunc) {
    case GX_NEVER:
      pass = _mm_setzero_si128();
      break;
    case GX_LESS:
      pass = _mm_cmplt_epi32(zs, ds);
      break;
    case GX_EQUAL:
      pass = _mm_cmpeq_epi32(zv, old);
      break;
    case GX_LEQUAL:
      pass = _mm_xor_si128(_mm_cmpgt_epi32(zs, ds), ones);
      break;
    case GX_GREATER:
      pass = _mm_cmpgt_epi32(zs, ds);
      break;
    case GX_NEQUAL:
      pass = _mm_xor_si128(_mm_cmpeq_epi32(zv, old), ones);
      break;
    case GX_GEQUAL:
      pass = _mm_xor_si128(_mm_cmplt_epi32(zs, ds), ones);
      break;
    default:
      pass = ones;
      break;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w.zv + i), zv);
  const int bits = _mm_movemask_ps(_mm_castsi128_ps(pass));
  // The four flags as one word of bytes 0 or 1, stored whole: flags stored
  // a byte at a time and read back as a word stall the load.
  const u32 flags = (u32(bits) * 0x00204081u) & 0x01010101u;
  std::memcpy(w.zPass + i, &flags, 4);
  if (t.zLate) {
    const u32 all = 0x01010101u;
    std::memcpy(w.live + i, &all, 4);
    return 0xFu;
  }
  std::memcpy(w.live + i, &flags, 4);
  if (t.zUpdate && bits) {
    const __m128i merged = _mm_or_si128(_mm_and_si128(pass, zv), _mm_andnot_si128(pass, old));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), merged);
  }
  return u32(bits);
}
#endif

#ifdef __AVX2__
// ZQuad for pixels i..i+7, four doubles a register; with kPart only the
// first `count` of them, the depths of the others neither read nor written
// (the flags of all eight are). The compare's outcomes (less, equal,
// greater) are kept where the function's bits 1, 2 and 4 (in lessOn,
// equalOn, greaterOn) say, rather than switched on per pixel.
template <bool kPart>
inline u32 ZOct(const SoftSpanSetUp& su, const SoftTarget& t, Work& w, f64 zRow, size_t rowAt, s64 x0, int i, int count,
                __m256i lessOn, __m256i equalOn, __m256i greaterOn) {
  const __m256d a = _mm256_set1_pd(su.z.a), row = _mm256_set1_pd(zRow), scale = _mm256_set1_pd(t.zScale),
                offset = _mm256_set1_pd(t.zOffset), half = _mm256_set1_pd(0.5), top = _mm256_set1_pd(16777215.0);
  const f64 fx = f64(x0 + i) + 0.5;
  const auto z4 = [&](f64 x) {
    const __m256d v = _mm256_add_pd(_mm256_set1_pd(x), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    const __m256d d =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(a, v), row), scale), offset), half);
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(d, _mm256_setzero_pd()), top));
  };
  const __m256i zv = _mm256_set_m128i(z4(fx + 4.0), z4(fx));
  u32* depth = t.depth + rowAt + i;
  const __m256i lanes = kPart ? _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0))
                              : _mm256_set1_epi32(-1);
  const __m256i old = kPart ? _mm256_maskload_epi32(reinterpret_cast<const int*>(depth), lanes)
                            : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth));
  // Unsigned order through the signed compares.
  const __m256i flip = _mm256_set1_epi32(s32(0x80000000u));
  const __m256i zs = _mm256_xor_si256(zv, flip), ds = _mm256_xor_si256(old, flip);
  const __m256i pass =
      _mm256_and_si256(lanes, _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(ds, zs), lessOn),
                                                              _mm256_and_si256(_mm256_cmpeq_epi32(zv, old), equalOn)),
                                              _mm256_and_si256(_mm256_cmpgt_epi32(zs, ds), greaterOn)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.zv + i), zv);
  const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
  // The eight flags as bytes 0 or 1, stored whole.
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(pass), _mm256_extracti128_si256(pass, 1));
  const __m128i flags = _mm_and_si128(_mm_packs_epi16(words, words), _mm_set1_epi8(1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w.zPass + i), flags);
  if (t.zLate) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w.live + i), _mm_set1_epi8(1));
    return (1u << count) - 1;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w.live + i), flags);
  if (t.zUpdate && bits) {
    if (kPart) {
      _mm256_maskstore_epi32(reinterpret_cast<int*>(depth), pass, zv);
    } else {
      const __m256i merged = _mm256_or_si256(_mm256_and_si256(pass, zv), _mm256_andnot_si256(pass, old));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(depth), merged);
    }
  }
  return u32(bits);
}
#endif

// A colour channel's bytes from its values at the lanes' pixels:
// clamp(v, 0, 255) + 0.5, a NaN kept as the interpreter's std::clamp keeps
// it, truncated to the byte.
#ifdef __SSE2__
// max(v, 0) answers its second operand for a NaN: 0, the byte a NaN ends as
// anyway, and the truncation of a value in 0..255.5 needs no mask.
inline F32x4 ClampByte(F32x4 v) {
  const __m128 low = _mm_max_ps(std::bit_cast<__m128>(v), _mm_setzero_ps());
  return std::bit_cast<F32x4>(_mm_min_ps(low, _mm_set1_ps(255.0f)));
}
#endif
#ifdef __AVX2__
inline F32x8 ClampByte(F32x8 v) {
  const __m256 low = _mm256_max_ps(std::bit_cast<__m256>(v), _mm256_setzero_ps());
  return std::bit_cast<F32x8>(_mm256_min_ps(low, _mm256_set1_ps(255.0f)));
}
#endif

template <typename F, typename S, typename H>
inline void ColourBytes(F v, s16* out) {
#ifdef __SSE2__
  const S b = __builtin_convertvector(ClampByte(v) + 0.5f, S);
#else
  v = std::bit_cast<F>(std::bit_cast<S>(v) & ~(v < 0.0f));
  const S over = v > 255.0f;
  v = std::bit_cast<F>((std::bit_cast<S>(v) & ~over) | (std::bit_cast<S>(F{} + 255.0f) & over));
  const S b = __builtin_convertvector(v + 0.5f, S) & 0xFF;
#endif
#if defined(__AVX2__)
  // Lanes of 0..255: the saturating pack is the narrowing, two steps where
  // the compiler's conversion takes many.
  if constexpr (sizeof(S) == 32) {
    const __m256i v32 = std::bit_cast<__m256i>(b);
    const __m128i bytes = _mm_packs_epi32(_mm256_castsi256_si128(v32), _mm256_extracti128_si256(v32, 1));
    std::memcpy(out, &bytes, sizeof bytes);
    return;
  }
#endif
#if defined(__SSE2__)
  if constexpr (sizeof(S) == 16) {
    const __m128i bytes = _mm_packs_epi32(std::bit_cast<__m128i>(b), std::bit_cast<__m128i>(b));
    std::memcpy(out, &bytes, sizeof(H));
    return;
  }
#endif
  const H bytes = __builtin_convertvector(b, H);
  std::memcpy(out, &bytes, sizeof bytes);
}

// Pixels x0..x0+n-1 of row py.
template <bool kZ>
void Run(const SoftSpanSetUp& su, const SoftProgram& p, SpanScratch& scratch, s64 py, s64 x0, int n) {
  Work& w = scratch.w;
  const StagePlan* plans = scratch.plans;
  const SoftTarget& t = *su.t;
  const f64 fy = static_cast<f64>(py) + 0.5;
  size_t rowAt = static_cast<size_t>(py) * GX_EFB_WIDTH + static_cast<size_t>(x0);
  int live = n;
  if (kZ) {
    const f64 zRow = su.z.b * fy + su.z.c;
    // The live pixels a bit each, as the Z stage finds them: reading its
    // stored flags back would wait on the stores.
    u64 liveBits[kChunk / 64] = {};
    const auto keep = [&](int at, u32 bits) { liveBits[at / 64] |= u64{bits} << (at % 64); };
    int i = 0;
#ifdef __AVX2__
    const u32 func = t.zFunc <= GX_ALWAYS ? t.zFunc : GX_ALWAYS;
    const auto on = [&](u32 bit) { return _mm256_set1_epi32(func & bit ? -1 : 0); };
    const __m256i lessOn = on(1), equalOn = on(2), greaterOn = on(4);
    for (; i + 8 <= n; i += 8) keep(i, ZOct<false>(su, t, w, zRow, rowAt, x0, i, 8, lessOn, equalOn, greaterOn));
    // The last one to seven pixels take a masked eight.
    if (n - i >= 1) keep(i, ZOct<true>(su, t, w, zRow, rowAt, x0, i, n - i, lessOn, equalOn, greaterOn)), i = n;
#elif defined(__SSE2__)
    for (; i + 4 <= n; i += 4) keep(i, ZQuad(su, t, w, zRow, rowAt, x0, i));
#endif
    for (; i < n; ++i) {
      const f64 fx = static_cast<f64>(x0 + i) + 0.5;
      f64 zd = std::floor((su.z.a * fx + zRow) * t.zScale + t.zOffset + 0.5);
      u32 zv = static_cast<u32>(std::clamp(zd, 0.0, 16777215.0));
      bool pass = SoftCompare<u32>(t.zFunc, zv, t.depth[rowAt + i]);
      w.zv[i] = zv, w.zPass[i] = pass;
      if (!t.zLate) {
        w.live[i] = pass;
        if (pass && t.zUpdate) t.depth[rowAt + i] = zv;
      } else {
        w.live[i] = true;
      }
      keep(i, w.live[i]);
    }
    live = 0;
    for (const u64 b : liveBits) live += std::popcount(b);
    if (live == 0) return;
    if (!t.zLate && live < n) {
      // Only the pixels from the first the Z stage kept to the last are
      // shaded: a triangle that passes behind another keeps a run of them.
      static_assert(kChunk == 128, "the live pixels are two words of bits");
      const int first = liveBits[0] ? std::countr_zero(liveBits[0]) : 64 + std::countr_zero(liveBits[1]);
      const int last = liveBits[1] ? 127 - std::countl_zero(liveBits[1]) : 63 - std::countl_zero(liveBits[0]);
      n = last - first + 1;
      if (first > 0) {
        std::memmove(w.live, w.live + first, static_cast<size_t>(n));
        x0 += first, rowAt += static_cast<size_t>(first);
      }
    }
  } else {
    // Sixteen flags a store (the rows hold whole sixteens), not a call.
    static constexpr bool kLive[16] = {true, true, true, true, true, true, true, true,
                                       true, true, true, true, true, true, true, true};
    for (int i = 0; i < n; i += 16) std::memcpy(w.live + i, kLive, sizeof kLive);
  }
#ifdef __AVX__
  // Pixel centres, four lanes a register; whole eights of pixels with AVX2,
  // for the colours' eight lanes.
  constexpr int kPer = 4;
  const int invs = kLanes == 16 ? (n + 7) / 8 * 2 : (n + 3) / 4;
#else
  // Pixel centres, two lanes a register, for whole fours of pixels.
  constexpr int kPer = 2;
  const int invs = (n + 3) / 4 * 2;
#endif
  // x + 0.5 as x0 plus the offset: every term is a whole or half number far
  // inside a double's 53 bits, so the sums are exact and the same. Taken
  // where each varying needs them, not stored for the run.
  const F64v left = F64v{} + f64(x0);
  const auto fx = [&](int j) {
    F64v c;
    std::memcpy(&c, kCentres.v + kPer * j, sizeof c);
    return c + left;
  };
  const bool flatW = su.w.a == 0.0 && su.w.b == 0.0 && su.w.c != 0.0;
  // w the same at every vertex (an orthographic view): the interpreter's sum
  // is c exactly at every pixel, so one divide serves the run; where that
  // gives one (w is one), the product by it is each sum itself, bit for bit.
  const bool unitW = flatW && su.w.c == 1.0;
  const f64 flatInv = flatW ? 1.0 / su.w.c : 0.0;
  F64v inv[kChunk / kPer];
  if (!flatW) {
    const f64 wRow = su.w.b * fy;
    for (int j = 0; j < invs; ++j) inv[j] = 1.0 / (su.w.a * fx(j) + wRow + su.w.c);
  }
  // The colours and texture coordinates of the run: w one, the same at every
  // pixel, or any.
  const auto varyings = [&](auto mode) {
    // A varying at four pixels: the interpreter's (a x + b y + c) / w, as float.
    const auto vary4 = [&](const SoftPlane& pl, f64 row, int i) {
      const auto over = [&](int j) {
        if constexpr (decltype(mode)::value == 0) {
          return pl.a * fx(j) + row + pl.c;
        } else if constexpr (decltype(mode)::value == 1) {
          return (pl.a * fx(j) + row + pl.c) * flatInv;
        } else {
          return (pl.a * fx(j) + row + pl.c) * inv[j];
        }
      };
#ifdef __AVX__
      return __builtin_convertvector(over(i / 4), F32x4);
#else
      return Join(over(i / 2), over(i / 2 + 1));
#endif
    };
    for (int c = 0; c < 2; ++c) {
      if (!(p.rasMask & (1u << c))) continue;
      for (int k = 0; k < 4; ++k) {
        const SoftPlane& pl = su.vp[(c ? kVaryClr1 : kVaryClr0) + k];
        const f64 row = pl.b * fy;
        s16* out = w.ras[c][k].v;
        if (flatW && pl.a == 0.0) {
          // The same value at every pixel of the row (a colour that does not
          // change across it, as a material's or a particle's): one lane's
          // bytes for the run.
          alignas(16) s16 one[4];
          ColourBytes<F32x4, S32x4, S16x4>(vary4(pl, row, 0), one);
          const V16 v = Splat(one[0]);
          for (int i = 0; i < n; i += kLanes) Store(out + i, v);
          continue;
        }
#ifdef __AVX2__
        for (int i = 0; i < n; i += 8) {
          ColourBytes<F32x8, S32x8, S16x8>(
              __builtin_shufflevector(vary4(pl, row, i), vary4(pl, row, i + 4), 0, 1, 2, 3, 4, 5, 6, 7), out + i);
        }
#else
        for (int i = 0; i < n; i += 4) ColourBytes<F32x4, S32x4, S16x4>(vary4(pl, row, i), out + i);
#endif
      }
    }
    for (u32 coords = p.coordMask; coords; coords &= coords - 1) {
      const u32 coord = u32(std::countr_zero(coords));
      const SoftPlane* pl = &su.vp[kVaryTex + 3 * coord];
      const f64 rs = pl[0].b * fy, rt = pl[1].b * fy, rq = pl[2].b * fy;
      f32* us = w.tc[coord][0];
      f32* vs = w.tc[coord][1];
      if (flatW && pl[2].a == 0.0) {
        // q the same at every pixel of the row: each lane's sum is the first
        // one's, and the divide by one is left out as below.
        const f32 q = vary4(pl[2], rq, 0)[0];
        if (q == 1.0f) {
          for (int i = 0; i < n; i += 4) Store4(us + i, vary4(pl[0], rs, i)), Store4(vs + i, vary4(pl[1], rt, i));
          continue;
        }
      }
      for (int i = 0; i < n; i += 4) {
        const F32x4 s4 = vary4(pl[0], rs, i), t4 = vary4(pl[1], rt, i);
        F32x4 q = vary4(pl[2], rq, i);
        const S32x4 one = q == 1.0f;
        if (one[0] & one[1] & one[2] & one[3]) {
          // x / 1 is x: no divide where q is one, as it is under an
          // orthographic view without a projected texture matrix.
          Store4(us + i, s4), Store4(vs + i, t4);
          continue;
        }
        const S32x4 zero = q == 0.0f;
        q = std::bit_cast<F32x4>((std::bit_cast<S32x4>(q) & ~zero) | (std::bit_cast<S32x4>(F32x4{} + 1e-20f) & zero));
        Store4(us + i, s4 / q), Store4(vs + i, t4 / q);
      }
    }
  };
  if (unitW) {
    varyings(std::integral_constant<int, 0>{});
  } else if (flatW) {
    varyings(std::integral_constant<int, 1>{});
  } else {
    varyings(std::integral_constant<int, 2>{});
  }
  const int vecs = (n + kLanes - 1) / kLanes;
  for (u32 regs = p.regMask; regs; regs &= regs - 1) {
    const int r = std::countr_zero(regs);
    for (int k = 0; k < 4; ++k) {
      const V16 v = Splat(p.regs[r][k]);
      for (int j = 0; j < vecs; ++j) Store(w.regs[r][k].v + j * kLanes, v);
    }
  }
  for (u32 inds = p.indMask; inds; inds &= inds - 1) {
    const int i = std::countr_zero(inds);
    Sample(w, p.indMaps[i], p.indCoord[i], n);
    std::memcpy(&w.ind[i][0], &w.tex[3], sizeof(Row));
    std::memcpy(&w.ind[i][1], &w.tex[2], sizeof(Row));
    std::memcpy(&w.ind[i][2], &w.tex[1], sizeof(Row));
  }
  if (scratch.program != &p || scratch.serial != p.serial) {
    // Once a program on each thread, at its first run that the Z stage
    // leaves pixels in.
    for (int s = 0; s < p.nStages; ++s) {
      const SoftStageProgram& st = p.stage[s];
      for (int k = 0; k < 4; ++k) {
        const V16 v = Splat(k < 3 ? st.kc[k] : st.ka);
        for (int j = 0; j < kChunk; j += kLanes) Store(scratch.konst[s][k].v + j, v);
      }
      PlanStage(w, st, scratch.konst[s], &scratch.plans[s]);
    }
    scratch.program = &p, scratch.serial = p.serial;
  }
  for (int s = 0; s < p.nStages; ++s) {
    const SoftStageProgram& st = p.stage[s];
    if (st.map >= 0) {
      if (st.ind >= 0) MovedCoords(w, st, n);
      Sample(w, p.maps[s], st.ind >= 0 ? kMovedCoord : st.coord, n);
    }
    plans[s].run(w, st, plans[s], vecs);
  }
  switch (p.blend) {
    case SOFT_BLEND_WRITE:
      return Write<kZ, SOFT_BLEND_WRITE>(p, w, t, rowAt, n);
    case SOFT_BLEND_ALPHA:
      return Write<kZ, SOFT_BLEND_ALPHA>(p, w, t, rowAt, n);
    case SOFT_BLEND_ADD:
      return Write<kZ, SOFT_BLEND_ADD>(p, w, t, rowAt, n);
    case SOFT_BLEND_PREMUL:
      return Write<kZ, SOFT_BLEND_PREMUL>(p, w, t, rowAt, n);
    default:
      return Write<kZ, SOFT_BLEND_OTHER>(p, w, t, rowAt, n);
  }
}

// What tells a span hidden, taken once a triangle: the compare, whether it
// orders (less, less-or-equal, greater, greater-or-equal, before the alpha
// compare), and the Z plane's window mapping.
struct HiddenTest {
  bool orders;
  u32 func;
  f64 a, b, c, scale, offset;
  const u32* depth;
  explicit HiddenTest(const SoftSpanSetUp& su) {
    const SoftTarget& t = *su.t;
    func = t.zFunc;
    orders = !t.zLate && (func == GX_LESS || func == GX_LEQUAL || func == GX_GREATER || func == GX_GEQUAL);
    a = su.z.a, b = su.z.b, c = su.z.c, scale = t.zScale, offset = t.zOffset;
    depth = t.depth;
  }
};

// Whether an ordering Z compare fails at every pixel of pixels lo..hi of row
// py, so that none is shaded. Z along a row is a chain of monotonic steps of
// x (products by constants, sums, the floor and the clamp), so its least and
// greatest values are at the span's ends, exactly as the Z stage computes
// them; finite there, it is finite between them.
inline bool Hidden(const HiddenTest& h, s64 py, s64 lo, s64 hi) {
  if (!h.orders) return false;
  const f64 zRow = h.b * (static_cast<f64>(py) + 0.5) + h.c;
  const auto at = [&](s64 x) { return (h.a * (static_cast<f64>(x) + 0.5) + zRow) * h.scale + h.offset + 0.5; };
  const f64 d0 = at(lo), d1 = at(hi);
  if (!std::isfinite(d0) || !std::isfinite(d1)) return false;
  const u32 z0 = static_cast<u32>(std::clamp(std::floor(d0), 0.0, 16777215.0));
  const u32 z1 = static_cast<u32>(std::clamp(std::floor(d1), 0.0, 16777215.0));
  const u32 zMin = std::min(z0, z1), zMax = std::max(z0, z1);
  // Every stored depth must lie in [low, high] for every compare to fail.
  u32 low = 0, high = 0xFFFFFFFFu;
  switch (h.func) {
    case GX_LESS:  // z < depth fails where depth <= z
      high = zMin;
      break;
    case GX_LEQUAL:
      if (zMin == 0) return false;
      high = zMin - 1;
      break;
    case GX_GREATER:
      low = zMax;
      break;
    default:  // GX_GEQUAL
      low = zMax + 1;
      break;
  }
  const u32* depth = h.depth + static_cast<size_t>(py) * GX_EFB_WIDTH;
  s64 x = lo;
#ifdef __AVX2__
  const __m256i lowV = _mm256_set1_epi32(static_cast<s32>(low)), highV = _mm256_set1_epi32(static_cast<s32>(high));
  const auto inside = [&](__m256i d) {
    return _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(d, lowV), d),
                            _mm256_cmpeq_epi32(_mm256_min_epu32(d, highV), d));
  };
  for (; x + 8 <= hi + 1; x += 8) {
    if (_mm256_movemask_epi8(inside(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + x)))) != -1) {
      return false;
    }
  }
  if (x <= hi && hi - lo >= 7) {
    // The last eight pixels, some of them again.
    return _mm256_movemask_epi8(inside(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(depth + hi - 7)))) == -1;
  }
#endif
  for (; x <= hi; ++x) {
    if (depth[x] < low || depth[x] > high) return false;
  }
  return true;
}

// The runs of a span that the Z stage may leave pixels in. Out of line, so
// that a row found hidden is passed over without saving what the runs need.
template <bool kZ>
__attribute__((noinline)) void Runs(const SoftSpanSetUp& su, s64 py, s64 lo, s64 hi) {
  const SoftProgram& p = *su.t->program;
  SpanScratch& scratch = tSpanScratch;
  for (s64 x0 = lo; x0 <= hi; x0 += kChunk)
    Run<kZ>(su, p, scratch, py, x0, static_cast<int>(std::min<s64>(kChunk, hi - x0 + 1)));
}

// Rows py0.. of a triangle, row py0 + i from from[i] to to[i] (none where
// from[i] > to[i]), the hidden-span test set up once for them all.
template <bool kZ>
void Rows(const SoftSpanSetUp& su, s64 py0, int count, const s64* from, const s64* to) {
  const HiddenTest h(su);
  for (int i = 0; i < count; ++i) {
    if (from[i] > to[i] || (kZ && Hidden(h, py0 + i, from[i], to[i]))) continue;
    Runs<kZ>(su, py0 + i, from[i], to[i]);
  }
}

// The interpolated colour of pixels x0..x0+n-1 of a row whose w differs
// across it, as the rasteriser's scalar span computes it (each channel's
// (a x + b y + c) / (the same of 1 / w), in doubles, rounded to a byte), eight
// pixels at a time, three bytes a pixel into `out`.
void GouraudBytes(const SoftSpanSetUp& su, f64 fy, s64 x0, int n, u8* out) {
  constexpr int kPer = sizeof(F64v) / sizeof(f64);
  const auto splat = [](f64 v) { return F64v{} + v; };
  // Each plane's terms in registers, not read again through `su` after each
  // store.
  F64v pa[4], pb[4], pc[4];
  const SoftPlane* planes[4] = {&su.w, &su.vp[0], &su.vp[1], &su.vp[2]};
  for (int k = 0; k < 4; ++k)
    pa[k] = splat(planes[k]->a), pb[k] = splat(planes[k]->b * fy), pc[k] = splat(planes[k]->c);
  const F64v left = splat(f64(x0)), half = splat(0.5), top = splat(255.0);
  // Eight pixels' channel k as 32-bit lanes of floor(v + 0.5), v held under
  // 255 first; the saturating packs below take what is under 0 (and a NaN)
  // to 0, so this is the scalar span's floor and clamp.
  alignas(32) s32 lanes[3][8];
  const auto eight = [&](int i) {
    for (int h = 0; h < 8 / kPer; ++h) {
      F64v fx;
      std::memcpy(&fx, kCentres.v + i + h * kPer, sizeof fx);
      fx = fx + left;
      const F64v inv = 1.0 / (pa[0] * fx + pb[0] + pc[0]);
      for (int k = 0; k < 3; ++k) {
        F64v v = (pa[k + 1] * fx + pb[k + 1] + pc[k + 1]) * inv + half;
        v = v < top ? v : top;
        using S32v = s32 __attribute__((vector_size(kPer * 4)));
        const S32v b = __builtin_convertvector(v, S32v);
        std::memcpy(lanes[k] + h * kPer, &b, sizeof b);
      }
    }
  };
  alignas(16) u8 tail[24];
  for (int i = 0; i < n; i += 8) {
    eight(i);
    u8* o = i + 8 <= n ? out + i * 3 : tail;
#ifdef __SSE2__
    const auto load = [&](int k, int at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[k] + at)); };
    const __m128i r = _mm_packs_epi32(load(0, 0), load(0, 4)), g = _mm_packs_epi32(load(1, 0), load(1, 4));
    const __m128i b = _mm_packs_epi32(load(2, 0), load(2, 4));
    using U8x16 = u8 __attribute__((vector_size(16)));
    const U8x16 rg = std::bit_cast<U8x16>(_mm_packus_epi16(r, g)), bb = std::bit_cast<U8x16>(_mm_packus_epi16(b, b));
    const U8x16 lo = __builtin_shufflevector(rg, bb, 0, 8, 16, 1, 9, 17, 2, 10, 18, 3, 11, 19, 4, 12, 20, 5);
    const U8x16 hi = __builtin_shufflevector(rg, bb, 13, 21, 6, 14, 22, 7, 15, 23, 0, 0, 0, 0, 0, 0, 0, 0);
    std::memcpy(o, &lo, 16), std::memcpy(o + 16, &hi, 8);
#else
    for (int j = 0; j < 8; ++j) {
      for (int k = 0; k < 3; ++k) o[j * 3 + k] = u8(std::clamp(lanes[k][j], 0, 255));
    }
#endif
    if (o == tail) std::memcpy(out + i * 3, tail, static_cast<size_t>(n - i) * 3);
  }
}

// The Gouraud span under a perspective projection: rows py0.. of a triangle,
// row py0 + i from from[i] to to[i], with the scalar span's Z stage.
template <bool kZ>
void GouraudRows(const SoftSpanSetUp& su, s64 py0, int count, const s64* from, const s64* to) {
  const SoftTarget& t = *su.t;
  u8 rgb[kChunk * 3];
  for (int r = 0; r < count; ++r) {
    const s64 py = py0 + r;
    const f64 fy = static_cast<f64>(py) + 0.5;
    const size_t rowAt = static_cast<size_t>(py) * GX_EFB_WIDTH;
    for (s64 x0 = from[r]; x0 <= to[r]; x0 += kChunk) {
      const int n = static_cast<int>(std::min<s64>(kChunk, to[r] - x0 + 1));
      u8* out = t.colour + (rowAt + static_cast<size_t>(x0)) * 3;
      if (!kZ) {
        GouraudBytes(su, fy, x0, n, out);
        continue;
      }
      GouraudBytes(su, fy, x0, n, rgb);
      const f64 zRow = su.z.b * fy + su.z.c;
      for (int i = 0; i < n; ++i) {
        const size_t at = rowAt + static_cast<size_t>(x0 + i);
        const f64 fx = static_cast<f64>(x0 + i) + 0.5;
        const f64 zd = std::floor((su.z.a * fx + zRow) * t.zScale + t.zOffset + 0.5);
        const u32 zv = static_cast<u32>(std::clamp(zd, 0.0, 16777215.0));
        if (!SoftCompare<u32>(t.zFunc, zv, t.depth[at])) continue;
        if (t.zUpdate) t.depth[at] = zv;
        std::memcpy(out + i * 3, rgb + i * 3, 3);
      }
    }
  }
}

}  // namespace

SoftRowsFn SOFT_ROWS_ENTRY(bool z) { return z ? Rows<true> : Rows<false>; }
SoftRowsFn SOFT_GOURAUD_ENTRY(bool z) { return z ? GouraudRows<true> : GouraudRows<false>; }
