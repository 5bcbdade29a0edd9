// The save game from end to end: the database brings the sample disc's
// status script, the script manager runs it, and the game state's requests
// reach files on a flash folder. What one game state saves, the next one,
// started over the same flash, finds and loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "entity/PersistenceMgr.h"
#include "game/GameOverlayServices.h"
#include "game/MissionMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayScript.h"
#include "overlay/OverlayServices.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "save/SaveGameInclude.h"
#include "script/ScriptMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/nand/NAND.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/FlashHostFault.h"
#include "tests/fixtures/HostMount.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SaveDamage.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/TempDisc.h"
#include "tools/kit/TplBake.h"

namespace save_game_nand_test {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path SourceDir() { return SourceTree(); }

std::string Tpl(u16 width, u16 height, int count) {
  std::vector<TplBakeImage> images(count);
  for (TplBakeImage& image : images) {
    image.width = width;
    image.height = height;
    image.format = GX_TF_RGB5A3;
    image.texels.assign(size_t(width) * height * 2, 0x5A);
  }
  std::vector<u8> bytes = TplBake_Write(images);
  return std::string(bytes.begin(), bytes.end());
}

// A damaged game file as a check of the saved games leaves it, and as a
// save that looked at it first writes it.
const char kDamagedKept[] =
    "SaveGame: /save/game1.dat is damaged; its saved game is not offered, and it is kept until the player's game is "
    "saved\n";
const char kDamagedWritten[] =
    "SaveGame: /save/game1.dat is damaged; its saved game is not offered, and the save under way writes it whole\n";

int LoadGlobal() { return GameState::McLoadGlobal(1); }
int LoadTable() { return GameState::McLoadTable(1); }

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SaveGameNandTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(NAND_SetRoot(flash.Path().c_str()));
    disc.Add("global/icons/wii_banner.tpl", Tpl(192, 64, 1));
    disc.Add("global/icons/wii_icons.tpl", Tpl(48, 48, 8));
    const std::string script = ReadFile(SourceDir() / "disc/global/scripts/sgiistat.ds");
    ASSERT_FALSE(script.empty()) << "the sample disc's status script";
    disc.Add("global/scripts/sgiistat.ds", script);
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.heaps = true, .disc = &disc, .database = true, .scripts = {1024, 64, 512}}));
    std::memset(&input, 0, sizeof input);
  }
  void TearDown() override {
    PowerOff();
    // The game state's audio defaults made the sound manager, which holds its
    // class table in this script machine: it goes before the machine does.
    Ostvale::Sound::Sounds::DestroySingleton();
    Stage_Down(STAGE_DATABASE, STAGE_SCRIPTS);
    JobLib_Flush();
    Stage_Down();
    NAND_SetRoot("");
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
  // A game state as the root job makes it, once its status script is in,
  // with the first `names` of its five table names set.
  void PowerOn(int names = 5) {
    GameState::Create(nullptr, 64, "test", 1);
    for (int i = 0; i < 100 && !GameState::mpInstance->saveGame->mScriptLoaded; ++i) Frame();
    ASSERT_TRUE(GameState::mpInstance->saveGame->mScriptLoaded);
    NameTables(0, names);
  }
  static void NameTables(int from, int to) {
    for (int i = from; i < to; ++i) GameState::SetLoadFileName(5, i, ("table" + std::to_string(i)).c_str());
  }
  void PowerOff() {
    EXPECT_TRUE(SaveGame_Check(SaveGame::mpInstance)) << "the save machine";
    GameState::Destroy();
    McMgr_Wii::Destroy();
  }
  void Frame() {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    GameState::Update(&input, 1.0f / 60);
  }
  // Frames until the request is carried out and the machine is idle again.
  void Carry(int (*request)()) {
    ASSERT_EQ(request(), 1);
    // The game state takes an autosave on a frame later, as a script's activity.
    for (int i = 0; i < 2 && !GameState::mpInstance->busy; ++i) Frame();
    ASSERT_EQ(GameState::mpInstance->busy, 1) << "the request was not started";
    for (int i = 0; i < 600 && GameState::mpInstance->busy; ++i) Frame();
    ASSERT_EQ(GameState::mpInstance->busy, 0) << "the request did not end";
  }
  std::string Home(const char* name) { return ReadFile(flash.Path() + "/save/" + name); }
  // A title whose table1.dat holds a saved table; the bytes of a whole
  // globals file.
  std::string TitleWithATable() {
    PowerOn();
    Carry(GameState::McBootCheck);
    GameState::SetTableSaveGameName("table1");
    Carry(GameState::McSaveTable);
    std::string globals(GameState::GlobalSavedataSizeof(), '\0');
    GameState::GetGlobalSaveData(globals.data());
    return globals;
  }
  // The global file's load answers through the choices of the operation
  // before it, as the game's own does: a table load goes first.
  void Load(int (*load)()) {
    if (load == LoadGlobal) Carry(LoadTable);
    Carry(load);
  }

  OutputCapture quiet;
  TempDisc flash;
  TempDisc disc;
  Input input;
};

TEST_F(SaveGameNandTest, ABootCheckCreatesTheTitleAndTheNextBootLoadsWhatWasSaved) {
  PowerOn();
  // The flash is empty: the disc's script chooses to create the title.
  Carry(GameState::McBootCheck);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 1);
  for (const char* file : {"banner.bin", "game1.dat", "globals.dat", "table0.dat", "table4.dat"})
    EXPECT_TRUE(fs::exists(flash.Path() + "/save/" + file)) << file;

  // A checkpoint, then a save right away.
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  GameState::VolumeBgmSet(0.25f);
  GameState::CommitOptions();
  Carry([] { return GameState::McSave(0, 0); });
  EXPECT_EQ(GameState::IsSaveStatusOK(), 1);
  const std::string game = Home("game1.dat");
  ASSERT_EQ(game.size(), 70336u);
  SaveGameHdr header;
  std::memcpy(&header, game.data(), sizeof header);
  EXPECT_EQ(u32(header.used), 1u);
  EXPECT_EQ(u32(header.checksum), Ostvale::Crc32(game.data() + 96, game.size() - 96, false).GetValue());
  const char* profile = "_default";
  for (int i = 0; i < 12; ++i) EXPECT_EQ(u16(header.profile[i]), i < 8 ? u16(profile[i]) : 0) << i;
  PowerOff();

  // The next boot finds the title, creates nothing, and loads the save.
  PowerOn();
  Carry(GameState::McBootCheck);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 1);
  EXPECT_EQ(Home("game1.dat"), game) << "the title was found, not made again";
  EXPECT_EQ(GameState::GetGamePersistence()->Load(42, nullptr), nullptr);
  Carry([] { return GameState::McLoad(0, 0); });
  EXPECT_EQ(GameState::mpInstance->loadOk, 1);
  GameState::CancelGame(0);
  GameState::CancelOptions();
  u32 size = 0;
  const void* record = GameState::GetGamePersistence()->Load(42, &size);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(record), size), "ship");
  EXPECT_FLOAT_EQ(GameState::VolumeBgm(), 0.25f);
}

TEST_F(SaveGameNandTest, ACreationShortOfTableNamesFailsBeforeItsBannerAndTheNextOneStartsClean) {
  PowerOn(2);
  Carry(GameState::McBootCheck);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 0);
  EXPECT_FALSE(fs::exists(flash.Path() + "/save/banner.bin")) << "no title was made";
  EXPECT_FALSE(fs::exists(flash.Path() + "/save/table2.dat"));

  NameTables(2, 5);
  Carry(GameState::McBootCheck);
  for (const char* file : {"banner.bin", "game1.dat", "globals.dat", "table0.dat", "table4.dat"})
    EXPECT_TRUE(fs::exists(flash.Path() + "/save/" + file)) << file;
  // The failure's status stays until a check finds the title.
  Carry(GameState::McBootCheck);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 1);
}

// The program ends at any frame of the boot's flash work, by its frame
// budget or with power cutting the flash first: taken down as the game takes
// itself down (the game state, then the database, then at exit the flash
// manager), no block is freed twice. While the manager makes the title it
// holds the banner's images, which live in the database's heap.
TEST_F(SaveGameNandTest, TheProgramEndingAtAnyFrameOfTheBootsFlashWorkFreesNoBlockTwice) {
  // The boot check, which makes the title on an empty flash, then the check
  // of the saved games, for at most `frames` frames; the frames it took.
  const auto boot = [&](int frames) {
    int frame = 0;
    for (int (*request)() : {GameState::McBootCheck, GameState::McStatusLoading}) {
      if (frame >= frames) break;
      EXPECT_EQ(request(), 1);
      for (int i = 0; i < 600 && frame < frames && (i < 2 || GameState::mpInstance->busy); ++i, ++frame) Frame();
    }
    return frame;
  };
  PowerOn();
  const int frames = boot(1 << 20);
  ASSERT_EQ(GameState::mpInstance->busy, 0) << "the boot's flash work did not end";
  ASSERT_TRUE(fs::exists(flash.Path() + "/save/banner.bin")) << "the title was not made";
  PowerOff();
  quiet.Take();
  int imagesHeld = 0;
  const size_t cases = size_t(frames + 1) * 2;
  for (size_t pick : CaseSample_Pick(cases, 12, "SaveGameNandTest.EndOfTheBootsFlashWork")) {
    const int end = int(pick / 2);
    const bool power = pick % 2;
    SCOPED_TRACE(testing::Message() << "ended at frame " << end << " of " << frames << (power ? " by power" : ""));
    fs::remove_all(flash.Path() + "/save");
    ASSERT_TRUE(NAND_SetRoot(flash.Path().c_str()));
    OutputCapture said;
    PowerOn();
    boot(end);
    if (power) {
      NAND_PowerCutAfter(0);
      Frame();
    }
    imagesHeld += McMgr_Wii::mpInstance->mpBannerTPL != nullptr;
    GameState::Destroy();
    Ostvale::Sound::Sounds::DestroySingleton();
    Stage_Down(STAGE_DATABASE, STAGE_SCRIPTS);
    JobLib_Flush();
    McMgr_Wii::Destroy();  // at exit
    const std::string text = said.Take();
    EXPECT_EQ(Count(text, "Heap_Free - Error"), 0) << text;
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.heaps = true, .disc = &disc, .database = true, .scripts = {1024, 64, 512}}));
  }
  if (CaseSample_Whole()) {
    EXPECT_GT(imagesHeld, 0) << "no case ended while the banner's images were held";
  }
  ASSERT_TRUE(NAND_SetRoot(flash.Path().c_str()));
}

// A damaged game is refused with its file named, once, and the check of the
// saved games no longer offers it and tells the scripts it is damaged, whichever of its bytes changed, its
// header's among them; the next save writes the game's own header, never
// what a damaged one held. A whole one is offered and loads, one written
// before the header was sealed too.
TEST_F(SaveGameNandTest, ADamagedSavedGameIsNamedAndNeverOffered) {
  const u16 range[] = {'R', 'a', 'n', 'g', 'e', 0};
  PowerOn();
  Carry(GameState::McBootCheck);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  GameState::SetSaveGameName(0x5A5E);
  GameState::SetProfile(range, 0);
  Carry([] { return GameState::McSave(0, 0); });
  PowerOff();
  const fs::path game = flash.Path() + "/save/game1.dat";
  const std::string whole = Home("game1.dat");
  std::vector<SaveDamage> kinds = SaveDamage_AnyFile();
  const std::vector<SaveDamage>& header = SaveDamage_GameHeader();
  kinds.insert(kinds.end(), header.begin(), header.end());
  for (const SaveDamage& d : kinds) {
    SCOPED_TRACE(d.kind);
    std::ofstream(game, std::ios::binary | std::ios::trunc) << whole;
    if (d.change) d.change(game);
    quiet.Take();
    OutputCapture said;
    PowerOn();
    Carry(GameState::McBootCheck);
    Carry(GameState::McStatusLoading);
    // What the scripts hear of the read: the flash's damage, on which the
    // boot makes no new save over the file.
    const int readOk = GameState::IsSaveStatusOK();
    const u32 heard = GameState::mpInstance->saveGame->mResultId;
    const int used = GameState::isSaveUsed(0), name = GameState::GetSaveGameName(0);
    Carry([] { return GameState::McLoad(0, 1); });
    const int loaded = GameState::mpInstance->loadOk;
    GameState::CancelGame(0);
    const bool ship = GameState::GetGamePersistence()->Load(42, nullptr) != nullptr;
    Carry([] { return GameState::McSave(0, 1); });
    PowerOff();
    const std::string text = said.Take();
    EXPECT_EQ(readOk, d.damaged ? 0 : 1);
    EXPECT_EQ(heard, d.damaged ? 0xF4A5B020u : Ostvale::Crc32("success").GetValue()) << "no game there, or success";
    EXPECT_EQ(used, d.damaged ? 0 : 1);
    EXPECT_EQ(name, d.damaged ? 0 : 0x5A5E) << "what the title menu offers";
    EXPECT_EQ(loaded, d.damaged ? 0 : 1);
    EXPECT_EQ(ship, !d.damaged);
    const int once = d.damaged ? 1 : 0;
    EXPECT_EQ(Count(text, kDamagedKept), once) << text;
    EXPECT_EQ(Count(text, "SaveGame: /save/game1.dat is damaged and was not loaded"), once) << text;
    const std::string next = Home("game1.dat");
    ASSERT_EQ(next.size(), whole.size());
    SaveGameHdr header;
    std::memcpy(&header, next.data(), sizeof header);
    EXPECT_TRUE(SaveGameHdr_IsWhole(&header));
    EXPECT_NE(u32(header.sealMark), 0u) << "the save seals its header";
    std::string profile;
    for (u32 i = 0; i < 12 && u16(header.profile[i]); ++i) profile += char(u16(header.profile[i]));
    EXPECT_EQ(profile, d.damaged ? "_default" : "Range") << "the game's own, or the one it loaded";
  }
}

// A saved game the run could not open or read, for a reason the flash does
// not call damage (a permission refused, a failure it cannot name), is named
// once, with why, is not offered, and no save of the run writes over it. One
// the flash calls damaged is damaged: named as such, not offered, and the
// run's saves write it whole. With nothing failing the same saves replace
// it, so the test sees a write when there is one.
TEST_F(SaveGameNandTest, ASavedGameTheRunCouldNotReadIsKeptUnlessTheFlashCallsItDamaged) {
  PowerOn();
  Carry(GameState::McBootCheck);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  Carry([] { return GameState::McSave(0, 0); });
  PowerOff();
  const std::string saved = Home("game1.dat"), banner = Home("banner.bin");
  const fs::path bannerPath = flash.Path() + "/save/banner.bin";
  enum Outcome { KEPT, DAMAGED, READ_AGAIN, WHOLE };
  struct Case {
    const char* what;
    bool noBanner;        // the check reads the game's header itself
    McMgr_Wii::State at;  // the operation whose first call of the kind fails
    NANDCall call;
    s32 result;
    Outcome outcome;
    const char* why;  // what the kept file's line says
  };
  const Case kCases[] = {
      {"the first open refused", false, McMgr_Wii::STATE_LOAD_HEADERS, NAND_CALL_OPEN, NAND_RESULT_ACCESS, KEPT,
       "permission refused"},
      {"the first open failing", false, McMgr_Wii::STATE_LOAD_HEADERS, NAND_CALL_OPEN, NAND_RESULT_FATAL_ERROR, KEPT,
       "the flash failed"},
      {"the whole file's read failing midway", false, McMgr_Wii::STATE_LOAD, NAND_CALL_READ, NAND_RESULT_FATAL_ERROR,
       KEPT, "the flash failed"},
      {"the banner lost and the header's open failing", true, McMgr_Wii::STATE_CHECK_TITLE, NAND_CALL_OPEN,
       NAND_RESULT_FATAL_ERROR, KEPT, "the flash failed"},
      {"the header's read damaged", false, McMgr_Wii::STATE_LOAD_HEADERS, NAND_CALL_READ, NAND_RESULT_ECC_CRIT, DAMAGED,
       nullptr},
      {"the header's open damaged", false, McMgr_Wii::STATE_LOAD_HEADERS, NAND_CALL_OPEN, NAND_RESULT_CORRUPT, DAMAGED,
       nullptr},
      {"the whole file's read damaged midway", false, McMgr_Wii::STATE_LOAD, NAND_CALL_READ, NAND_RESULT_ECC_CRIT,
       DAMAGED, nullptr},
      {"the banner lost and the header's open damaged", true, McMgr_Wii::STATE_CHECK_TITLE, NAND_CALL_OPEN,
       NAND_RESULT_ECC_CRIT, READ_AGAIN, nullptr},
      {"nothing failing", false, McMgr_Wii::STATE_IDLE, NAND_CALL_OPEN, NAND_RESULT_OK, WHOLE, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::ofstream(flash.Path() + "/save/game1.dat", std::ios::binary | std::ios::trunc) << saved;
    std::ofstream(bannerPath, std::ios::binary | std::ios::trunc) << banner;
    if (c.noBanner) fs::remove(bannerPath);
    quiet.Take();
    OutputCapture said;
    PowerOn();
    bool injected = false;
    const auto carry = [&](int (*request)()) {
      ASSERT_EQ(request(), 1);
      for (int i = 0; i < 600 && (i < 2 || GameState::mpInstance->busy); ++i) {
        if (c.outcome != WHOLE && !injected && McMgr_Wii::mpInstance->mState == c.at) {
          NAND_InjectResult(c.call, c.result, 1);
          injected = true;
        }
        Frame();
      }
      ASSERT_EQ(GameState::mpInstance->busy, 0) << "the request did not end";
    };
    carry(GameState::McBootCheck);
    carry(GameState::McStatusLoading);
    EXPECT_EQ(injected, c.outcome != WHOLE);
    const int offered = GameState::isSaveUsed(0);
    // The saves of a run: a hit's autosave, and the new profile's save.
    std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "boat", 4);
    ASSERT_EQ(GameState::CommitGame(0), 0);
    carry(GameState::McAutoSave);
    carry([] { return GameState::McSave(0, 1); });
    const int savedOk = GameState::IsSaveStatusOK();
    PowerOff();
    const std::string text = said.Take();
    EXPECT_EQ(Home("game1.dat") == saved, c.outcome == KEPT) << "written over, or the saves wrote nothing";
    EXPECT_EQ(savedOk, c.outcome == KEPT ? 0 : 1);
    EXPECT_EQ(offered, c.outcome == KEPT      ? (c.noBanner ? 1 : 0)
                       : c.outcome == DAMAGED ? 0
                                              : 1)
        << "a header read again later is offered";
    EXPECT_EQ(Count(text, "could not be read"), c.why ? 1 : 0) << text;
    if (c.why) {
      EXPECT_EQ(Count(text, std::string("McMgr_Wii: /save/game1.dat could not be read (") + c.why +
                                "); it is kept as it is, and nothing is saved over it in this run\n"),
                1)
          << text;
    }
    EXPECT_EQ(Count(text, "damaged"), c.outcome == DAMAGED ? 1 : 0) << text;
    EXPECT_EQ(Count(text, kDamagedKept), c.outcome == DAMAGED ? 1 : 0) << text;
  }
}

// A read of the game file that the host fails, whichever of the run's reads
// it is (the header's, the check's of the whole file, the load's), says
// nothing of what the file holds: it is named with the host's reason, not
// as damaged, and the run's saves leave it as it is. One interrupted, or one
// that would block, is read again and the run saves as ever.
TEST_F(SaveGameNandTest, AGameFileReadTheHostFailsIsKeptAndOneInterruptedIsReadAgain) {
  PowerOn();
  Carry(GameState::McBootCheck);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  Carry([] { return GameState::McSave(0, 0); });
  PowerOff();
  const std::string saved = Home("game1.dat");
  const struct {
    int err;
    const char* reason;  // null: read again
  } kErrors[] = {{EIO, "Input/output error"}, {ENOMEM, "Cannot allocate memory"}, {EINTR, nullptr}, {EAGAIN, nullptr}};
  for (const auto& e : kErrors) {
    for (int nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE(testing::Message() << std::strerror(e.err) << " on read " << nth);
      std::ofstream(flash.Path() + "/save/game1.dat", std::ios::binary | std::ios::trunc) << saved;
      quiet.Take();
      OutputCapture said;
      int reads = 0, offered = 0, savedOk = 0;
      {
        FlashHostFault fault(NAND_HOST_READ, "/save/game1.dat", nth, e.err);
        PowerOn();
        Carry(GameState::McBootCheck);
        Carry(GameState::McStatusLoading);  // the header's read, then the whole file's
        offered = GameState::isSaveUsed(0);
        Carry([] { return GameState::McLoad(0, 0); });
        GameState::CancelGame(0);
        std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "boat", 4);
        ASSERT_EQ(GameState::CommitGame(0), 0);
        Carry(GameState::McAutoSave);
        Carry([] { return GameState::McSave(0, 1); });
        savedOk = GameState::IsSaveStatusOK();
        reads = fault.Seen();
        PowerOff();
      }
      const std::string text = said.Take();
      EXPECT_GE(reads, nth) << "the run never came to the read that fails";
      EXPECT_EQ(Home("game1.dat") == saved, e.reason != nullptr) << "kept, or written by the run's saves";
      EXPECT_EQ(savedOk, e.reason ? 0 : 1);
      EXPECT_EQ(offered, e.reason && nth < 3 ? 0 : 1);
      EXPECT_EQ(Count(text, "damaged"), 0) << text;
      if (e.reason) {
        EXPECT_EQ(Count(text, std::string("NAND: cannot read /save/game1.dat: ") + e.reason + "\n"), 1) << text;
        EXPECT_EQ(Count(text,
                        "McMgr_Wii: /save/game1.dat could not be read (the flash failed); it is kept as it is, and "
                        "nothing is saved over it in this run\n"),
                  1)
            << text;
      } else {
        EXPECT_EQ(text, "");
      }
    }
  }
}

// A saved game the run has not read (its scripts never read the saved
// games) is never written over: a save first reads the game file's header
// and, finding a saved game there, is refused with one line, whatever checks
// the save did for itself. Once the saved games are read, or the game is
// loaded, the run's saves write it.
TEST_F(SaveGameNandTest, ASaveNeverWritesOverASavedGameTheRunHasNotRead) {
  PowerOn();
  Carry(GameState::McBootCheck);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  GameState::SetSaveGameName(0x5A5E);  // which the later runs' saves do not name, so each shows
  Carry([] { return GameState::McSave(0, 0); });
  PowerOff();
  const std::string saved = Home("game1.dat");
  const auto save = [] { return GameState::McSave(0, 1); };
  const auto load = [] { return GameState::McLoad(0, 0); };
  const struct {
    const char* what;
    std::vector<int (*)()> before;  // after the boot's check
    bool written;
  } kCases[] = {
      {"an autosave", {GameState::McAutoSave}, false},
      {"a save after its own check", {GameState::McStatusSaving, save}, false},
      {"a save after the saved games are read", {GameState::McStatusLoading, save}, true},
      {"a save after a refused one and a load", {save, load, save}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::ofstream(flash.Path() + "/save/game1.dat", std::ios::binary | std::ios::trunc) << saved;
    quiet.Take();
    OutputCapture said;
    PowerOn();
    Carry(GameState::McBootCheck);
    std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "boat", 4);
    ASSERT_EQ(GameState::CommitGame(0), 0);
    for (int (*request)() : c.before) Carry(request);
    const int savedOk = GameState::IsSaveStatusOK();
    PowerOff();
    const std::string text = said.Take();
    EXPECT_EQ(Home("game1.dat") != saved, c.written);
    EXPECT_EQ(savedOk, c.written ? 1 : 0);
    EXPECT_EQ(Count(text,
                    "SaveGame: /save/game1.dat holds a saved game this run has not read; it is kept, and no "
                    "save writes over it until it is read\n"),
              c.before.size() == 3 || !c.written ? 1 : 0)
        << text;
  }
}

// The look a save takes at a game file the run has not read holds however
// it ends: a header the host fails to read (or whose file it cannot look
// at) refuses the save, the file kept and named once; one interrupted is
// read again and finds the saved game; a file too short to hold a header, or
// whose header does not read as written, is said to be damaged before the
// save writes it whole.
TEST_F(SaveGameNandTest, ASavesLookAtAnUnreadGameThatFailsRefusesItAndACutHeaderIsSaidDamaged) {
  PowerOn();
  Carry(GameState::McBootCheck);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  Carry([] { return GameState::McSave(0, 0); });
  PowerOff();
  const std::string saved = Home("game1.dat");
  const std::string kept =
      "McMgr_Wii: /save/game1.dat could not be read (the flash failed); it is kept as it is, and nothing is saved "
      "over it in this run\n";
  const std::string unread =
      "SaveGame: /save/game1.dat holds a saved game this run has not read; it is kept, and no save writes over it "
      "until it is read\n";
  const std::string damaged = kDamagedWritten;
  const struct {
    const char* what;
    NANDHostCall call;
    int err;       // 0: nothing fails
    size_t bytes;  // of the file the run finds
    const char* said;
    int altered = -1;  // a byte changed
  } kCases[] = {
      {"the header's read failing", NAND_HOST_READ, EIO, saved.size(), kept.c_str()},
      {"the file's look failing", NAND_HOST_LOOK, EIO, saved.size(), kept.c_str()},
      {"the header's read interrupted", NAND_HOST_READ, EINTR, saved.size(), unread.c_str()},
      {"a file cut to 50 bytes", NAND_HOST_READ, 0, 50, damaged.c_str()},
      {"its header's profile name altered", NAND_HOST_READ, 0, saved.size(), damaged.c_str(), 46},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string found = saved.substr(0, c.bytes);
    if (c.altered >= 0) ++found[size_t(c.altered)];
    std::ofstream(flash.Path() + "/save/game1.dat", std::ios::binary | std::ios::trunc) << found;
    quiet.Take();
    OutputCapture said;
    PowerOn();
    Carry(GameState::McBootCheck);
    std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "boat", 4);
    ASSERT_EQ(GameState::CommitGame(0), 0);
    {
      FlashHostFault fault(c.call, "/save/game1.dat", 1, c.err);
      Carry([] { return GameState::McSave(0, 1); });
    }
    const int savedOk = GameState::IsSaveStatusOK();
    PowerOff();
    const std::string text = said.Take();
    const bool written = c.said == damaged.c_str();
    EXPECT_EQ(Home("game1.dat") != found, written);
    EXPECT_EQ(savedOk, written ? 1 : 0);
    EXPECT_EQ(Count(text, c.said), 1) << text;
    EXPECT_EQ(Count(text, "SaveGame: ") + Count(text, "McMgr_Wii: "), 1) << text;
    if (written) {
      SaveGameHdr header;
      const std::string now = Home("game1.dat");
      ASSERT_GE(now.size(), sizeof header);
      std::memcpy(&header, now.data(), sizeof header);
      EXPECT_EQ(u32(header.used), 1u) << "the save wrote the file whole";
    }
  }
}

// A header that says never saved is taken at its word only over the new
// title's body: a file zeroed after a crash, or a save's body under a zeroed
// header, is said to be damaged whether the run reads its saved games first
// or saves at once, and is kept until the player's save writes it whole.
TEST_F(SaveGameNandTest, AHeaderThatSaysNeverSavedIsTakenOnlyOverTheNewTitlesBody) {
  PowerOn();
  Carry(GameState::McBootCheck);
  const std::string fresh = Home("game1.dat");
  Carry([] { return GameState::McSave(0, 0); });
  const std::string saved = Home("game1.dat");
  PowerOff();
  ASSERT_EQ(fresh.size(), saved.size());
  const auto zeroed = [](std::string bytes, size_t from, size_t to) {
    std::fill(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to), '\0');
    return bytes;
  };
  std::string freshChanged = fresh;
  ++freshChanged[5000];
  const struct {
    const char* what;
    std::string bytes;
    bool damaged;
  } kCases[] = {
      {"a new title's file", fresh, false},
      {"a new title's file, a byte of its body changed", freshChanged, true},
      {"a save, bytes 72-95 zeroed", zeroed(saved, 72, 96), true},
      {"a save, bytes 64-95 zeroed", zeroed(saved, 64, 96), true},
      {"a save, bytes 0-95 zeroed", zeroed(saved, 0, 96), true},
      {"a save zeroed whole", zeroed(saved, 0, saved.size()), true},
  };
  for (bool readFirst : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.what << (readFirst ? ", the saved games read first" : ", saved at once"));
      std::ofstream(flash.Path() + "/save/game1.dat", std::ios::binary | std::ios::trunc) << c.bytes;
      quiet.Take();
      OutputCapture said;
      PowerOn();
      Carry(GameState::McBootCheck);
      if (readFirst) Carry(GameState::McStatusLoading);
      const int offered = GameState::isSaveUsed(0);
      EXPECT_EQ(Home("game1.dat"), c.bytes) << "kept until a save";
      Carry([] { return GameState::McSave(0, 1); });
      const int savedOk = GameState::IsSaveStatusOK();
      PowerOff();
      const std::string text = said.Take();
      EXPECT_EQ(offered, 0) << "no continue is offered";
      EXPECT_EQ(Count(text, readFirst ? kDamagedKept : kDamagedWritten), c.damaged ? 1 : 0) << text;
      EXPECT_EQ(Count(text, "SaveGame: ") + Count(text, "McMgr_Wii: "), c.damaged ? 1 : 0) << text;
      EXPECT_EQ(savedOk, 1);
      SaveGameHdr header;
      const std::string now = Home("game1.dat");
      ASSERT_EQ(now.size(), saved.size());
      std::memcpy(&header, now.data(), sizeof header);
      EXPECT_EQ(u32(header.used), 1u) << "the player's save wrote the file whole";
    }
  }
}

// A creation that fails on a full flash leaves no title: each later save
// tries it again and says why it fails, and once there is room the next save
// makes the title and saves what the next start loads.
TEST_F(SaveGameNandTest, AfterACreationFailsOnAFullFlashEachSaveTriesItAgain) {
  TempDisc host;
  HostMount disk = HostMount::Tmpfs(host.Path() + "/disk", 2 * 1024 * 1024);
  if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(NAND_SetRoot(disk.Path().c_str()));
  const std::string filler = disk.Path() + "/filler";
  {
    std::ofstream fill(filler, std::ios::binary);
    const std::string chunk(4096, 'f');
    while (fill.write(chunk.data(), std::streamsize(chunk.size()))) {
    }
  }
  const std::string full = "McMgr_Wii: the save title could not be made (the flash is full); nothing of it was made";
  quiet.Take();
  // What carrying out the request prints.
  const auto said = [this](int (*request)()) {
    OutputCapture text;
    Carry(request);
    return text.Take();
  };
  const auto save = [] { return GameState::McSave(0, 0); };
  PowerOn();
  EXPECT_EQ(Count(said(GameState::McBootCheck), full), 1);
  for (int again = 0; again < 2; ++again) {
    const std::string text = said(save);
    EXPECT_EQ(GameState::IsSaveStatusOK(), 0) << again;
    EXPECT_EQ(Count(text, full), 1) << text;
  }
  EXPECT_TRUE(fs::is_empty(disk.Path() + "/save"));

  fs::remove(filler);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  const std::string text = said(save);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 1);
  EXPECT_EQ(Count(text, "could not be made"), 0) << text;
  for (const char* file : {"banner.bin", "game1.dat", "globals.dat", "table0.dat", "table4.dat"})
    EXPECT_TRUE(fs::exists(disk.Path() + "/save/" + file)) << file;
  PowerOff();

  PowerOn();
  Carry(GameState::McBootCheck);
  Carry(GameState::McStatusLoading);
  EXPECT_EQ(GameState::isSaveUsed(0), 1);
  Carry([] { return GameState::McLoad(0, 0); });
  EXPECT_EQ(GameState::mpInstance->loadOk, 1);
  GameState::CancelGame(0);
  u32 size = 0;
  const void* record = GameState::GetGamePersistence()->Load(42, &size);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(record), size), "ship");
  ASSERT_TRUE(NAND_SetRoot(flash.Path().c_str()));
}

// With no title, a table's save makes it first as a game's does, and the
// five table names the boot gave outlive the loads before it, so that the
// title made holds every table file and the file saved holds what was saved.
TEST_F(SaveGameNandTest, ASaveWithNoTitleMakesItWithTheBootsTableNamesAfterAnyLoad) {
  const auto saveTable = [] {
    GameState::SetTableSaveGameName("table2");
    return GameState::McSaveTable();
  };
  const auto saveGame = [] { return GameState::McSave(0, 0); };
  const struct {
    const char* what;
    int (*load)();  // null: none before the save
    int (*save)();
    const char* saved;
  } kCases[] = {
      {"a table's save", nullptr, saveTable, "table2.dat"},
      {"a game's save after a load", [] { return GameState::McLoad(0, 0); }, saveGame, "game1.dat"},
      {"a table's save after a table's load", LoadTable, saveTable, "table2.dat"},
  };
  quiet.Take();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputCapture said;
    fs::remove_all(flash.Path() + "/save");
    fs::create_directories(flash.Path() + "/save");
    PowerOn();
    GameState::SetTableSaveGameName("table2");
    if (c.load) Carry(c.load);
    Carry(c.save);
    EXPECT_EQ(GameState::IsSaveStatusOK(), 1);
    PowerOff();
    const std::string text = said.Take();
    EXPECT_EQ(Count(text, "could not be made"), 0) << text;
    for (const char* file : {"banner.bin", "game1.dat", "globals.dat", "table0.dat", "table2.dat", "table4.dat"})
      EXPECT_TRUE(fs::exists(flash.Path() + "/save/" + file)) << file;
    const std::string saved = Home(c.saved);
    SaveGameHdr header;
    ASSERT_GE(saved.size(), sizeof header);
    std::memcpy(&header, saved.data(), sizeof header);
    EXPECT_EQ(u32(header.used), 1u) << "what was saved is in " << c.saved;
  }
}

// The global file and a table file refused on load are named too.
TEST_F(SaveGameNandTest, ADamagedGlobalOrTableFileIsNamedWhenRefused) {
  const std::string globals = TitleWithATable();
  const struct {
    const char* file;
    int (*load)();
  } kFiles[] = {{"globals.dat", LoadGlobal}, {"table1.dat", LoadTable}};
  for (const auto& f : kFiles) {
    const fs::path path = flash.Path() + "/save/" + f.file;
    const std::string whole = f.file == std::string("globals.dat") ? globals : Home(f.file);
    for (const SaveDamage& d : SaveDamage_AnyFile()) {
      SCOPED_TRACE(testing::Message() << f.file << " " << d.kind);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
      if (d.change) d.change(path);
      quiet.Take();
      OutputCapture said;
      Load(f.load);
      const int ok = GameState::IsSaveStatusOK();
      const std::string text = said.Take();
      EXPECT_EQ(ok, d.damaged ? 0 : 1);
      EXPECT_EQ(Count(text, std::string("SaveGame: /save/") + f.file + " is damaged and was not loaded"),
                d.damaged ? 1 : 0)
          << text;
    }
  }
}

// A deleted save is no save, not a damaged one: the slot says none at once
// (no name for the title menu to offer), and a load of the file the delete
// left, the game's or a table's, says it holds no save, as does a load of a
// table the title was made with and never saved. The next start finds no
// saved game and nothing damaged.
TEST_F(SaveGameNandTest, ADeletedSaveIsSaidAsNoneNotDamaged) {
  TitleWithATable();
  GameState::SetSaveGameName(0x5A5E);
  Carry([] { return GameState::McSave(0, 0); });
  Carry(GameState::McStatusLoading);
  ASSERT_EQ(GameState::GetSaveGameName(0), 0x5A5E);
  const struct {
    const char* what;
    const char* file;
    std::function<void()> remove;  // null: never saved
    int (*load)();
  } kCases[] = {
      {"the game deleted", "game1.dat", [this] { Carry([] { return GameState::DeleteProfile(0); }); },
       [] { return GameState::McLoad(0, 1); }},
      {"a table deleted", "table1.dat",
       [this] {
         GameState::SetTableSaveGameName("table1");
         Carry(GameState::McDeleteTable);
       },
       LoadTable},
      {"a table never saved", "table2.dat", nullptr, LoadTable},
  };
  quiet.Take();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputCapture said;
    if (c.remove) c.remove();
    EXPECT_EQ(GameState::isSaveUsed(0), 0);
    EXPECT_EQ(GameState::GetSaveGameName(0), 0) << "the continue is not offered";
    GameState::SetTableSaveGameName(c.file == std::string("table2.dat") ? "table2" : "table1");
    Carry(c.load);
    const std::string text = said.Take();
    EXPECT_EQ(Count(text, "damaged"), 0) << text;
    EXPECT_EQ(Count(text, std::string("SaveGame: /save/") + c.file + " holds no save; nothing was loaded\n"), 1)
        << text;
  }
  PowerOff();
  OutputCapture said;
  PowerOn();
  Carry(GameState::McBootCheck);
  Carry(GameState::McStatusLoading);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 1);
  EXPECT_EQ(GameState::isSaveUsed(0), 0);
  EXPECT_EQ(said.Take(), "");
}

// A table or globals file the run could not read is kept as the game file
// is: named once with why (a read the host fails among them), and a table's
// save or deletion leaves it; one the flash calls damaged is refused as
// damaged, and the table's next save writes it.
TEST_F(SaveGameNandTest, ATableOrGlobalsFileTheRunCouldNotReadIsKeptUnlessTheFlashCallsItDamaged) {
  const std::string globals = TitleWithATable();
  const struct {
    const char* file;
    int (*load)();
    McMgr_Wii::State at;
  } kFiles[] = {{"table1.dat", LoadTable, McMgr_Wii::STATE_LOAD_TABLE},
                {"globals.dat", LoadGlobal, McMgr_Wii::STATE_LOAD_GLOBAL}};
  const struct {
    NANDCall call;
    s32 result;       // the flash's answer, or (0) the host fails the read with EIO
    const char* why;  // null: the flash calls it damaged
  } kCauses[] = {{NAND_CALL_OPEN, NAND_RESULT_ACCESS, "permission refused"},
                 {NAND_CALL_READ, NAND_RESULT_FATAL_ERROR, "the flash failed"},
                 {NAND_CALL_READ, 0, "the flash failed"},
                 {NAND_CALL_READ, NAND_RESULT_ECC_CRIT, nullptr},
                 {NAND_CALL_OPEN, NAND_RESULT_CORRUPT, nullptr}};
  for (const auto& f : kFiles) {
    const fs::path path = flash.Path() + "/save/" + f.file;
    // The file as the run finds it: whole but for a last byte a save changes.
    std::string found = f.file == std::string("globals.dat") ? globals : Home(f.file);
    found.back() = '\x7E';
    for (const auto& c : kCauses) {
      SCOPED_TRACE(testing::Message() << f.file << " " << c.result);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << found;
      quiet.Take();
      OutputCapture said;
      PowerOn();
      GameState::SetTableSaveGameName("table1");
      if (f.load == LoadGlobal) Carry(LoadTable);
      ASSERT_EQ(f.load(), 1);
      bool injected = false;
      std::optional<FlashHostFault> hostFault;
      for (int i = 0; i < 600 && (i < 2 || GameState::mpInstance->busy); ++i) {
        if (!injected && McMgr_Wii::mpInstance->mState == f.at) {
          if (c.result)
            NAND_InjectResult(c.call, c.result, 1);
          else
            hostFault.emplace(NAND_HOST_READ, std::string("/save/") + f.file, 1, EIO);
          injected = true;
        }
        Frame();
      }
      EXPECT_TRUE(injected);
      EXPECT_EQ(hostFault ? hostFault->Seen() : 1, 1) << "the host's read failed";
      hostFault.reset();
      EXPECT_EQ(GameState::IsSaveStatusOK(), 0) << "the load failed";
      if (f.load == LoadTable) {
        Carry(GameState::McSaveTable);
        EXPECT_EQ(Home(f.file) == found, c.why != nullptr) << "a kept file is left, a damaged one written";
        Carry(GameState::McDeleteTable);
        if (c.why) {
          EXPECT_EQ(Home(f.file), found) << "a kept file is not deleted";
        }
      }
      PowerOff();
      const std::string text = said.Take();
      EXPECT_EQ(Count(text, "could not be read"), c.why ? 1 : 0) << text;
      EXPECT_EQ(Count(text, std::string("NAND: cannot read /save/") + f.file + ": Input/output error\n"),
                c.result ? 0 : 1)
          << text;
      if (c.why) {
        EXPECT_EQ(Count(text, std::string("McMgr_Wii: /save/") + f.file + " could not be read (" + c.why +
                                  "); it is kept as it is, and nothing is saved over it in this run\n"),
                  1)
            << text;
      }
      EXPECT_EQ(Count(text, std::string("SaveGame: /save/") + f.file + " is damaged and was not loaded\n"),
                c.why ? 0 : 1)
          << text;
    }
  }
}

// A flash folder that cannot hold saves leaves no flash: every request the
// game makes reports the failure, none reports a save.
TEST_F(SaveGameNandTest, WithoutAUsableFlashEverySaveFails) {
  flash.Add("blocked", "a file where the flash folder should be");
  EXPECT_FALSE(NAND_SetRoot((flash.Path() + "/blocked").c_str()));
  PowerOn();
  Carry(GameState::McBootCheck);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 0);
  Carry([] { return GameState::McSave(0, 0); });
  EXPECT_EQ(GameState::IsSaveStatusOK(), 0);
  EXPECT_FALSE(fs::exists(flash.Path() + "/blocked/save"));
}

// A flash that can be read but not written still offers and loads the game
// saved on it, said in one line at start; a save is refused and changes
// nothing.
TEST_F(SaveGameNandTest, AReadOnlyFlashLoadsItsSavedGameAndRefusesSaves) {
  PowerOn();
  Carry(GameState::McBootCheck);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "ship", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  GameState::SetSaveGameName(0x5A5E);
  Carry([] { return GameState::McSave(0, 0); });
  PowerOff();
  const std::string saved = Home("game1.dat");
  TempDisc host;
  HostMount view = HostMount::ReadOnlyView(flash.Path(), host.Path() + "/view");
  if (!view.Why().empty()) GTEST_SKIP() << view.Why();
  quiet.Take();
  OutputCapture said;
  ASSERT_TRUE(NAND_SetRoot(view.Path().c_str()));
  PowerOn();
  Carry(GameState::McBootCheck);
  EXPECT_EQ(GameState::IsSaveStatusOK(), 1) << "the title is there";
  Carry(GameState::McStatusLoading);
  EXPECT_EQ(GameState::isSaveUsed(0), 1);
  EXPECT_EQ(GameState::GetSaveGameName(0), 0x5A5E) << "what the title menu offers";
  Carry([] { return GameState::McLoad(0, 1); });
  EXPECT_EQ(GameState::mpInstance->loadOk, 1);
  GameState::CancelGame(0);
  EXPECT_NE(GameState::GetGamePersistence()->Load(42, nullptr), nullptr);
  std::memcpy(GameState::GetGamePersistence()->Save(42, 4), "boat", 4);
  ASSERT_EQ(GameState::CommitGame(0), 0);
  Carry([] { return GameState::McSave(0, 0); });
  EXPECT_EQ(GameState::IsSaveStatusOK(), 0) << "the save is refused";
  PowerOff();
  const std::string text = said.Take();
  EXPECT_EQ(Count(text, "NAND: "), 1) << text;
  EXPECT_EQ(Count(text, "Read-only file system; saved games are read, nothing is saved in this run\n"), 1) << text;
  EXPECT_EQ(Home("game1.dat"), saved);
  ASSERT_TRUE(NAND_SetRoot(flash.Path().c_str()));
}

// The overlay's table save over the flash: a save whose write fails is tried
// once more, and the script hears how the last try went.
TEST_F(SaveGameNandTest, TheOverlaysTableSaveTriesAFailedWriteOnceMoreBeforeTheScriptHears) {
  struct Case {
    int failures;  // writes that fail
    bool heard;
  } cases[] = {{1, true}, {2, false}};
  PowerOn();
  Carry(GameState::McBootCheck);  // the title, with its table files
  ASSERT_EQ(GameState::IsSaveStatusOK(), 1);

  static std::vector<int> heard;
  DScriptMgr::AddFunction(
      "heard", -1,
      [](int nargs, int retSlot) {
        heard.push_back(nargs == 1 && VM::IsBool(0) ? VM::GetBool(0) : -1);
        VM::ReturnNil(retSlot);
      },
      nullptr);
  const char kScript[] = "function go() overlay:savetable(\"table0\", nil, 'progress', 256, heard) end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "overlaysave.ds"), 1);
  VM::VMObject* progress = VM::NewTable(nullptr);
  VM::VarType score;
  VM::SetNumber(&score, 7);
  VM::SetTableVar(progress, Ostvale::Crc32("score").GetValue(), &score);
  VM::SetVarTable(Ostvale::Crc32("progress").GetValue(), progress);

  Overlay overlay;  // a bare record: the states alone
  OverlayDesc desc = {};
  OverlayDesc_Defaults(&desc);
  overlay.mpOverlayDesc = &desc;
  overlay.mnEffectCount = 1;
  overlay.miState = OVERLAY_STATE_NORMAL;
  Overlay::mpOverlay = &overlay;
  InitOverlayClassTable();
  VM::SetVarTable(OVERLAY_ID, VM::NewTable(Overlay_pClassTable));
  OverlayServices_Set(Game_OverlayServices());

  const std::string before = Home("table0.dat");
  for (const Case& c : cases) {
    heard.clear();
    NAND_InjectResult(NAND_CALL_WRITE, NAND_RESULT_ECC_CRIT, c.failures);
    DScriptMgr::Call(Ostvale::Crc32("go").GetValue(), 0, VM::GetSafeStackIndex());
    ASSERT_EQ(overlay.miState, OVERLAY_STATE_TABLE_SAVE);
    for (int i = 0; i < 2000 && overlay.miState != OVERLAY_STATE_NORMAL; ++i) {
      Frame();
      overlay.Update(1.0f / 60);
    }
    EXPECT_EQ(overlay.miState, OVERLAY_STATE_NORMAL) << c.failures;
    EXPECT_EQ(heard, std::vector<int>{c.heard ? 1 : 0}) << c.failures;
  }
  EXPECT_NE(Home("table0.dat"), before) << "the table was written";

  OverlayServices_Set(nullptr);
  DestroyOverlayClassTable();
  Overlay::mpOverlay = nullptr;
}

// The game state takes one request at a time: while another waits it
// refuses the next. Every caller a script reaches asks again until its
// request is taken (or hears false and asks again itself, as the sample
// disc's front end does), and the request is carried out on the flash: the
// boot check makes the title, the front end's new save and the mission
// manager's save write the game, its load reads it back, the delete clears
// the slot. Each step asks while a status check waits.
TEST_F(SaveGameNandTest, ARequestAskedForWhileAnotherWaitsIsAskedForAgainAndCarriedOut) {
  PowerOn();
  Overlay overlay;  // a bare record: the states alone
  OverlayDesc desc = {};
  OverlayDesc_Defaults(&desc);
  overlay.mpOverlayDesc = &desc;
  overlay.mnEffectCount = 1;
  overlay.miState = OVERLAY_STATE_NORMAL;
  Overlay::mpOverlay = &overlay;
  InitOverlayClassTable();
  VM::SetVarTable(OVERLAY_ID, VM::NewTable(Overlay_pClassTable));
  OverlayServices_Set(Game_OverlayServices());
  OverlayServices_SetGameState(Game_OverlayGameState());
  MissionMgr::Create();
  const std::string frontEnd = ReadFile(SourceDir() / "disc/global/scripts/frontend.ds");
  ASSERT_EQ(DScriptMgr::LoadScript(frontEnd.data(), int(frontEnd.size()), "global/scripts/frontend.ds"), 1);
  const char kScript[] =
      "function heard(ok) if ok == false then answer = 0 else answer = 1 end end\n"
      "function bootcheck() overlay:dobootcheck(5, 0, heard, 't0', 't1', 't2', 't3', 't4') end\n"
      "function newsave() frontend_savesread('success') answer = 1 end\n"
      "function save() missionmgr:savegame() answer = 1 end\n"
      "function load() missionmgr:loadgame(1, 0, heard) end\n"
      "function delete() if overlay:deletesave(1) then answer = 1 else createtimer(delete, 0, 1) end end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "requests.ds"), 1);
  const auto header = [this] {
    SaveGameHdr h = {};
    const std::string game = Home("game1.dat");
    if (game.size() >= sizeof h) std::memcpy(&h, game.data(), sizeof h);
    return h;
  };
  const auto ship = [](const char* bytes) {
    std::memcpy(GameState::GetGamePersistence()->Save(42, 4), bytes, 4);
    EXPECT_EQ(GameState::CommitGame(0), 0);
  };
  const auto record = [] {
    u32 size = 0;
    const void* r = GameState::GetGamePersistence()->Load(42, &size);
    return r ? std::string(static_cast<const char*>(r), size) : std::string();
  };
  const auto savingStep = [] {
    const MissionMgr* m = MissionMgr::mpMgr;
    return m->mnSubState == MissionMgr::SUB_GAME_SAVE && m->mnStep == 2;  // about to ask for the write
  };
  const struct {
    const char* caller;
    const char* ask;                  // the script function that asks
    std::function<void()> before;     // what the game holds before it
    std::function<bool()> waitsWhen;  // when the other request is asked for; at the ask when empty
    std::function<bool()> done;       // what the request carried out leaves
  } steps[] = {
      {"overlay:dobootcheck", "bootcheck", [] {}, nullptr,
       [this] { return fs::exists(flash.Path() + "/save/banner.bin"); }},
      {"the front end's new save (overlay:setnewsave)", "newsave", [] {}, nullptr,
       [&] { return u32(header().used) == 1 && u16(header().profile[0]) == u16('R'); }},
      {"the mission manager's save", "save", [&] { ship("ship"); }, savingStep,
       [this] {
         return MissionMgr::mpMgr->mnSubState != MissionMgr::SUB_GAME_SAVE &&
                Home("game1.dat").find("ship") != std::string::npos;
       }},
      {"the mission manager's load", "load", [&] { ship("boat"); }, nullptr, [&] { return record() == "ship"; }},
      {"overlay:deletesave", "delete", [] {}, nullptr,
       [&] { return u32(header().used) == 0 && !GameState::isSaveUsed(0) && !GameState::GetSaveGameName(0); }},
  };
  const u32 answer = Ostvale::Crc32("answer").GetValue();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.caller);
    step.before();
    ASSERT_FALSE(step.done());
    VM::VarType none;
    VM::SetNil(&none);
    VM::SetVar(answer, &none);
    ASSERT_EQ(GameState::mpInstance->busy, 0);
    bool waiting = false;
    if (!step.waitsWhen) waiting = GameState::McStatusLoading() == 1;
    DScriptMgr::Call(Ostvale::Crc32(step.ask).GetValue(), 0, VM::GetSafeStackIndex());
    const auto answered = [&] {
      const VM::VarType* v = VM::GetVar(answer);
      return v && VM::IsNumber(v) ? int(VM::GetNumber(v)) : -1;
    };
    for (int i = 0; i < 3000 && !(answered() == 1 && step.done() && GameState::mpInstance->busy == 0); ++i) {
      if (step.waitsWhen && !waiting && step.waitsWhen()) waiting = GameState::McStatusLoading() == 1;
      Frame();
      overlay.Update(1.0f / 60);
      MissionMgr::Update(1.0f / 60);
      DScriptMgr::Update(1.0f / 60);
    }
    EXPECT_TRUE(waiting) << "another request waited";
    EXPECT_EQ(answered(), 1);
    EXPECT_TRUE(step.done()) << "carried out";
    EXPECT_EQ(overlay.miState, OVERLAY_STATE_NORMAL);
  }
  OverlayServices_SetGameState(nullptr);
  OverlayServices_Set(nullptr);
  MissionMgr::Destroy();
  DestroyOverlayClassTable();
  Overlay::mpOverlay = nullptr;
}

// The overlay's option rows reach the live options through the records the
// game hands down: what a script sets is what the game state reads back.
TEST_F(SaveGameNandTest, TheOverlaysOptionMethodsSetTheLiveOptions) {
  PowerOn();
  Overlay overlay;  // a bare record
  Overlay::mpOverlay = &overlay;
  InitOverlayClassTable();
  VM::SetVarTable(OVERLAY_ID, VM::NewTable(Overlay_pClassTable));
  OverlayServices_SetGameState(Game_OverlayGameState());
  const char kScript[] =
      "function go() overlay:setaudiotype(2) overlay:setlanguage(3) audio = overlay:getaudiotype() "
      "language = overlay:getlanguage() end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "overlayoptions.ds"), 1);
  DScriptMgr::Call(Ostvale::Crc32("go").GetValue(), 0, VM::GetSafeStackIndex());
  EXPECT_EQ(GameState::AudioOutput(), GameState::AUDIO_SURROUND);
  EXPECT_EQ(int(GameState::Language()), 3);
  const auto number = [](const char* name) {
    const VM::VarType* v = VM::GetVar(Ostvale::Crc32(name).GetValue());
    return v && VM::IsNumber(v) ? VM::GetNumber(v) : -1.0f;
  };
  EXPECT_EQ(number("audio"), 2.0f);
  EXPECT_EQ(number("language"), 4.0f) << "read back from 1";

  OverlayServices_SetGameState(nullptr);
  DestroyOverlayClassTable();
  Overlay::mpOverlay = nullptr;
}

}  // namespace

}  // namespace save_game_nand_test
