// What shades a pixel: colour channels and lights, the texture environment
// (TEV) with its indirect stages, and the pixel stage (alpha compare,
// blending, update masks, fog, pixel format).
#include <cmath>
#include <cstring>

#include "sdk/gx/GXFrontEnd.h"
#include "sdk/os/OS.h"

namespace {

// Guards the setters that index the TEV stage array. They log the call and count its FIFO bytes
// before asking, so a refused call still advances the FIFO while the state stays as it was. The
// name in call serves the report alone.
bool Stage(u32 stage, const char* call) {
  if (stage < GX_MAX_TEVSTAGE) return true;
  OSReport("GX: %s: stage %u is out of range\n", call, stage);
  return false;
}

// A light object is plain storage for the bytes of a GXLightDesc, so it must be at least that
// large. Copying the bytes out and back avoids reading one type through a pointer to the other.
// Each init call reads the whole record, changes its own part and writes all of it back, so the
// parts set by earlier calls survive.
GXLightDesc ReadLight(const GXLightObj* obj) {
  GXLightDesc d;
  std::memcpy(&d, obj, sizeof d);
  return d;
}
void WriteLight(GXLightObj* obj, const GXLightDesc& d) { std::memcpy(obj, &d, sizeof d); }

// Scales v to length one, so (3, 0, 4) becomes (0.6, 0, 0.8). A zero vector has no direction and
// is left as it is, which avoids a division by zero.
void Normalise(f32 v[3]) {
  f32 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f) v[0] /= len, v[1] /= len, v[2] /= len;
}

// Saturates where a bit mask would wrap, for settings whose number of choices is not a power of
// two. The test is made on the full 32 bits before narrowing, so 256 gives max and not 0.
u8 Clamp3(u32 v, u32 max) { return static_cast<u8>(v <= max ? v : max); }

}  // namespace

// GXInit's defaults: the first colour channel passed through unlit, one TEV
// stage that passes it on, no textures, no blending, every pixel kept.
void GX_ResetShadeState(GXState& s) {
  // Fields that are not assigned in this function, such as the lights, the TEV registers and
  // numIndStages, keep what the record already holds.
  s.numChans = 1;
  for (auto& c : s.chans) c = GXChanCtrl{0, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE};
  for (auto& c : s.chanAmb) c = GXColor{0, 0, 0, 0};
  for (auto& c : s.chanMat) c = GXColor{255, 255, 255, 255};
  s.numTevStages = 1;
  for (auto& t : s.tev) {
    // Starting from a default stage keeps old settings out of the fields not named below, such as
    // the swap selectors and the indirect flag.
    t = GXTevStage{};
    t.coord = GX_TEXCOORD_NULL, t.map = GX_TEXMAP_NULL, t.chan = GX_COLOR0A0;
    // The combiner adds its fourth input to a blend of the first three, so with those at zero the
    // rasterised colour comes through unchanged.
    const u8 cin[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
    const u8 ain[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
    std::memcpy(t.colorIn, cin, 4);
    std::memcpy(t.alphaIn, ain, 4);
    t.colorClamp = t.alphaClamp = 1;
    t.kcsel = GX_TEV_KCSEL_1, t.kasel = GX_TEV_KASEL_1;
  }
  for (auto& t : s.swapTables) t[0] = 0, t[1] = 1, t[2] = 2, t[3] = 3;
  for (auto& k : s.kColors) k = GXColor{255, 255, 255, 255};
  // A texture matrix id is the number of the matrix's first row, so row r is at id + r. Only the
  // diagonal is written here: the rest of these rows must already be zero for the result to be an
  // identity. Post-transform matrix ids start at 64, hence the subtraction for their own array.
  for (int r = 0; r < 3; ++r) {
    s.texMem[GX_IDENTITY + r][r] = 1.0f;
    s.postMem[GX_PTIDENTITY - 64 + r][r] = 1.0f;
  }
  for (auto& g : s.texGens) g = GXTexGen{GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_PTIDENTITY, 0};
  for (auto& m : s.indCoord) m = GX_TEXCOORD0;
  for (auto& m : s.indMap) m = GX_TEXMAP0;
  // Both tests have to pass under AND, and both pass for any alpha, so the reference values do not
  // matter yet.
  s.alphaComp[0] = s.alphaComp[1] = GX_ALWAYS;
  s.alphaOp = GX_AOP_AND;
  s.blendMode = GX_BM_NONE, s.blendSrc = GX_BL_ONE, s.blendDst = GX_BL_ZERO, s.logicOp = GX_LO_COPY;
  s.colorUpdate = s.alphaUpdate = 1;
  s.texCopySrc[2] = GX_EFB_WIDTH, s.texCopySrc[3] = GX_EFB_HEIGHT;
  s.texCopyWidth = GX_EFB_WIDTH, s.texCopyHeight = GX_EFB_HEIGHT;
  s.texCopyFormat = GX_TF_RGBA8;
}

// ---- Channels and lights ---------------------------------------------------------

void GXSetNumChans(u8 count) {
  GX_StateCall("GXSetNumChans", {count});
  // Too large a count is cut to 2 without a report. The log line above still shows the number the
  // caller gave, as the setters log their arguments before limiting them.
  GX_State().numChans = count <= 2 ? count : 2;
}

void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
  GX_StateCall("GXSetChanCtrl", {chan, enable, ambSrc, matSrc, lightMask, diffFn, attnFn});
  // The sources keep their low bit and the light mask its low eight bits, one for each light slot,
  // so 0x1FF is stored as 0xFF. The two functions saturate instead.
  GXChanCtrl c{enable,
               static_cast<u8>(ambSrc & 1),
               static_cast<u8>(matSrc & 1),
               static_cast<u8>(lightMask),
               Clamp3(diffFn, GX_DF_CLAMP),
               Clamp3(attnFn, GX_AF_NONE)};
  GXState& s = GX_State();
  // The array holds colour 0, colour 1, alpha 0, alpha 1, the order of the single channel ids,
  // which therefore index it directly. A combined id sets a colour entry and the alpha entry two
  // places on: GX_COLOR1A1 writes entries 1 and 3.
  switch (chan) {
    case GX_COLOR0A0:
    case GX_COLOR1A1:
      s.chans[chan - GX_COLOR0A0] = c;
      s.chans[chan - GX_COLOR0A0 + 2] = c;
      break;
    case GX_COLOR0:
    case GX_COLOR1:
    case GX_ALPHA0:
    case GX_ALPHA1:
      s.chans[chan] = c;
      break;
    default:
      OSReport("GX: GXSetChanCtrl: channel %u is not a colour channel\n", chan);
  }
}

namespace {

// Unlike the channel controls, colours are held as two entries with RGB and alpha together.
// Setting a colour id must keep the entry's alpha, and setting an alpha id must keep its RGB.
// GX_ALPHA1, for instance, changes only pair[1].a.
void SetChanColour(GXColor* pair, GXChannelID chan, GXColor color, const char* call) {
  switch (chan) {
    case GX_COLOR0:
    case GX_COLOR1: {
      GXColor& c = pair[chan];
      c = GXColor{color.r, color.g, color.b, c.a};
      break;
    }
    case GX_ALPHA0:
    case GX_ALPHA1:
      pair[chan - GX_ALPHA0].a = color.a;
      break;
    case GX_COLOR0A0:
    case GX_COLOR1A1:
      pair[chan - GX_COLOR0A0] = color;
      break;
    default:
      OSReport("GX: %s: channel %u is not a colour channel\n", call, chan);
  }
}

}  // namespace

void GXSetChanAmbColor(GXChannelID chan, GXColor color) {
  GX_StateCall("GXSetChanAmbColor", {chan, color.r, color.g, color.b, color.a});
  SetChanColour(GX_State().chanAmb, chan, color, "GXSetChanAmbColor");
}

void GXSetChanMatColor(GXChannelID chan, GXColor color) {
  GX_StateCall("GXSetChanMatColor", {chan, color.r, color.g, color.b, color.a});
  SetChanColour(GX_State().chanMat, chan, color, "GXSetChanMatColor");
}

// The init calls work on the caller's object alone: they touch neither the state, the FIFO nor the
// log. Nothing reaches the state until GXLoadLightObjImm copies the object there.
void GXInitLightPos(GXLightObj* obj, f32 x, f32 y, f32 z) {
  GXLightDesc d = ReadLight(obj);
  d.pos[0] = x, d.pos[1] = y, d.pos[2] = z;
  WriteLight(obj, d);
}

void GXInitLightDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz) {
  GXLightDesc d = ReadLight(obj);
  d.dir[0] = nx, d.dir[1] = ny, d.dir[2] = nz;
  Normalise(d.dir);
  WriteLight(obj, d);
}

void GXInitLightColor(GXLightObj* obj, GXColor color) {
  GXLightDesc d = ReadLight(obj);
  d.color = color;
  WriteLight(obj, d);
}

void GXInitLightAttn(GXLightObj* obj, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2) {
  GXLightDesc d = ReadLight(obj);
  d.a[0] = a0, d.a[1] = a1, d.a[2] = a2;
  d.k[0] = k0, d.k[1] = k1, d.k[2] = k2;
  WriteLight(obj, d);
}

// Sets both the position and the direction, so it replaces what GXInitLightPos and GXInitLightDir
// stored, and either of them called afterwards overwrites its part. The argument is the direction
// the light travels, hence the negation. For (-1, 0, 0) the way to the light is (1, 0, 0), the
// position is (1048576, 0, 0) and the half-angle is about (0.707, 0, 0.707).
void GXInitSpecularDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz) {
  GXLightDesc d = ReadLight(obj);
  f32 toLight[3] = {-nx, -ny, -nz};
  Normalise(toLight);
  // Far away along the way to the light, so that L is the same everywhere.
  constexpr f32 kFar = 1048576.0f;
  for (int i = 0; i < 3; ++i) d.pos[i] = toLight[i] * kFar;
  // The half-angle vector between the light and an eye looking down -z.
  f32 h[3] = {toLight[0], toLight[1], toLight[2] + 1.0f};
  Normalise(h);
  std::memcpy(d.dir, h, sizeof h);
  WriteLight(obj, d);
}

void GXLoadLightObjImm(const GXLightObj* obj, GXLightID light) {
  GXLightDesc d = ReadLight(obj);
  if (GX_CallLogOn()) {
    // Floats are logged as their bit patterns, which keeps them exact in a log of 32-bit words.
    GX_LogCall("GXLoadLightObjImm",
               {GX_FloatBits(d.pos[0]), GX_FloatBits(d.pos[1]), GX_FloatBits(d.pos[2]), GX_FloatBits(d.dir[0]),
                GX_FloatBits(d.dir[1]), GX_FloatBits(d.dir[2]), GX_FloatBits(d.a[0]), GX_FloatBits(d.a[1]),
                GX_FloatBits(d.a[2]), GX_FloatBits(d.k[0]), GX_FloatBits(d.k[1]), GX_FloatBits(d.k[2]), d.color.r,
                d.color.g, d.color.b, d.color.a, light});
  }
  // A light takes more than one register write, so this call counts its own bytes and does not use
  // GX_StateCall. They are counted even when the id is refused below.
  GX_FifoWrite(5 + 64);
  int slot = -1;
  // A light id is a single bit: 0x04 gives slot 2. Zero or a mix such as 0x03 equals none of the
  // eight and leaves slot at -1.
  for (int i = 0; i < 8; ++i) {
    if (light == (1u << i)) slot = i;
  }
  if (slot < 0) {
    OSReport("GX: GXLoadLightObjImm: 0x%x names no one light\n", light);
    return;
  }
  // This is a copy, so later changes to the caller's object have no effect until it is loaded
  // again.
  GX_State().lights[slot] = d;
}

// ---- TEV ------------------------------------------------------------------------

void GXSetNumTevStages(u8 count) {
  GX_StateCall("GXSetNumTevStages", {count});
  // A bad count is refused and the old one stays, whereas GXSetNumChans cuts its count to fit.
  // Zero is refused too, so at least one stage remains.
  if (count < 1 || count > GX_MAX_TEVSTAGE) {
    OSReport("GX: %u TEV stages is out of range\n", count);
    return;
  }
  GX_State().numTevStages = count;
}

void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color) {
  GX_StateCall("GXSetTevOrder", {stage, coord, map, color});
  if (!Stage(stage, "GXSetTevOrder")) return;
  GXTevStage& t = GX_State().tev[stage];
  // An id past the last coordinate or map is stored as the null id, so a stage holds either a
  // usable index or null.
  t.coord = static_cast<u8>(coord < GX_MAX_TEXCOORD ? coord : GX_TEXCOORD_NULL);
  t.map = static_cast<u8>(map < GX_MAX_TEXMAP ? map : GX_TEXMAP_NULL);
  t.chan = static_cast<u8>(color <= GX_COLOR_ZERO ? color : GX_COLOR_NULL);
}

namespace {

// The order matters: the TEV computes d + (1 - c) * a + c * b, and the set-ups in GXSetTevOp are
// built on that formula.
void SetColorIn(GXTevStage& t, u8 a, u8 b, u8 c, u8 d) {
  t.colorIn[0] = a, t.colorIn[1] = b, t.colorIn[2] = c, t.colorIn[3] = d;
}
void SetAlphaIn(GXTevStage& t, u8 a, u8 b, u8 c, u8 d) {
  t.alphaIn[0] = a, t.alphaIn[1] = b, t.alphaIn[2] = c, t.alphaIn[3] = d;
}

}  // namespace

// The five fixed set-ups, as the TEV computes them.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
  GX_StateCall("GXSetTevOp", {stage, mode});
  if (!Stage(stage, "GXSetTevOp")) return;
  GXTevStage& t = GX_State().tev[stage];
  // Stage 0 has no earlier stage to take a result from, so it starts from the rasterised colour.
  const u8 prevC = stage == 0 ? GX_CC_RASC : GX_CC_CPREV, prevA = stage == 0 ? GX_CA_RASA : GX_CA_APREV;
  switch (mode) {
    case GX_MODULATE:
      // With a and d at zero only b * c remains, the texture times the previous colour.
      SetColorIn(t, GX_CC_ZERO, GX_CC_TEXC, prevC, GX_CC_ZERO);
      SetAlphaIn(t, GX_CA_ZERO, GX_CA_TEXA, prevA, GX_CA_ZERO);
      break;
    case GX_DECAL:
      // The texture's alpha mixes from the previous colour to the texture's, and the previous
      // alpha passes through in d.
      SetColorIn(t, prevC, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
      SetAlphaIn(t, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, prevA);
      break;
    case GX_BLEND:
      // The texture colour mixes from the previous colour to white: previous 0.5 and texture 0.25
      // give 0.75 * 0.5 + 0.25 = 0.625.
      SetColorIn(t, prevC, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
      SetAlphaIn(t, GX_CA_ZERO, GX_CA_TEXA, prevA, GX_CA_ZERO);
      break;
    case GX_REPLACE:
      SetColorIn(t, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
      SetAlphaIn(t, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
      break;
    default:  // GX_PASSCLR
      SetColorIn(t, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, prevC);
      SetAlphaIn(t, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, prevA);
      break;
  }
  // The inputs above give the intended result only with a plain add, so an earlier GXSetTevColorOp
  // or GXSetTevAlphaOp for this stage is overwritten. Its order, swap and constant selections
  // stay.
  t.colorOp = t.alphaOp = GX_TEV_ADD;
  t.colorBias = t.alphaBias = GX_TB_ZERO;
  t.colorScale = t.alphaScale = GX_CS_SCALE_1;
  t.colorClamp = t.alphaClamp = 1;
  t.colorOut = t.alphaOut = GX_TEVPREV;
}

void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
  GX_StateCall("GXSetTevColorIn", {stage, a, b, c, d});
  if (!Stage(stage, "GXSetTevColorIn")) return;
  // Colour inputs have sixteen choices and alpha inputs eight, hence the mask of 15 here and of 7
  // in GXSetTevAlphaIn.
  SetColorIn(GX_State().tev[stage], a & 15, b & 15, c & 15, d & 15);
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
  GX_StateCall("GXSetTevAlphaIn", {stage, a, b, c, d});
  if (!Stage(stage, "GXSetTevAlphaIn")) return;
  SetAlphaIn(GX_State().tev[stage], a & 7, b & 7, c & 7, d & 7);
}

void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID outReg) {
  GX_StateCall("GXSetTevColorOp", {stage, op, bias, scale, clamp, outReg});
  if (!Stage(stage, "GXSetTevColorOp")) return;
  GXTevStage& t = GX_State().tev[stage];
  // Four bits are kept for the operation because the compare operations lie above add and
  // subtract. The bias saturates, since a two-bit mask would let through a value past
  // GX_TB_SUBHALF.
  t.colorOp = static_cast<u8>(op & 15), t.colorBias = Clamp3(bias, GX_TB_SUBHALF), t.colorScale = scale & 3;
  t.colorClamp = clamp != 0, t.colorOut = outReg & 3;
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID outReg) {
  GX_StateCall("GXSetTevAlphaOp", {stage, op, bias, scale, clamp, outReg});
  if (!Stage(stage, "GXSetTevAlphaOp")) return;
  GXTevStage& t = GX_State().tev[stage];
  t.alphaOp = static_cast<u8>(op & 15), t.alphaBias = Clamp3(bias, GX_TB_SUBHALF), t.alphaScale = scale & 3;
  t.alphaClamp = clamp != 0, t.alphaOut = outReg & 3;
}

void GXSetTevColor(GXTevRegID id, GXColor color) {
  GX_StateCall("GXSetTevColor", {id, color.r, color.g, color.b, color.a});
  s16* r = GX_State().tevRegs[id & 3];
  r[0] = color.r, r[1] = color.g, r[2] = color.b, r[3] = color.a;
}

void GXSetTevColorS10(GXTevRegID id, GXColorS10 color) {
  // The casts are needed because s16 to u32 is a narrowing conversion, which braces refuse.
  // Negative values are logged sign-extended, -1 as 0xFFFFFFFF.
  GX_StateCall("GXSetTevColorS10", {id, static_cast<u32>(color.r), static_cast<u32>(color.g), static_cast<u32>(color.b),
                                    static_cast<u32>(color.a)});
  // Holds a component to -1024..1023, so 2000 becomes 1023 and -3000 becomes -1024. GXSetTevColor
  // needs no such step, as its components are bytes.
  auto s10 = [](s16 v) { return static_cast<s16>(v < -1024 ? -1024 : v > 1023 ? 1023 : v); };
  s16* r = GX_State().tevRegs[id & 3];
  r[0] = s10(color.r), r[1] = s10(color.g), r[2] = s10(color.b), r[3] = s10(color.a);
}

void GXSetTevKColor(GXTevKColorID id, GXColor color) {
  GX_StateCall("GXSetTevKColor", {id, color.r, color.g, color.b, color.a});
  GX_State().kColors[id & 3] = color;
}

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel) {
  GX_StateCall("GXSetTevKColorSel", {stage, sel});
  if (Stage(stage, "GXSetTevKColorSel")) GX_State().tev[stage].kcsel = static_cast<u8>(sel & 31);
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel) {
  GX_StateCall("GXSetTevKAlphaSel", {stage, sel});
  if (Stage(stage, "GXSetTevKAlphaSel")) GX_State().tev[stage].kasel = static_cast<u8>(sel & 31);
}

void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha) {
  GX_StateCall("GXSetTevSwapModeTable", {table, red, green, blue, alpha});
  // The position is the output channel and the value is the channel it is taken from: 0, 0, 0, 3
  // spreads red over RGB and keeps alpha.
  u8* t = GX_State().swapTables[table & 3];
  t[0] = red & 3, t[1] = green & 3, t[2] = blue & 3, t[3] = alpha & 3;
}

void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel) {
  GX_StateCall("GXSetTevSwapMode", {stage, rasSel, texSel});
  if (!Stage(stage, "GXSetTevSwapMode")) return;
  // A stage stores table numbers, not contents, so changing a table with GXSetTevSwapModeTable
  // concerns every stage that selects it.
  GX_State().tev[stage].rasSwap = rasSel & 3;
  GX_State().tev[stage].texSwap = texSel & 3;
}

// ---- Indirect ---------------------------------------------------------------------

void GXSetNumIndStages(u8 count) {
  GX_StateCall("GXSetNumIndStages", {count});
  // The count is cut to 2 and still stored, although GXSetIndTexOrder takes settings for all four
  // stages.
  if (count > 2) {
    OSReport("GX: %u indirect stages: only 2 are drawn\n", count);
    count = 2;
  }
  GX_State().numIndStages = count;
}

void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map) {
  GX_StateCall("GXSetIndTexOrder", {stage, coord, map});
  // One bad argument refuses the whole call, so a stage's coordinate and map change together or
  // not at all.
  if (stage > GX_INDTEXSTAGE3 || coord >= GX_MAX_TEXCOORD || map >= GX_MAX_TEXMAP) {
    OSReport("GX: GXSetIndTexOrder %u %u %u is out of range\n", stage, coord, map);
    return;
  }
  GX_State().indCoord[stage] = static_cast<u8>(coord);
  GX_State().indMap[stage] = static_cast<u8>(map);
}

void GXSetIndTexMtx(GXIndTexMtxID id, const f32 offset[2][3], s8 scaleExp) {
  if (GX_CallLogOn()) {
    GX_LogCall("GXSetIndTexMtx", {id, GX_FloatBits(offset[0][0]), GX_FloatBits(offset[0][1]),
                                  GX_FloatBits(offset[0][2]), GX_FloatBits(offset[1][0]), GX_FloatBits(offset[1][1]),
                                  GX_FloatBits(offset[1][2]), static_cast<u32>(scaleExp)});
  }
  // A matrix fills three registers, and they are counted before the id is checked.
  GX_FifoWrite(3 * GX_FIFO_REG_BYTES);
  if (id < GX_ITM_0 || id > GX_ITM_2) {
    OSReport("GX: indirect matrix %u is not a matrix\n", id);
    return;
  }
  GXState& s = GX_State();
  // The size comes from the destination because offset, as a parameter, is only a pointer to its
  // first row. Matrix ids are offset by GX_ITM_0, as GX_ITM_OFF comes before them.
  std::memcpy(s.indMtx[id - GX_ITM_0], offset, sizeof s.indMtx[0]);
  s.indScale[id - GX_ITM_0] = scaleExp;
}

void GXSetTevIndirect(GXTevStageID tevStage, GXIndTexStageID indStage, GXIndTexFormat format, GXIndTexBiasSel biasSel,
                      GXIndTexMtxID matrixSel, GXIndTexWrap wrapS, GXIndTexWrap wrapT, GXBool addPrev, GXBool utcLod,
                      GXIndTexAlphaSel alphaSel) {
  GX_StateCall("GXSetTevIndirect",
               {tevStage, indStage, format, biasSel, matrixSel, wrapS, wrapT, addPrev, utcLod, alphaSel});
  if (!Stage(tevStage, "GXSetTevIndirect")) return;
  // Other settings are reported on each such call but do not stop it: the stage, bias and matrix
  // below are still stored.
  if (format != GX_ITF_8 || wrapS != GX_ITW_OFF || wrapT != GX_ITW_OFF || addPrev || alphaSel != GX_ITBA_OFF) {
    OSReport("GX: indirect set-up %u %u %u %u %u is drawn as 8-bit offsets alone\n", format, wrapS, wrapT, addPrev,
             alphaSel);
  }
  GXTevStage& t = GX_State().tev[tevStage];
  // The flag is set only for GX_ITM_0 to GX_ITM_2, so while it is 1, indMtx - GX_ITM_0 is a valid
  // index into the matrices GXSetIndTexMtx fills. The id itself is stored without that
  // subtraction.
  t.indirect = matrixSel != GX_ITM_OFF && matrixSel <= GX_ITM_2;
  t.indStage = indStage & 3;
  t.indBias = biasSel & 7;
  t.indMtx = static_cast<u8>(matrixSel);
}

void GXSetTevDirect(GXTevStageID tevStage) {
  GX_StateCall("GXSetTevDirect", {tevStage});
  // Clearing the flag is enough, since GXSetTevIndirect writes the other indirect fields again
  // when it sets it.
  if (Stage(tevStage, "GXSetTevDirect")) GX_State().tev[tevStage].indirect = 0;
}

// ---- Pixel stage ---------------------------------------------------------------------

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
  GX_StateCall("GXSetAlphaCompare", {comp0, ref0, op, comp1, ref1});
  GXState& s = GX_State();
  // Each test compares a pixel's alpha with its own reference, and alphaOp joins the two results.
  // Greater than 127 AND always, for example, keeps alpha 128 and up.
  s.alphaComp[0] = comp0 & 7, s.alphaRef[0] = ref0;
  s.alphaComp[1] = comp1 & 7, s.alphaRef[1] = ref1;
  s.alphaOp = op & 3;
}

void GXSetBlendMode(GXBlendMode type, GXBlendFactor srcFactor, GXBlendFactor dstFactor, GXLogicOp op) {
  GX_StateCall("GXSetBlendMode", {type, srcFactor, dstFactor, op});
  GXState& s = GX_State();
  // The masks match the number of choices: four modes, eight factors and sixteen logic operations.
  s.blendMode = type & 3, s.blendSrc = srcFactor & 7, s.blendDst = dstFactor & 7, s.logicOp = op & 15;
}

void GXSetColorUpdate(GXBool enable) {
  GX_StateCall("GXSetColorUpdate", {enable});
  GX_State().colorUpdate = enable != 0;
}

void GXSetAlphaUpdate(GXBool enable) {
  GX_StateCall("GXSetAlphaUpdate", {enable});
  GX_State().alphaUpdate = enable != 0;
}

void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color) {
  GX_StateCall("GXSetFog", {type, GX_FloatBits(startZ), GX_FloatBits(endZ), GX_FloatBits(nearZ), GX_FloatBits(farZ),
                            color.r, color.g, color.b, color.a});
  // One report serves the whole run, so a game that sets fog every frame does not flood the
  // output, and a different type later is not reported either.
  static bool reported = false;
  if (type != GX_FOG_NONE && !reported) {
    reported = true;
    OSReport("GX: fog type %u is not drawn\n", type);
  }
  // Stored on every call, reported or not, so GX_FOG_NONE also replaces an earlier type.
  GX_State().fogType = type;
}

void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt) {
  GX_StateCall("GXSetPixelFmt", {pixFmt, zFmt});
  GX_State().pixelFmt = pixFmt;
}
