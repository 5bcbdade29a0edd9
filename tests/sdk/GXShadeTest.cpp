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

}  // namespace
