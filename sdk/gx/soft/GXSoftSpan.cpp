/*
 * Turns a draw's GX state into the flat SoftProgram the span kernels run, and picks the kernel for
 * the processor. SoftProgram_Build first rejects set-ups it does not cover, before writing to the
 * program, then resolves each TEV stage's inputs, map and constants. The result borrows the state,
 * the alpha table and the cache's texels, so these must outlive the drawing. The atomics are
 * independent flags and a counter that publish no other data, so relaxed order is enough.
 */
#include "sdk/gx/soft/GXSoftSpan.h"

#include <atomic>
#include <bit>
#include <cmath>

#include "sdk/gx/GX.h"

namespace {

std::atomic<bool> gEnabled{true};
std::atomic<u64> gBuilt{0};
std::atomic<bool> gAvx2Allowed{true};

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

u8 ScaleShl(u32 scale) { return scale == GX_CS_SCALE_2 ? 1 : scale == GX_CS_SCALE_4 ? 2 : 0; }
s16 BiasOf(u32 bias) { return bias == GX_TB_ADDHALF ? 128 : bias == GX_TB_SUBHALF ? -128 : 0; }

void FastMap(const SoftMap& m, SoftTexCache& cache, SoftFastMap* fm) {
  fm->texels = cache.Texels(m);
  fm->width = m.width, fm->height = m.height;
  fm->fWidth = static_cast<f32>(m.width), fm->fHeight = static_cast<f32>(m.height);
  fm->wrapS = m.wrapS, fm->wrapT = m.wrapT;
  const auto mask = [](s32 size, u32 wrap) {
    // A width of 64 gives 63, so texel -1 & 63 is 63; a width of 48 gives -1 and takes the general
    // wrap.
    return wrap == GX_REPEAT && size > 0 && (size & (size - 1)) == 0 ? size - 1 : -1;
  };
  fm->maskS = mask(m.width, m.wrapS), fm->maskT = mask(m.height, m.wrapT);
  fm->shiftS = fm->maskS >= 0 ? std::countr_zero(u32(m.width)) : 0;
  fm->linear = m.linear;
  fm->grey = m.format == GX_TF_I4 || m.format == GX_TF_I8 || m.format == GX_TF_Z8;
  const bool avx2 = gAvx2Allowed.load(std::memory_order_relaxed) && HasAvx2();
  // The AVX2 sampler takes any non-null quads without testing filter or masks again, so those
  // conditions must hold here.
  fm->quads = avx2 && m.linear && fm->maskS >= 0 && fm->maskT >= 0 ? cache.Quads(m) : nullptr;
}

}  // namespace

bool SoftProgram_Build(const GXState& s, const SoftPixel& pixel, SoftTexCache& cache, SoftProgram* p) {
  if (!gEnabled.load(std::memory_order_relaxed)) return false;
  if (s.numTevStages < 1 || s.numTevStages > GX_MAX_TEVSTAGE || s.numIndStages > kSoftIndStages) return false;
  for (u32 i = 0; i < s.numTevStages; ++i) {
    const GXTevStage& t = s.tev[i];
    // Outputs index four registers and maps are numbered below 8; a stage records only add or
    // subtract, so operations from 8 up are refused.
    if (t.colorOp >= 8 || t.alphaOp >= 8 || t.colorOut > 3 || t.alphaOut > 3 ||
        (t.map != GX_TEXMAP_NULL && t.map >= 8)) {
      return false;
    }
  }
  // An indirect stage samples at its coordinate; one without (which samples
  // at the origin) is left to the interpreter.
  for (u32 i = 0; i < s.numIndStages; ++i) {
    if (s.indCoord[i] >= s.numTexGens || s.indMap[i] >= 8) return false;
  }
  p->state = &s;
  p->nStages = s.numTevStages;
  // The loop only ORs bits in, so a reused program must start from zero.
  p->coordMask = p->rasMask = p->regMask = p->indMask = 0;
  for (int i = 0; i < p->nStages; ++i) {
    const GXTevStage& t = s.tev[i];
    SoftStageProgram& st = p->stage[i];
    for (int k = 0; k < 4; ++k) st.colorIn[k] = t.colorIn[k], st.alphaIn[k] = t.alphaIn[k];
    st.colorSub = t.colorOp == GX_TEV_SUB, st.alphaSub = t.alphaOp == GX_TEV_SUB;
    st.colorBias = BiasOf(t.colorBias), st.alphaBias = BiasOf(t.alphaBias);
    st.colorShl = ScaleShl(t.colorScale), st.alphaShl = ScaleShl(t.alphaScale);
    st.colorShr = t.colorScale == GX_CS_DIVIDE_2 ? 1 : 0, st.alphaShr = t.alphaScale == GX_CS_DIVIDE_2 ? 1 : 0;
    // Unclamped results keep their sign and range for a later stage's d input; the kernel cuts a,
    // b and c to 0..255 itself. With d 100, lerp 28 and a scale of 2, 256 becomes 255 clamped and
    // stays 256 unclamped.
    st.colorLo = t.colorClamp ? 0 : -1024, st.colorHi = t.colorClamp ? 255 : 1023;
    st.alphaLo = t.alphaClamp ? 0 : -1024, st.alphaHi = t.alphaClamp ? 255 : 1023;
    st.colorOut = t.colorOut, st.alphaOut = t.alphaOut;
    const bool textured = t.map != GX_TEXMAP_NULL && t.coord < s.numTexGens;
    // The index is the stage's, not the texture map's: stages sharing a map may need different
    // sizes in their entries.
    st.map = textured ? s8(i) : s8(-1);
    st.coord = t.coord;
    st.ras = t.chan == GX_COLOR0A0 || t.chan == GX_COLOR1A1 || t.chan <= GX_ALPHA1
                 ? s8(t.chan == GX_COLOR1A1 || t.chan == GX_COLOR1 || t.chan == GX_ALPHA1 ? 1 : 0)
                 : s8(-1);
    for (int k = 0; k < 4; ++k) {
      st.texSwap[k] = s.swapTables[t.texSwap][k] & 3;
      st.rasSwap[k] = s.swapTables[t.rasSwap][k] & 3;
    }
    for (int k = 0; k < 3; ++k) st.kc[k] = s16(pixel.kc[i][k]);
    st.ka = s16(pixel.ka[i]);
    st.ind = -1;
    if (textured) {
      SoftFastMap& fm = p->maps[i];
      FastMap(pixel.maps[t.map], cache, &fm);
      p->coordMask |= 1u << t.coord;
      // Unsigned, so an id below GX_ITM_0 wraps to a huge value and fails the test for mtx < 3.
      const u32 mtx = t.indMtx - GX_ITM_0;
      if (t.indirect && t.indStage < s.numIndStages && mtx < 3) {
        st.ind = s8(t.indStage), st.indBias = t.indBias;
        for (int r = 0; r < 2; ++r) {
          for (int k = 0; k < 3; ++k) st.indMtx[r][k] = s.indMtx[mtx][r][k];
        }
        st.indScale = std::ldexp(1.0f, s.indScale[mtx]);
        // Save the size before setting it to 1: the kernel scales by it, then adds offsets in
        // texels. At width 64, s 0.5 with offset 3 gives 35, which the sampler must not scale
        // again.
        st.indWidth = fm.fWidth, st.indHeight = fm.fHeight;
        fm.fWidth = fm.fHeight = 1.0f;
        if (!(p->indMask & (1u << t.indStage))) {
          p->indMask |= 1u << t.indStage;
          FastMap(pixel.maps[s.indMap[t.indStage]], cache, &p->indMaps[t.indStage]);
          p->indCoord[t.indStage] = s.indCoord[t.indStage];
          // Without this bit the kernel would not compute the coordinate the indirect sample
          // reads.
          p->coordMask |= 1u << s.indCoord[t.indStage];
        }
      }
    }
    bool readsRas = false;
    for (int k = 0; k < 4; ++k) {
      const u32 c = t.colorIn[k], a = t.alphaIn[k];
      // Colour arguments pair a register's colour and alpha, so 2 and 3 both mean register 1.
      // Registers an earlier stage wrote are marked too, harmlessly, as loading precedes the
      // stages.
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
  p->alphaKeep = pixel.alphaKeep;
  const bool plain = s.blendMode == GX_BM_NONE || (s.blendMode == GX_BM_LOGIC && s.logicOp != GX_LO_CLEAR);
  const bool blend = s.blendMode == GX_BM_BLEND;
  // One and zero weigh the colour (src 255 + 127) / 255: the colour itself.
  const auto factors = [&](u32 src, u32 dst) { return blend && s.blendSrc == src && s.blendDst == dst; };
  p->blend = plain || factors(GX_BL_ONE, GX_BL_ZERO)      ? SOFT_BLEND_WRITE
             : factors(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA) ? SOFT_BLEND_ALPHA
             : factors(GX_BL_ONE, GX_BL_ONE)              ? SOFT_BLEND_ADD
             : factors(GX_BL_ONE, GX_BL_INVSRCALPHA)      ? SOFT_BLEND_PREMUL
                                                          : SOFT_BLEND_OTHER;
  p->colorUpdate = s.colorUpdate != 0;
  // Serials start at 1, so a thread's zeroed scratch matches no program. A rebuild at the same
  // address gets a new serial, which makes each thread replan its inputs and constants.
  p->serial = gBuilt.fetch_add(1, std::memory_order_relaxed) + 1;
  return true;
}

SoftRowsFn SoftProgram_Rows(bool z) {
  // Switching kernels after a build is fine: SSE2 ignores quads, and AVX2 samples the linear
  // texels where quads is null.
  return gAvx2Allowed.load(std::memory_order_relaxed) && HasAvx2() ? SoftSpanAvx2_Rows(z) : SoftSpanSse2_Rows(z);
}

SoftRowsFn SoftGouraud_Rows(bool z) {
  if (!gEnabled.load(std::memory_order_relaxed)) return nullptr;
  return gAvx2Allowed.load(std::memory_order_relaxed) && HasAvx2() ? SoftSpanAvx2_GouraudRows(z)
                                                                   : SoftSpanSse2_GouraudRows(z);
}

bool SoftProgram_AllowAvx2(bool on) {
  gAvx2Allowed.store(on, std::memory_order_relaxed);
  return on && HasAvx2();
}

// Programs already built can still be drawn, as SoftProgram_Rows does not read this flag.
void SoftProgram_Enable(bool on) { gEnabled.store(on, std::memory_order_relaxed); }
bool SoftProgram_Enabled() { return gEnabled.load(std::memory_order_relaxed); }
u64 SoftProgram_Built() { return gBuilt.load(std::memory_order_relaxed); }
