/*
 * Shades for the software rasteriser in two steps joined by the varyings array. Per vertex, the
 * lighting code turns normals, materials and lights into channel colours, and texture generation
 * runs source coordinates through one or two matrices. Per draw, SoftPixel_Prepare resolves
 * texture maps, constants and the alpha compare into a SoftPixel, which must be done before any
 * pixel is shaded. Per pixel, SoftPixel_Shade rounds the raster colours, divides by q, samples
 * indirect then direct textures, runs the TEV stages over a local copy of the registers, tests
 * alpha and blends. The SoftPixel points at the GXState, so that state must stay alive and
 * unchanged while pixels are drawn.
 */
#include "sdk/gx/soft/GXSoftShade.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "sdk/gx/GXTexFormat.h"

namespace {

u8 Lane(const GXColor& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : k == 2 ? c.b : c.a; }

f32 Dot(const f32 a[3], const f32 b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is rather than divided by zero, so a light exactly at the vertex
// gives a direction, and a dot product, of 0.
void SoftNormalise(f32 v[3]) {
  f32 len = std::sqrt(Dot(v, v));
  if (len > 0.0f) v[0] /= len, v[1] /= len, v[2] /= len;
}

f32 Poly(const f32 c[3], f32 x) { return c[0] + c[1] * x + c[2] * x * x; }

// Angular over distance attenuation; a denominator of zero or less gives no
// light rather than an infinity.
f32 Attenuation(const f32 a[3], const f32 k[3], f32 angular, f32 distance) {
  f32 num = std::max(Poly(a, angular), 0.0f);
  f32 den = Poly(k, distance);
  return den > 0.0f ? num / den : 0.0f;
}

// How much of a light's colour reaches a vertex at `eye` with unit normal `n`.
f32 LightTerm(const GXChanCtrl& c, const GXLightDesc& l, const f32 eye[3], const f32 n[3]) {
  f32 toLight[3] = {l.pos[0] - eye[0], l.pos[1] - eye[1], l.pos[2] - eye[2]};
  f32 dist = std::sqrt(Dot(toLight, toLight));
  SoftNormalise(toLight);
  f32 nl = Dot(n, toLight);
  // The signed diffuse function lets a light behind the surface subtract; the sum over the lights
  // is clamped later, in Channel.
  f32 diffuse = c.diffFn == GX_DF_NONE ? 1.0f : c.diffFn == GX_DF_SIGN ? nl : std::max(nl, 0.0f);
  f32 atten = 1.0f;
  if (c.attnFn == GX_AF_SPOT) {
    // The cone is measured along the light's own direction, so the vector is turned to run from
    // the light to the vertex.
    f32 fromLight[3] = {-toLight[0], -toLight[1], -toLight[2]};
    atten = Attenuation(l.a, l.k, Dot(fromLight, l.dir), dist);
  } else if (c.attnFn == GX_AF_SPEC) {
    // For specular the light's `dir` is dotted with the normal, as a half-angle vector would be.
    // Both polynomials take that cosine, so distance plays no part, and a surface facing away gets
    // nothing.
    f32 nh = std::max(Dot(n, l.dir), 0.0f);
    atten = nl > 0.0f ? Attenuation(l.a, l.k, nh, nh) : 0.0f;
  }
  return diffuse * atten;
}

// The light terms of the lights in `ctrl`'s mask, by light.
void LightTerms(const GXState& s, const GXChanCtrl& ctrl, const f32 eye[3], const f32 n[3], f32 terms[8]) {
  // Clearing the lowest set bit walks the mask. Entries of lights outside the mask stay unset, so
  // a reader must go by the same mask; its bits must stay below 8, the size of `terms`.
  for (u32 m = ctrl.lightMask; m; m &= m - 1) {
    const int i = std::countr_zero(m);
    terms[i] = LightTerm(ctrl, s.lights[i], eye, n);
  }
}

// A colour's lanes r, g, b, a.
void ColourLanes(const GXColor& c, u8 out[4]) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; }

// Lanes first..last of channel `chan` (0 or 1) under `ctrl`, lit by the
// terms of its lights.
void Channel(const GXState& s, const GXChanCtrl& ctrl, int chan, int first, int last, const GXVertex& in,
             const f32 terms[8], f32* out) {
  u8 matReg[4], ambReg[4];
  const u8* mat = in.clr[chan];
  if (ctrl.matSrc != GX_SRC_VTX) ColourLanes(s.chanMat[chan], matReg), mat = matReg;
  // An unlit channel is the material alone and returns before `terms` is read, so callers may pass
  // terms they never filled.
  if (!ctrl.enable) {
    for (int k = first; k <= last; ++k) out[k] = mat[k];
    return;
  }
  const u8* amb = in.clr[chan];
  if (ctrl.ambSrc != GX_SRC_VTX) ColourLanes(s.chanAmb[chan], ambReg), amb = ambReg;
  // The lights' terms and colours in the order of the mask's bits.
  f32 lit[8];
  u8 colours[8][4];
  int count = 0;
  for (u32 m = ctrl.lightMask; m; m &= m - 1, ++count) {
    const int i = std::countr_zero(m);
    lit[count] = terms[i];
    ColourLanes(s.lights[i].color, colours[count]);
  }
  for (int k = first; k <= last; ++k) {
    // Ambient and lights add up as fractions and are clamped once at the end, so a negative light
    // can cancel a positive one. Ambient 51 (0.2) plus a term of 0.5 from a light lane of 255
    // makes 0.7, and a material of 200 gives 140.
    f32 sum = amb[k] / 255.0f;
    for (int j = 0; j < count; ++j) sum += lit[j] * colours[j][k] / 255.0f;
    out[k] = mat[k] * std::clamp(sum, 0.0f, 1.0f);
  }
}

// Matrix ids count rows, three to a position matrix, so id 6 is posMtx[2]. From GX_TEXMTX0 on, the
// id itself indexes the rows of texMem.
const f32 (*MtxRows(const GXState& s, u32 id))[4] { return id < GX_TEXMTX0 ? s.posMtx[id / 3] : &s.texMem[id]; }

f32 Row(const f32 r[4], const f32 v[4]) { return r[0] * v[0] + r[1] * v[1] + r[2] * v[2] + r[3] * v[3]; }

// The fourth source component stays 1 so the matrix's translation column applies; texture
// coordinates also keep 1 as their third. A source that is neither position nor normal is taken as
// an offset from GX_TG_TEX0 and must be a valid one.
void TexGen(const GXState& s, const GXTexGen& g, const GXVertex& in, f32* out) {
  f32 src[4] = {0, 0, 1, 1};
  if (g.src == GX_TG_POS) {
    src[0] = in.pos[0], src[1] = in.pos[1], src[2] = in.pos[2];
  } else if (g.src == GX_TG_NRM) {
    src[0] = in.nrm[0], src[1] = in.nrm[1], src[2] = in.nrm[2];
  } else {
    src[0] = in.tex[g.src - GX_TG_TEX0][0], src[1] = in.tex[g.src - GX_TG_TEX0][1];
  }
  const f32(*m)[4] = MtxRows(s, g.mtx);
  // Without a third row q is 1, so the later division by q leaves s and t alone.
  f32 c[3] = {Row(m[0], src), Row(m[1], src), g.func == GX_TG_MTX3x4 ? Row(m[2], src) : 1.0f};
  // Normalising comes before the post matrix, which can then scale and shift a unit vector into
  // texture space.
  if (g.normalize) SoftNormalise(c);
  if (g.postMtx != GX_PTIDENTITY) {
    const f32(*p)[4] = &s.postMem[g.postMtx - 64];
    const f32 v[4] = {c[0], c[1], c[2], 1.0f};
    for (int r = 0; r < 3; ++r) c[r] = Row(p[r], v);
  }
  out[0] = c[0], out[1] = c[1], out[2] = c[2];
}

// ---- Texture sampling ----

void PrepareMap(const GXState& s, const GXTexDesc& d, SoftMap* m) {
  *m = SoftMap{};
  u32 tw, th;
  // An unusable map stays zeroed. Its null image is what Sample tests for, and its zero size makes
  // the scaled coordinates 0.
  if (!d.loaded || !d.image || d.width == 0 || d.height == 0 || !GXTex_TileSize(d.format, &tw, &th)) return;
  m->image = d.image;
  m->width = d.width, m->height = d.height;
  m->format = d.format, m->wrapS = d.wrapS, m->wrapT = d.wrapT;
  m->linear = d.magFilter != GX_NEAR;
  m->tileShiftW = tw == 8 ? 3 : 2;
  m->tileShiftH = th == 8 ? 3 : 2;
  // Rounded up, since a partly used tile is still stored whole: a width of 20 with 8-wide tiles
  // gives 27 / 8 = 3.
  m->tilesPerRow = (d.width + tw - 1) / tw;
  // The shift is the log2 of a tile's bytes: 64 for RGBA8, 32 otherwise.
  m->tileShiftBytes = d.format == GX_TF_RGBA8 ? 6 : 5;
  if (d.format == GX_TF_C8) {
    const GXTlutDesc& t = s.tluts[d.tlut];
    m->pal = GXTexPalette{t.base, t.format, t.entries};
  }
}

// Expects x and y already wrapped into the map; a negative one would become a huge unsigned
// offset. With 8x8 tiles and a width of 16, texel (10, 9) is in tile 1 * 2 + 1 = 3 at index 1 * 8
// + 2 = 10.
inline void Fetch(const SoftMap& m, s32 x, s32 y, u8 out[4]) {
  if (m.format == GX_TF_CMPR) return GXTex_Texel(m.format, m.image, m.width, x, y, &m.pal, out);
  const u32 ux = static_cast<u32>(x), uy = static_cast<u32>(y);
  const u32 tile = (uy >> m.tileShiftH) * m.tilesPerRow + (ux >> m.tileShiftW);
  const u32 index = ((uy & ((1u << m.tileShiftH) - 1)) << m.tileShiftW) + (ux & ((1u << m.tileShiftW) - 1));
  GXTex_TileTexel(m.format, m.image + (size_t{tile} << m.tileShiftBytes), index, &m.pal, out);
}

// Takes u and v in texels, not 0 to 1. A map without an image reads as opaque white.
void Sample(const SoftMap& m, f32 u, f32 v, u8 out[4]) {
  if (!m.image) {
    out[0] = out[1] = out[2] = out[3] = 255;
    return;
  }
  const s32 w = m.width, h = m.height;
  // NaN fails both of SoftBound's comparisons and becomes 0, so the casts below stay defined.
  u = SoftBound(u), v = SoftBound(v);
  if (!m.linear) {
    // Floor, not a plain cast: -0.5 must become texel -1 and wrap to the far edge, where
    // truncation would give texel 0.
    Fetch(m, SoftWrap(static_cast<s32>(std::floor(u)), w, m.wrapS),
          SoftWrap(static_cast<s32>(std::floor(v)), h, m.wrapT), out);
    return;
  }
  // Texel centres lie at halves, so the shift makes whole numbers fall on centres. For u = 2.25,
  // fu is 1.75: texel 1 weighs 64 and texel 2 weighs 192 out of 256.
  f32 fu = u - 0.5f, fv = v - 0.5f;
  f32 x0f = std::floor(fu), y0f = std::floor(fv);
  // Weights in 1/256ths, as the filter's fixed point.
  s32 wx = static_cast<s32>((fu - x0f) * 256.0f), wy = static_cast<s32>((fv - y0f) * 256.0f);
  s32 x0 = static_cast<s32>(x0f), y0 = static_cast<s32>(y0f);
  // Both neighbours are wrapped separately, so a repeating map filters its last column with its
  // first.
  s32 xs[2] = {SoftWrap(x0, w, m.wrapS), SoftWrap(x0 + 1, w, m.wrapS)};
  s32 ys[2] = {SoftWrap(y0, h, m.wrapT), SoftWrap(y0 + 1, h, m.wrapT)};
  u8 t[4][4];
  for (int i = 0; i < 4; ++i) Fetch(m, xs[i & 1], ys[i >> 1], t[i]);
  for (int k = 0; k < 4; ++k) {
    s32 top = t[0][k] * (256 - wx) + t[1][k] * wx;
    s32 bottom = t[2][k] * (256 - wx) + t[3][k] * wx;
    // The two weightings multiply to 65536, so adding 32768 before the shift rounds to nearest,
    // and four texels of 255 still give 255.
    out[k] = static_cast<u8>((top * (256 - wy) + bottom * wy + 32768) >> 16);
  }
}

// ---- TEV ----

inline s32 U8(s32 v) { return std::clamp(v, 0, 255); }

}  // namespace

bool SoftPixel_AlphaKeep(const GXState& s, s32 a) {
  bool c0 = SoftCompare<s32>(s.alphaComp[0], a, s.alphaRef[0]), c1 = SoftCompare<s32>(s.alphaComp[1], a, s.alphaRef[1]);
  switch (s.alphaOp) {
    case GX_AOP_AND:
      return c0 && c1;
    case GX_AOP_OR:
      return c0 || c1;
    case GX_AOP_XOR:
      return c0 != c1;
    default:
      return c0 == c1;
  }
}

namespace {

// Selectors below 8 are fixed fractions, 0x0C to 0x0F a whole constant colour, and from 0x10 one
// lane of a colour spread over all lanes: 0x16 is colour 2, lane (0x16 - 0x10) >> 2 = 1, green.
// The gap between gives 0.
s32 Konst(const GXState& s, u32 sel, int lane) {
  if (sel < 8) {
    static const s32 kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
    return kFractions[sel];
  }
  if (sel >= 0x0C && sel <= 0x0F) return Lane(s.kColors[sel - 0x0C], lane);
  if (sel >= 0x10) return Lane(s.kColors[sel & 3], static_cast<int>((sel - 0x10) >> 2));
  return 0;
}

// What one stage reads. `regs` points at the live registers, so a stage sees what earlier ones
// wrote; `tex` and `ras` are already swizzled.
struct TevIn {
  const s16 (*regs)[4];
  u8 tex[4], ras[4];
  s32 kc[3], ka;
};

// Register arguments alternate colour and alpha, so halving the argument gives the register. Those
// values come back signed and unclamped.
inline s32 ColorArg(const TevIn& in, u32 arg, int k) {
  switch (arg) {
    case GX_CC_CPREV:
    case GX_CC_C0:
    case GX_CC_C1:
    case GX_CC_C2:
      return in.regs[arg / 2][k];
    case GX_CC_APREV:
    case GX_CC_A0:
    case GX_CC_A1:
    case GX_CC_A2:
      return in.regs[arg / 2][3];
    case GX_CC_TEXC:
      return in.tex[k];
    case GX_CC_TEXA:
      return in.tex[3];
    case GX_CC_RASC:
      return in.ras[k];
    case GX_CC_RASA:
      return in.ras[3];
    case GX_CC_ONE:
      return 255;
    case GX_CC_HALF:
      return 128;
    case GX_CC_KONST:
      return in.kc[k];
    default:
      return 0;
  }
}

inline s32 AlphaArg(const TevIn& in, u32 arg) {
  switch (arg) {
    case GX_CA_APREV:
    case GX_CA_A0:
    case GX_CA_A1:
    case GX_CA_A2:
      return in.regs[arg][3];
    case GX_CA_TEXA:
      return in.tex[3];
    case GX_CA_RASA:
      return in.ras[3];
    case GX_CA_KONST:
      return in.ka;
    default:
      return 0;
  }
}

// d +/- ((1 - c) a + c b), biased, scaled and clamped; a, b and c are 8-bit.
inline s32 Combine(u32 op, u32 bias, u32 scale, bool clamp, s32 a, s32 b, s32 c, s32 d) {
  // `d` alone keeps its signed range, which lets a stage carry on from an overbright or negative
  // result.
  a = U8(a), b = U8(b), c = U8(c);
  // Stretches 0-255 to 0-256 so that c = 255 yields b exactly. With a = 0, b = 255, c = 128, c1 is
  // 129 and the result (255 * 129 + 128) >> 8 = 128.
  s32 c1 = c + (c >> 7);
  s32 lerp = (a * (256 - c1) + b * c1 + 128) >> 8;
  s32 v = op == GX_TEV_SUB ? d - lerp : d + lerp;
  v += bias == GX_TB_ADDHALF ? 128 : bias == GX_TB_SUBHALF ? -128 : 0;
  v = scale == GX_CS_SCALE_2 ? v * 2 : scale == GX_CS_SCALE_4 ? v * 4 : scale == GX_CS_DIVIDE_2 ? v >> 1 : v;
  // Unclamped results are still held to a signed 11-bit range, which also makes them fit the s16
  // registers.
  return clamp ? U8(v) : std::clamp(v, -1024, 1023);
}

// The compare ops' operand: red, green:red or blue:green:red as one number.
s32 Packed(const s32 v[3], u32 mode) {
  // Clamping each lane first keeps it from spilling into its neighbour's bits. The highest lane
  // decides a greater-than first.
  if (mode == 0) return U8(v[0]);
  if (mode == 1) return (U8(v[1]) << 8) | U8(v[0]);
  return (U8(v[2]) << 16) | (U8(v[1]) << 8) | U8(v[0]);
}

bool CompareOp(u32 op, s32 a, s32 b) { return (op & 1) ? a == b : a > b; }

void RunStage(const GXTevStage& t, const TevIn& in, s16 regs[4][4]) {
  s32 ca[3], cb[3], cc[3], cd[3], outC[3];
  for (int k = 0; k < 3; ++k) {
    ca[k] = ColorArg(in, t.colorIn[0], k), cb[k] = ColorArg(in, t.colorIn[1], k);
    cc[k] = ColorArg(in, t.colorIn[2], k), cd[k] = ColorArg(in, t.colorIn[3], k);
  }
  // For compare ops, from 8 up, bits 1-2 choose the operand and bit 0 equality over greater-than:
  // op 8 gives mode 0, op 14 mode 3.
  const u32 cmode = (t.colorOp >> 1) & 3;
  for (int k = 0; k < 3; ++k) {
    if (t.colorOp < 8) {
      outC[k] = Combine(t.colorOp, t.colorBias, t.colorScale, t.colorClamp, ca[k], cb[k], cc[k], cd[k]);
      continue;
    }
    // Mode 3 decides lane by lane; the other modes reach one verdict that all three lanes share.
    bool pass = cmode == 3 ? CompareOp(t.colorOp, U8(ca[k]), U8(cb[k]))
                           : CompareOp(t.colorOp, Packed(ca, cmode), Packed(cb, cmode));
    s32 v = cd[k] + (pass ? U8(cc[k]) : 0);
    outC[k] = t.colorClamp ? U8(v) : std::clamp(v, -1024, 1023);
  }
  s32 aa = AlphaArg(in, t.alphaIn[0]), ab = AlphaArg(in, t.alphaIn[1]);
  s32 ac = AlphaArg(in, t.alphaIn[2]), ad = AlphaArg(in, t.alphaIn[3]);
  s32 outA;
  if (t.alphaOp < 8) {
    outA = Combine(t.alphaOp, t.alphaBias, t.alphaScale, t.alphaClamp, aa, ab, ac, ad);
  } else {
    // Modes 0 to 2 compare the stage's colour inputs even here; mode 3 alone compares the alpha
    // inputs.
    const u32 amode = (t.alphaOp >> 1) & 3;
    bool pass =
        amode == 3 ? CompareOp(t.alphaOp, U8(aa), U8(ab)) : CompareOp(t.alphaOp, Packed(ca, amode), Packed(cb, amode));
    s32 v = ad + (pass ? U8(ac) : 0);
    outA = t.alphaClamp ? U8(v) : std::clamp(v, -1024, 1023);
  }
  // Written after all inputs are read, because `in.regs` is this same array and the alpha half
  // must not see the new colour.
  for (int k = 0; k < 3; ++k) regs[t.colorOut][k] = static_cast<s16>(outC[k]);
  regs[t.alphaOut][3] = static_cast<s16>(outA);
}

// `in` and `out` must be different arrays, or a lane could be overwritten before it is read.
void Swap(const u8 table[4], const u8 in[4], u8 out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = in[table[k]];
}

// Factors are in 0-255. The same enum value means the destination's colour as a source factor and
// the source's colour as a destination factor, hence `isSrc`.
s32 BlendFactor(u32 f, bool isSrc, const s32 src[3], const u8 dst[3], s32 sa, int k) {
  switch (f) {
    case GX_BL_ZERO:
      return 0;
    case GX_BL_ONE:
      return 255;
    case GX_BL_SRCCLR:  // DSTCLR as a source factor
      return isSrc ? dst[k] : src[k];
    case GX_BL_INVSRCCLR:
      return 255 - (isSrc ? dst[k] : src[k]);
    case GX_BL_SRCALPHA:
      return sa;
    case GX_BL_INVSRCALPHA:
      return 255 - sa;
    case GX_BL_DSTALPHA:  // the EFB keeps no alpha: it reads 255
      return 255;
    // The inverse of destination alpha also ends here: 255 - 255 is 0.
    default:
      return 0;
  }
}

}  // namespace

void SoftShade_Vertex(const GXState& s, const GXVertex& in, u32 mtxSlot, const f32 eye[3], f32* vary) {
  bool lit = false;
  for (u32 c = 0; c < s.numChans; ++c) lit = lit || s.chans[c].enable || s.chans[2 + c].enable;
  f32 n[3] = {0, 0, 0};
  if (lit) {
    const f32(*m)[3] = s.nrmMtx[mtxSlot];
    for (int r = 0; r < 3; ++r) n[r] = m[r][0] * in.nrm[0] + m[r][1] * in.nrm[1] + m[r][2] * in.nrm[2];
    SoftNormalise(n);
  }
  for (int c = 0; c < 2; ++c) {
    f32* out = vary + (c == 0 ? kVaryClr0 : kVaryClr1);
    if (static_cast<u32>(c) >= s.numChans) {
      for (int k = 0; k < 4; ++k) out[k] = 0.0f;
      continue;
    }
    // Colour and alpha lit alike share their lights' terms.
    const GXChanCtrl &colour = s.chans[c], &alpha = s.chans[2 + c];
    f32 terms[8], alphaTerms[8];
    if (colour.enable) LightTerms(s, colour, eye, n, terms);
    // Sharing needs the colour channel enabled, since otherwise `terms` was never filled.
    const bool same = colour.enable && colour.lightMask == alpha.lightMask && colour.diffFn == alpha.diffFn &&
                      colour.attnFn == alpha.attnFn;
    if (alpha.enable && !same) LightTerms(s, alpha, eye, n, alphaTerms);
    Channel(s, colour, c, 0, 2, in, terms, out);
    Channel(s, alpha, c, 3, 3, in, same ? terms : alphaTerms, out);
  }
  for (u32 i = 0; i < s.numTexGens; ++i) TexGen(s, s.texGens[i], in, vary + kVaryTex + 3 * i);
}

// Must run again whenever the state changes. `p->alphaKey` is compared before it is set, so it
// needs a defined value before the first call.
void SoftPixel_Prepare(const GXState& s, SoftPixel* p) {
  p->s = &s;
  p->nVary = kVaryTex + 3 * s.numTexGens;
  for (u32 i = 0; i < 8; ++i) PrepareMap(s, s.texMaps[i], &p->maps[i]);
  for (u32 i = 0; i < GX_MAX_TEVSTAGE; ++i) {
    const GXTevStage& t = s.tev[i];
    for (int k = 0; k < 3; ++k) p->kc[i][k] = Konst(s, t.kcsel, k);
    // Selectors 8 to 0x0F give alpha 0 here, although Konst would return a lane for some of them.
    p->ka[i] = t.kasel < 8 || t.kasel >= 0x10 ? Konst(s, t.kasel, 3) : 0;
  }
  // Bit 40 is set in every key, so a key field that starts at zero cannot match and the table gets
  // built.
  const u64 alphaKey = u64{1} << 40 | u64{s.alphaComp[0]} << 32 | u64{s.alphaComp[1]} << 24 | u64{s.alphaRef[0]} << 16 |
                       u64{s.alphaRef[1]} << 8 | s.alphaOp;
  if (p->alphaKey != alphaKey) {
    bool always = true;
    // The assignment stands before the && so that all 256 entries are filled even after one has
    // failed.
    for (s32 a = 0; a < 256; ++a) always = (p->alphaKeep[a] = SoftPixel_AlphaKeep(s, a)) && always;
    p->alphaTest = !always;
    p->alphaKey = alphaKey;
  }
  const GXTevStage& t = s.tev[0];
  const u8* swap = s.swapTables[t.rasSwap];
  // With a, b and c zero and d the raster colour, the stage's output equals its input. The alpha
  // side needs no check: with no alpha test and a plain write, alpha affects nothing.
  bool rasPass = t.colorIn[0] == GX_CC_ZERO && t.colorIn[1] == GX_CC_ZERO && t.colorIn[2] == GX_CC_ZERO &&
                 t.colorIn[3] == GX_CC_RASC && t.colorOp == GX_TEV_ADD && t.colorBias == GX_TB_ZERO &&
                 t.colorScale == GX_CS_SCALE_1 && t.colorClamp && t.colorOut == GX_TEVPREV && !t.indirect &&
                 (t.chan == GX_COLOR0A0 || t.chan == GX_COLOR0) && swap[0] == 0 && swap[1] == 1 && swap[2] == 2;
  bool plainWrite = s.blendMode == GX_BM_NONE ||
                    (s.blendMode == GX_BM_BLEND && s.blendSrc == GX_BL_ONE && s.blendDst == GX_BL_ZERO) ||
                    (s.blendMode == GX_BM_LOGIC && s.logicOp == GX_LO_COPY);
  p->passThrough = s.numTevStages == 1 && rasPass && plainWrite && !p->alphaTest && s.colorUpdate && s.numChans >= 1;
}

bool SoftPixel_Shade(const SoftPixel& p, const f32* vary, const u8* dst, u8 out[3]) {
  const GXState& s = *p.s;
  s16 regs[4][4];
  // Each pixel starts from the draw's register values; working on a copy keeps one pixel's results
  // out of the next.
  std::copy(&s.tevRegs[0][0], &s.tevRegs[0][0] + 16, &regs[0][0]);
  u8 ras[2][4];
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 4; ++k) {
      ras[c][k] = static_cast<u8>(std::clamp(vary[(c ? kVaryClr1 : kVaryClr0) + k], 0.0f, 255.0f) + 0.5f);
    }
  }
  f32 tc[GX_MAX_TEXCOORD][2];
  for (u32 i = 0; i < s.numTexGens; ++i) {
    const f32* v = vary + kVaryTex + 3 * i;
    // A zero q becomes a tiny one: s = 1 then gives 1e20, which SoftBound turns into 0 when
    // sampling.
    f32 q = v[2] != 0.0f ? v[2] : 1e-20f;
    tc[i][0] = v[0] / q, tc[i][1] = v[1] / q;
  }
  // The indirect stages' texels as (s, t, u) = (A, B, G).
  s32 ind[4][3] = {};
  for (u32 i = 0; i < s.numIndStages; ++i) {
    const SoftMap& m = p.maps[s.indMap[i]];
    u32 c = s.indCoord[i];
    u8 t[4];
    f32 u = c < s.numTexGens ? tc[c][0] * m.width : 0.0f, v = c < s.numTexGens ? tc[c][1] * m.height : 0.0f;
    Sample(m, u, v, t);
    ind[i][0] = t[3], ind[i][1] = t[2], ind[i][2] = t[1];
  }
  u32 lastColour = GX_TEVPREV, lastAlpha = GX_TEVPREV;
  for (u32 i = 0; i < s.numTevStages; ++i) {
    const GXTevStage& t = s.tev[i];
    TevIn in;
    in.regs = regs;
    // A stage without a map or a generated coordinate reads white, with no swizzle applied.
    u8 texel[4] = {255, 255, 255, 255};
    if (t.map != GX_TEXMAP_NULL && t.coord < s.numTexGens) {
      const SoftMap& m = p.maps[t.map];
      f32 u = tc[t.coord][0] * m.width, v = tc[t.coord][1] * m.height;
      if (t.indirect && t.indStage < s.numIndStages) {
        const f32(*im)[3] = s.indMtx[t.indMtx - GX_ITM_0];
        f32 scale = std::ldexp(1.0f, s.indScale[t.indMtx - GX_ITM_0]);
        s32 o[3];
        // A set bias bit recentres its component, turning 0-255 into -128 to 127. The offset is in
        // texels of the stage's own map: 160 becomes 32, and with a matrix entry of 0.5 and a
        // scale exponent of 1, u moves by 32.
        for (int k = 0; k < 3; ++k) o[k] = ind[t.indStage][k] - ((t.indBias >> k) & 1 ? 128 : 0);
        u += (im[0][0] * o[0] + im[0][1] * o[1] + im[0][2] * o[2]) * scale;
        v += (im[1][0] * o[0] + im[1][1] * o[1] + im[1][2] * o[2]) * scale;
      }
      u8 raw[4];
      Sample(m, u, v, raw);
      Swap(s.swapTables[t.texSwap], raw, texel);
    }
    u8 rasIn[4] = {0, 0, 0, 0};
    if (t.chan == GX_COLOR0A0 || t.chan == GX_COLOR1A1 || t.chan <= GX_ALPHA1) {
      const u8* r = ras[t.chan == GX_COLOR1A1 || t.chan == GX_COLOR1 || t.chan == GX_ALPHA1 ? 1 : 0];
      std::copy(r, r + 4, rasIn);
    }
    Swap(s.swapTables[t.rasSwap], rasIn, in.ras);
    std::copy(texel, texel + 4, in.tex);
    for (int k = 0; k < 3; ++k) in.kc[k] = p.kc[i][k];
    in.ka = p.ka[i];
    RunStage(t, in, regs);
    lastColour = t.colorOut, lastAlpha = t.alphaOut;
  }
  // The pixel comes from whichever registers the last stage wrote, and its colour and alpha may be
  // in different ones.
  s32 src[3] = {U8(regs[lastColour][0]), U8(regs[lastColour][1]), U8(regs[lastColour][2])};
  s32 sa = U8(regs[lastAlpha][3]);
  // A discarded pixel returns before the blend, leaving `out` unwritten, so the caller must not
  // store it.
  if (p.alphaTest && !p.alphaKeep[sa]) return false;
  SoftPixel_Blend(s, src, sa, dst, out);
  return true;
}

void SoftPixel_Blend(const GXState& s, const s32 src[3], s32 sa, const u8* dst, u8 out[3]) {
  for (int k = 0; k < 3; ++k) {
    s32 v = src[k];
    if (s.blendMode == GX_BM_BLEND) {
      s32 sf = BlendFactor(s.blendSrc, true, src, dst, sa, k), df = BlendFactor(s.blendDst, false, src, dst, sa, k);
      // 127 rounds the division to nearest. Source 200 at alpha 128 over 100 gives (25600 + 12700
      // + 127) / 255 = 150; sums past 255 are clamped below.
      v = (src[k] * sf + dst[k] * df + 127) / 255;
    } else if (s.blendMode == GX_BM_SUBTRACT) {
      // Subtracts the source from what is in the EFB and ignores the blend factors; negative
      // results clamp to 0.
      v = dst[k] - src[k];
    } else if (s.blendMode == GX_BM_LOGIC && s.logicOp == GX_LO_CLEAR) {
      v = 0;
    }
    out[k] = static_cast<u8>(U8(v));
  }
}
