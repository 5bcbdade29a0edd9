#include "boot/HBMmgr.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/DebugPrint.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "data/DB.h"
#include "overlay/Overlay.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "render/EffectBuffer.h"
#include "render/wiigl.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"
#include "sound/SoundMgr.h"

HBMmgr* HBMmgr::mpMgr = nullptr;

namespace {

HBMmgr gMgr;

// Layout archives by console language; other languages take the English one.
const char* const kLayouts[] = {
    "global/hbm/homeBtn.arc",     "global/hbm/homeBtn_ENG.arc", "global/hbm/homeBtn_GER.arc",
    "global/hbm/homeBtn_FRA.arc", "global/hbm/homeBtn_SPA.arc", "global/hbm/homeBtn_ITA.arc",
    "global/hbm/homeBtn_NED.arc",
};

enum : u32 {
  LAYOUT_FILE = 1,
  BUTTON_SOUND_FILE = 2,
  SPEAKER_SOUND_FILE = 3,
  CONFIG_FILE = 4,
  ICON_FILE = 5,
  MESSAGE_FILE = 6,
};

enum : u8 { BAN_LOADING = 0, BAN_FADE_IN = 1, BAN_HOLD = 2, BAN_FADE_OUT = 3 };

const Align_t kAlign32 = 5;
const f32 kWideStretch = 1.3684211f;  // 416 / 304: the wide projection over the narrow one

const char* FileName(u32 which, u32 language) {
  static const char* const kOthers[] = {"global/hbm/HomeButtonSe.arc", "global/hbm/SpeakerSe.arc",
                                        "global/hbm/config.txt", "global/hbm/homeBtnIcon.tpl", "global/hbm/home.csv"};
  return which == LAYOUT_FILE ? kLayouts[language] : kOthers[which - 2];
}

using Ostvale::Sound::Sounds;

// A player's remote takes the pointer for the menu only while the overlay
// does not use its cursors; with no overlay nothing uses them.
bool CursorsOff(int player) {
  Overlay* o = Overlay::mpOverlay;
  return !o || (!o->GetCursorEnable(player) && !o->Get3DCursorEnable(player));
}

// The pointer goes on and off on the player's mapped channel both ways, so a
// remote that got it for the menu always gives it back.
template <typename Switch>
void SwitchPointers(const char* message, Switch turn) {
  ControllerMgr* cm = ControllerMgr::mpInstance;
  if (!cm) return;
  for (int player = 1; player <= 4; ++player) {
    const s32 channel = cm->playerChannel[player - 1];
    if (channel < 0 || channel >= s32(ControllerMgr::CHANNELS) || !CursorsOff(player)) continue;
    DbgPrintf(message, channel);
    turn(channel);
  }
}

void Ortho(f32 top, f32 bottom, f32 left, f32 right) {
  const f32 nearZ = 0, farZ = 500;
  const Mtx44 m = {{2 / (right - left), 0, 0, -(right + left) / (right - left)},
                   {0, 2 / (top - bottom), 0, -(top + bottom) / (top - bottom)},
                   {0, 0, -1 / (farZ - nearZ), -farZ / (farZ - nearZ)},
                   {0, 0, 0, 1}};
  GXSetProjection(m, GX_ORTHOGRAPHIC);
}

// The frozen frame: texture 1 (on map 0 since the copy) over the screen.
void DrawBackdrop() {
  const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, GX_DISABLE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetNumIndStages(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXSetTevDirect(GX_TEVSTAGE0);
  GXSetZMode(GX_DISABLE, GX_ALWAYS, GX_DISABLE);
  GXSetCullMode(GX_CULL_NONE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  Ortho(228, -228, -304, 304);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(-304, 228, 0);
  GXTexCoord2f32(0, 0);
  GXPosition3f32(304, 228, 0);
  GXTexCoord2f32(1, 0);
  GXPosition3f32(304, -228, 0);
  GXTexCoord2f32(1, 1);
  GXPosition3f32(-304, -228, 0);
  GXTexCoord2f32(0, 1);
  GXEnd();
}

void MenuProjection() {
  switch (Brashwing_isWideScreen) {
    case 0:
      Ortho(240, -240, -304, 304);
      break;
    case 1:
      Ortho(240, -240, -416, 416);
      break;
    default:
      Ortho(228, -228, -304, 304);
      break;
  }
}

u32 MillisecondsSince(u32 tick) { return u32(OSTicksToMilliseconds(u32(OSGetTick() - tick))); }

}  // namespace

void HBMmgr::Create() {
  if (mpMgr) return;
  gMgr = HBMmgr{};
  gMgr.forbidden = 1;
  mpMgr = &gMgr;
}

int HBMmgr::IsHomeMenuStart() { return mpMgr ? mpMgr->menuUp : 0; }
int HBMmgr::IsStartUpReady() { return mpMgr ? mpMgr->startUpReady : 0; }

void HBMmgr::SetHomeMenuEnable(int enable) {
  if (mpMgr) mpMgr->forbidden = enable == 0;
}

void HBMmgr::SetHomeMenuReady(int ready, int banIconId) {
  if (!mpMgr) return;
  mpMgr->startUpReady = u8(ready);
  mpMgr->banIconId = u32(banIconId);
}

void HBMmgr::WiiHomeMenuInit(int flag) {
  if (!mpMgr) return;
  u32 language = SCGetLanguage();
  if (language >= std::size(kLayouts)) language = SC_LANG_ENGLISH;
  mpMgr->language = language;
  mpMgr->hbmInfo.flags = flag ? 3 : 0;
  for (uintptr_t i = 1; i <= FILES; ++i)
    DB_QFile(10000, FileName(u32(i), language), HBMLoadFileCB, reinterpret_cast<void*>(i));
}

// A file that does not arrive is named, and the menu stays unavailable: HOME
// then shows the ban icon.
void HBMmgr::HBMLoadFileCB(Database*, void* data, unsigned int size, void* user, int status) {
  const uintptr_t which = reinterpret_cast<uintptr_t>(user);
  HBMmgr* m = mpMgr;
  if (!m || which < 1 || which > FILES) return;
  if (status != 1 || !data) {
    OSReport("HBMmgr: \"%s\" did not load; the home-button menu stays unavailable\n",
             FileName(u32(which), m->language));
    return;
  }
  if (m->fileIn[which - 1]) return;
  m->fileIn[which - 1] = 1;
  switch (which) {
    case LAYOUT_FILE:
      m->hbmInfo.layoutBuf = data;
      break;
    case BUTTON_SOUND_FILE:
      m->buttonSounds = data;
      break;
    case SPEAKER_SOUND_FILE:
      m->hbmInfo.spkSeBuf = data;
      break;
    case CONFIG_FILE:
      m->hbmInfo.configBuf = data;
      break;
    case ICON_FILE:
      m->hbmInfo.iconSize = size;
      TPL_BindNamed(&m->iconTexture, data, size, FileName(u32(which), m->language));
      break;
    case MESSAGE_FILE:
      m->hbmInfo.msgBuf = data;
      break;
  }
  if (++m->filesLoaded != FILES) return;
  HBMDataInfo& info = m->hbmInfo;
  info.mem = _Mem2_AllocAlign(WORK_MEMORY_SIZE, kAlign32);
  if (!info.mem) {
    OSReport("HBMmgr: no work memory; the home-button menu stays unavailable\n");
    return;
  }
  info.soundCallback = nullptr;
  info.backFlag = 0;
  info.reserved = 0;
  info.region = s32(m->language);
  info.memSize = WORK_MEMORY_SIZE;
  info.frameDelay = 1.0f;
  info.adjustX = Brashwing_isWideScreen ? kWideStretch : 1.0f;
  info.adjustY = 1.0f;
  info.reserved2 = 0;
  HBMCreate(&info);
  m->created = 1;
}

namespace {

// The question the menu asks, said as it changes.
HBMSelectBtnNum gAsked = HBM_SELECT_NULL;

void OpenMenu(HBMmgr* m) {
  DbgPrintf("HBMmgr: the menu opens\n");
  gAsked = HBM_SELECT_NULL;
  SwitchPointers("EnableDPD on channel %i\n", [](s32 channel) { KPADEnableDPD(channel); });
  glEffectCopyFrameBufferEXT();
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
  HBMDelete();
  HBMCreate(&m->hbmInfo);
  HBMInit();
  HBMSetAdjustFlag(1);
  Sounds::Instance()->PauseAllSounds(1);
  if (Overlay::mpOverlay) Overlay::mpOverlay->PauseMovie(1);
  m->menuUp = 1;
  m->soundBuffer = _Mem2_AllocAlign(HBMmgr::SOUND_BUFFER_SIZE, kAlign32);
  HBMCreateSound(m->buttonSounds, m->soundBuffer, HBMmgr::SOUND_BUFFER_SIZE);
}

// The frame loop's answer once the menu has closed. The press that closed it
// is the menu's, as the pause menu's is: the game runs again next frame and
// would take a button still down as held (the launcher fires on it), so the
// remotes go back at rest and their buttons down stay out until let go.
int CloseMenu(HBMmgr* m) {
  SwitchPointers("DisableDPD on channel %i\n", [](s32 channel) { KPADDisableDPD(channel); });
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->ClearChannelInputs();
  m->menuUp = 0;
  m->closeOwed = 0;
  DbgPrintf("HBMmgr: the menu closes, button %d\n", int(HBMGetSelectBtnNum()));
  Sounds::Instance()->ResumeAllSounds();
  if (Overlay::mpOverlay) Overlay::mpOverlay->PauseMovie(0);
  wiigl_HomeMenu_Reset();
  HBMDeleteSound();
  Mem_Free(m->soundBuffer);
  m->soundBuffer = nullptr;
  switch (HBMGetSelectBtnNum()) {
    case HBM_SELECT_BTN1:
      return 2;
    case HBM_SELECT_BTN2:
      return 1;
    default:
      return 0;
  }
}

// A close owed from the wait takes the frame of a press that closes the
// menu: the frozen frame alone shows, and the library, which never read
// that press, is made afresh at the next opening.
int RunMenu(HBMmgr* m, bool openedNow) {
  DrawBackdrop();
  if (m->closeOwed && !openedNow) return CloseMenu(m);
  const HBMSelectBtnNum result = HBMCalc(&m->controllerData);
  if (result < 0 && HBM_GetQuestion() != gAsked) {
    gAsked = HBM_GetQuestion();
    DbgPrintf("HBMmgr: the menu asks question %d\n", int(gAsked));
  }
  MenuProjection();
  HBMDraw();
  HBMUpdateSound();
  return result >= 0 ? CloseMenu(m) : 0;
}

void SetBanAlpha(f32 alpha) {
  if (Overlay::mpOverlay) Overlay::mpOverlay->mfHBMBanIconAlpha = std::clamp(alpha, 0.0f, 1.0f);
}

void EndBan(HBMmgr* m) {
  if (!m->banActive) return;
  m->banActive = 0;
  SetBanAlpha(0);
  if (Overlay::mpOverlay) Overlay::mpOverlay->FreeHBMBanIcon();
}

void NextBanPhase(HBMmgr* m, u8 phase) {
  m->banPhase = phase;
  m->banStart = OSGetTick();
}

void RunBan(HBMmgr* m) {
  const u32 t = MillisecondsSince(m->banStart);
  Overlay* o = Overlay::mpOverlay;
  switch (m->banPhase) {
    case BAN_LOADING:
      // With no overlay there is no icon to wait for.
      if (!o || o->LoadHBMBanIcon(int(m->banIconId))) NextBanPhase(m, BAN_FADE_IN);
      break;
    case BAN_FADE_IN:
      SetBanAlpha(f32(t) / 250);
      if (t >= 250) NextBanPhase(m, BAN_HOLD);
      break;
    case BAN_HOLD:
      SetBanAlpha(1);
      if (t >= 1000) NextBanPhase(m, BAN_FADE_OUT);
      break;
    default:
      SetBanAlpha(1 - f32(t) / 250);
      if (t >= 250) EndBan(m);
      break;
  }
}

void RefreshControllers(HBMmgr* m) {
  ControllerMgr* cm = ControllerMgr::mpInstance;
  for (u32 ch = 0; ch < ControllerMgr::CHANNELS; ++ch) {
    const Input* in = cm ? cm->channelInput[ch] : nullptr;
    m->controllerData.wiiCon[ch] = HBMKPadData{in && in->state ? cm->samples[ch] : nullptr, 0, 0};
  }
}

bool HomePressed() {
  ControllerMgr* cm = ControllerMgr::mpInstance;
  if (!cm) return false;
  for (u32 ch = 0; ch < ControllerMgr::CHANNELS; ++ch) {
    const Input* in = cm->channelInput[ch];
    if (in && (in->pressed & INPUT_HOME)) return true;
  }
  return false;
}

}  // namespace

// A HOME press is kept until the menu opens: pressed before the game marks
// the menu ready, while its files are not all in or while the game forbids it
// (the ban icon shows then), it opens the menu as soon as it may. Each
// further HOME meanwhile, the frame it opens in included, is a press the open
// menu would take: the second closes it once it has shown, the third keeps it.
int HBMmgr::WiiHomeMenuUpdate() {
  HBMmgr* m = mpMgr;
  if (!m) return 0;
  const bool pressed = !m->menuUp && HomePressed();
  if (pressed && m->homePending) m->closeOwed ^= 1;
  if (pressed) m->homePending = 1;
  if (!m->startUpReady) return 0;
  RefreshControllers(m);
  bool openedNow = false;
  if (m->homePending && !m->menuUp) {
    if (!m->forbidden && m->created) {
      m->homePending = 0;
      EndBan(m);
      OpenMenu(m);
      openedNow = true;
    } else if (pressed && !m->banActive) {
      m->banActive = 1;
      NextBanPhase(m, BAN_LOADING);
    }
  }
  const int result = m->menuUp ? RunMenu(m, openedNow) : 0;
  if (m->banActive) RunBan(m);
  return result;
}
