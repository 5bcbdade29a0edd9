// The root job run in this process over a copy of the sample disc, and the
// whole game run on the sample disc itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boot/FrameLoop.h"
#include "boot/HBMmgr.h"
#include "boot/RootJob.h"
#include "core/Crc32.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "core/Unittest.h"
#include "data/DB.h"
#include "entity/DescMgr.h"
#include "game/PlayerInputDesc.h"
#include "game/PlayerInputMgr.h"
#include "game/UTGame.h"
#include "platform/CDVD.h"
#include "platform/ControllerMgr.h"
#include "render/Scene.h"
#include "script/VM.h"
#include "sdk/dvd/DVD.h"
#include "sdk/gx/GX.h"
#include "sdk/hbm/HBM.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSFont.h"
#include "sdk/sc/SC.h"
#include "sound/SoundMgr.h"
#include "tests/boot/MenuManager.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"

namespace {

// The characters a text asks the font for: all but its line breaks.
std::string Glyphs(std::string text) {
  std::erase(text, '\n');
  return text;
}

namespace fs = std::filesystem;

fs::path SampleDisc() { return SourceTree() / "disc"; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A root that counts what the root job asks of it.
class CountingRoot : public UnittestRoot {
 public:
  explicit CountingRoot(const char* name) { SetName(name); }
  UnittestRoot* Create() override {
    ++creates;
    return this;
  }
  void Destroy() override { ++destroys; }
  void Update(float) override { ++updates; }
  void Render() override {}
  int IsDone() override { return done; }
  CamGame* GetCamera() override { return camera; }
  int creates = 0, destroys = 0, updates = 0, done = 0;
  CamGame* camera = nullptr;
};

// Everything the root job expects of start-up, with the registry emptied of
// the program's own roots unless a test keeps them.
class RootJob : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    // No press nor power of a test before this one reaches the start-up.
    Brashwing_ClearButtons();
    OS_SetFixedStep(true);
    SetLanguage(SC_LANG_ENGLISH);
    for (const auto& entry : fs::recursive_directory_iterator(SampleDisc())) {
      if (entry.is_regular_file()) disc.Add(fs::relative(entry.path(), SampleDisc()).string(), ReadFile(entry.path()));
    }
    savedCount = gnUnittests;
    std::memcpy(saved, gapUnittests, sizeof saved);
    // The root job draws its frames through the GL layer; pixels only where
    // a test looks at them.
    GX_SetNoPixels(TRUE);
    GXInit(fifo.data(), u32(fifo.size()));
    GLContext_CreateForTests(false);
  }
  void TearDown() override {
    // A test's own roots are gone by now; only the game's root is left for
    // the job's clean-up to take down.
    if (job && job->user && Root()->root != &gUTGame) Root()->root = nullptr;
    // The database's job goes with the front end, before the root job's
    // clean-up (which flushes through the front end) runs.
    DB_Delete();
    JobLib_Flush();
    job = nullptr;
    if (capturing) TakeCapture(STDOUT_FILENO);
    capturing = false;
    log.clear();
    frames = 0;
    PlayerInputMgr::Destroy();
    if (ControllerMgr::mpInstance) {
      ControllerMgr::mpInstance->DestroyInternal();
      ControllerMgr::DestroyInstance();
    }
    // The menu keeps its library data and work memory for the program's
    // life; each test gives them back, or the runs would fill the heap.
    if (HBMmgr::mpMgr && HBMmgr::mpMgr->created) HBMDelete();
    if (HBMmgr::mpMgr && HBMmgr::mpMgr->hbmInfo.mem) {
      Mem_Free(HBMmgr::mpMgr->hbmInfo.mem);
      HBMmgr::mpMgr->hbmInfo.mem = nullptr;
    }
    CDVD_Destroy();
    if (started) DiscLayer_Destroy();
    started = false;
    ForgetMenuManager();
    Ostvale::Sound::Sounds::DestroySingleton();  // the game's sound manager, with its heap
    std::memcpy(gapUnittests, saved, sizeof saved);
    gnUnittests = savedCount;
    SetLanguage(SC_LANG_ENGLISH);
    OS_SetFixedStep(false);
    GLContext_DestroyForTests();
    GX_SetNoPixels(FALSE);
  }
  static void SetLanguage(u8 language) {
    SCSettings s;
    s.language = language;
    SC_SetSettings(s);
  }
  void KeepOnlyTestRoots() { gnUnittests = 0; }

  void Start() {
    DiscLayer_Create(disc);
    started = true;
    CDVD_Create(1, 0);
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->CreateInternal(nullptr);
    HBMmgr::mpMgr = nullptr;  // a fresh menu manager
    HBMmgr::Create();
    StartCapture(STDOUT_FILENO);
    capturing = true;
    job = Job__New(Game_New, 0);
    ASSERT_NE(job, nullptr);
  }
  std::string Log() {
    log += TakeCapture(STDOUT_FILENO);
    StartCapture(STDOUT_FILENO);
    return log;
  }
  void Frame() {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    JobLib_ExecuteRenderJobs(0);
    ++frames;
    if (Input* input = ControllerMgr::mpInstance->mainInput) input->repeat = input->pressed = 0;
  }
  GameRoot* Root() { return static_cast<GameRoot*>(job->user); }
  bool Running() { return job->update == Game_Run; }
  // Frames until the job runs the game, at most `limit`.
  int RunUntilRunning(int limit = 200) {
    int n = 0;
    while (!Running() && n < limit) {
      Frame();
      ++n;
    }
    return n;
  }
  void Press(u32 repeat, u32 pressed) {
    Input* input = ControllerMgr::mpInstance->mainInput;
    input->repeat = repeat;
    input->pressed = pressed;
    Frame();
  }

  DebugLinesOn debug;  // the start-up's lines the tests read
  std::vector<u8> fifo = std::vector<u8>(64 * 1024);
  TempDisc disc;
  Job* job = nullptr;
  int frames = 0;
  bool started = false;
  bool capturing = false;
  std::string log;
  UnittestRoot* saved[UNITTEST_MAX];
  u32 savedCount = 0;
};

// What an English start-up on the sample disc prints, in this order.
const std::vector<std::string> kStartUpLog = {
    "queued \"system.cnf\" in group 10000",
    "queued \"global/global\" in group 10000",
    "queued \"global/scripts/universe.ddf\" in group 10000",
    "queued \"global/scripts/wii.ddf\" in group 10000",
    "system.cnf: BASLUS-98765, video mode ntsc",
    "pad delay 12 frames",
    "strings: title \"Brashwing Sample\"",
    "root \"Game Unittest\" created in state 3",
};

// Each line in turn, each after the one before.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    at = found + line.size();
  }
}

TEST_F(RootJob, LoadsTheDiscAndStartsTheGameRoot) {
  Start();
  const int n = RunUntilRunning();
  // Game_New, load state 0, at least one frame in state 1, twelve in state 2.
  EXPECT_GE(n, 15);
  ASSERT_TRUE(Running());
  EXPECT_EQ(Root()->state, 3u);
  ASSERT_NE(Root()->root, nullptr);
  EXPECT_STREQ(Root()->root->Name(), "Game Unittest");
  for (const char* name : {"particles_start", "particles_stop", "particles_setlocalposnormal", "particles_settexture",
                           "citymgr_streaming", "extlightmgr_setlight"}) {
    const VM::VarType* fn = VM::GetVar(Ostvale::Crc32(name).GetValue());
    EXPECT_TRUE(fn && VM::IsFunction(fn)) << name << ", registered as the game starts";
  }
  const std::string text = Log();
  ExpectInOrder(text, kStartUpLog);
  EXPECT_EQ(HBMmgr::mpMgr->created, 1) << "the home-button menu's files";
  EXPECT_EQ(HBMmgr::mpMgr->iconTexture.numDescriptors, 1u);
  // The disc's records through the root's tables.
  auto* remote = static_cast<ControllerMgr::WiiInputDesc*>(DescMgr::FindName("wiiinput", -1));
  ASSERT_NE(remote, nullptr);
  EXPECT_FLOAT_EQ(remote->accel.playRadius, 0.1f);
  EXPECT_FLOAT_EQ(remote->accel.sensitivity, 0.9f);
  EXPECT_FLOAT_EQ(remote->emitterDistance, 0.05f);
  // A play holds the pointer until it has moved that far, then jumps it: the
  // launcher's reticle would leap across a target's face under a slow mouse.
  EXPECT_EQ(f32(remote->cursor.playRadius), 0.0f);
  EXPECT_FLOAT_EQ(remote->cursor.sensitivity, 1.0f);
  // A new game starts in the range; the title and the credits show its city.
  auto* range = static_cast<const WorldDesc*>(DescMgr::FindName("range", int(Ostvale::Crc32("world").GetValue())));
  ASSERT_NE(range, nullptr);
  EXPECT_FLOAT_EQ(f32(range->sequence), 10.0f);
  EXPECT_FLOAT_EQ(f32(range->gravity), -9.8f);
  EXPECT_EQ(u32(range->mission), Ostvale::Crc32("range").GetValue());
  EXPECT_EQ(u32(range->startmarker), Ostvale::Crc32("range_start").GetValue());
  EXPECT_EQ(u32(range->isnewgamestartworld), 1u);
  EXPECT_EQ(u32(range->selectable), 1u);
  EXPECT_EQ(DescMgr::FindName("hub", int(Ostvale::Crc32("world").GetValue())), nullptr);
  for (const char* name : {"titlescreen", "creditsscreen"}) {
    auto* screen = static_cast<const ScreenWorldDesc*>(DescMgr::FindName(name, -1));
    ASSERT_NE(screen, nullptr) << name;
    EXPECT_STREQ(screen->path, "cities/range") << name;
    EXPECT_STREQ(screen->file, "range") << name;
    EXPECT_EQ(u32(screen->PlayerDesc), Ostvale::Crc32("player").GetValue()) << name;
  }
  auto* title = static_cast<const ScreenWorldDesc*>(DescMgr::FindName("titlescreen", -1));
  EXPECT_EQ(u32(title->camera), Ostvale::Crc32("title_cam").GetValue());
  EXPECT_EQ(u32(title->startmarker), Ostvale::Crc32("title_start").GetValue());
  // The player input came up after the disc's records, so it reads the disc's own.
  const void* shaking = DescMgr::FindName("playerinput", int(PLAYERINPUTDESC_TYPE_ID));
  ASSERT_NE(shaking, nullptr);
  ASSERT_NE(PlayerInputMgr::mpInstance, nullptr);
  for (const PlayerInput& player : PlayerInputMgr::mpInstance->players) EXPECT_EQ(player.desc, shaking);
  // Running: the root is updated every frame.
  Frame();
  EXPECT_EQ(Root()->state, 3u);
}

// German, whose string file the sample disc lacks, reads the English one.
TEST_F(RootJob, LoadsTheStringsOfTheConsoleLanguage) {
  struct Case {
    u8 language;
    const char* title;
  } cases[] = {{SC_LANG_FRENCH, "Brashwing Exemple"}, {SC_LANG_GERMAN, "Brashwing Sample"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.language));
    SetLanguage(c.language);
    Start();
    RunUntilRunning();
    EXPECT_EQ(Root()->state, 3u);
    EXPECT_NE(Log().find("strings: title \"" + std::string(c.title) + "\""), std::string::npos) << Log();
    TearDown();
    SetUp();
  }
}

// A string file read whole that gives no title is named. One whose read
// never ended is not: power or reset pressed during the start-up's load cut
// it short, whether the frame loop has taken the press from the console yet
// or not (the file here is empty, which the database refuses, as a read cut
// short leaves it unread); with neither, it is said unread.
TEST_F(RootJob, AStartUpCutByPowerOrResetNeverBlamesTheStringFile) {
  const std::string kNoTitle = "TXT_OTHER\nwords\n";
  const struct {
    const char* what;
    const char* file;
    void (*press)();
    const char* said;  // the start-up's line about the title; null: none
  } kCases[] = {
      {"nothing pressed", "", nullptr, "strings: title \"\" (global/scripts/wiistrus.txt was not read)"},
      {"nothing pressed, a file without the title", kNoTitle.c_str(), nullptr,
       "strings: title \"\" (global/scripts/wiistrus.txt gives no TXT_TITLENAME)"},
      {"power raised by the console", "", OS_RaisePower, nullptr},
      {"reset raised by the console", "", OS_RaiseReset, nullptr},
      {"power taken by the frame loop", "",
       [] {
         OS_RaisePower();
         OS_DeliverEvents();
       },
       nullptr},
      {"reset taken by the frame loop", "",
       [] {
         OS_RaiseReset();
         OS_DeliverEvents();
       },
       nullptr},
      {"power, a file read whole without the title", kNoTitle.c_str(), OS_RaisePower,
       "strings: title \"\" (global/scripts/wiistrus.txt gives no TXT_TITLENAME)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    disc.Add("global/scripts/wiistrus.txt", c.file);
    OSSetPowerCallback(PowerCallback);
    OSSetResetCallback(ResetCallback);
    Start();
    if (c.press) c.press();
    RunUntilRunning();
    const std::string log = Log();
    // What the console raised is taken, and the buttons let go.
    OS_DeliverEvents();
    OSSetPowerCallback(nullptr);
    OSSetResetCallback(nullptr);
    OS_ForgetPower();
    Brashwing_ClearButtons();
    const size_t at = log.find("strings: title \"\"");
    if (c.said)
      EXPECT_NE(log.find(std::string(c.said) + "\n"), std::string::npos) << log;
    else
      EXPECT_EQ(at, std::string::npos) << log;
    TearDown();
    SetUp();
  }
}

TEST_F(RootJob, WithoutARemoteRecordTheRemotesKeepTheirSettings) {
  disc.Add("global/scripts/wii.ddf", "<descriptors></descriptors>");
  Start();
  RunUntilRunning();
  EXPECT_EQ(Root()->state, 3u);
  EXPECT_NE(Log().find("no \"wiiinput\" descriptor"), std::string::npos);
}

// The screen says the game's own message for the console's language (the
// first word shows which language it is in), English where the game has none.
TEST_F(RootJob, DiscErrorScreenInTheConsoleLanguage) {
  struct Case {
    u8 language;
    const char* firstWord;  // of the message for no disc
  } cases[] = {
      {SC_LANG_ENGLISH, "Please "},  {SC_LANG_JAPANESE, "Please "}, {SC_LANG_GERMAN, "Bitte "},
      {SC_LANG_SPANISH, "Inserta "}, {SC_LANG_FRENCH, "Veuillez "}, {SC_LANG_ITALIAN, "Inserisci "},
      {SC_LANG_DUTCH, "Voer "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.language));
    SetLanguage(c.language);
    const std::string insert = Game_DiscMessage(false), retry = Game_DiscMessage(true);
    EXPECT_EQ(insert.rfind(c.firstWord, 0), 0u) << insert;
    EXPECT_NE(retry, insert);
    Start();
    // Into the pad delay with the database idle. Reads complete on the drive's
    // own thread, which a busy machine can hold back for many frames: wait by
    // time, not by a count of frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(job->update == Game_Load && Root()->state == 2 && DB_Pending() == 0) &&
           std::chrono::steady_clock::now() < deadline) {
      Frame();
      if (DB_Pending() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Root()->state, 2u);
    const s32 delay = Game_iPadDelay;
    Game_OnDvdError(0, Root());  // the drive being well opens nothing
    EXPECT_EQ(job->update, Game_Load);
    DVD_SetDriveStatus(DVD_STATE_NO_DISK);
    Game_OnDvdError(DVD_STATE_NO_DISK, Root());
    Game_OnDvdError(DVD_STATE_NO_DISK, Root());  // a second report keeps the saved function
    OS_ResetFontRecord();
    Frame();
    EXPECT_EQ(job->update, Game_DvdError);
    // Every character, accents included, is one the font has.
    EXPECT_EQ(OS_GetFontRecord(), Glyphs(insert));
    // A busy drive after a fault keeps the screen and its message, said once.
    const struct {
      s32 status;
      const std::string& message;
    } kShown[] = {{DVD_STATE_NO_DISK, insert}, {DVD_STATE_RETRY, retry}};
    for (const auto& [status, message] : kShown) {
      DVD_SetDriveStatus(status);
      OS_ResetFontRecord();
      Frame();
      EXPECT_EQ(OS_GetFontRecord(), Glyphs(message));
      DVD_SetDriveStatus(DVD_STATE_BUSY);
      const size_t before = Log().size();
      for (int frame = 0; frame < 2; ++frame) {
        OS_ResetFontRecord();
        Frame();
        EXPECT_EQ(job->update, Game_DvdError);
        EXPECT_EQ(OS_GetFontRecord(), Glyphs(message)) << "busy, frame " << frame;
      }
      EXPECT_EQ(Log().size(), before);
    }
    EXPECT_EQ(Game_iPadDelay, delay);  // no loading while the screen is up
    DVD_SetDriveStatus(DVD_STATE_END);
    Frame();
    EXPECT_EQ(job->update, Game_Load);
    EXPECT_EQ(Root()->state, 2u);
    RunUntilRunning();
    EXPECT_EQ(Root()->state, 3u);
    TearDown();
    SetUp();
  }
}

// Data the game needs that cannot be read: the screen says the disc cannot
// be read whatever the drive reports, and stays until reset.
TEST_F(RootJob, AnUnreadableDiscHoldsTheDiscErrorScreenWhateverTheDrive) {
  Start();
  RunUntilRunning();
  ASSERT_TRUE(Running());
  Game_DiscUnreadable();
  Game_DiscUnreadable();  // said once
  const std::string retry = "The Disc could not be read. Please refer to the Wii Operations Manual for details.";
  for (s32 status : {DVD_STATE_END, DVD_STATE_NO_DISK, DVD_STATE_BUSY, DVD_STATE_END}) {
    SCOPED_TRACE(status);
    DVD_SetDriveStatus(status);
    OS_ResetFontRecord();
    Frame();
    EXPECT_EQ(job->update, Game_DvdError);
    EXPECT_EQ(OS_GetFontRecord(), Glyphs(retry));
  }
  const std::string log = Log();
  const size_t said = log.find("the disc cannot be read");
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find("the disc cannot be read", said + 1), std::string::npos) << log;
}

// The game modes' disc error in play: the screen takes the frame, a fatal
// error named as a disc that cannot be read, and gives it back to the game
// once the drive reads.
TEST_F(RootJob, TheGameModesDiscErrorHoldsTheScreenUntilTheDriveReads) {
  Start();
  RunUntilRunning();
  ASSERT_TRUE(Running());
  const std::string retry = "The Disc could not be read. Please refer to the Wii Operations Manual for details.";
  DVD_SetDriveStatus(DVD_STATE_FATAL_ERROR);
  Game_ShowDiscError(DVD_STATE_FATAL_ERROR);
  OS_ResetFontRecord();
  Frame();
  EXPECT_EQ(job->update, Game_DvdError);
  EXPECT_EQ(OS_GetFontRecord(), Glyphs(retry));
  DVD_SetDriveStatus(DVD_STATE_END);
  Frame();
  EXPECT_TRUE(Running());
}

TEST_F(RootJob, MenuWithoutRootsIgnoresNavigation) {
  KeepOnlyTestRoots();
  Start();
  RunUntilRunning();
  ASSERT_TRUE(Running());
  EXPECT_EQ(Root()->state, 2u);
  Press(INPUT_DIR_UP, 0);
  Press(INPUT_DIR_DOWN, INPUT_BTN_A);
  Press(0, INPUT_BTN_ONE);
  EXPECT_EQ(Root()->state, 2u);
  EXPECT_EQ(Root()->selected, 0u);
  EXPECT_EQ(Root()->root, nullptr);
}

TEST_F(RootJob, MenuMovesTheSelectionAndStartsTheChosenRoot) {
  KeepOnlyTestRoots();
  CountingRoot alpha("alpha"), beta("beta");
  Start();
  RunUntilRunning();
  ASSERT_EQ(Root()->state, 2u);  // no "Game Unittest": the menu
  EXPECT_EQ(UnittestMgr_Entry(0), &beta);
  Press(INPUT_DIR_DOWN, 0);
  EXPECT_EQ(Root()->selected, 1u);
  Press(INPUT_DIR_DOWN, 0);
  EXPECT_EQ(Root()->selected, 0u);
  Press(INPUT_DIR_UP, 0);
  EXPECT_EQ(Root()->selected, 1u);
  Press(0, INPUT_BTN_A);
  EXPECT_EQ(Root()->state, 3u);
  EXPECT_EQ(Root()->root, &alpha);
  EXPECT_EQ(alpha.creates, 1);
  EXPECT_EQ(beta.creates, 0);
}

TEST_F(RootJob, MenuWithOneRootKeepsTheSelection) {
  KeepOnlyTestRoots();
  CountingRoot only("only");
  Start();
  RunUntilRunning();
  Press(INPUT_DIR_DOWN, 0);
  EXPECT_EQ(Root()->selected, 0u);
}

TEST_F(RootJob, ARootThatIsDoneGoesAndTheMenuReturns) {
  KeepOnlyTestRoots();
  CountingRoot game("Game Unittest");
  CamGame view;
  CamGame_Init(&view, 0, 0, 0);
  game.camera = &view;
  Start();
  RunUntilRunning();
  ASSERT_EQ(Root()->state, 3u);
  EXPECT_EQ(game.creates, 1);
  Frame();
  EXPECT_GE(game.updates, 1);
  EXPECT_EQ(Scene_Camera(Root()->scene), &view);
  game.done = 1;
  Frame();  // the root reports done
  EXPECT_EQ(Root()->state, 4u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(game.destroys, 0) << i;
    Frame();
  }
  EXPECT_EQ(game.destroys, 1);  // six frames after it reported done
  EXPECT_EQ(Root()->root, nullptr);
  // The destroyed root's camera is no longer the scene's.
  EXPECT_EQ(Scene_Camera(Root()->scene), &Root()->scene->camera);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(Root()->state, 6u);
  Frame();
  EXPECT_EQ(Root()->state, 2u);  // the menu, five frames later
}

// The root menu's background is drawn through the 2D projection over the
// whole frame, a dark red that the scene's set-up before it does not disturb;
// its texts, in the sample disc's font, are the build line at the top and an
// entry per root below it, and nothing else covers the background.
TEST_F(RootJob, TheRootMenuShowsItsTextsOverItsBackground) {
  std::vector<u8> xfb(GX_XFB_BYTES);
  GX_SetNoPixels(FALSE);
  KeepOnlyTestRoots();
  CountingRoot alpha("alpha"), beta("beta");
  Start();
  RunUntilRunning();
  ASSERT_EQ(Root()->state, 2u);
  GX_KeepXfbImages(TRUE);
  GXCopyDisp(xfb.data(), GX_TRUE);
  Frame();
  GXCopyDisp(xfb.data(), GX_FALSE);
  u32 width = 0, height = 0;
  const u8* rgb = GX_GetXfbImage(xfb.data(), &width, &height);
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(height, 480u);
  if (const char* dir = std::getenv("GX_TEST_DUMP")) {
    std::ofstream ppm(std::string(dir) + "/root_menu.ppm", std::ios::binary);
    ppm << "P6\n" << width << " " << height << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(rgb), std::streamsize(width * height * 3));
  }
  // Rows from the top: the build line is near y = 456 of the 480-high
  // projection, the entries start at y = 408 at the left edge.
  u32 buildLine = 0, entries = 0, elsewhere = 0;
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const u8* p = rgb + 3 * (y * width + x);
      if (p[0] == 63 && p[1] == 0 && p[2] == 0) continue;
      if (y < 48)
        ++buildLine;
      else if (y < 110 && x < 160)
        ++entries;
      else
        ++elsewhere;
    }
  EXPECT_GT(buildLine, 200u);
  EXPECT_GT(entries, 50u);
  EXPECT_EQ(elsewhere, 0u) << "pixels off the texts not (63, 0, 0) of " << width << " x " << height;
}

// The program's own exit deletes the jobs first: the database goes with the
// root job, and a later call to the front end finds nothing to free twice.
TEST_F(RootJob, DeletingTheJobsTakesTheDatabaseAlong) {
  Start();
  RunUntilRunning();
  ASSERT_NE(DB_pDB, nullptr);
  JobLib_Flush();
  job = nullptr;  // gone with the jobs
  EXPECT_EQ(DB_pDB, nullptr);
  EXPECT_EQ(DB_Pending(), 0u);
  DB_Delete();
}

// A run that never started reports no exit code, never success.
TEST(GameProgramFixture, AProgramThatNeverStartedHasNoExitCode) {
  Program none;
  EXPECT_EQ(Wait(none, std::chrono::seconds(1)), -1);
}

// The whole game, run headless on the sample disc.
class GameProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(GameProgram())) GTEST_SKIP() << "the game program is not built";
  }
  // Runs 60 frames with the extra options and the debug lines; the log of
  // the run. The test's runs share one saves folder, which the log names.
  std::string Run(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--headless", "--fixed-step", "--frames",  "60",
                                     "--verbose",  "--nand",       nand_.Path()};
    args.insert(args.end(), extra.begin(), extra.end());
    Program run = Start(args);
    EXPECT_GT(run.pid, 0);
    EXPECT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
    return run.text;
  }

 private:
  TempDisc nand_;
};

TEST_F(GameProgramRun, BootsFromTheSampleDiscAndStartsTheGame) {
  const std::string log = Run({});
  ExpectInOrder(log, kStartUpLog);
  ExpectInOrder(log, {"descriptor type PlayerInput: 36 bytes", "descriptor type WiiInput: 52 bytes",
                      "descriptor type world: 44 bytes", "descriptor type titlescreenworld: 292 bytes",
                      "descriptor type creditsscreenworld: 292 bytes", "descriptor type mcmgr_wii: 28 bytes",
                      "descriptor type halodesc: 56 bytes", "descriptor type font: 6672 bytes",
                      "descriptor type soundsettings: 1448 bytes"});
  EXPECT_EQ(log.find("no \"wiiinput\" descriptor"), std::string::npos);
  EXPECT_EQ(log.find("RenderMgr ObjectPool overflows"), std::string::npos);
}

TEST_F(GameProgramRun, FrenchConsoleLoadsTheFrenchStrings) {
  const std::string log = Run({"--language", "3"});
  ExpectInOrder(log, {"strings: title \"Brashwing Exemple\"", "root \"Game Unittest\" created in state 3"});
}

// Deterministic runs of the same build on the same disc print the same log,
// whatever the host's clock, even when the time base wraps during the run.
TEST_F(GameProgramRun, FixedStepRunsRepeatExactly) {
  const std::vector<std::string> extra = {"--start-tick", "4294000000"};
  const std::string first = Run(extra);
  const std::string second = Run(extra);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

}  // namespace
