#include "sdk/hbm/HBM.h"

#include "sdk/gx/GX.h"
#include "sdk/mtx/MTX.h"
#include "sdk/os/OS.h"

namespace {

enum : s32 { kButtons = 3, kChannels = 4 };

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
const GXColor kPointerColours[kChannels] = {
    {255, 255, 255, 255}, {255, 90, 90, 255}, {90, 230, 90, 255}, {250, 220, 60, 255}};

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
  // The first sample after opening only primes a channel, so the HOME press
  // that opened the menu does not close it again.
  BOOL primed[kChannels] = {};
  u32 prevHeld[kChannels] = {};
  Pointer pointers[kChannels] = {};
  BOOL soundReady = FALSE;
};

Menu gMenu;

f32 StretchX() { return gMenu.adjust && gMenu.info ? gMenu.info->adjustX : 1.0f; }

s32 ButtonAt(f32 x, f32 y) {
  for (s32 b = 0; b < kButtons; ++b) {
    const Rect& r = kButtonRects[b];
    if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top) return b;
  }
  return -1;
}

void Close(HBMSelectBtnNum selection) {
  gMenu.selection = selection;
  gMenu.open = FALSE;
}

// One channel's sample; true once it chose a button.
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
  s32 under = -1;
  if (s->pointerValid > 0 && s->pos.x >= -1 && s->pos.x <= 1 && s->pos.y >= -1 && s->pos.y <= 1) {
    p = Pointer{TRUE, s->pos.x * 304, -s->pos.y * 228};
    under = ButtonAt(p.x, p.y);
    if (under >= 0) gMenu.focus = under;
  }
  if (pressed & (KPAD_BUTTON_HOME | KPAD_BUTTON_B)) {
    Close(HBM_SELECT_CLOSE);
    return true;
  }
  if (pressed & KPAD_BUTTON_RIGHT) gMenu.focus = (gMenu.focus + 1) % kButtons;
  if (pressed & KPAD_BUTTON_LEFT) gMenu.focus = (gMenu.focus + kButtons - 1) % kButtons;
  // With the pointer on the screen, A acts only on the button under it.
  if ((pressed & KPAD_BUTTON_A) && (!p.shown || under >= 0)) {
    Close(static_cast<HBMSelectBtnNum>(gMenu.focus));
    return true;
  }
  return false;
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

}  // namespace

void HBMCreate(const HBMDataInfo* info) {
  gMenu = Menu{};
  if (!info || !info->layoutBuf || !info->spkSeBuf || !info->msgBuf || !info->configBuf || !info->mem) {
    OSReport("HBM: the menu's data block lacks a buffer; the menu stays closed\n");
    return;
  }
  gMenu.info = info;
  gMenu.created = TRUE;
}

void HBMDelete() { gMenu = Menu{}; }

void HBMInit() {
  const HBMDataInfo* info = gMenu.info;
  const BOOL created = gMenu.created, adjust = gMenu.adjust, soundReady = gMenu.soundReady;
  gMenu = Menu{};
  gMenu.info = info;
  gMenu.created = created;
  gMenu.adjust = adjust;
  gMenu.soundReady = soundReady;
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
  SetDrawState();
  // Stretched like everything else, the full width meets the screen's edges.
  // The full height of the tallest projection; a shorter one clips it.
  Quad(-304, -240, 304, 240, GXColor{0, 0, 0, 96});
  Quad(-304, 168, 304, 240, GXColor{40, 40, 48, 230});
  Quad(-304, -240, 304, -168, GXColor{40, 40, 48, 230});
  for (s32 b = 0; b < kButtons; ++b) {
    const Rect& r = kButtonRects[b];
    if (b == gMenu.focus) Quad(r.left - 6, r.bottom - 6, r.right + 6, r.top + 6, GXColor{255, 255, 255, 255});
    Quad(r.left, r.bottom, r.right, r.top, kButtonColours[b]);
  }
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
