#include "sdk/hbm/HBM.h"

#include "sdk/gx/GX.h"
#include "sdk/mtx/MTX.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSFont.h"

namespace {

enum : s32 { kButtons = 3, kChannels = 4 };
enum : s32 { kAnswerYes = 0, kAnswerNo = 1, kAnswers = 2 };
enum : u32 { kFontBytes = 131360 };  // what OS_LoadFont fills for the built-in encoding
enum : u32 { kLabelChars = 64 };

struct Rect {
  f32 left, bottom, right, top;
};

// Buttons by their selection number: close sits in the top bar, the two
// that leave the game side by side in the middle.
const Rect kButtonRects[kButtons] = {
    {184, 176, 288, 220},
    {-232, -44, -24, 44},
    {24, -44, 232, 44},
};
const GXColor kButtonColours[kButtons] = {{200, 200, 210, 255}, {70, 140, 230, 255}, {230, 140, 60, 255}};
const GXColor kLabelColours[kButtons] = {{30, 30, 40, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
// The question covers the buttons; its answers sit below where they were, so
// a second press where the player chose takes the focused answer, which
// starts on no, never yes.
const Rect kQuestionPanel = {-280, -130, 280, 110};
const Rect kAnswerRects[kAnswers] = {{-210, -100, -30, -40}, {30, -100, 210, -40}};
const GXColor kAnswerColour = {200, 200, 210, 255};
const GXColor kDark = {30, 30, 40, 255};
const GXColor kWhite = {255, 255, 255, 255};
const GXColor kPointerColours[kChannels] = {
    {255, 255, 255, 255}, {255, 90, 90, 255}, {90, 230, 90, 255}, {250, 220, 60, 255}};

// The menu's words in one language.
struct Texts {
  const char* close;
  const char* menu;
  const char* reset;
  const char* askMenu;
  const char* askReset;
  const char* yes;
  const char* no;
};

const Texts kEnglish = {"Close", "Console Menu", "Reset", "Return to the console's menu?", "Reset the console?", "Yes",
                        "No"};
// By the console's language. The built-in font has no Japanese glyphs, so
// Japanese reads English, as do the languages past Dutch.
const Texts kTexts[] = {
    kEnglish,
    kEnglish,
    {"Schlie\xC3\x9F"
     "en",
     "Konsolenmen\xC3\xBC", "Neustart",
     "Zur\xC3\xBC"
     "ck zum Konsolenmen\xC3\xBC?",
     "Die Konsole neu starten?", "Ja", "Nein"},
    {"Fermer", "Menu de la console", "R\xC3\xA9initialiser", "Revenir au menu de la console ?",
     "R\xC3\xA9initialiser la console ?", "Oui", "Non"},
    {"Cerrar", "Men\xC3\xBA de la consola", "Reiniciar", "\xC2\xBFVolver al men\xC3\xBA de la consola?",
     "\xC2\xBFReiniciar la consola?", "S\xC3\xAD", "No"},
    {"Chiudi", "Menu della console", "Riavvia", "Tornare al menu della console?", "Riavviare la console?", "S\xC3\xAC",
     "No"},
    {"Sluiten", "Consolemenu", "Opnieuw starten", "Terug naar het consolemenu?", "De console opnieuw starten?", "Ja",
     "Nee"},
};

struct Pointer {
  BOOL shown;
  f32 x, y;  // in layout units, x not yet stretched
};

struct Menu {
  const HBMDataInfo* info = nullptr;
  BOOL created = FALSE;
  BOOL open = FALSE;
  BOOL adjust = FALSE;
  HBMSelectBtnNum selection = HBM_SELECT_NULL;
  s32 focus = HBM_SELECT_CLOSE;
  // The choice that leaves the game while it waits for its yes or no.
  HBMSelectBtnNum question = HBM_SELECT_NULL;
  s32 answer = kAnswerNo;
  // The first sample after opening only primes a channel, so the HOME press
  // that opened the menu does not close it again.
  BOOL primed[kChannels] = {};
  u32 prevHeld[kChannels] = {};
  Pointer pointers[kChannels] = {};
  BOOL soundReady = FALSE;
  const OSFontHeader* font = nullptr;  // in the work memory; null draws no words
};

Menu gMenu;

f32 StretchX() { return gMenu.adjust && gMenu.info ? gMenu.info->adjustX : 1.0f; }

const Texts& TextsOf(const HBMDataInfo* info) {
  if (!info) return kEnglish;
  const s32 language = info->region;
  return language >= 0 && language < s32(sizeof kTexts / sizeof kTexts[0]) ? kTexts[language] : kEnglish;
}

s32 RectAt(const Rect* rects, s32 count, f32 x, f32 y) {
  for (s32 i = 0; i < count; ++i) {
    const Rect& r = rects[i];
    if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top) return i;
  }
  return -1;
}

void Close(HBMSelectBtnNum selection) {
  gMenu.selection = selection;
  gMenu.open = FALSE;
  gMenu.question = HBM_SELECT_NULL;
}

void Ask(HBMSelectBtnNum choice) {
  gMenu.question = choice;
  gMenu.answer = kAnswerNo;
}

// Back to the menu with the focus on the choice that asked.
void Dismiss() {
  gMenu.focus = gMenu.question;
  gMenu.question = HBM_SELECT_NULL;
}

// A press while the question is up; true once it was answered.
bool Answer(const Pointer& p, u32 pressed) {
  const s32 under = p.shown ? RectAt(kAnswerRects, kAnswers, p.x, p.y) : -1;
  if (under >= 0) gMenu.answer = under;
  if (pressed & KPAD_BUTTON_B) {
    Dismiss();
    return true;
  }
  // A takes the answer framed before the frame's move: a choice beats a
  // move of the cross pressed with it.
  if (!(pressed & KPAD_BUTTON_A)) {
    if (pressed & (KPAD_BUTTON_LEFT | KPAD_BUTTON_RIGHT)) gMenu.answer = kAnswers - 1 - gMenu.answer;
    return false;
  }
  if (gMenu.answer == kAnswerYes) {
    Close(gMenu.question);
  } else {
    Dismiss();
  }
  return true;
}

// One channel's sample; true once it acted on a choice, which ends the
// frame's reading so that one press is never taken twice.
bool ReadChannel(s32 ch, const KPADStatus* s) {
  Pointer& p = gMenu.pointers[ch];
  p.shown = FALSE;
  if (!s) {
    gMenu.primed[ch] = FALSE;
    return false;
  }
  const u32 pressed = gMenu.primed[ch] ? s->held & ~gMenu.prevHeld[ch] : 0;
  gMenu.primed[ch] = TRUE;
  gMenu.prevHeld[ch] = s->held;
  if (s->pointerValid > 0 && s->pos.x >= -1 && s->pos.x <= 1 && s->pos.y >= -1 && s->pos.y <= 1)
    p = Pointer{TRUE, s->pos.x * 304, -s->pos.y * 228};
  if (pressed & KPAD_BUTTON_HOME) {
    Close(HBM_SELECT_CLOSE);
    return true;
  }
  if (gMenu.question != HBM_SELECT_NULL) return Answer(p, pressed);
  const s32 under = p.shown ? RectAt(kButtonRects, kButtons, p.x, p.y) : -1;
  if (under >= 0) gMenu.focus = under;
  if (pressed & KPAD_BUTTON_B) {
    Close(HBM_SELECT_CLOSE);
    return true;
  }
  // A pointer over no button leaves the choice to the focus frame, so a
  // player on the cross, whose pointer rests anywhere, still chooses. A takes
  // the button framed before the frame's move: a choice beats a move of the
  // cross pressed with it.
  if (!(pressed & KPAD_BUTTON_A)) {
    if (pressed & KPAD_BUTTON_RIGHT) gMenu.focus = (gMenu.focus + 1) % kButtons;
    if (pressed & KPAD_BUTTON_LEFT) gMenu.focus = (gMenu.focus + kButtons - 1) % kButtons;
    return false;
  }
  if (gMenu.focus == HBM_SELECT_CLOSE) {
    Close(HBM_SELECT_CLOSE);
  } else {
    Ask(static_cast<HBMSelectBtnNum>(gMenu.focus));
  }
  return true;
}

void Quad(f32 left, f32 bottom, f32 right, f32 top, GXColor c) {
  const f32 sx = StretchX();
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(left * sx, top, 0);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXPosition3f32(right * sx, top, 0);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXPosition3f32(right * sx, bottom, 0);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXPosition3f32(left * sx, bottom, 0);
  GXColor4u8(c.r, c.g, c.b, c.a);
  GXEnd();
}

// A button, with a white frame when it has the focus.
void Button(const Rect& r, GXColor c, bool focused) {
  if (focused) Quad(r.left - 6, r.bottom - 6, r.right + 6, r.top + 6, kWhite);
  Quad(r.left, r.bottom, r.right, r.top, c);
}

// Coloured, untextured, blended shapes at depth 0 in front of everything.
void SetDrawState() {
  const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, GX_DISABLE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetNumTexGens(0);
  GXSetNumIndStages(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetZMode(GX_DISABLE, GX_ALWAYS, GX_DISABLE);
  GXSetCullMode(GX_CULL_NONE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  GXSetColorUpdate(GX_ENABLE);
}

// Over the shapes' state: glyphs of the font's sheet on texture map 7, which
// the game's layer never uses, so its frozen frame on map 0 stays bound. The
// glyph's intensity is its coverage; the vertex colour is the ink.
void SetTextState() {
  const OSFontHeader* f = gMenu.font;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXTexObj sheet;
  GXInitTexObj(&sheet, const_cast<u8*>(reinterpret_cast<const u8*>(f) + f->sheetImage), f->sheetWidth, f->sheetHeight,
               GXTexFmt(f->sheetFormat), GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&sheet, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&sheet, GX_TEXMAP7);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP7, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

struct Glyph {
  s32 s, t, width;
};

// A glyph's cell, half a texel in from its edges: the filter then never
// reaches a neighbouring cell, whose ink would show as a stray dot (a cell is
// wider than most advances, so it lies over the next glyph).
void GlyphQuad(f32 x, f32 top, f32 size, const Glyph& g, GXColor c) {
  const OSFontHeader* f = gMenu.font;
  const f32 in = 0.5f, w = f->cellWidth - in, h = f->cellHeight - in;
  const f32 s0 = (g.s + in) / f->sheetWidth, s1 = (g.s + w) / f->sheetWidth;
  const f32 t0 = (g.t + in) / f->sheetHeight, t1 = (g.t + h) / f->sheetHeight;
  const f32 left = x + in * size, right = x + w * size, upper = top - in * size, bottom = top - h * size;
  const f32 corners[4][4] = {
      {left, upper, s0, t0}, {right, upper, s1, t0}, {right, bottom, s1, t1}, {left, bottom, s0, t1}};
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (const auto& v : corners) {
    GXPosition3f32(v[0], v[1], 0);
    GXColor4u8(c.r, c.g, c.b, c.a);
    GXTexCoord2f32(v[2], v[3]);
  }
  GXEnd();
}

// One line centred on (x, y) of the layout, made smaller when it is wider
// than `room`. Only its place follows the adjust stretch, so the words keep
// their shape.
void Label(const char* text, f32 x, f32 y, f32 room, GXColor c) {
  const OSFontHeader* f = gMenu.font;
  if (!f || !text) return;
  Glyph glyphs[kLabelChars];
  u32 count = 0;
  s32 width = 0;
  while (*text && count < kLabelChars) {
    Glyph& g = glyphs[count++];
    text = OSGetFontTexture(text, nullptr, &g.s, &g.t, &g.width);
    width += g.width;
  }
  const f32 size = width > room ? room / f32(width) : 1.0f;
  f32 pen = x * StretchX() - width * size / 2;
  // The baseline sits so that the ascent and descent are centred on y.
  const f32 top = y + (f->ascent + f->descent) * size / 2;
  for (u32 i = 0; i < count; ++i) {
    GlyphQuad(pen, top, size, glyphs[i], c);
    pen += glyphs[i].width * size;
  }
}

f32 CentreX(const Rect& r) { return (r.left + r.right) / 2; }
f32 CentreY(const Rect& r) { return (r.bottom + r.top) / 2; }

void LabelIn(const Rect& r, const char* text, GXColor c) {
  Label(text, CentreX(r), CentreY(r), r.right - r.left - 12, c);
}

void DrawButtons(const Texts& texts) {
  for (s32 b = 0; b < kButtons; ++b) Button(kButtonRects[b], kButtonColours[b], b == gMenu.focus);
  if (!gMenu.font) return;
  SetTextState();
  const char* const labels[kButtons] = {texts.close, texts.menu, texts.reset};
  for (s32 b = 0; b < kButtons; ++b) LabelIn(kButtonRects[b], labels[b], kLabelColours[b]);
  SetDrawState();
}

void DrawQuestion(const Texts& texts) {
  Quad(-304, -240, 304, 240, GXColor{0, 0, 0, 128});
  const Rect& p = kQuestionPanel;
  Quad(p.left - 3, p.bottom - 3, p.right + 3, p.top + 3, GXColor{120, 120, 135, 255});
  Quad(p.left, p.bottom, p.right, p.top, GXColor{40, 40, 48, 255});
  for (s32 a = 0; a < kAnswers; ++a) Button(kAnswerRects[a], kAnswerColour, a == gMenu.answer);
  if (!gMenu.font) return;
  SetTextState();
  const char* ask = gMenu.question == HBM_SELECT_BTN1 ? texts.askMenu : texts.askReset;
  Label(ask, 0, 40, p.right - p.left - 32, kWhite);
  LabelIn(kAnswerRects[kAnswerYes], texts.yes, kDark);
  LabelIn(kAnswerRects[kAnswerNo], texts.no, kDark);
  SetDrawState();
}

// The built-in font goes into the work memory the game lent the menu. The
// menu draws from that copy alone: the console's current font stays the
// game's, and never points into memory the game takes back.
const OSFontHeader* LoadFont(const HBMDataInfo* info) {
  OSFontHeader* font = static_cast<OSFontHeader*>(info->mem);
  if (info->memSize >= kFontBytes && OS_LoadFont(font)) return font;
  OSReport("HBM: the work memory cannot hold the built-in font; the menu shows no words\n");
  return nullptr;
}

}  // namespace

void HBMCreate(const HBMDataInfo* info) {
  gMenu = Menu{};
  if (!info || !info->layoutBuf || !info->spkSeBuf || !info->msgBuf || !info->configBuf || !info->mem) {
    OSReport("HBM: the menu's data block lacks a buffer; the menu stays closed\n");
    return;
  }
  gMenu.info = info;
  gMenu.created = TRUE;
  gMenu.font = LoadFont(info);
}

void HBMDelete() { gMenu = Menu{}; }

void HBMInit() {
  const HBMDataInfo* info = gMenu.info;
  const BOOL created = gMenu.created, adjust = gMenu.adjust, soundReady = gMenu.soundReady;
  const OSFontHeader* font = gMenu.font;
  gMenu = Menu{};
  gMenu.info = info;
  gMenu.created = created;
  gMenu.adjust = adjust;
  gMenu.soundReady = soundReady;
  gMenu.font = font;
  gMenu.open = created;
}

void HBMSetAdjustFlag(BOOL flag) { gMenu.adjust = flag != 0; }

HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers) {
  if (!gMenu.open) return gMenu.selection == HBM_SELECT_NULL ? HBM_SELECT_CLOSE : gMenu.selection;
  for (s32 ch = 0; ch < kChannels; ++ch) {
    if (ReadChannel(ch, controllers ? controllers->wiiCon[ch].kpad : nullptr)) break;
  }
  return gMenu.open ? HBM_SELECT_NULL : gMenu.selection;
}

void HBMDraw() {
  if (!gMenu.open) return;
  const Texts& texts = TextsOf(gMenu.info);
  SetDrawState();
  // Stretched like everything else, the full width meets the screen's edges.
  // The full height of the tallest projection; a shorter one clips it.
  Quad(-304, -240, 304, 240, GXColor{0, 0, 0, 96});
  Quad(-304, 168, 304, 240, GXColor{40, 40, 48, 230});
  Quad(-304, -240, 304, -168, GXColor{40, 40, 48, 230});
  DrawButtons(texts);
  if (gMenu.question != HBM_SELECT_NULL) DrawQuestion(texts);
  for (s32 ch = 0; ch < kChannels; ++ch) {
    const Pointer& p = gMenu.pointers[ch];
    if (!p.shown) continue;
    Quad(p.x - 8, p.y - 8, p.x + 8, p.y + 8, GXColor{0, 0, 0, 255});
    Quad(p.x - 6, p.y - 6, p.x + 6, p.y + 6, kPointerColours[ch]);
  }
}

HBMSelectBtnNum HBMGetSelectBtnNum() { return gMenu.selection; }

// This menu plays no sounds: the buffer is only taken and given back.
void HBMCreateSound(void* soundData, void* buffer, u32 size) { gMenu.soundReady = soundData && buffer && size > 0; }
void HBMDeleteSound() { gMenu.soundReady = FALSE; }
void HBMUpdateSound() {}

s32 HBM_GetFocus() { return gMenu.focus; }
BOOL HBM_IsOpen() { return gMenu.open; }
HBMSelectBtnNum HBM_GetQuestion() { return gMenu.question; }
