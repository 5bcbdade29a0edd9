// The home-button menu over the remotes, the database and the graphics
// processor of this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "boot/FrameLoop.h"
#include "boot/HBMmgr.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "core/Queue.h"
#include "core/Singleton.h"
#include "data/DB.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "game/PlayerInputMgr.h"
#include "host/HostCapture.h"
#include "overlay/Overlay.h"
#include "platform/CDVD.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"
#include "sdk/wpad/WPAD.h"
#include "sound/SoundMgr.h"
#include "tests/boot/MenuManager.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/FakeRemotes.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/sdk/GXTestUtil.h"
#include "tools/kit/TplBake.h"

namespace {

using Ostvale::Sound::Sounds;

const char* const kFiles[HBMmgr::FILES] = {"global/hbm/homeBtn_ENG.arc", "global/hbm/HomeButtonSe.arc",
                                           "global/hbm/SpeakerSe.arc",   "global/hbm/config.txt",
                                           "global/hbm/homeBtnIcon.tpl", "global/hbm/home.csv"};

std::vector<u8> IconFile() {
  std::vector<u8> rgba(8 * 8 * 4, 0xC0);
  return TplBake_Write({TplBake_FromRgba(GX_TF_RGB5A3, rgba.data(), 8, 8)});
}

// What the menu printed, without the once-only notes of unbuilt functions.
std::string Said(OutputCapture& out) {
  std::string text = out.Take(), kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    // The sound manager made without a script machine says so, and the
    // controller manager each press; not the menu's.
    const bool incidental = text.compare(at, 12, "least form: ") == 0 ||
                            text.compare(at, 26, "SoundMgr::InitTarnikClass:") == 0 ||
                            text.compare(at, 22, "ControllerMgr: remote ") == 0;
    if (!incidental) kept += text.substr(at, end - at);
    at = end;
  }
  return kept;
}

void* User(u32 which) { return reinterpret_cast<void*>(uintptr_t{which}); }

// A rectangle of one colour in EFB pixels, y up from the bottom.
void FillPixels(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c) {
  const Mtx44 p = {{2.0f / 640, 0, 0, -1}, {0, 2.0f / 480, 0, -1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  GXSetProjection(p, GX_ORTHOGRAPHIC);
  const Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(id, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetCullMode(GX_CULL_NONE);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const f32 corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& v : corners) {
    GXPosition3f32(v[0], v[1], -0.5f);
    GXColor4u8(c.r, c.g, c.b, c.a);
  }
  GXEnd();
}

// The remotes, the controller manager and a fresh menu manager; the menu's
// files handed over as the database would.
class HomeMenu : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    // The menu freezes the frame in the effect buffers' frame copy.
    GLContext_CreateForTests(true);
    OS_SetFixedStep(true);
    Brashwing_isWideScreen = 0;
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->CreateInternal(nullptr);
    HBMmgr::mpMgr = nullptr;
    HBMmgr::Create();
    HBMmgr::SetHomeMenuReady(1, 0);  // as the strap warning leaves it
    remotes_.channel[0].connected = true;
    remotes_.channel[0].sample = FakeRemotes::Resting();
    Frames(2);
  }
  void TearDown() override {
    ForgetMenuManager();
    Overlay::mpOverlay = nullptr;
    delete overlay_;
    ControllerMgr::mpInstance->DestroyInternal();
    ControllerMgr::DestroyInstance();
    Sounds::DestroySingleton();
    OS_SetFixedStep(false);
    GLContext_DestroyForTests();
  }
  void LoadFiles(int status6 = DB_LOADED) {
    for (u32 which = 1; which <= HBMmgr::FILES; ++which) {
      void* data = which == 5 ? static_cast<void*>(icon_.data()) : static_cast<void*>(files_[which - 1]);
      const u32 size = which == 5 ? u32(icon_.size()) : 16;
      HBMmgr::HBMLoadFileCB(nullptr, which == 6 && status6 != DB_LOADED ? nullptr : data, size, User(which),
                            which == 6 ? status6 : DB_LOADED);
    }
  }
  void MakeOverlay() {
    overlay_ = new Overlay;
    Overlay::mpOverlay = overlay_;
  }
  // One frame: the remotes are read, the menu updated, the frame presented.
  int Frame(u32 held = 0) {
    remotes_.channel[0].sample.held = held;
    remotes_.channel[0].sample.pos = pointer_;
    ControllerMgr::mpInstance->Update(1.0f / 60);
    const int result = HBMmgr::WiiHomeMenuUpdate();
    OS_OnFramePresented();
    return result;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  u32 Ms(OSTick since) { return u32(OSTicksToMilliseconds(u32(OSGetTick() - since))); }

  // The menu's picture as the display shows it after one more frame.
  GXFrame Shown(u32 held = 0) {
    CopyFrame(xfb_.data());  // the next frame starts from a cleared EFB
    Frame(held);
    return CopyFrame(xfb_.data(), false);
  }

  FakeRemotes remotes_;
  KPADVec2 pointer_ = {0, 0};  // remote 1's pointer, from -1 to 1 across and down
  std::vector<u8> xfb_ = std::vector<u8>(GX_XFB_BYTES);
  Overlay* overlay_ = nullptr;
  u8 files_[HBMmgr::FILES][16] = {{1}, {2}, {3}, {4}, {5}, {6}};
  std::vector<u8> icon_ = IconFile();
};

TEST_F(HomeMenu, TheLibraryDataIsMadeOnceTheSixthFileIsIn) {
  HBMmgr* m = HBMmgr::mpMgr;
  for (u32 which = 1; which <= 5; ++which) {
    HBMmgr::HBMLoadFileCB(nullptr, which == 5 ? static_cast<void*>(icon_.data()) : files_[which - 1],
                          which == 5 ? u32(icon_.size()) : 16, User(which), DB_LOADED);
  }
  HBMmgr::HBMLoadFileCB(nullptr, files_[0], 16, User(1), DB_LOADED);  // answered twice, counted once
  EXPECT_EQ(m->filesLoaded, 5u);
  EXPECT_EQ(m->created, 0);
  HBMmgr::HBMLoadFileCB(nullptr, files_[5], 16, User(6), DB_LOADED);
  EXPECT_EQ(m->created, 1);
  EXPECT_EQ(m->hbmInfo.layoutBuf, files_[0]);
  EXPECT_EQ(m->buttonSounds, files_[1]);
  EXPECT_EQ(m->hbmInfo.spkSeBuf, files_[2]);
  EXPECT_EQ(m->hbmInfo.configBuf, files_[3]);
  EXPECT_EQ(m->hbmInfo.msgBuf, files_[5]);
  EXPECT_EQ(m->hbmInfo.iconSize, icon_.size());
  EXPECT_EQ(m->iconTexture.numDescriptors, 1u);
  EXPECT_NE(m->hbmInfo.mem, nullptr);
  EXPECT_EQ(m->hbmInfo.memSize, 0x80000u);
  EXPECT_FLOAT_EQ(m->hbmInfo.adjustX, 1.0f);
}

TEST_F(HomeMenu, AFileThatFailsIsNamedAndHomeThenShowsTheBanIcon) {
  OutputCapture out;
  LoadFiles(DB_ERROR);
  EXPECT_EQ(Said(out), "HBMmgr: \"global/hbm/home.csv\" did not load; the home-button menu stays unavailable\n");
  HBMmgr::SetHomeMenuEnable(1);
  Frame(KPAD_BUTTON_HOME);
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  EXPECT_EQ(HBMmgr::mpMgr->banActive, 1u);
}

TEST_F(HomeMenu, HomeWhileForbiddenFadesTheBanIconInHoldsItAndFadesItOut) {
  MakeOverlay();
  LoadFiles();
  HBMmgr::SetHomeMenuReady(1, 0x1234);
  ASSERT_EQ(HBMmgr::mpMgr->forbidden, 1);
  EXPECT_EQ(Frame(KPAD_BUTTON_HOME), 0);
  ASSERT_EQ(HBMmgr::mpMgr->banActive, 1u);
  ASSERT_EQ(HBMmgr::mpMgr->banPhase, 1) << "the icon was there at once";
  const OSTick shown = HBMmgr::mpMgr->banStart;
  struct Point {
    u32 ms;
    f32 alpha;
  };
  std::vector<Point> seen;
  for (int i = 0; i < 200 && HBMmgr::mpMgr->banActive; ++i) {
    const u32 ms = Ms(shown);                                   // the time the update sees
    EXPECT_EQ(Frame(i == 30 ? u32{KPAD_BUTTON_HOME} : 0u), 0);  // a second HOME meanwhile does nothing
    seen.push_back({ms, overlay_->mfHBMBanIconAlpha});
  }
  ASSERT_EQ(HBMmgr::mpMgr->banActive, 0u);
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  // Frames are a 60th of a second, so the phases end on whole frames.
  EXPECT_EQ(seen.back().ms, 1500u);
  for (const Point& p : seen) {
    SCOPED_TRACE(p.ms);
    const f32 expected = p.ms < 250 ? p.ms / 250.0f : p.ms <= 1250 ? 1.0f : 1 - (p.ms - 1250) / 250.0f;
    EXPECT_NEAR(p.alpha, expected, 0.01f);
  }
  EXPECT_EQ(seen.back().alpha, 0.0f);
}

// A HOME press the menu cannot open for yet is kept, and the menu opens on
// the first frame it may: before the strap warning has gone, while its files
// come, while the game forbids it (the ban icon shows meanwhile and goes as
// the menu opens). Once open and closed, the press is spent.
TEST_F(HomeMenu, AHomePressWaitsUntilTheMenuMayOpen) {
  MakeOverlay();
  HBMmgr* m = HBMmgr::mpMgr;
  const struct {
    const char* name;
    std::function<void()> hold, release;
    bool ban;
  } cases[] = {
      {"while its files come", [] {}, [this] { LoadFiles(); }, true},
      {"before the menu is ready", [] { HBMmgr::SetHomeMenuReady(0, 0); }, [] { HBMmgr::SetHomeMenuReady(1, 0); },
       false},
      {"while the game forbids it", [] { HBMmgr::SetHomeMenuEnable(0); }, [] { HBMmgr::SetHomeMenuEnable(1); }, true},
  };
  HBMmgr::SetHomeMenuEnable(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.hold();
    Frame(KPAD_BUTTON_HOME);
    Frames(20);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
    EXPECT_EQ(m->banActive, c.ban ? 1u : 0u);
    EXPECT_EQ(overlay_->mfHBMBanIconAlpha > 0, c.ban);
    c.release();
    Frame();
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
    EXPECT_EQ(m->banActive, 0u);
    EXPECT_EQ(overlay_->mfHBMBanIconAlpha, 0.0f);
    Frame();
    Frame(KPAD_BUTTON_B);
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 0);
    Frames(5);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0) << "the press opened the menu once";
  }
}

// HOME again while the menu waits to open is the menu's close: the menu opens
// as it may, shows for its first frame and closes on the next; a third HOME
// keeps it open. One pressed in the very frame the menu opens counts too.
TEST_F(HomeMenu, AHomeWhileTheMenuWaitsToOpenClosesItOnceOpen) {
  MakeOverlay();
  enum Wait { FILES, READY, FORBIDDEN };
  const struct {
    const char* name;
    Wait wait;
    int presses;     // HOME presses while the menu waits
    bool atOpening;  // one more in the frame it opens
    bool staysOpen;
  } cases[] = {
      {"twice while its files come", FILES, 2, false, false},
      {"twice before the menu is ready", READY, 2, false, false},
      {"twice while the game forbids it", FORBIDDEN, 2, false, false},
      {"three times while the game forbids it", FORBIDDEN, 3, false, true},
      {"once before and once as it opens", FORBIDDEN, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetMenuManager();
    HBMmgr::Create();
    HBMmgr::SetHomeMenuReady(c.wait == READY ? 0 : 1, 0);
    HBMmgr::SetHomeMenuEnable(c.wait == FORBIDDEN ? 0 : 1);
    if (c.wait != FILES) LoadFiles();
    Frame();  // the last case's HOME let go
    for (int i = 0; i < c.presses; ++i) {
      Frame(KPAD_BUTTON_HOME);
      Frames(10);
    }
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 0);
    if (c.wait == FILES) LoadFiles();
    if (c.wait == READY) HBMmgr::SetHomeMenuReady(1, 0);
    if (c.wait == FORBIDDEN) HBMmgr::SetHomeMenuEnable(1);
    Frame(c.atOpening ? u32{KPAD_BUTTON_HOME} : 0u);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 1) << "the menu did not open";
    EXPECT_TRUE(HBM_IsOpen());
    Frames(10);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), c.staysOpen ? 1 : 0);
    EXPECT_EQ(HBMmgr::mpMgr->soundBuffer != nullptr, c.staysOpen);
    if (c.staysOpen) Frame(KPAD_BUTTON_B);
    Frame(KPAD_BUTTON_HOME);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 1) << "the next HOME opens it as ever";
    Frame();
    Frame(KPAD_BUTTON_HOME);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0) << "and the one after closes it";
  }
}

TEST_F(HomeMenu, HomeWhileAllowedFreezesTheFrameStopsTheRumbleAndDrawsTheMenuOverIt) {
  std::vector<u8> fifo(64 * 1024);
  GX_SetNoPixels(FALSE);
  GXInit(fifo.data(), u32(fifo.size()));
  // The game's last frame: red on the left, green on the right.
  FillPixels(0, 0, 320, 480, GXColor{255, 0, 0, 255});
  FillPixels(320, 0, 640, 480, GXColor{0, 255, 0, 255});
  LoadFiles();
  HBMmgr::SetHomeMenuEnable(1);
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  DebugLinesOn debug;  // the pointers switched, one line each
  OutputCapture out;
  Frame(KPAD_BUTTON_HOME);
  EXPECT_EQ(Said(out), "HBMmgr: the menu opens\nEnableDPD on channel 0\n");
  ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
  EXPECT_FALSE(WPAD_GetRecord().motor[0]);
  EXPECT_TRUE(WPAD_GetRecord().pointer[0]);
  EXPECT_EQ(Sounds::m_instance->mPauseDepth, 1);
  EXPECT_NE(HBMmgr::mpMgr->soundBuffer, nullptr);

  // The next frame starts from a cleared EFB: what shows comes from the copy.
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  const GXFrame f = Shown();
  ASSERT_FALSE(f.rgb.empty());
  if (const char* dir = std::getenv("GX_TEST_DUMP")) {
    std::string error;
    Capture_WritePng(std::string(dir) + "/home_menu.png", f.rgb.data(), f.width, f.height, &error);
  }
  // (x, y) of the menu's layout to pixels: 608 by 480 units over 640 by 480.
  auto at = [&](f32 x, f32 y) { return f.At(u32((x + 304) * 640 / 608), u32(240 - y)); };
  const u8* left = at(-200, -100);
  const u8* right = at(200, -100);
  EXPECT_GT(left[0], 120);  // the frozen frame, dimmed
  EXPECT_LT(left[1], 20);
  EXPECT_GT(right[1], 120);
  EXPECT_LT(right[0], 20);
  const u8* reset = at(128, 30);  // above its label
  EXPECT_EQ(reset[0], 230);
  EXPECT_EQ(reset[1], 140);
  EXPECT_EQ(reset[2], 60);
  const u8* focus = at(181, 198);  // the border of the focused close button
  EXPECT_EQ(focus[0] + focus[1] + focus[2], 3 * 255);
  // The three buttons labelled in English (the console's language is
  // Japanese here, which the built-in font cannot draw).
  ExpectGolden(f, 0xaf191b05b4531d83ull, "home_menu");
}

// The picture of the question reset asks, and what B and yes then do; the
// console's menu asks the same way.
TEST_F(HomeMenu, ResetAndTheConsolesMenuAskOnceMoreBGoesBackAndYesChooses) {
  std::vector<u8> fifo(64 * 1024);
  GX_SetNoPixels(FALSE);
  GXInit(fifo.data(), u32(fifo.size()));
  FillPixels(0, 0, 640, 480, GXColor{40, 90, 160, 255});
  LoadFiles();
  HBMmgr::SetHomeMenuEnable(1);
  struct Case {
    const char* name;
    f32 x;       // the choice's place across
    int result;  // what the frame loop is told once yes is chosen
    u64 golden;  // the question over the menu
  };
  const Case cases[] = {{"reset", 0.4f, 1, 0x275c9a834e49d49eull},
                        {"the console's menu", -0.4f, 2, 0xdaf85a71ceeb74c7ull}};
  const KPADVec2 yes = {-0.4f, 0.3f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pointer_ = {0, 0};
    Frame(KPAD_BUTTON_HOME);
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
    pointer_ = {c.x, 0};
    Frame();
    EXPECT_EQ(Frame(KPAD_BUTTON_A), 0);
    const GXFrame asked = Shown();
    ExpectGolden(asked, c.golden, c.x > 0 ? "home_menu_ask_reset" : "home_menu_ask_console_menu");
    EXPECT_EQ(Frame(KPAD_BUTTON_B), 0);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 1) << "B leaves the question, not the menu";
    EXPECT_EQ(HBM_GetQuestion(), HBM_SELECT_NULL);
    EXPECT_EQ(Frame(KPAD_BUTTON_A), 0);
    EXPECT_NE(HBM_GetQuestion(), HBM_SELECT_NULL);
    pointer_ = yes;
    Frame();
    EXPECT_EQ(Frame(KPAD_BUTTON_A), c.result);
    EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
    Frame();
  }
}

TEST_F(HomeMenu, ClosingGivesThePointerSoundAndBufferBack) {
  LoadFiles();
  HBMmgr::SetHomeMenuEnable(1);
  DebugLinesOn debug;
  OutputCapture out;
  Frame(KPAD_BUTTON_HOME);
  Frame();
  EXPECT_EQ(Frame(KPAD_BUTTON_B), 0);
  EXPECT_EQ(
      Said(out),
      "HBMmgr: the menu opens\nEnableDPD on channel 0\nDisableDPD on channel 0\nHBMmgr: the menu closes, button 0\n");
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  EXPECT_FALSE(WPAD_GetRecord().pointer[0]);
  EXPECT_EQ(Sounds::m_instance->mPauseDepth, 0);
  EXPECT_EQ(HBMmgr::mpMgr->soundBuffer, nullptr);
  // HOME opens it again.
  Frame(KPAD_BUTTON_HOME);
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 1);
}

// The press that closes the menu is the menu's: however long it is held, the
// game's record of the remote never shows it held, pressed or released (the
// launcher fires on a held button), and the next press of it is the game's.
TEST_F(HomeMenu, ThePressThatClosesTheMenuNeverReachesTheGame) {
  LoadFiles();
  HBMmgr::SetHomeMenuEnable(1);
  const struct {
    const char* name;
    u32 button;
    KPADVec2 pointer;
    bool pointerSeen;
  } cases[] = {
      {"B, the pointer over no button", KPAD_BUTTON_B, {0, 0.7f}, true},
      {"A on the focused close, no pointer", KPAD_BUTTON_A, {0, 0}, false},
      {"A, the pointer on close", KPAD_BUTTON_A, {0.78f, -0.87f}, true},
  };
  const Input* game = ControllerMgr::mpInstance->channelInput[0];
  ASSERT_NE(game, nullptr);
  constexpr u32 kFire = INPUT_BTN_A | INPUT_BTN_B;
  for (const auto& c : cases) {
    for (int held = 1; held <= 10; ++held) {
      SCOPED_TRACE(std::string(c.name) + ", held " + std::to_string(held) + " frames");
      remotes_.channel[0].sample.pointerValid = 1;
      pointer_ = {0, 0};
      Frame(KPAD_BUTTON_HOME);
      ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
      remotes_.channel[0].sample.pointerValid = c.pointerSeen ? 1 : 0;
      pointer_ = c.pointer;
      Frame();
      Frame(c.button);
      ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 0);
      for (int i = 1; i < held; ++i) {
        Frame(c.button);
        EXPECT_EQ(game->held & kFire, 0u) << "frame " << i << " of the press";
        EXPECT_EQ(game->pressed & kFire, 0u) << "frame " << i << " of the press";
      }
      Frame();
      EXPECT_EQ(game->released & kFire, 0u);
      Frame(c.button);
      EXPECT_EQ(game->pressed & kFire, c.button == KPAD_BUTTON_A ? INPUT_BTN_A : INPUT_BTN_B) << "the next press";
      Frame();
    }
  }
}

TEST_F(HomeMenu, TheMenuIsProjectedByTheWideScreenValue) {
  struct Case {
    s32 wide;
    f32 halfWidth, halfHeight, stretch;
  };
  const Case cases[] = {{0, 304, 240, 1.0f}, {1, 416, 240, 1.3684211f}, {2, 304, 228, 1.3684211f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wide);
    ForgetMenuManager();
    HBMmgr::Create();
    HBMmgr::SetHomeMenuReady(1, 0);
    Brashwing_isWideScreen = c.wide;
    LoadFiles();
    EXPECT_FLOAT_EQ(HBMmgr::mpMgr->hbmInfo.adjustX, c.stretch);
    HBMmgr::SetHomeMenuEnable(1);
    OutputCapture out;
    Frame(KPAD_BUTTON_HOME);
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
    f32 pm[7];
    GXGetProjectionv(pm);
    EXPECT_EQ(pm[0], f32(GX_ORTHOGRAPHIC));
    EXPECT_FLOAT_EQ(pm[1], 1 / c.halfWidth);
    EXPECT_FLOAT_EQ(pm[3], 1 / c.halfHeight);
    Frame(KPAD_BUTTON_B);
    ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  }
}

// Choosing a button in the frame loop leaves the process the way the console
// would.
void ChooseInTheFrameLoop(f32 pointerX) {
  Mem_Init();
  OS_SetFixedStep(true);
  ControllerMgr::CreateInstance();
  ControllerMgr::mpInstance->CreateInternal(nullptr);
  PlayerInputMgr::Create();
  FakeRemotes remotes;
  remotes.channel[0].connected = true;
  remotes.channel[0].sample = FakeRemotes::Resting();
  HBMmgr::mpMgr = nullptr;
  HBMmgr::Create();
  static u8 files[HBMmgr::FILES][16];
  static std::vector<u8> icon = IconFile();
  for (u32 which = 1; which <= HBMmgr::FILES; ++which) {
    HBMmgr::HBMLoadFileCB(nullptr, which == 5 ? icon.data() : files[which - 1], which == 5 ? u32(icon.size()) : 16,
                          User(which), DB_LOADED);
  }
  HBMmgr::SetHomeMenuEnable(1);
  HBMmgr::SetHomeMenuReady(1, 0);
  auto pass = [&](u32 held, f32 x, f32 y = 0) {
    remotes.channel[0].sample.held = held;
    remotes.channel[0].sample.pos = {x, y};
    Brashwing_Pass(Brashwing_Mainloop);
  };
  for (int i = 0; i < 3; ++i) pass(0, 0);
  pass(KPAD_BUTTON_HOME, 0);
  if (!HBMmgr::IsHomeMenuStart()) std::exit(3);
  pass(0, pointerX);
  for (int i = 0; i < 3; ++i) pass(KPAD_BUTTON_A, pointerX);
  if (HBM_GetQuestion() == HBM_SELECT_NULL) std::exit(5);  // it did not ask
  // Yes, below where the choice was.
  pass(0, -0.4f, 0.3f);
  for (int i = 0; i < 3; ++i) pass(KPAD_BUTTON_A, -0.4f, 0.3f);
  std::exit(4);  // still running
}

TEST(HomeMenuDeathTest, YesToTheMenuChoiceLeavesForTheConsolesMenu) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ChooseInTheFrameLoop(-0.4f), testing::ExitedWithCode(OS_EXIT_RETURN_TO_MENU), "");
}

TEST(HomeMenuDeathTest, YesToTheResetChoiceRestarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ChooseInTheFrameLoop(0.4f), testing::ExitedWithCode(OS_EXIT_RESTART), "");
}

// The database end of it: the six names in the console's language.
class HomeMenuFiles : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    disc_.Add("system.cnf", "x");
    for (const char* name : {"homeBtn", "homeBtn_ENG", "homeBtn_GER", "homeBtn_NED"})
      disc_.Add(std::string("global/hbm/") + name + ".arc", name);
    for (const char* name :
         {"global/hbm/HomeButtonSe.arc", "global/hbm/SpeakerSe.arc", "global/hbm/config.txt", "global/hbm/home.csv"})
      disc_.Add(name, "placeholder");
    const std::vector<u8> icon = IconFile();
    disc_.Add("global/hbm/homeBtnIcon.tpl", std::string(icon.begin(), icon.end()));
    DiscLayer_Create(disc_);
    CDVD_Create(1, 0);
  }
  void TearDown() override {
    DB_Delete();
    JobLib_Flush();
    CDVD_Destroy();
    DiscLayer_Destroy();
    ForgetMenuManager();
    SC_SetSettings(SCSettings{});
  }
  TempDisc disc_;
};

TEST_F(HomeMenuFiles, SixFilesAreQueuedInGroup10000WithTheLanguagesLayout) {
  struct Case {
    u8 language;
    const char* layout;
  };
  const Case cases[] = {{SC_LANG_JAPANESE, "homeBtn"},
                        {SC_LANG_GERMAN, "homeBtn_GER"},
                        {SC_LANG_DUTCH, "homeBtn_NED"},
                        {9, "homeBtn_ENG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    SCSettings s;
    s.language = c.language;
    SC_SetSettings(s);
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    ForgetMenuManager();
    HBMmgr::Create();
    HBMmgr::WiiHomeMenuInit(1);
    Queue* q = DB_pDB->pDatabase->queue;
    ASSERT_EQ(q->count, 6);
    const std::string layout = std::string("global/hbm/") + c.layout + ".arc";
    for (int i = 0; i < 6; ++i) {
      const auto* e = static_cast<const DBFileQEntry*>(Queue_PeekEntry(q, i));
      EXPECT_EQ(e->group, 10000);
      EXPECT_STRCASEEQ(e->name, i == 0 ? std::string(layout).c_str() : kFiles[i]) << i;
    }
    for (int frames = 0; frames < 100 && !HBMmgr::mpMgr->created; ++frames) JobLib_ExecuteUpdateJobs(1.0f / 60);
    ASSERT_EQ(HBMmgr::mpMgr->created, 1);
    EXPECT_EQ(std::string(static_cast<const char*>(HBMmgr::mpMgr->hbmInfo.layoutBuf)), c.layout);
    EXPECT_EQ(HBMmgr::mpMgr->hbmInfo.flags, 3);
    DB_Delete();
    JobLib_Flush();
  }
}

}  // namespace
