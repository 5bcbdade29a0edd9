// The material table, the set-ups the drawing functions choose (textured,
// two-palette and video frame), the geometry format and the vertex-descriptor
// save and restore.
#include "render/GLMaterial.h"

#include "render/GLContext.h"
#include "render/GLMatrix.h"
#include "render/GLTexture.h"
#include "sdk/os/OS.h"

// Each row gives the stages, texture coordinates and texture maps its set-up uses. The first two
// must equal what the set-up passes to Counts, because appended stages are placed after them. Row
// 0 has no set-up.
const GLMaterial gMaterials[GL_MATERIAL_COUNT] = {
    {0, 0, 0, nullptr},
    {1, 1, 1, SetupGLTextureVertexColorMaterial},
    {3, 1, 2, SetupGLPalTextureVertexColorMaterial},
    {2, 1, 2, SetupPalTextureMaterial},
    {3, 1, 2, SetupPalTextureVertexColorMaterial},
    {3, 1, 2, SetupPalTextureVertexColorMaterial_Specular},
    {4, 2, 3, SetupPalTextureVertexColorMaterial_Specular_Mask},
    {1, 1, 1, SetupTextureMaterial},
    {1, 1, 1, SetupTextureVertexColorMaterial},
    {1, 1, 1, SetupTextureVertexColorMaterial_Specular},
    {2, 2, 2, SetupTextureVertexColorMaterial_Specular_Mask},
    {2, 1, 1, SetupTextureVertexColorMaterial_ModulateColor},
    {4, 2, 3, SetupTHPMaterial},
};

u32 gCurrentMaterialType;
u32 gCurrentNumTevStages;
u32 gCurrentNumTexCoordGens;
// Starts as the terminator alone, so a ResetGXStates before any save enables no attribute. The
// extra entry leaves room for the terminator of a full list.
GXVtxDescList attr_list[GX_VA_MAX_ATTR + 1] = {{GX_VA_NULL, GX_NONE}};

namespace {

struct TevInputs {
  GXTevColorArg c[4];
  GXTevAlphaArg a[4];
};

// One stage computing d + (1 - c) a + c b, added, into the previous colour.
void Stage(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID chan, const TevInputs& in,
           GXTevScale scale = GX_CS_SCALE_1, GXBool clamp = GX_TRUE) {
  GXSetTevOrder(stage, coord, map, chan);
  GXSetTevColorIn(stage, in.c[0], in.c[1], in.c[2], in.c[3]);
  GXSetTevAlphaIn(stage, in.a[0], in.a[1], in.a[2], in.a[3]);
  GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, scale, clamp, GX_TEVPREV);
  GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, clamp, GX_TEVPREV);
}

void Counts(u8 stages, u8 coords, u8 chans) {
  GXSetNumTevStages(stages);
  GXSetNumTexGens(coords);
  GXSetNumChans(chans);
}

}  // namespace

// ---- Bookkeeping ------------------------------------------------------------------

void SetupMaterial(u32 id) {
  if (id >= GL_MATERIAL_COUNT) {
    OSReport("SetupMaterial: no material %u\n", id);
    return;
  }
  const GLMaterial& m = gMaterials[id];
  if (m.setup) m.setup();
  // Resetting the counters on each call drops whatever stages were appended for the last draw. An
  // unknown id returns before this and leaves the previous material and counters in place.
  gCurrentNumTevStages = m.numTevStages;
  gCurrentNumTexCoordGens = m.numTexCoords;
}

u32 GetCurrentMaterialType() { return gCurrentMaterialType; }

void SetCurrentMaterialType(u32 id) {
  gCurrentMaterialType = id;
  // Puts coordinates 0 to 6 back on the first vertex coordinate through texture matrix 0, since
  // the shadow, environment and video set-ups redirect some of them. The material's stages are not
  // set up here.
  for (u32 i = GX_TEXCOORD0; i <= GX_TEXCOORD6; ++i) {
    GXSetTexCoordGen2(GXTexCoordID(i), GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
  }
}

// Bit 4 adds texture coordinates; bit 2 chooses normals in place of vertex colours, so a draw
// never has both. Flags 6 means position, normal and texture coordinate. Enabled attributes are
// 16-bit indices, so their arrays must be set before drawing.
void SetupGeometryFormat(u32 flags) {
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
  GXSetVtxDesc(GX_VA_TEX0, (flags & 4) ? GX_INDEX16 : GX_NONE);
  if (flags & 2) {
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxDesc(GX_VA_CLR0, GX_NONE);
    _glMatrix_UpdateNormalMtx();
  } else {
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_NONE);
  }
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateTextureMatrix();
  // An environment stage appended as stage 1 leaves that stage on K2, so the first two stages get
  // their own constants back here.
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K1_A);
}

// Saves the current vertex descriptor for ResetGXStates. There is one slot, so a second save
// replaces the first.
void AttemptToPreventCrash() { GXGetVtxDescv(attr_list); }

// Restores the saved descriptor after switching every attribute off. The channel count becomes 1
// whatever it was at the save; the argument is ignored and the result is always 1.
int ResetGXStates(int) {
  GXClearVtxDesc();
  GXSetVtxDescv(attr_list);
  GXSetNumChans(1);
  return 1;
}

// An IA8 texel arrives as (I, I, I, A). Table 1 turns it into (I, A, A, A), so the first palette's
// alpha reaches green; table 2 gives (I, I, I, A), so the second's intensity reaches blue.
void SetupPalettizedSwapTables() {
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_ALPHA, GX_CH_ALPHA, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP2);
  GXSetTevSwapMode(GX_TEVSTAGE2, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode(GX_TEVSTAGE3, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// ---- The set-ups the drawing functions choose ---------------------------------------

void SetupGLTextureVertexColorMaterial() {
  Counts(1, 1, 1);
  // A two-palette draw before may have left stage 0 on another swap table.
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  Stage(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO}});
}

// The texel's colour is split over two IA8 palettes: (R, G) in the first's
// intensity and alpha, (B, A) in the second's. Stage 0 takes (I1, A1) into red
// and green, stage 1 adds I2 into blue with A2 as alpha, stage 2 modulates.
void SetupGLPalTextureVertexColorMaterial() {
  Counts(3, 1, 1);
  SetupPalettizedSwapTables();
  // The constants act as masks: stage 0 keeps red and green, stage 1 blue and alpha. Intensity 200
  // with alpha 100 in the first palette gives (200, 100, 0); intensity 50 in the second adds (0,
  // 0, 50).
  GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 0, 0});
  GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 255, 255});
  Stage(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}});
  Stage(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV}});
  Stage(GX_TEVSTAGE2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0,
        {{GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO}});
}

// A video frame: luma in texture 13, the two chroma planes in 14 and 15.
void SetupTHPMaterial() {
  const u32 names[3] = {13, 14, 15};
  for (u32 i = 0; i < 3; ++i) {
    TextureObject_t* t = _glTextureManager_Find(names[i]);
    if (!t) continue;
    if (t->map != i) t->map = i, t->dirty = 1;
    t->Flush();
  }
  Counts(4, 2, 0);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  // Red and blue build up in the colour, green in the alpha. The offsets are negative in places,
  // hence the signed register, and cancel neutral chroma: with 128 in both planes, red is 2 * (-90
  // + 128 * 179 / 255) and green 135 - 128 * 88 / 255 - 128 * 182 / 255, both about 0, so luma
  // alone remains.
  GXSetTevColorS10(GX_TEVREG0, GXColorS10{-90, 0, -114, 135});
  GXSetTevKColor(GX_KCOLOR0, GXColor{0, 0, 226, 88});
  GXSetTevKColor(GX_KCOLOR1, GXColor{179, 0, 0, 182});
  GXSetTevKColor(GX_KCOLOR2, GXColor{255, 0, 255, 128});
  for (u32 i = 0; i < 4; ++i) GXSetTevSwapMode(GXTevStageID(i), GX_TEV_SWAP0, GX_TEV_SWAP0);

  // The two chroma stages: unclamped, colours added and alphas subtracted.
  const GXTevStageID chroma[2] = {GX_TEVSTAGE0, GX_TEVSTAGE1};
  const GXTevColorArg colourBase[2] = {GX_CC_C0, GX_CC_CPREV};
  const GXTevAlphaArg alphaBase[2] = {GX_CA_A0, GX_CA_APREV};
  const GXTevKColorSel kc[2] = {GX_TEV_KCSEL_K0, GX_TEV_KCSEL_K1};
  const GXTevKAlphaSel ka[2] = {GX_TEV_KASEL_K0_A, GX_TEV_KASEL_K1_A};
  for (u32 i = 0; i < 2; ++i) {
    Stage(chroma[i], GX_TEXCOORD1, GXTexMapID(GX_TEXMAP1 + i), GX_COLOR_NULL,
          {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, colourBase[i]}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, alphaBase[i]}},
          i == 0 ? GX_CS_SCALE_1 : GX_CS_SCALE_2, GX_FALSE);
    // Replaces the alpha operation Stage has just set, so it must come after that call: green is
    // 135 less a share of each chroma plane.
    GXSetTevAlphaOp(chroma[i], GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
    GXSetTevKColorSel(chroma[i], kc[i]);
    GXSetTevKAlphaSel(chroma[i], ka[i]);
  }

  // Adds luma to colour and alpha and clamps for the first time. The last stage reads these sums
  // through inputs that take unsigned eight-bit values, so negatives must be gone by then.
  Stage(GX_TEVSTAGE2, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_CPREV}, {GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}});

  // The constant (255, 0, 255) picks red and blue from the colour and green from the alpha. The
  // output alpha is 0.
  Stage(GX_TEVSTAGE3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL,
        {{GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO}});
  GXSetTevKColorSel(GX_TEVSTAGE3, GX_TEV_KCSEL_K2);
}

// ---- The mesh renderer's materials ----------------------------------------------

namespace {

// Stages 0 and 1 of every two-palette material, on the konst colours last
// loaded: (I1, A1, I2) as colour and A2 as alpha.
void PaletteStages() {
  // Loads no constants, so K0 and K1 must already separate (red, green) from (blue, alpha), and
  // stages 0 and 1 must have them selected, as SetupGeometryFormat does.
  SetupPalettizedSwapTables();
  Stage(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}});
  Stage(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV}});
}

// The palette colour times the vertex colour, plus `add`, keeping the
// palette's alpha.
void PaletteModulateStage(GXTevColorArg add) {
  Stage(GX_TEVSTAGE2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0,
        {{GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, add}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}});
}

// The specular mask: map 3 on coordinate 1 scales the specular alpha added.
void SpecularMaskStage(GXTevStageID stage) {
  Stage(stage, GX_TEXCOORD1, GX_TEXMAP3, GX_COLOR0A0,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASA, GX_CC_CPREV}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}});
}

// A plain texture reads through swap table 0, whatever a two-palette draw
// left on the first two stages.
void PlainSwaps() {
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

// Texture times vertex colour with `add` on top and the konst alpha.
void TextureModulateStage(GXTevColorArg add) {
  PlainSwaps();
  Stage(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, add}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}});
}

}  // namespace

void SetupPalTextureMaterial() {
  Counts(2, 1, 0);
  PaletteStages();
}

void SetupPalTextureVertexColorMaterial() {
  Counts(3, 1, 1);
  PaletteStages();
  PaletteModulateStage(GX_CC_ZERO);
}

// Raster alpha is added as the highlight, so ENABLE_SPECULAR must be in force; after
// DISABLE_SPECULAR the vertex alpha would be added instead.
void SetupPalTextureVertexColorMaterial_Specular() {
  Counts(3, 1, 1);
  PaletteStages();
  PaletteModulateStage(GX_CC_RASA);
}

// The modulate stage adds no highlight, since it has to be scaled by the mask first; the fourth
// stage does both.
void SetupPalTextureVertexColorMaterial_Specular_Mask() {
  Counts(4, 2, 1);
  PaletteStages();
  PaletteModulateStage(GX_CC_ZERO);
  SpecularMaskStage(GX_TEVSTAGE3);
}

// Alpha is the konst alpha alone, so the texture's own alpha has no effect.
void SetupTextureMaterial() {
  Counts(1, 1, 0);
  PlainSwaps();
  Stage(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}});
}

// Alpha is texel alpha times konst alpha; vertex alpha is not used, unlike in
// SetupGLTextureVertexColorMaterial.
void SetupTextureVertexColorMaterial() {
  Counts(1, 1, 1);
  PlainSwaps();
  Stage(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0,
        {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}});
}

void SetupTextureVertexColorMaterial_Specular() {
  Counts(1, 1, 1);
  TextureModulateStage(GX_CC_RASA);
}

void SetupTextureVertexColorMaterial_Specular_Mask() {
  Counts(2, 2, 1);
  TextureModulateStage(GX_CC_ZERO);
  SpecularMaskStage(GX_TEVSTAGE1);
}

// Stage 0 multiplies the constant by the vertex colour and stage 1 multiplies that by the texel:
// 128, 128 and 255 give about 64. Alpha is konst alpha times texel alpha.
void SetupTextureVertexColorMaterial_ModulateColor() {
  Counts(2, 1, 1);
  PlainSwaps();
  Stage(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0,
        {{GX_CC_ZERO, GX_CC_KONST, GX_CC_RASC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}});
  Stage(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL,
        {{GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ZERO}, {GX_CA_ZERO, GX_CA_APREV, GX_CA_TEXA, GX_CA_ZERO}});
}
