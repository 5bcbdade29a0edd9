#include "render/ROMFont.h"

#include <cstring>

#include "core/Mem.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/wiigl.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSFont.h"

namespace {

OSFontHeader* gpFontData = nullptr;
void* gpLastSheet = nullptr;
s16 gFontSize = 0;     // cell width x 16: the pen moves in 16ths of a pixel
s16 gFontSpace = -16;  // one pixel less between glyphs
char gLastText[512];

u32 FontBytes(u16 encoding) {
  if (encoding == OS_FONT_ENCODE_ANSI) return 131360;
  if (encoding == OS_FONT_ENCODE_SJIS) return 1183488;
  return 1314848;
}

s32 Scaled(s32 v) { return v * gFontSize / gpFontData->cellWidth; }

s32 LineStep() { return Scaled(gpFontData->leading); }

// The log shows each text once as it appears, so runs without pixels still
// say what the screen asks.
void Note(const char* text, int maxLength) {
  size_t n = 0;
  while (n < sizeof gLastText - 1 && s32(n) < maxLength && text[n]) ++n;
  if (std::strncmp(gLastText, text, n) == 0 && gLastText[n] == 0) return;
  std::memcpy(gLastText, text, n);
  gLastText[n] = 0;
  OSReport("rom font: %s\n", gLastText);
}

void ResetLayerStates() {
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GX_LEQUAL);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glAlphaFunc(GX_ALWAYS, 0.0f);
  glDisable(GL_TEXTURE_2D);
  const f32 identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadTexMtxImm(identity, GX_TEXMTX0, GX_MTX3x4);
  GXSetNumTexGens(0);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
  wiigl_HomeMenu_Reset();
  GXSetNumChans(1);
}

struct RomGlyph {
  void* sheet;
  s32 s, t, advance;
};

enum : s32 { kRomWordGlyphs = 64 };

// A line being written, in 16ths of a pixel. The letters of the word being
// read wait until the word ends, so that a word that reaches the width moves
// whole onto the next line; only a word longer than a line breaks inside.
struct RomLine {
  s32 x, y, z, width;
  s32 offset = 0;     // the pen, past the waiting word
  s32 wordStart = 0;  // where the waiting word begins
  RomGlyph word[kRomWordGlyphs];
  s32 letters = 0;
};

// The pen past `advance` would cross the width.
bool RomLine_Overflows(const RomLine& line, s32 advance) { return line.width < line.offset + gFontSpace + advance; }

void RomLine_DrawWord(RomLine& line) {
  s32 pen = line.wordStart;
  for (s32 i = 0; i < line.letters; ++i) {
    const RomGlyph& g = line.word[i];
    LoadSheet(g.sheet, GX_TEXMAP0);
    DrawFontChar(line.x + pen, line.y, line.z, g.s, g.t);
    pen += g.advance + gFontSpace;
  }
  line.letters = 0;
  line.wordStart = line.offset;
}

// Down to the next line's start, the waiting word with it.
void RomLine_Down(RomLine& line) {
  line.offset = line.wordStart = 0;
  line.y -= LineStep();
}

void RomLine_Break(RomLine& line) {
  RomLine_DrawWord(line);
  RomLine_Down(line);
}

// A space ends the word; one where the line is full breaks it instead of
// starting the next line one space in.
void RomLine_Space(RomLine& line, const RomGlyph& g) {
  RomLine_DrawWord(line);
  if (RomLine_Overflows(line, g.advance)) {
    RomLine_Down(line);
    return;
  }
  LoadSheet(g.sheet, GX_TEXMAP0);
  DrawFontChar(line.x + line.offset, line.y, line.z, g.s, g.t);
  line.offset = line.wordStart = line.offset + g.advance + gFontSpace;
}

void RomLine_Letter(RomLine& line, const RomGlyph& g) {
  if (RomLine_Overflows(line, g.advance)) {
    if (line.wordStart > 0) {
      const s32 written = line.offset - line.wordStart;
      RomLine_Down(line);
      line.offset = written;
    }
    // A word wider than a line breaks where it reaches the width.
    if (RomLine_Overflows(line, g.advance)) RomLine_Break(line);
  }
  if (line.letters == kRomWordGlyphs) RomLine_DrawWord(line);
  line.word[line.letters++] = g;
  line.offset += g.advance + gFontSpace;
}

}  // namespace

void InitROMFont() {
  if (gpFontData) return;
  gpFontData = static_cast<OSFontHeader*>(_Mem2_AllocAlign(FontBytes(OSGetFontEncode()), 5));
  if (!gpFontData || !OSInitFont(gpFontData)) {
    OSReport("InitROMFont: the built-in font cannot be loaded\n");
    if (gpFontData) Mem_Free(gpFontData);
    gpFontData = nullptr;
    return;
  }
  gFontSize = s16(gpFontData->cellWidth * 16);
  gFontSpace = -16;
}

void FreeROMFont() {
  if (gpFontData) {
    OS_ForgetFont(gpFontData);
    Mem_Free(gpFontData);
  }
  gpFontData = nullptr;
  gpLastSheet = nullptr;
  gLastText[0] = 0;
}

int ROMFontPutsEx(int x, int y, int z, const char* text, int maxWidth, int maxLength) {
  if (!text) return 0;
  Note(text, maxLength);
  if (!gpFontData) return 0;
  gpLastSheet = nullptr;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_S16, 0);

  RomLine line;
  line.x = x * 16;
  line.y = y * 16;
  line.z = z * 16;
  line.width = maxWidth * 16;
  s32 read = 0;
  while (read < maxLength && text[read]) {
    if (text[read] == '\n') {
      RomLine_Break(line);
      ++read;
      continue;
    }
    // The character is read from a copy cut at maxLength, so a sequence that
    // runs past it never reads beyond the caller's bytes.
    char one[5] = {};
    for (s32 i = 0; i < 4 && read + i < maxLength && text[read + i]; ++i) one[i] = text[read + i];
    RomGlyph g;
    read += s32(OSGetFontTexture(one, &g.sheet, &g.s, &g.t, &g.advance) - one);
    g.advance = Scaled(g.advance);
    if (one[0] == ' ') {
      RomLine_Space(line, g);
    } else {
      RomLine_Letter(line, g);
    }
  }
  RomLine_DrawWord(line);
  ResetLayerStates();
  return (line.offset + 15) / 16;
}

void LoadSheet(void* image, u32 map) {
  if (image == gpLastSheet) return;
  gpLastSheet = image;
  GXSetCullMode(GX_CULL_NONE);
  const f32 identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetViewport(0.0f, 0.0f, _glFrameWidth(), _glEfbHeight(), 0.0f, 1.0f);
  const f32 ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, 2.0f / 480, 0, -1}, {0, 0, -0.0005f, -0.5f}, {0, 0, 0, 1}};
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  GXInvalidateTexAll();
  GXSetNumChans(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GXTexMapID(map), GX_COLOR_NULL);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXTexObj obj;
  GXInitTexObj(&obj, image, gpFontData->sheetWidth, gpFontData->sheetHeight, GXTexFmt(gpFontData->sheetFormat),
               GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&obj, GXTexMapID(map));
  const f32 texels[3][4] = {
      {1.0f / gpFontData->sheetWidth, 0, 0, 0}, {0, 1.0f / gpFontData->sheetHeight, 0, 0}, {0, 0, 1, 0}};
  GXLoadTexMtxImm(texels, GX_TEXMTX0, GX_MTX2x4);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
  GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  GXSetAlphaUpdate(GX_FALSE);
  // The layer's tracked states follow what was set here.
  glAlphaFunc(GX_ALWAYS, 0.0f);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glDisable(GL_ALPHA_TEST);
  glDepthFunc(GX_ALWAYS);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
}

void DrawFontChar(int x, int y, int z, int s, int t) {
  const s32 a = Scaled(gpFontData->ascent), d = Scaled(gpFontData->descent);
  const s32 w = gpFontData->cellWidth, h = gpFontData->cellHeight;
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3s16(s16(x), s16(y - a), s16(z));
  GXTexCoord2s16(s16(s), s16(t + h));
  GXPosition3s16(s16(x + gFontSize), s16(y - a), s16(z));
  GXTexCoord2s16(s16(s + w), s16(t + h));
  GXPosition3s16(s16(x + gFontSize), s16(y + d), s16(z));
  GXTexCoord2s16(s16(s + w), s16(t));
  GXPosition3s16(s16(x), s16(y + d), s16(z));
  GXTexCoord2s16(s16(s), s16(t));
  GXEnd();
}
