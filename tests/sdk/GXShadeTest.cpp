#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "sdk/gx/GXTexFormat.h"
#include "tests/sdk/GXTestUtil.h"

namespace {

constexpr GXColor kWhite{255, 255, 255, 255};

class GXShade : public GXPixelTest {
 protected:
  void SetUp() override {
    GXPixelTest::SetUp();
    UseTexturedVertices();
  }

  // Position, colour and one texture coordinate, all direct; coordinate 0
  // generated from TEX0 through the identity.
  static void UseTexturedVertices() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  }

  // A y-up rectangle whose top-left corner takes (s0, t0) and bottom-right
  // (s1, t1): texture rows run down the screen.
  static void TexRect(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1, GXColor c = kWhite) {
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    TexVertex(x0, y0, c, s0, t1);
    TexVertex(x1, y0, c, s1, t1);
    TexVertex(x0, y1, c, s0, t0);
    TexVertex(x1, y1, c, s1, t0);
    GXEnd();
  }

  static void TexVertex(f32 x, f32 y, GXColor c, f32 s, f32 t) {
    GXPosition3f32(x, y, -0.5f);
    GXColor4u8(c.r, c.g, c.b, c.a);
    GXTexCoord2f32(s, t);
  }

  // One stage showing map 0's texels.
  static void ReplaceStage() {
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  }

  static void LoadTexture(GXTexObj* obj, void* texels, u16 w, u16 h, GXTexFmt fmt, GXTexWrapMode wrap,
                          GXTexFilter filter, GXTexMapID map = GX_TEXMAP0) {
    GXInitTexObj(obj, texels, w, h, fmt, wrap, wrap, GX_FALSE);
    GXInitTexObjLOD(obj, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(obj, map);
  }

  // Copies a y-up rectangle of the EFB into `out` in `format`.
  static void CopyRect(u32 x0, u32 y0, u32 w, u32 h, u32 format, std::vector<u8>* out, GXBool clear) {
    out->assign(GXGetTexBufferSize(static_cast<u16>(w), static_cast<u16>(h), format, GX_FALSE, 0), 0xEE);
    GXSetTexCopySrc(static_cast<u16>(x0), static_cast<u16>(480 - y0 - h), static_cast<u16>(w), static_cast<u16>(h));
    GXSetTexCopyDst(static_cast<u16>(w), static_cast<u16>(h), format, GX_FALSE);
    GXCopyTex(out->data(), clear);
  }
};

std::vector<u8> Rgb(const u8* p) { return {p[0], p[1], p[2]}; }

TEST_F(GXShade, TwoPaletteTexelGivesItsThirtyTwoBitColour) {
  // Every texel is index 7; palette one holds (I 200, A 100), two (I 50, A 255).
  std::vector<u8> texels(GXGetTexBufferSize(8, 4, GX_TF_C8, GX_FALSE, 0), 7);
  std::vector<u8> pal(1024, 0);
  pal[7 * 2] = 100, pal[7 * 2 + 1] = 200;
  pal[512 + 7 * 2] = 255, pal[512 + 7 * 2 + 1] = 50;
  GXTlutObj tl[2];
  GXTexObj tex[2];
  for (u32 i = 0; i < 2; ++i) {
    GXInitTlutObj(&tl[i], pal.data() + 512 * i, GX_TL_IA8, 256);
    GXLoadTlut(&tl[i], i);
    GXInitTexObjCI(&tex[i], texels.data(), 8, 4, GX_TF_C8, GX_CLAMP, GX_CLAMP, GX_FALSE, i);
    GXInitTexObjLOD(&tex[i], GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&tex[i], static_cast<GXTexMapID>(i));
  }
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 0, 0});
  GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
  GXSetNumTevStages(3);
  // Stage 0: (I1, A1, 0) through K0; stage 1 adds (0, 0, I2) and alpha A2.
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
  GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP2);
  GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K1_A);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV);
  // Stage 2: times the raster colour.
  GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevAlphaIn(GX_TEVSTAGE2, GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO);
  for (u32 st = 0; st < 3; ++st) {
    GXSetTevColorOp(static_cast<GXTevStageID>(st), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(static_cast<GXTevStageID>(st), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  }
  // Alpha shows through the compare: drawn only where it is exactly 255.
  GXSetAlphaCompare(GX_EQUAL, 255, GX_AOP_AND, GX_ALWAYS, 0);
  TexRect(10, 10, 18, 14, 0, 0, 1, 1);
  GXSetAlphaCompare(GX_EQUAL, 254, GX_AOP_AND, GX_ALWAYS, 0);
  TexRect(30, 10, 38, 14, 0, 0, 1, 1);
  GXFrame f = Grab();
  EXPECT_EQ(Rgb(f.At(12, 480 - 12)), (std::vector<u8>{200, 100, 50}));
  EXPECT_TRUE(f.IsBlack(32, 480 - 12));
}

TEST_F(GXShade, Rgba8CopySampledBackIsTheIdentityAndIdsCompareExactly) {
  // A Gouraud quad gives many colours; the copy reads them back exactly.
  UseDirectColourVertices();
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
  Vertex(0, 448, -0.5f, GXColor{255, 0, 30, 255});
  Vertex(64, 448, -0.5f, GXColor{0, 255, 90, 255});
  Vertex(0, 480, -0.5f, GXColor{10, 20, 255, 255});
  Vertex(64, 480, -0.5f, GXColor{250, 240, 0, 255});
  GXEnd();
  GXFrame before = Grab(false);
  std::vector<u8> copy;
  CopyRect(0, 448, 64, 32, GX_TF_RGBA8, &copy, GX_TRUE);
  std::vector<u8> decoded(64 * 32 * 4);
  GXTex_Decode(GX_TF_RGBA8, copy.data(), 64, 32, nullptr, decoded.data());
  u32 wrong = 0;
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 64; ++x) {
      const u8* d = &decoded[(y * 64 + x) * 4];
      wrong += Rgb(d) == Rgb(before.At(x, y)) && d[3] == 255 ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);
  GXFrame cleared = Grab(false);
  EXPECT_TRUE(cleared.IsBlack(10, 10)) << "the copy cleared its rectangle";

  // Drawn back one texel a pixel, the copy is the same image.
  UseTexturedVertices();
  GXTexObj tex;
  LoadTexture(&tex, copy.data(), 64, 32, GX_TF_RGBA8, GX_CLAMP, GX_NEAR);
  ReplaceStage();
  TexRect(100, 100, 164, 132, 0, 0, 1, 1);
  GXFrame back = Grab();
  wrong = 0;
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 64; ++x) wrong += Rgb(back.At(100 + x, 480 - 132 + y)) == Rgb(before.At(x, y)) ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0u);

  // An id map: the left half holds the id, the right half the id with green
  // one higher. A2 + (TEXC == C1 ? A1 : 0).
  const GXColor id{12, 34, 56, 255};
  UseDirectColourVertices();
  GXSetNumTevStages(1);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  Rect(0, 448, 32, 480, -0.5f, id);
  Rect(32, 448, 64, 480, -0.5f, GXColor{12, 35, 56, 255});
  CopyRect(0, 448, 64, 32, GX_TF_RGBA8, &copy, GX_TRUE);
  UseTexturedVertices();
  LoadTexture(&tex, copy.data(), 64, 32, GX_TF_RGBA8, GX_CLAMP, GX_NEAR);
  GXSetTevColor(GX_TEVREG1, GXColor{id.r, id.g, id.b, 200});
  GXSetTevColor(GX_TEVREG2, GXColor{0, 0, 0, 50});
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_TEXC, GX_CC_C1, GX_CC_A1, GX_CC_A2);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  struct Case {
    GXTevOp op;
    std::vector<u8> match, greenOff;
  } cases[] = {
      // Lane by lane: only green misses.
      {GX_TEV_COMP_RGB8_EQ, {250, 250, 250}, {250, 50, 250}},
      // Blue:green:red as one number: all or nothing.
      {GX_TEV_COMP_BGR24_EQ, {250, 250, 250}, {50, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    GXSetTevColorOp(GX_TEVSTAGE0, c.op, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    TexRect(100, 100, 164, 132, 0, 0, 1, 1);
    GXFrame f = Grab();
    EXPECT_EQ(Rgb(f.At(110, 480 - 110)), c.match);
    EXPECT_EQ(Rgb(f.At(150, 480 - 110)), c.greenOff);
  }
}

TEST_F(GXShade, BlendPairsAndAlphaCompare) {
  // Destination (40, 80, 200); source (200, 100, 0) with alpha 128.
  struct Case {
    GXBlendFactor src, dst;
    std::vector<u8> expect;
  } cases[] = {
      {GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, {120, 90, 100}},
      {GX_BL_ONE, GX_BL_ONE, {240, 180, 200}},
      {GX_BL_ZERO, GX_BL_INVSRCCLR, {9, 49, 200}},
      {GX_BL_DSTCLR, GX_BL_ZERO, {31, 31, 0}},
  };
  UseDirectColourVertices();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src << "," << c.dst);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    Rect(10, 10, 20, 20, -0.5f, GXColor{40, 80, 200, 255});
    GXSetBlendMode(GX_BM_BLEND, c.src, c.dst, GX_LO_COPY);
    Rect(10, 10, 20, 20, -0.6f, GXColor{200, 100, 0, 128});
    GXFrame f = Grab();
    EXPECT_EQ(Rgb(f.At(15, 480 - 15)), c.expect);
  }
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);

  // Alpha compare at half: GEQUAL 128 keeps 128 and 129, drops 127.
  GXSetAlphaCompare(GX_GEQUAL, 128, GX_AOP_AND, GX_ALWAYS, 0);
  for (u8 a : {127, 128, 129})
    Rect(10 + (a - 127) * 20.0f, 10, 20 + (a - 127) * 20.0f, 20, -0.5f, GXColor{255, 255, 255, a});
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsBlack(15, 480 - 15));
  EXPECT_TRUE(f.IsColour(35, 480 - 15, 255, 255, 255));
  EXPECT_TRUE(f.IsColour(55, 480 - 15, 255, 255, 255));

  // A discarded pixel writes Z only when Z comes before the texture stage.
  for (GXBool before : {GX_TRUE, GX_FALSE}) {
    SCOPED_TRACE(before);
    GXSetZCompLoc(before);
    GXSetAlphaCompare(GX_GEQUAL, 128, GX_AOP_AND, GX_ALWAYS, 0);
    Rect(10, 10, 20, 20, -0.9f, GXColor{255, 255, 255, 0});  // near, discarded
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    Rect(10, 10, 20, 20, -0.5f, GXColor{0, 255, 0, 255});  // farther
    GXFrame g = Grab();
    EXPECT_EQ(g.IsColour(15, 480 - 15, 0, 255, 0), before == GX_FALSE);
  }
}

TEST_F(GXShade, TevKeepsTheSignedRangeOfUnclampedStages) {
  UseDirectColourVertices();
  GXSetTevColorS10(GX_TEVREG0, GXColorS10{-100, 0, 300, 0});
  GXSetTevKColor(GX_KCOLOR0, GXColor{150, 150, 150, 255});
  GXSetNumTevStages(2);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0);
  GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K0);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ONE, GX_CC_KONST, GX_CC_CPREV);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
  // (C0 + 150) * 2: unclamped (-100, 0, 300) gives (100, 255, 255); clamped
  // to (0, 0, 255) first it gives (255, 255, 255).
  struct Case {
    GXBool clamp;
    std::vector<u8> expect;
  } cases[] = {{GX_FALSE, {100, 255, 255}}, {GX_TRUE, {255, 255, 255}}};
  for (const Case& c : cases) {
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, c.clamp, GX_TEVPREV);
    Rect(10, 10, 20, 20, -0.5f, kWhite);
    GXFrame f = Grab();
    EXPECT_EQ(Rgb(f.At(15, 480 - 15)), c.expect) << int{c.clamp};
  }
  // SUB with a half bias: 200 - 255 * 0.5 + 128, with KONST 1/2 as c.
  GXSetNumTevStages(1);
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_1_2);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ONE, GX_CC_KONST, GX_CC_RASC);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ADDHALF, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  Rect(10, 10, 20, 20, -0.5f, GXColor{200, 100, 0, 255});
  GXFrame f = Grab();
  EXPECT_EQ(Rgb(f.At(15, 480 - 15)), (std::vector<u8>{200, 100, 0}));
}

// Normals as the processor reads arrays: big-endian floats.
std::vector<u8> NormalArray(std::initializer_list<std::array<f32, 3>> normals) {
  std::vector<u8> out;
  for (const auto& n : normals) {
    for (f32 c : n) {
      u32 u;
      std::memcpy(&u, &c, 4);
      for (int b = 3; b >= 0; --b) out.push_back(static_cast<u8>(u >> (8 * b)));
    }
  }
  return out;
}

// Position and an indexed normal, optionally one texture coordinate.
void UseLitVertices(const std::vector<u8>& normals, bool tex) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
  if (tex) GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetArray(GX_VA_NRM, normals.data(), 12);
}

// A lit square of half-size 4 about (cx, cy) at eye z -0.5, every corner with
// normal `n`: its corners are equally far from a light above its centre.
void LitSquare(f32 cx, f32 cy, u16 n) {
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const f32 c[4][2] = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};
  for (const auto& k : c) {
    GXPosition3f32(cx + k[0], cy + k[1], -0.5f);
    GXNormal1x16(n);
  }
  GXEnd();
}

void LoadLight(f32 x, f32 y, f32 z, f32 a0, const f32 k[3]) {
  GXLightObj light;
  std::memset(&light, 0, sizeof light);
  GXInitLightPos(&light, x, y, z);
  GXInitLightColor(&light, kWhite);
  GXInitLightAttn(&light, a0, 0, 0, k[0], k[1], k[2]);
  GXLoadLightObjImm(&light, GX_LIGHT0);
}

TEST_F(GXShade, SpotLightFallsOffWithDistanceAndAZeroDenominatorGivesNoLight) {
  std::vector<u8> normals = NormalArray({{0, 0, 1}});
  UseLitVertices(normals, false);
  GXSetNumTexGens(0);
  GXSetNumChans(1);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
  GXSetChanMatColor(GX_COLOR0A0, kWhite);
  GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
  // The light-state rule: angular a0 = a k, distance terms (0, 1, 0): a corner
  // at distance d under a light at height h gets 255 (h / d) (a0 / d).
  const f32 byDistance[3] = {0, 1, 0};
  struct Case {
    f32 a0, h;
    const f32* k;
  } cases[] = {{10, 20, byDistance}, {10, 40, byDistance}, {50, 20, byDistance}, {0, 20, byDistance}};
  for (const Case& c : cases) {
    LoadLight(100, 100, -0.5f + c.h, c.a0, c.k);
    LitSquare(100, 100, 0);
    GXFrame f = Grab();
    f64 d2 = 32.0 + f64{c.h} * c.h;
    f64 expect = 255.0 * std::min(1.0, c.a0 * c.h / d2);
    SCOPED_TRACE(::testing::Message() << c.a0 << " " << c.h);
    EXPECT_NEAR(f.At(100, 480 - 100)[0], expect, 1.0);
  }
  // No distance terms: the denominator is zero and the light adds nothing.
  const f32 none[3] = {0, 0, 0};
  LoadLight(100, 100, 19.5f, 10, none);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{30, 30, 30, 30});
  LitSquare(100, 100, 0);
  GXFrame f = Grab();
  EXPECT_TRUE(f.IsColour(100, 480 - 100, 30, 30, 30));
}

TEST_F(GXShade, SpecularShininess32PeaksAtOneWhereNormalMeetsTheHalfAngle) {
  // Normals whose N.H is 1, 0.99, 0.95, and one facing away (N.L < 0).
  auto tilted = [](f32 c) { return std::array<f32, 3>{std::sqrt(1 - c * c), 0, c}; };
  std::vector<u8> normals = NormalArray({tilted(1), tilted(0.99f), tilted(0.95f), {0, 0, -1}});
  UseLitVertices(normals, false);
  GXSetNumTexGens(0);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
  GXSetChanMatColor(GX_COLOR0A0, kWhite);
  GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_NONE, GX_AF_SPEC);
  GXLightObj light;
  std::memset(&light, 0, sizeof light);
  GXInitSpecularDir(&light, 0, 0, -1);  // shining the way the eye looks
  GXInitLightAttn(&light, 0, 0, 1, 16, 0, -15);
  GXInitLightColor(&light, kWhite);
  GXLoadLightObjImm(&light, GX_LIGHT0);
  for (u16 n = 0; n < 4; ++n) LitSquare(20 + 20.0f * n, 100, n);
  GXFrame f = Grab();
  // c^2 / (16 - 15 c^2)
  const f64 expect[4] = {255, 255 * 0.9801 / (16 - 15 * 0.9801), 255 * 0.9025 / (16 - 15 * 0.9025), 0};
  for (u16 n = 0; n < 4; ++n) EXPECT_NEAR(f.At(20 + 20 * n, 480 - 100)[0], expect[n], 1.0) << n;
}

TEST_F(GXShade, IndirectSwizzlerReadsALinearPlaneExactly) {
  // A 640 by 8 plane of 8-bit samples stored row after row.
  const u32 w = 640, h = 8, n = w / 8, sw = 128;
  std::vector<u8> plane(w * h);
  for (u32 y = 0; y < h; ++y) {
    for (u32 x = 0; x < w; ++x) plane[y * w + x] = static_cast<u8>(x * 7 + y * 31 + (x >> 3) * 13);
  }
  // The swizzler: texel (k, r) holds the offset (s, t) = (i / 4 - k, i % 4 - r)
  // plus 128, i = r n + k, as IA8 (A = s, I = t).
  std::vector<u8> offsets(sw * 4 * 4, 0);
  for (u32 r = 0; r < 4; ++r) {
    for (u32 k = 0; k < n; ++k) {
      u32 i = r * n + k;
      u8* p = &offsets[(r * sw + k) * 4];
      p[0] = p[1] = p[2] = static_cast<u8>(static_cast<s32>(i % 4) - static_cast<s32>(r) + 128);
      p[3] = static_cast<u8>(static_cast<s32>(i / 4) - static_cast<s32>(k) + 128);
    }
  }
  std::vector<u8> swizzler(GXGetTexBufferSize(sw, 4, GX_TF_IA8, GX_FALSE, 0));
  ASSERT_TRUE(GXTex_Encode(GX_TF_IA8, offsets.data(), sw, 4, swizzler.data()));
  GXTexObj planeTex, swizTex;
  LoadTexture(&planeTex, plane.data(), w, h, GX_TF_I8, GX_CLAMP, GX_NEAR, GX_TEXMAP0);
  LoadTexture(&swizTex, swizzler.data(), sw, 4, GX_TF_IA8, GX_REPEAT, GX_NEAR, GX_TEXMAP1);
  // Coordinate 1 covers one swizzler texel per 8 pixels, repeating every 4 rows.
  const f32 swizMtx[2][4] = {{f32(n) / sw, 0, 0, 0}, {0, f32(h) / 4, 0, 0}};
  GXLoadTexMtxImm(swizMtx, GX_TEXMTX1, GX_MTX2x4);
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX1, GX_FALSE, GX_PTIDENTITY);
  GXSetNumIndStages(1);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
  const f32 ind[2][3] = {{0.5f, 0, 0}, {0, 0.0625f, 0}};
  GXSetIndTexMtx(GX_ITM_0, ind, 4);
  ReplaceStage();
  GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE,
                   GX_FALSE, GX_ITBA_OFF);
  TexRect(0, 480 - h, w, 480, 0, 0, 1, 1);
  GXFrame f = Grab();
  u32 wrong = 0;
  for (u32 y = 0; y < h; ++y) {
    for (u32 x = 0; x < w; ++x) wrong += f.At(x, y)[0] == plane[y * w + x] ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0u);
  // Direct again, the same quad reads the plane as tiles: not the picture.
  GXSetTevDirect(GX_TEVSTAGE0);
  TexRect(0, 480 - h, w, 480, 0, 0, 1, 1);
  GXFrame tiled = Grab();
  EXPECT_NE(tiled.At(8, 1)[0], plane[1 * w + 8]);
}

// Distinct colours per texel of a w by h RGBA8 texture.
std::vector<u8> Palette(u32 w, u32 h, std::vector<u8>* rgba) {
  rgba->resize(w * h * 4);
  for (u32 i = 0; i < w * h; ++i) {
    (*rgba)[i * 4] = static_cast<u8>(i * 40), (*rgba)[i * 4 + 1] = static_cast<u8>(255 - i * 17);
    (*rgba)[i * 4 + 2] = static_cast<u8>(i * 91), (*rgba)[i * 4 + 3] = 255;
  }
  std::vector<u8> tex(GXGetTexBufferSize(static_cast<u16>(w), static_cast<u16>(h), GX_TF_RGBA8, GX_FALSE, 0));
  GXTex_Encode(GX_TF_RGBA8, rgba->data(), w, h, tex.data());
  return tex;
}

s32 WrapRef(s32 i, s32 n, GXTexWrapMode mode) {
  if (mode == GX_CLAMP) return std::clamp(i, 0, n - 1);
  s32 p = ((i % (2 * n)) + 2 * n) % (2 * n);
  if (mode == GX_REPEAT) return p % n;
  return p < n ? p : 2 * n - 1 - p;
}

TEST_F(GXShade, WrapModesAtSizesThatAreNotPowersOfTwoAndBilinearWeights) {
  // A 5 by 3 texture over 15 by 9 pixels from -1 to 2: pixel p reads texel p - 5
  // across and p - 3 down, wrapped.
  const u32 w = 5, h = 3;
  std::vector<u8> rgba;
  std::vector<u8> tex = Palette(w, h, &rgba);
  ReplaceStage();
  for (GXTexWrapMode mode : {GX_CLAMP, GX_REPEAT, GX_MIRROR}) {
    SCOPED_TRACE(mode);
    GXTexObj obj;
    LoadTexture(&obj, tex.data(), w, h, GX_TF_RGBA8, mode, GX_NEAR);
    TexRect(0, 480 - 9, 15, 480, -1, -1, 2, 2);
    GXFrame f = Grab();
    u32 wrong = 0;
    for (s32 y = 0; y < 9; ++y) {
      for (s32 x = 0; x < 15; ++x) {
        s32 tx = WrapRef(x - 5, w, mode), ty = WrapRef(y - 3, h, mode);
        wrong += Rgb(f.At(x, y)) == Rgb(&rgba[(ty * w + tx) * 4]) ? 0 : 1;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
  // Bilinear: black and white texels over 4 pixels give quarter steps.
  std::vector<u8> bw = {0, 0, 0, 255, 255, 255, 255, 255};
  std::vector<u8> bwTex(GXGetTexBufferSize(2, 1, GX_TF_RGBA8, GX_FALSE, 0));
  GXTex_Encode(GX_TF_RGBA8, bw.data(), 2, 1, bwTex.data());
  GXTexObj obj;
  LoadTexture(&obj, bwTex.data(), 2, 1, GX_TF_RGBA8, GX_CLAMP, GX_LINEAR);
  TexRect(0, 479, 4, 480, 0, 0, 1, 1);
  GXFrame f = Grab();
  EXPECT_EQ((std::vector<u8>{f.At(0, 0)[0], f.At(1, 0)[0], f.At(2, 0)[0], f.At(3, 0)[0]}),
            (std::vector<u8>{0, 64, 191, 255}));
}

TEST_F(GXShade, TexgenFromPositionAndNormalThroughTheGamesMatrixSlots) {
  const u32 w = 8, h = 8;
  std::vector<u8> rgba;
  std::vector<u8> tex = Palette(w, h, &rgba);
  GXTexObj obj;
  LoadTexture(&obj, tex.data(), w, h, GX_TF_RGBA8, GX_CLAMP, GX_NEAR);
  ReplaceStage();
  // From position, 3x4 with the divide: (x, y, 64) over 64, then post matrix
  // 76 halving s.
  const f32 m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 64}};
  GXLoadTexMtxImm(m, GX_TEXMTX9, GX_MTX3x4);
  const f32 post[3][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadTexMtxImm(post, GX_PTTEXMTX4, GX_MTX3x4);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX9, GX_FALSE, GX_PTTEXMTX4);
  TexRect(0, 0, 128, 64, 0, 0, 0, 0);
  GXFrame f = Grab();
  u32 wrong = 0;
  for (u32 row = 416; row < 480; ++row) {
    for (u32 x = 0; x < 128; ++x) {
      u32 tx = x / 16, ty = (479 - row) / 8;
      wrong += Rgb(f.At(x, row)) == Rgb(&rgba[(ty * w + tx) * 4]) ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);

  // From the normal, normalised, through matrix 4 and post matrix 76 as the
  // environment stage does: (0.3, 0, 0.4) normalises to s = 0.8, texel 6.
  std::vector<u8> normals = NormalArray({{0.3f, 0, 0.4f}});
  UseLitVertices(normals, false);
  const f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  const f32 clipToTex[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 0, 1}};
  GXLoadTexMtxImm(id, GX_TEXMTX4, GX_MTX3x4);
  GXLoadTexMtxImm(clipToTex, GX_PTTEXMTX4, GX_MTX3x4);
  for (GXBool norm : {GX_TRUE, GX_FALSE}) {
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX4, norm, GX_PTTEXMTX4);
    LitSquare(100, 100, 0);
    GXFrame g = Grab();
    u32 tx = norm ? 6 : 5;  // unnormalised s = 0.65
    EXPECT_EQ(Rgb(g.At(100, 480 - 100)), Rgb(&rgba[(4 * w + tx) * 4])) << int{norm};
  }
}

TEST_F(GXShade, CopiesToIntensityAndDepthAndWhatTheyClear) {
  UseDirectColourVertices();
  Rect(0, 472, 8, 480, -0.25f, GXColor{200, 100, 50, 255});  // window Z 0.75
  std::vector<u8> copy;
  // I8: (77 R + 150 G + 29 B + 128) >> 8 = 124; IA8 adds alpha 255.
  CopyRect(0, 472, 8, 4, GX_TF_I8, &copy, GX_FALSE);
  u8 t[4];
  GXTex_Texel(GX_TF_I8, copy.data(), 8, 3, 2, nullptr, t);
  EXPECT_EQ(t[0], 124);
  CopyRect(0, 472, 8, 4, GX_TF_IA8, &copy, GX_FALSE);
  GXTex_Texel(GX_TF_IA8, copy.data(), 8, 3, 2, nullptr, t);
  EXPECT_EQ((std::vector<u8>{t[0], t[3]}), (std::vector<u8>{124, 255}));
  CopyRect(0, 472, 8, 4, GX_TF_RGB565, &copy, GX_FALSE);
  GXTex_Texel(GX_TF_RGB565, copy.data(), 8, 3, 2, nullptr, t);
  EXPECT_EQ(Rgb(t), (std::vector<u8>{206, 101, 49}));
  // Z8: the high byte of the 24-bit Z, 0.75 of the way: 0xBF.
  GXSetCopyClear(GXColor{9, 9, 9, 9}, 0x123456);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE);
  CopyRect(0, 472, 8, 4, GX_TF_Z8, &copy, GX_TRUE);
  GXTex_Texel(GX_TF_Z8, copy.data(), 8, 3, 2, nullptr, t);
  EXPECT_EQ(t[0], 0xBF);
  // With Z update off the clear kept Z: the copy again reads the same.
  CopyRect(0, 472, 8, 4, GX_TF_Z8, &copy, GX_FALSE);
  GXTex_Texel(GX_TF_Z8, copy.data(), 8, 3, 2, nullptr, t);
  EXPECT_EQ(t[0], 0xBF);
  // With it on, the clear takes Z too; the colour was cleared either way.
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  CopyRect(0, 472, 8, 4, GX_TF_Z8, &copy, GX_TRUE);
  CopyRect(0, 472, 8, 4, GX_TF_Z8, &copy, GX_FALSE);
  GXTex_Texel(GX_TF_Z8, copy.data(), 8, 3, 2, nullptr, t);
  EXPECT_EQ(t[0], 0x12);
  GXFrame f = Grab(false);
  EXPECT_TRUE(f.IsColour(3, 6, 9, 9, 9));
  EXPECT_TRUE(f.IsColour(3, 2, 200, 100, 50)) << "outside the copied rows";
}

TEST_F(GXShade, TexturesAreReadFromMemoryAtEachDraw) {
  std::vector<u8> texels(GXGetTexBufferSize(8, 4, GX_TF_I8, GX_FALSE, 0), 40);
  GXTexObj obj;
  LoadTexture(&obj, texels.data(), 8, 4, GX_TF_I8, GX_REPEAT, GX_NEAR);
  ReplaceStage();
  TexRect(0, 470, 10, 480, 0, 0, 1, 1);
  std::fill(texels.begin(), texels.end(), u8{90});
  GXInvalidateTexAll();
  TexRect(20, 470, 30, 480, 0, 0, 1, 1);
  GXFrame f = Grab();
  EXPECT_EQ(f.At(5, 5)[0], 40);
  EXPECT_EQ(f.At(25, 5)[0], 90);
}

TEST_F(GXShade, GoldenTexturedLitTwoStageQuad) {
  // Map 0: a 32 by 32 RGB565 check of 8 by 8 squares; map 1: a 64 by 64 I8
  // ring.
  std::vector<u8> check(32 * 32 * 4), ring(64 * 64 * 4);
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) {
      u8* p = &check[(y * 32 + x) * 4];
      bool odd = ((x / 8) + (y / 8)) % 2;
      p[0] = odd ? 248 : 64, p[1] = odd ? 200 : 32, p[2] = odd ? 40 : 160, p[3] = 255;
    }
  }
  for (u32 y = 0; y < 64; ++y) {
    for (u32 x = 0; x < 64; ++x) {
      f64 r = std::hypot(x - 31.5, y - 31.5);
      u8 v = static_cast<u8>(std::clamp(255.0 - std::fabs(r - 20.0) * 40.0, 0.0, 255.0));
      u8* p = &ring[(y * 64 + x) * 4];
      p[0] = p[1] = p[2] = p[3] = v;
    }
  }
  std::vector<u8> t0(GXGetTexBufferSize(32, 32, GX_TF_RGB565, GX_FALSE, 0));
  std::vector<u8> t1(GXGetTexBufferSize(64, 64, GX_TF_I8, GX_FALSE, 0));
  GXTex_Encode(GX_TF_RGB565, check.data(), 32, 32, t0.data());
  GXTex_Encode(GX_TF_I8, ring.data(), 64, 64, t1.data());
  GXTexObj o0, o1;
  LoadTexture(&o0, t0.data(), 32, 32, GX_TF_RGB565, GX_REPEAT, GX_LINEAR, GX_TEXMAP0);
  LoadTexture(&o1, t1.data(), 64, 64, GX_TF_I8, GX_CLAMP, GX_LINEAR, GX_TEXMAP1);

  // Corner normals lean inward; a point light in front of the quad's upper
  // left.
  std::vector<u8> normals =
      NormalArray({{0.3f, 0.3f, 0.9f}, {-0.3f, 0.3f, 0.9f}, {-0.3f, -0.3f, 0.9f}, {0.3f, -0.3f, 0.9f}});
  UseLitVertices(normals, true);
  const f32 k[3] = {1, 0, 0};
  LoadLight(200, 340, 120, 1, k);
  GXSetNumChans(1);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{50, 50, 50, 255});
  GXSetChanMatColor(GX_COLOR0A0, kWhite);
  GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);

  // Coordinate 0 repeats the check three times; coordinate 1 is TEX0 as is.
  const f32 scale3[2][4] = {{3, 0, 0, 0}, {0, 3, 0, 0}};
  GXLoadTexMtxImm(scale3, GX_TEXMTX0, GX_MTX2x4);
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  // Stage 0: check times light; stage 1: plus K0 times the ring.
  GXSetNumTevStages(2);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
  GXSetTevKColor(GX_KCOLOR0, GXColor{40, 90, 255, 255});
  GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K0);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);

  const f32 c[4][4] = {{120, 90, 0, 1}, {520, 90, 1, 1}, {520, 390, 1, 0}, {120, 390, 0, 0}};
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (u16 i = 0; i < 4; ++i) {
    GXPosition3f32(c[i][0], c[i][1], -0.5f);
    GXNormal1x16(i);
    GXTexCoord2f32(c[i][2], c[i][3]);
  }
  GXEnd();
  GXFrame f = Grab();
  // Structure: black outside the quad, lit inside, brighter towards the light.
  EXPECT_TRUE(f.IsBlack(100, 240));
  EXPECT_FALSE(f.IsBlack(130, 100));
  auto sum = [&](u32 x, u32 row) { return f.At(x, row)[0] + f.At(x, row)[1] + f.At(x, row)[2]; };
  EXPECT_GT(sum(140, 170), sum(500, 380));
  ExpectGolden(f, 0x514e138eeaf205f7ull, "textured_lit_two_stage");
}

}  // namespace
