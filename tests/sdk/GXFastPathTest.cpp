// The span programs against the per-pixel interpreter: random pixel-stage
// set-ups and random triangles drawn both ways, and by 1, 2 or 4 workers, must
// leave the same colour and Z bytes in the EFB.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/gx/GXFrontEnd.h"
#include "sdk/gx/GXTexFormat.h"
#include "sdk/gx/soft/GXSoftSpan.h"
#include "sdk/gx/soft/GXSoftTexCache.h"
#include "tests/fixtures/CaseSample.h"
#include "tests/sdk/GXTestUtil.h"

namespace fast_path_test {

struct Efb {
  std::vector<u8> rgb = std::vector<u8>(GX_EFB_WIDTH * GX_EFB_HEIGHT * 3);
  std::vector<u32> z = std::vector<u32>(GX_EFB_WIDTH * GX_EFB_HEIGHT);
};

void ReadEfb(Efb* e) { EXPECT_TRUE(GX_Backend().ReadEfb(e->rgb.data(), e->z.data())); }

// Where two EFBs differ first, or -1.
long FirstDifference(const Efb& a, const Efb& b) {
  for (size_t i = 0; i < a.z.size(); ++i) {
    if (a.z[i] != b.z[i] || std::memcmp(&a.rgb[i * 3], &b.rgb[i * 3], 3) != 0) return static_cast<long>(i);
  }
  return -1;
}

// A texture of random bytes, which every format reads as some image.
struct Texture {
  std::vector<u8> bytes;
  std::vector<u8> palette;
  GXTexObj obj;
  GXTlutObj tlut;
};

constexpr u32 kFormats[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA8,  GX_TF_RGB565,
                            GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR, GX_TF_C8};
constexpr u16 kSizes[] = {1, 3, 4, 8, 13, 16, 32, 64};

using Rng = std::mt19937;

u32 Pick(Rng& rng, u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); }
f32 Range(Rng& rng, f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
u8 Byte(Rng& rng) { return static_cast<u8>(Pick(rng, 256)); }
GXColor Colour(Rng& rng) { return GXColor{Byte(rng), Byte(rng), Byte(rng), Byte(rng)}; }

void MakeTexture(Rng& rng, Texture* t) {
  const u32 format = kFormats[Pick(rng, std::size(kFormats))];
  const u16 w = kSizes[Pick(rng, std::size(kSizes))], h = kSizes[Pick(rng, std::size(kSizes))];
  t->bytes.resize(GXTex_LevelBytes(format, w, h));
  for (u8& b : t->bytes) b = Byte(rng);
  const auto wrap = [&] { return static_cast<GXTexWrapMode>(Pick(rng, 3)); };
  if (format == GX_TF_C8) {
    const u16 entries = static_cast<u16>(1 + Pick(rng, 256));
    t->palette.resize(entries * 2);
    for (u8& b : t->palette) b = Byte(rng);
    GXInitTlutObj(&t->tlut, t->palette.data(), static_cast<GXTlutFmt>(Pick(rng, 3)), entries);
    GXInitTexObjCI(&t->obj, t->bytes.data(), w, h, GX_TF_C8, wrap(), wrap(), GX_FALSE, 0);
  } else {
    GXInitTexObj(&t->obj, t->bytes.data(), w, h, static_cast<GXTexFmt>(format), wrap(), wrap(), GX_FALSE);
  }
  const GXTexFilter filter = Pick(rng, 2) ? GX_LINEAR : GX_NEAR;
  GXInitTexObjLOD(&t->obj, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

// The material-like set-ups come up more often than wholly random stages.
void RandomStage(Rng& rng, GXTevStageID stage, u8 numTexGens) {
  const GXChannelID chans[] = {GX_COLOR0A0, GX_COLOR1A1, GX_COLOR0, GX_COLOR1, GX_ALPHA0, GX_ALPHA1, GX_COLOR_NULL};
  const GXTexMapID map = Pick(rng, 5) == 0 ? GX_TEXMAP_NULL : static_cast<GXTexMapID>(Pick(rng, 3));
  const GXTexCoordID coord = static_cast<GXTexCoordID>(Pick(rng, numTexGens + 1));
  GXSetTevOrder(stage, coord, map, chans[Pick(rng, std::size(chans))]);
  if (Pick(rng, 2)) {
    GXSetTevOp(stage, static_cast<GXTevMode>(Pick(rng, 5)));
  } else {
    GXSetTevColorIn(stage, static_cast<GXTevColorArg>(Pick(rng, 16)), static_cast<GXTevColorArg>(Pick(rng, 16)),
                    static_cast<GXTevColorArg>(Pick(rng, 16)), static_cast<GXTevColorArg>(Pick(rng, 16)));
    GXSetTevAlphaIn(stage, static_cast<GXTevAlphaArg>(Pick(rng, 8)), static_cast<GXTevAlphaArg>(Pick(rng, 8)),
                    static_cast<GXTevAlphaArg>(Pick(rng, 8)), static_cast<GXTevAlphaArg>(Pick(rng, 8)));
    const auto op = [&](bool colour) {
      const auto fn = colour ? GXSetTevColorOp : GXSetTevAlphaOp;
      fn(stage, static_cast<GXTevOp>(Pick(rng, 2)), static_cast<GXTevBias>(Pick(rng, 3)),
         static_cast<GXTevScale>(Pick(rng, 4)), Pick(rng, 3) ? GX_TRUE : GX_FALSE,
         static_cast<GXTevRegID>(Pick(rng, 4)));
    };
    op(true);
    op(false);
  }
  const u32 kc[] = {0, 3, 7, 0x0C, 0x0F, 0x10, 0x1A, 0x1F};
  GXSetTevKColorSel(stage, static_cast<GXTevKColorSel>(kc[Pick(rng, std::size(kc))]));
  GXSetTevKAlphaSel(stage, static_cast<GXTevKAlphaSel>(kc[Pick(rng, std::size(kc))]));
  if (Pick(rng, 4) == 0) {
    GXSetTevSwapMode(stage, static_cast<GXTevSwapSel>(Pick(rng, 4)), static_cast<GXTevSwapSel>(Pick(rng, 4)));
  }
}

void RandomState(Rng& rng, Texture textures[3]) {
  for (int i = 0; i < 3; ++i) {
    MakeTexture(rng, &textures[i]);
    if (!textures[i].palette.empty()) GXLoadTlut(&textures[i].tlut, 0);
    GXLoadTexObj(&textures[i].obj, static_cast<GXTexMapID>(i));
  }
  GXSetNumChans(static_cast<u8>(Pick(rng, 3)));
  const u8 numTexGens = static_cast<u8>(Pick(rng, 3));
  GXSetNumTexGens(numTexGens);
  for (u8 i = 0; i < numTexGens; ++i) {
    // A 3x4 matrix makes q vary, the perspective divide of the coordinates.
    const bool projected = Pick(rng, 3) == 0;
    const f32 m[3][4] = {{Range(rng, -3, 3), Range(rng, -1, 1), 0, Range(rng, -2, 2)},
                         {Range(rng, -1, 1), Range(rng, -3, 3), 0, Range(rng, -2, 2)},
                         {Range(rng, -0.5f, 0.5f), Range(rng, -0.5f, 0.5f), 0, Range(rng, 0.2f, 2)}};
    const u32 id = GX_TEXMTX0 + 3 * i;
    GXLoadTexMtxImm(m, id, projected ? GX_MTX3x4 : GX_MTX2x4);
    GXSetTexCoordGen2(static_cast<GXTexCoordID>(i), projected ? GX_TG_MTX3x4 : GX_TG_MTX2x4,
                      static_cast<GXTexGenSrc>(GX_TG_TEX0 + i), Pick(rng, 2) ? id : GX_IDENTITY, GX_FALSE,
                      GX_PTIDENTITY);
  }
  const u8 stages = static_cast<u8>(1 + Pick(rng, 4));
  GXSetNumTevStages(stages);
  for (u8 i = 0; i < stages; ++i) RandomStage(rng, static_cast<GXTevStageID>(i), numTexGens);
  if (Pick(rng, 3) == 0) {
    // Indirect stages that move some stages' texel coordinates, one perhaps
    // at a coordinate that is not generated.
    const u8 ind = static_cast<u8>(1 + Pick(rng, 2));
    GXSetNumIndStages(ind);
    for (u8 i = 0; i < ind; ++i) {
      GXSetIndTexOrder(static_cast<GXIndTexStageID>(i), static_cast<GXTexCoordID>(Pick(rng, numTexGens + 1)),
                       static_cast<GXTexMapID>(Pick(rng, 3)));
    }
    for (u32 m = GX_ITM_0; m <= GX_ITM_2; ++m) {
      const f32 offsets[2][3] = {{Range(rng, -1, 1), Range(rng, -1, 1), Range(rng, -1, 1)},
                                 {Range(rng, -1, 1), Range(rng, -1, 1), Range(rng, -1, 1)}};
      GXSetIndTexMtx(static_cast<GXIndTexMtxID>(m), offsets, static_cast<s8>(static_cast<s32>(Pick(rng, 11)) - 7));
    }
    for (u8 i = 0; i < stages; ++i) {
      if (Pick(rng, 3) == 0) continue;
      GXSetTevIndirect(static_cast<GXTevStageID>(i), static_cast<GXIndTexStageID>(Pick(rng, 2)), GX_ITF_8,
                       static_cast<GXIndTexBiasSel>(Pick(rng, 8)), static_cast<GXIndTexMtxID>(Pick(rng, 4)), GX_ITW_OFF,
                       GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    }
  }
  for (int r = 0; r < 4; ++r) {
    GXColorS10 c{static_cast<s16>(Pick(rng, 2048) - 1024), static_cast<s16>(Pick(rng, 2048) - 1024),
                 static_cast<s16>(Pick(rng, 2048) - 1024), static_cast<s16>(Pick(rng, 2048) - 1024)};
    GXSetTevColorS10(static_cast<GXTevRegID>(r), c);
    GXSetTevKColor(static_cast<GXTevKColorID>(r), Colour(rng));
  }
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_RED);
  if (Pick(rng, 2)) {
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  } else {
    GXSetAlphaCompare(static_cast<GXCompare>(Pick(rng, 8)), Byte(rng), static_cast<GXAlphaOp>(Pick(rng, 4)),
                      static_cast<GXCompare>(Pick(rng, 8)), Byte(rng));
  }
  switch (Pick(rng, 7)) {
    case 0:
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
      break;
    case 4:  // a premultiplied colour
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_INVSRCALPHA, GX_LO_COPY);
      break;
    case 5:
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
      break;
    case 1:
      GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
      break;
    case 2:
      GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
      break;
    case 3:
      GXSetBlendMode(GX_BM_BLEND, static_cast<GXBlendFactor>(Pick(rng, 8)), static_cast<GXBlendFactor>(Pick(rng, 8)),
                     GX_LO_COPY);
      break;
    default:
      GXSetBlendMode(Pick(rng, 2) ? GX_BM_LOGIC : GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ZERO,
                     Pick(rng, 2) ? GX_LO_CLEAR : GX_LO_COPY);
      break;
  }
  GXSetZMode(Pick(rng, 4) ? GX_TRUE : GX_FALSE, static_cast<GXCompare>(Pick(rng, 8)),
             Pick(rng, 3) ? GX_TRUE : GX_FALSE);
  GXSetZCompLoc(Pick(rng, 2) ? GX_TRUE : GX_FALSE);
  GXSetColorUpdate(Pick(rng, 6) ? GX_TRUE : GX_FALSE);
}

// Positions in pixels (y up) before the projection; kinds of triangle the
// rasteriser must agree on.
void RandomTriangle(Rng& rng, bool perspective) {
  f32 p[3][3];
  const u32 kind = Pick(rng, 12);
  const f32 cx = Range(rng, -40, 680), cy = Range(rng, -40, 520);
  for (auto& v : p) {
    switch (kind) {
      case 0:  // tiny
        v[0] = cx + Range(rng, -1.5f, 1.5f), v[1] = cy + Range(rng, -1.5f, 1.5f);
        break;
      case 1:  // huge, far past the screen
        v[0] = Range(rng, -3000, 3600), v[1] = Range(rng, -3000, 3600);
        break;
      case 2:  // at the screen's edges
      case 4:
        v[0] = Pick(rng, 2) ? Range(rng, -2, 2) : Range(rng, 638, 642);
        v[1] = Range(rng, -20, 500);
        break;
      default:
        v[0] = cx + Range(rng, -40, 40), v[1] = cy + Range(rng, -40, 40);
        break;
    }
    v[2] = Range(rng, -1.0f, 0.0f);
  }
  if (kind == 3) {  // degenerate: three points on a line
    for (int k = 0; k < 3; ++k) p[2][k] = (p[0][k] + p[1][k]) * 0.5f;
  }
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  for (auto& v : p) {
    if (perspective) {
      // Depth from just past the near plane to behind the eye, so some cut.
      const f32 depth = Range(rng, -0.5f, 6.0f);
      GXPosition3f32((v[0] - 320) * depth / 320, (v[1] - 240) * depth / 320, -depth);
    } else {
      GXPosition3f32(v[0], v[1], v[2]);
    }
    const GXColor c0 = Colour(rng), c1 = Colour(rng);
    GXColor4u8(c0.r, c0.g, c0.b, c0.a);
    GXColor4u8(c1.r, c1.g, c1.b, c1.a);
    GXTexCoord2f32(Range(rng, -2, 3), Range(rng, -2, 3));
    GXTexCoord2f32(Range(rng, -40, 40), Range(rng, -40, 40));
  }
  GXEnd();
}

class GXFastPath : public GXPixelTest {
 protected:
  void SetUp() override {
    GXPixelTest::SetUp();
    VertexFormat();
  }
  // Each case starts from GXInit's state, so that one alone draws as it did
  // among the others.
  void VertexFormat() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR1, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
  }
  void TearDown() override {
    SoftProgram_Enable(true);
    SoftProgram_AllowAvx2(true);
    GX_SetRenderThreads(1);
    GXPixelTest::TearDown();
  }

  // Cases [first, first + count) of a seed drawn into a cleared EFB, each its
  // own state and a few triangles over the ones before. Unless `read`, the
  // frames go unread, and one worker queues its triangles as several do.
  const Efb& Draw(u32 seed, u32 first, u32 count, bool fast, u32 threads, Efb* out, bool read = false) {
    SoftProgram_Enable(fast);
    GX_KeepXfbImages(read ? TRUE : FALSE);
    GX_SetRenderThreads(threads);
    Rng clearRng(seed * 7919u + first);
    GXSetCopyClear(Colour(clearRng), Pick(clearRng, 0x1000000));
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXCopyDisp(xfb_.data(), GX_TRUE);
    Texture textures[3];
    for (u32 c = first; c < first + count; ++c) {
      GXInit(fifo_.data(), static_cast<u32>(fifo_.size()));
      VertexFormat();
      Rng rng(seed * 1000003u + c);
      const bool perspective = Pick(rng, 2);
      if (perspective) {
        // 60 degrees high, near 0.5, far 100.
        const f32 n = 0.5f, f = 100.0f, cot = 1.7320508f;
        Mtx44 m = {{cot * 0.75f, 0, 0, 0}, {0, cot, 0, 0}, {0, 0, -n / (f - n), -(f * n) / (f - n)}, {0, 0, -1, 0}};
        GXSetProjection(m, GX_PERSPECTIVE);
      } else {
        PixelProjection();
      }
      RandomState(rng, textures);
      const u32 triangles = 1 + Pick(rng, 3);
      for (u32 i = 0; i < triangles; ++i) RandomTriangle(rng, perspective);
    }
    ReadEfb(out);
    return *out;
  }

  // GXInit's state with the vertex colours passed through to the pixels,
  // over a cleared EFB.
  void ClearForVertexColours() {
    GXInit(fifo_.data(), static_cast<u32>(fifo_.size()));
    VertexFormat();
    PixelProjection();
    GXSetCullMode(GX_CULL_NONE);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetCopyClear(GXColor{10, 20, 30, 0}, 0x800000);
    GXCopyDisp(xfb_.data(), GX_TRUE);
  }

  // A triangle of one opaque colour at its corners' x, y and z.
  void ColouredTriangle(const f32 (&corners)[3][3], const u8 rgb[3]) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    for (const auto& v : corners) {
      GXPosition3f32(v[0], v[1], v[2]);
      GXColor4u8(rgb[0], rgb[1], rgb[2], 255);
      GXColor4u8(0, 0, 0, 0);
      GXTexCoord2f32(0, 0);
      GXTexCoord2f32(0, 0);
    }
    GXEnd();
  }

  // The first case of [first, first + count) whose pixels differ, or -1.
  long FirstFailingCase(u32 seed, u32 first, u32 count) {
    for (u32 c = first; c < first + count; ++c) {
      if (FirstDifference(Draw(seed, c, 1, true, 1, &fast_), Draw(seed, c, 1, false, 1, &slow_)) >= 0) return c;
    }
    return -1;
  }

  Efb slow_, fast_, tiled_;
};

TEST_F(GXFastPath, SpansWriteTheInterpretersColourAndZBytes) {
  // 3000 cases in 250 batches; a sanitizer build, many times slower, checks
  // ten batches drawn by the case sample's seed, every one under BRASH_WHOLE=1.
#ifdef GX_TEST_SANITIZED
  constexpr size_t kSampled = 10;
#else
  constexpr size_t kSampled = 250;
#endif
  constexpr u32 kBatches = 250, kSeed = 17, kBatch = 12;
  const std::vector<size_t> batches = CaseSample_Pick(kBatches, kSampled, "fast path batches");
  const u64 built = SoftProgram_Built();
  int failures = 0;
  for (size_t picked : batches) {
    if (failures >= 3) break;
    const u32 b = u32(picked);
    // Every third batch runs the kernel built for SSE2 where AVX2's is the
    // one chosen.
    SoftProgram_AllowAvx2(b % 3 != 2);
    // The reference draws each triangle at once; the spans do so in every
    // other batch and queue them in the rest.
    const Efb& slow = Draw(kSeed, b * kBatch, kBatch, false, 1, &slow_, true);
    const Efb& fast = Draw(kSeed, b * kBatch, kBatch, true, 1, &fast_, b % 2 == 0);
    // Every batch again with 2 or 4 workers, fast or not.
    const u32 threads = b % 2 ? 4 : 2;
    const Efb& tiled = Draw(kSeed, b * kBatch, kBatch, b % 4 < 2, threads, &tiled_);
    const long tiledAt = FirstDifference(tiled, slow);
    if (tiledAt >= 0) {
      ++failures;
      ADD_FAILURE() << "batch " << b << " with " << threads << " workers differs at pixel (" << tiledAt % 640 << ", "
                    << tiledAt / 640 << ")";
    }
    const long at = FirstDifference(fast, slow);
    if (at < 0) continue;
    ++failures;
    ADD_FAILURE() << "batch " << b << (b % 3 == 2 ? " (SSE2)" : "") << " differs at pixel (" << at % 640 << ", "
                  << at / 640 << "): fast " << int(fast.rgb[at * 3]) << "," << int(fast.rgb[at * 3 + 1]) << ","
                  << int(fast.rgb[at * 3 + 2]) << " z " << fast.z[at] << ", interpreter " << int(slow.rgb[at * 3])
                  << "," << int(slow.rgb[at * 3 + 1]) << "," << int(slow.rgb[at * 3 + 2]) << " z " << slow.z[at];
    ADD_FAILURE() << "the first case of batch " << b
                  << " that differs alone: " << FirstFailingCase(kSeed, b * kBatch, kBatch);
  }
  // Most cases' draws ran a span program (the rest pass the colour through).
  EXPECT_GT(SoftProgram_Built() - built, kBatch * batches.size());
}

// Gouraud triangles under an orthographic view step their colours in 16.16
// fixed point, and under a perspective one divide each pixel's colour by its
// 1 / w; the vector spans must write the scalar spans' bytes, for tiny
// triangles' steep gradients, huge ones cut by the screen (and the near
// plane), and spans of every length (the last pixels of a span are the
// scalar steps'), with either kernel.
TEST_F(GXFastPath, GouraudSpansWriteTheScalarSpansBytes) {
  const auto draw = [&](u32 seed, bool perspective, bool fast, u32 threads, Efb* out) {
    SoftProgram_Enable(fast);
    GX_SetRenderThreads(threads);
    ClearForVertexColours();
    if (perspective) {
      const f32 n = 0.5f, f = 100.0f, cot = 1.7320508f;
      Mtx44 m = {{cot * 0.75f, 0, 0, 0}, {0, cot, 0, 0}, {0, 0, -n / (f - n), -(f * n) / (f - n)}, {0, 0, -1, 0}};
      GXSetProjection(m, GX_PERSPECTIVE);
    }
    Rng rng(seed);
    for (int i = 0; i < 400; ++i) {
      GXSetZMode(Pick(rng, 3) == 0 ? GX_TRUE : GX_FALSE, GX_LEQUAL, GX_TRUE);
      RandomTriangle(rng, perspective);
    }
    ReadEfb(out);
  };
  const u64 built = SoftProgram_Built();
  for (bool perspective : {false, true}) {
    for (u32 seed : {5u, 6u, 7u}) {
      for (u32 threads : {1u, 4u}) {
        // The kernel built for SSE2 with one worker, where AVX2's is chosen.
        SoftProgram_AllowAvx2(threads > 1);
        draw(seed, perspective, true, threads, &fast_);
        draw(seed, perspective, false, 1, &slow_);
        const long at = FirstDifference(fast_, slow_);
        EXPECT_LT(at, 0) << (perspective ? "perspective" : "orthographic") << ", seed " << seed << ", " << threads
                         << " workers: differs at pixel (" << at % 640 << ", " << at / 640 << "): fast "
                         << int(fast_.rgb[at * 3]) << "," << int(fast_.rgb[at * 3 + 1]) << ","
                         << int(fast_.rgb[at * 3 + 2]) << ", scalar " << int(slow_.rgb[at * 3]) << ","
                         << int(slow_.rgb[at * 3 + 1]) << "," << int(slow_.rgb[at * 3 + 2]);
      }
    }
    // They were Gouraud spans, not span programs, and they drew colours.
    EXPECT_EQ(SoftProgram_Built(), built);
    long coloured = 0;
    for (size_t i = 0; i < fast_.z.size(); ++i) coloured += fast_.rgb[i * 3] != 10 || fast_.rgb[i * 3 + 1] != 20;
    EXPECT_GT(coloured, 10000);
  }
}

// Tiles still holding a clear take a flat triangle that covers them whole as
// a new pending value; the bytes must be those of drawing it pixel by pixel
// over the same clear made real first, for each way the Z stage reads it.
TEST_F(GXFastPath, FlatTrianglesOverClearedTilesWriteWhatPixelsDrawnOneByOneWrite) {
  struct ZCase {
    GXBool compare;
    GXCompare func;
    GXBool update;
  };
  const ZCase cases[] = {
      {GX_FALSE, GX_ALWAYS, GX_FALSE}, {GX_TRUE, GX_LEQUAL, GX_TRUE}, {GX_TRUE, GX_GREATER, GX_TRUE},
      {GX_TRUE, GX_ALWAYS, GX_FALSE},  {GX_TRUE, GX_EQUAL, GX_TRUE},
  };
  const auto draw = [&](const ZCase& z, bool realFirst, Efb* out) {
    ClearForVertexColours();
    if (realFirst) ReadEfb(out);  // every tile's pixels written out
    GXSetZMode(z.compare, z.func, z.update);
    // A screen-filling pair at one depth, then a triangle over part of it
    // at another; the window depth of -0.5 is the clear's.
    const f32 tris[3][3][3] = {{{-50, -50, -0.5f}, {700, -50, -0.5f}, {-50, 530, -0.5f}},
                               {{700, -50, -0.5f}, {700, 530, -0.5f}, {-50, 530, -0.5f}},
                               {{30, 20, -0.25f}, {600, 100, -0.25f}, {200, 470, -0.25f}}};
    const u8 rgb[3][3] = {{200, 100, 50}, {200, 100, 50}, {7, 250, 90}};
    for (int t = 0; t < 3; ++t) ColouredTriangle(tris[t], rgb[t]);
    ReadEfb(out);
  };
  for (const ZCase& z : cases) {
    for (u32 threads : {1u, 4u}) {
      GX_SetRenderThreads(threads);
      draw(z, false, &fast_);
      draw(z, true, &slow_);
      const long at = FirstDifference(fast_, slow_);
      EXPECT_LT(at, 0) << "Z compare " << int(z.compare) << " func " << z.func << " update " << int(z.update) << ", "
                       << threads << " workers: differs at pixel (" << at % 640 << ", " << at / 640 << ")";
    }
  }
  // The triangles drew something: the pair's colour is on the screen unless
  // the Z stage turned it away.
  draw(cases[0], false, &fast_);
  EXPECT_EQ(fast_.rgb[(10 * 640 + 620) * 3], 200);
}

// A span wholly behind the depths it covers is dropped before shading; one
// that meets them exactly is drawn by the compares that take equality.
TEST_F(GXFastPath, ASpanMeetingTheStoredDepthsIsDrawnByTheComparesTakingEquality) {
  struct Case {
    GXCompare func;
    bool drawn;
  };
  const Case cases[] = {{GX_LESS, false}, {GX_LEQUAL, true}, {GX_GREATER, false}, {GX_GEQUAL, true}};
  const auto draw = [&](GXCompare func, bool fast, Efb* out) {
    SoftProgram_Enable(fast);
    ClearForVertexColours();
    // A second stage that keeps the first's colour: a span program, not the
    // colours passed through.
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    const f32 tri[3][3] = {{20, 20, -0.25f}, {600, 240, -0.25f}, {20, 460, -0.25f}};
    const u8 rgb[2][3] = {{200, 100, 50}, {7, 250, 90}};
    for (int t = 0; t < 2; ++t) {
      GXSetZMode(GX_TRUE, t == 0 ? GX_ALWAYS : func, GX_TRUE);
      ColouredTriangle(tri, rgb[t]);
    }
    ReadEfb(out);
  };
  for (const Case& c : cases) {
    draw(c.func, true, &fast_);
    draw(c.func, false, &slow_);
    EXPECT_LT(FirstDifference(fast_, slow_), 0) << "func " << c.func;
    EXPECT_EQ(fast_.rgb[(240 * 640 + 100) * 3 + 1], c.drawn ? 250 : 100) << "func " << c.func;
  }
}

// A power-of-two repeat's 2 by 2 blocks hold each texel and its wrapped
// right, lower and lower-right neighbours, channel by channel; other maps
// have none; rewritten memory is decoded again into new blocks.
TEST(GXTexCache, QuadsHoldEachTexelsWrappedBlock) {
  struct Case {
    s32 width, height;
    u32 wrapS, wrapT;
    bool quads;
  };
  const Case cases[] = {
      {1, 1, GX_REPEAT, GX_REPEAT, true},   {8, 4, GX_REPEAT, GX_REPEAT, true},
      {4, 64, GX_REPEAT, GX_REPEAT, true},  {256, 256, GX_REPEAT, GX_REPEAT, true},
      {8, 8, GX_CLAMP, GX_REPEAT, false},   {8, 8, GX_REPEAT, GX_MIRROR, false},
      {12, 8, GX_REPEAT, GX_REPEAT, false}, {512, 256, GX_REPEAT, GX_REPEAT, false},
  };
  Rng rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::vector<u8> image(GXTex_LevelBytes(GX_TF_RGBA8, u32(c.width), u32(c.height)));
    for (u8& b : image) b = Byte(rng);
    SoftMap m{};
    m.image = image.data(), m.width = c.width, m.height = c.height;
    m.format = GX_TF_RGBA8, m.wrapS = c.wrapS, m.wrapT = c.wrapT, m.linear = true;
    SoftTexCache cache;
    for (int pass = 0; pass < 2; ++pass) {
      const u32* quads = cache.Quads(m);
      ASSERT_EQ(quads != nullptr, c.quads);
      if (!quads) break;
      const u32* t = cache.Texels(m);
      const auto texel = [&](s32 x, s32 y) { return t[size_t(y % c.height) * size_t(c.width) + size_t(x % c.width)]; };
      for (s32 y = 0; y < c.height; ++y) {
        for (s32 x = 0; x < c.width; ++x) {
          const u8* q = reinterpret_cast<const u8*>(quads) + (size_t(y) * size_t(c.width) + size_t(x)) * 16;
          const u32 block[4] = {texel(x, y), texel(x, y + 1), texel(x + 1, y), texel(x + 1, y + 1)};
          for (int ch = 0; ch < 4; ++ch) {
            for (int k = 0; k < 4; ++k) ASSERT_EQ(q[4 * ch + k], u8(block[k] >> (8 * ch))) << x << "," << y;
          }
        }
      }
      // The image changes under the cache, which is told so.
      for (u8& b : image) b = u8(b ^ 0x5A);
      cache.InvalidateAll();
    }
  }
}

}  // namespace fast_path_test
