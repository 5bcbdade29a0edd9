// The save-game manager on a flash folder: creating, reading, writing and
// deleting the title's files, the flash's faults, and power cuts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Heap.h"
#include "core/Job.h"
#include "core/Mem.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "data/StringMgr.h"
#include "entity/DescMgr.h"
#include "platform/CDVD.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "save/SaveServices.h"
#include "sdk/gx/GX.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/FlashHostFault.h"
#include "tests/fixtures/HostMount.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tools/kit/TplBake.h"

namespace {

namespace fs = std::filesystem;

enum : u32 { kGame = 70336, kGlobal = 544, kTable = 1000 };

struct Calls {
  std::vector<int> codes;
  std::vector<std::string> tableNames;  // handed out at each "next table" call
  u32 nextName = 0;
  McMgr_Wii* mgr = nullptr;
  std::function<void(int)> onCode;  // sees each code as it comes
};

void Note(int code, void* user) {
  Calls* calls = static_cast<Calls*>(user);
  calls->codes.push_back(code);
  if (calls->onCode) calls->onCode(code);
  if (code == McMgr_Wii::MC_NEXT_TABLE && calls->nextName < calls->tableNames.size())
    calls->mgr->SetBufferSaveGameName(calls->tableNames[calls->nextName++].c_str());
}

bool Final(int code) { return code < McMgr_Wii::MC_SPACE_OK || code == McMgr_Wii::MC_FAILED; }

std::vector<u8> Pattern(u32 size, u8 seed) {
  std::vector<u8> out(size);
  for (u32 i = 0; i < size; ++i) out[i] = u8(i * 13 + seed);
  return out;
}

TplBakeImage Image(u16 width, u16 height, u8 seed) {
  TplBakeImage image;
  image.width = width;
  image.height = height;
  image.format = GX_TF_RGB5A3;
  image.texels = Pattern(u32(width) * height * 2, seed);
  return image;
}

std::string Tpl(const std::vector<TplBakeImage>& images) {
  std::vector<u8> bytes = TplBake_Write(images);
  return std::string(bytes.begin(), bytes.end());
}

class McMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    ASSERT_TRUE(NAND_SetRoot(flash.Path().c_str()));
    disc.Add("global/icons/wii_banner.tpl", Tpl({Image(192, 64, 1)}));
    std::vector<TplBakeImage> icons;
    for (u8 i = 0; i < 8; ++i) icons.push_back(Image(48, 48, u8(10 + i)));
    disc.Add("global/icons/wii_icons.tpl", Tpl(icons));
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    Boot();
  }
  void TearDown() override {
    EXPECT_TRUE(SaveGame_Check(SaveGame::mpInstance)) << "the flash manager";
    McMgr_Wii::Destroy();
    DB_Delete();
    JobLib_Flush();
    CDVD_Destroy();
    DiscLayer_Destroy();
    NAND_SetRoot("");
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
  // A new manager, as after the console is switched on again.
  void Boot() {
    McMgr_Wii::Destroy();
    McMgr_Wii::Create();
    mgr = McMgr_Wii::mpInstance;
    ASSERT_NE(mgr, nullptr);
    calls = Calls();
    calls.mgr = mgr;
  }
  void Reboot() {
    ASSERT_TRUE(NAND_SetRoot(flash.Path().c_str()));
    Boot();
  }
  // Runs frames until the operation ends (or the power goes); the final code,
  // or -1 when none came.
  int Run(int frames = 400) {
    for (int i = 0; i < frames && NAND_PowerIsOn(); ++i) {
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      mgr->Update();
      ran = i + 1;
      if (!calls.codes.empty() && Final(calls.codes.back()) && mgr->mState == McMgr_Wii::STATE_IDLE)
        return calls.codes.back();
    }
    return -1;
  }
  // The frames the last Run took.
  int ran = 0;
  int Create(u32 tableSize, std::vector<std::string> names = {"t0", "t1", "t2", "t3", "t4"}) {
    calls.codes.clear();
    calls.tableNames = names;
    calls.nextName = 0;
    EXPECT_EQ(mgr->ReserveSpace(kGame, kGlobal, tableSize, Note, &calls), 1);
    return Run();
  }
  template <typename Start>
  int Do(Start start) {
    calls.codes.clear();
    EXPECT_EQ(start(), 1);
    return Run();
  }
  int Save(const std::vector<u8>& data) {
    return Do([&] { return mgr->Save(0, const_cast<u8*>(data.data()), u32(data.size()), Note, &calls); });
  }
  int Load(std::vector<u8>* out, u32 size) {
    out->assign(size, 0xDD);
    return Do([&] { return mgr->Load(0, out->data(), size, Note, &calls); });
  }
  std::string Host(const char* name) { return flash.Path() + "/save/" + name; }
  std::string Bytes(const char* name) {
    std::ifstream in(Host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> HomeFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(flash.Path() + "/save")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDisc flash;
  TempDisc disc;
  McMgr_Wii* mgr = nullptr;
  Calls calls;
};

TEST_F(McMgrTest, CreatingTheTitleMakesEveryFileInOrderAndAPresentTitleIsLeftAlone) {
  ASSERT_EQ(Create(kTable), McMgr_Wii::MC_DONE);
  EXPECT_EQ(calls.codes, (std::vector<int>{11, 12, 13, 14, 14, 14, 14, 14, 0}));
  EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"banner.bin", "game1.dat", "globals.dat", "t0.dat", "t1.dat",
                                                   "t2.dat", "t3.dat", "t4.dat"}));
  EXPECT_FLOAT_EQ(mgr->GetPercentageDone(), 1.0f);
  EXPECT_EQ(Bytes("globals.dat"), std::string(kGlobal, '\xDD'));
  EXPECT_EQ(Bytes("t3.dat"), std::string(kTable, '\xDD'));
  std::string game = Bytes("game1.dat");
  ASSERT_EQ(game.size(), kGame);
  SaveGameHdr fresh;
  SaveGameHdr_Init(&fresh);
  EXPECT_EQ(std::memcmp(game.data(), &fresh, sizeof fresh), 0);
  EXPECT_EQ(game.substr(96), std::string(kGame - 96, '\xDD'));
  EXPECT_EQ(Bytes("banner.bin").size(), size_t(McMgr_Wii::BANNER_SIZE));
  EXPECT_TRUE(fs::is_empty(flash.Path() + "/tmp"));

  // Present: 9, and not a byte is written.
  std::vector<u8> mine = Pattern(kGame, 1);
  ASSERT_EQ(Save(mine), 0);
  auto stamp = fs::last_write_time(Host("globals.dat"));
  EXPECT_EQ(Create(kTable), McMgr_Wii::MC_TITLE_PRESENT);
  EXPECT_EQ(Bytes("game1.dat"), std::string(mine.begin(), mine.end()));
  EXPECT_EQ(fs::last_write_time(Host("globals.dat")), stamp);
  EXPECT_EQ(HomeFiles().size(), 8u);
}

TEST_F(McMgrTest, WithNoTableSizeThreeFilesAndHalfTheProgress) {
  ASSERT_EQ(Create(0), McMgr_Wii::MC_DONE);
  EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"banner.bin", "game1.dat", "globals.dat"}));
  EXPECT_FLOAT_EQ(mgr->GetPercentageDone(), 0.5f);
}

TEST_F(McMgrTest, LoadsAndSavesCheckEverySizeAndName) {
  ASSERT_EQ(Create(kTable), 0);
  std::vector<u8> mine = Pattern(kGame, 7);
  ASSERT_EQ(Save(mine), 0);
  std::vector<u8> back;
  ASSERT_EQ(Load(&back, kGame), 0);
  EXPECT_EQ(back, mine);

  // Asking for more than the file holds: 1 with the slot.
  mgr->mFailingSlot = 9;
  EXPECT_EQ(Load(&back, kGame + 1), McMgr_Wii::MC_SHORT_TRANSFER);
  EXPECT_EQ(mgr->mFailingSlot, 0);
  fs::remove(Host("game1.dat"));
  mgr->mFailingSlot = 9;
  EXPECT_EQ(Load(&back, kGame), McMgr_Wii::MC_NO_FILE);
  EXPECT_EQ(mgr->mFailingSlot, 0);
  EXPECT_EQ(Do([&] { return mgr->LoadHeaders(Note, &calls); }), McMgr_Wii::MC_NO_FILE);

  // Table files go by the current name.
  std::vector<u8> table = Pattern(kTable, 3);
  mgr->SetBufferSaveGameName("t2");
  ASSERT_EQ(Do([&] { return mgr->SaveBufferFile(table.data(), kTable, Note, &calls); }), 0);
  EXPECT_EQ(Bytes("t2.dat"), std::string(table.begin(), table.end()));
  std::vector<u8> tableBack(kTable);
  EXPECT_EQ(Do([&] { return mgr->LoadBufferFile(tableBack.data(), kTable, Note, &calls); }), 0);
  EXPECT_EQ(tableBack, table);
  std::vector<u8> globals(kGlobal);
  EXPECT_EQ(Do([&] { return mgr->LoadGlobalFile(globals.data(), kGlobal, Note, &calls); }), 0);
  EXPECT_EQ(globals, std::vector<u8>(kGlobal, 0xDD));
  EXPECT_EQ(Do([&] { return mgr->ReformatGameFile(0, kGame, Note, &calls); }), 0);
  EXPECT_EQ(Do([&] { return mgr->LoadHeaders(Note, &calls); }), 0);
  SaveGameHdr fresh;
  SaveGameHdr_Init(&fresh);
  EXPECT_EQ(std::memcmp(mgr->GetHeaders(), &fresh, sizeof fresh), 0);

  // One operation at a time.
  EXPECT_EQ(mgr->CheckSavedTitle(Note, &calls), 1);
  EXPECT_EQ(mgr->DeleteTitle(Note, &calls), 0);
  EXPECT_EQ(Run(), McMgr_Wii::MC_TITLE_PRESENT);
}

// The slot's cached header follows the game file written, without a new
// read of the headers; a save that fails leaves the cached one.
TEST_F(McMgrTest, ASavedGameIsTheSlotsHeaderAtOnce) {
  ASSERT_EQ(Create(kTable), 0);
  SaveGameHdr fresh;
  SaveGameHdr_Init(&fresh);
  ASSERT_EQ(std::memcmp(mgr->GetHeaders(), &fresh, sizeof fresh), 0);
  const std::vector<u8> mine = Pattern(kGame, 4);
  ASSERT_EQ(Save(mine), 0);
  EXPECT_EQ(std::memcmp(mgr->GetHeaders(), mine.data(), sizeof(SaveGameHdr)), 0);
  const std::vector<u8> next = Pattern(kGame, 8);
  NAND_InjectResult(NAND_CALL_WRITE, NAND_RESULT_ECC_CRIT, 1);
  {
    OutputCapture quiet;
    EXPECT_EQ(Save(next), McMgr_Wii::MC_SHORT_TRANSFER);
  }
  EXPECT_EQ(std::memcmp(mgr->GetHeaders(), mine.data(), sizeof(SaveGameHdr)), 0);
  // Table files leave the game's header alone.
  const std::vector<u8> table = Pattern(kTable, 9);
  mgr->SetBufferSaveGameName("t1");
  ASSERT_EQ(Do([&] { return mgr->SaveBufferFile(const_cast<u8*>(table.data()), kTable, Note, &calls); }), 0);
  EXPECT_EQ(std::memcmp(mgr->GetHeaders(), mine.data(), sizeof(SaveGameHdr)), 0);
  // A game file deleted (made again as a new title's, or gone with the
  // title) holds no save: the slot's header says so at once, with no read.
  const struct {
    const char* what;
    std::function<int()> remove;
  } kRemoved[] = {
      {"the game file deleted", [&] { return Do([&] { return mgr->ReformatGameFile(0, kGame, Note, &calls); }); }},
      {"the title deleted", [&] { return Do([&] { return mgr->DeleteTitle(Note, &calls); }); }},
  };
  for (const auto& r : kRemoved) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(Save(mine), 0);
    ASSERT_EQ(r.remove(), 0);
    EXPECT_EQ(std::memcmp(mgr->GetHeaders(), &fresh, sizeof fresh), 0);
  }
}

TEST_F(McMgrTest, ABusyFlashIsTriedThreeTimesPerStep) {
  ASSERT_EQ(Create(0), 0);
  std::vector<u8> mine = Pattern(kGame, 2);
  const struct {
    NANDCall call;
    int busy;
    int code;
  } kCases[] = {
      {NAND_CALL_OPEN, 2, 0},  {NAND_CALL_OPEN, 3, McMgr_Wii::MC_BUSY},
      {NAND_CALL_SEEK, 2, 0},  {NAND_CALL_SEEK, 3, 4},
      {NAND_CALL_WRITE, 2, 0}, {NAND_CALL_WRITE, 3, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "call " << c.call << " busy " << c.busy);
    NAND_InjectResult(c.call, NAND_RESULT_BUSY, c.busy);
    int code;
    {
      OutputCapture quiet;
      code = Save(mine);
    }
    EXPECT_EQ(code, c.code);
    NAND_InjectResult(c.call, 0, 0);
    mgr->mAttempts = 0;
  }
  NAND_InjectResult(NAND_CALL_STATUS, NAND_RESULT_BUSY, 3);
  EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_BUSY);
  NAND_InjectResult(NAND_CALL_STATUS, NAND_RESULT_CORRUPT, 1);
  EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_CORRUPT);
  NAND_InjectResult(NAND_CALL_WRITE, NAND_RESULT_ECC_CRIT, 1);
  EXPECT_EQ(Save(mine), McMgr_Wii::MC_SHORT_TRANSFER);
  NAND_InjectResult(NAND_CALL_HOMEDIR, NAND_RESULT_FATAL_ERROR, 1);
  EXPECT_EQ(Save(mine), McMgr_Wii::MC_FAILED);
  // Failed and retried saves never left a mixed file.
  std::vector<u8> back;
  ASSERT_EQ(Load(&back, kGame), 0);
  EXPECT_EQ(back, mine);
}

TEST_F(McMgrTest, TheSpaceCheckAnswersWhatIsShort) {
  const struct {
    s32 result;
    u32 answer;
    int code;
  } kCases[] = {
      {0, 0x1, 6},   {0, 0x4, 7},  {0, 0x5, 7},  {0, 0x2, 8}, {0, 0x8, 8},
      {0, 0x10, 15}, {-2, 0x1, 7}, {-2, 0x2, 8}, {-2, 0, 15}, {-8, 0, 15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.result << " " << c.answer);
    NAND_SetCheckAnswer(c.answer);
    if (c.result) NAND_InjectResult(NAND_CALL_CHECK, c.result, 1);
    EXPECT_EQ(Create(0), c.code);
  }
  EXPECT_TRUE(HomeFiles().empty());
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(70336, 544, 1000), 2u);
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(0, 0, 0), 1u);
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(16384 * 4 + 1, 16384, 16384), 2u);  // 5 + 1 + 5 + 4 = 15
}

TEST_F(McMgrTest, DeletingTheTitleRemovesEveryFileAndItCanBeMadeAgain) {
  ASSERT_EQ(Create(0), 0);
  mgr->SetBufferSaveGameName("");
  EXPECT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
  // The look at what stands at each place answers at once: the deletion of
  // the three files takes the frames it took before any look, the boot's
  // timing with it.
  EXPECT_EQ(ran, 8);
  EXPECT_TRUE(HomeFiles().empty());
  EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_NO_FILE);
  EXPECT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0) << "deleting what is not there";

  // Every table file the creation made goes too, whatever the name set now.
  ASSERT_EQ(Create(kTable), 0);
  mgr->SetBufferSaveGameName("t2");
  EXPECT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
  EXPECT_TRUE(HomeFiles().empty());
  ASSERT_EQ(Create(kTable), 0);
  EXPECT_EQ(HomeFiles().size(), 8u);
}

TEST_F(McMgrTest, ScriptTableNamesNeverReachOtherFiles) {
  ASSERT_EQ(Create(kTable), 0);
  const std::vector<std::string> before = HomeFiles();
  std::string game = Bytes("game1.dat"), globals = Bytes("globals.dat");
  std::vector<u8> data(kTable, 0x11);
  OutputCapture quiet;
  for (const char* name :
       {"a/b", "..", "../x", "", "game1", "game12", "globals", "banner", "toolong12", "Upper", "t0.dat"}) {
    SCOPED_TRACE(name);
    mgr->SetBufferSaveGameName(name);
    EXPECT_EQ(Do([&] { return mgr->SaveBufferFile(data.data(), kTable, Note, &calls); }), McMgr_Wii::MC_FAILED);
    EXPECT_EQ(Do([&] { return mgr->ReformatBufferFile(kTable, Note, &calls); }), McMgr_Wii::MC_FAILED);
    EXPECT_EQ(Do([&] { return mgr->LoadBufferFile(data.data(), kTable, Note, &calls); }), McMgr_Wii::MC_FAILED);
    EXPECT_EQ(HomeFiles(), before);
    EXPECT_EQ(Bytes("game1.dat"), game);
    EXPECT_EQ(Bytes("globals.dat"), globals);
  }
  EXPECT_TRUE(McMgr_Wii::IsTableNameAccepted("game"));
  EXPECT_TRUE(McMgr_Wii::IsTableNameAccepted("a_1"));

  // A creation whose names are refused makes no table file at all, and what
  // it made before goes with its failure.
  mgr->SetBufferSaveGameName("");
  ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
  ASSERT_EQ(Create(kTable, {"game1", "globals", "", "x/y", "ok"}), McMgr_Wii::MC_FAILED);
  EXPECT_TRUE(HomeFiles().empty());
  EXPECT_TRUE(fs::is_empty(flash.Path() + "/tmp"));
}

// A refused table name ends the creation before its banner, with the failure
// its only end; the title stays missing, what the creation made goes with it,
// and the next creation makes the whole title.
TEST_F(McMgrTest, ACreationWithARefusedTableNameFailsAndTheNextStartsClean) {
  OutputCapture quiet;
  ASSERT_EQ(Create(kTable, {"t0", "x/y", "t2", "t3", "t4"}), McMgr_Wii::MC_FAILED);
  EXPECT_EQ(calls.codes, (std::vector<int>{11, 12, 13, 14, 14, 15}));
  EXPECT_TRUE(HomeFiles().empty());
  EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_NO_FILE);
  ASSERT_EQ(Create(kTable, {"u0", "u1", "u2", "u3", "u4"}), McMgr_Wii::MC_DONE);
  EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"banner.bin", "game1.dat", "globals.dat", "u0.dat", "u1.dat",
                                                   "u2.dat", "u3.dat", "u4.dat"}));
}

TEST_F(McMgrTest, APowerCutDuringASaveAlwaysLeavesThePreviousSave) {
  ASSERT_EQ(Create(0), 0);
  const std::vector<u8> previous = Pattern(kGame, 5);
  const std::vector<u8> next = Pattern(kGame, 6);
  ASSERT_EQ(Save(previous), 0);
  std::vector<s64> cuts;
  for (s64 at = 0; at < kGame; at += 512) cuts.push_back(at);
  cuts.push_back(kGame);  // right after the write call, before the close
  for (s64 at : cuts) {
    SCOPED_TRACE(at);
    NAND_PowerCutAfter(at);
    calls.codes.clear();
    ASSERT_EQ(mgr->Save(0, const_cast<u8*>(next.data()), kGame, Note, &calls), 1);
    EXPECT_EQ(Run(), -1);
    EXPECT_FALSE(NAND_PowerIsOn());
    Reboot();
    std::vector<u8> back;
    ASSERT_EQ(Load(&back, kGame), 0);
    ASSERT_EQ(back, previous);
  }
}

TEST_F(McMgrTest, APowerCutDuringACreationLeavesATitleThatCanBeMadeAgain) {
  // Cuts inside the global file, inside the game file, between files and inside the banner.
  for (s64 at : {s64(100), s64(kGlobal), s64(kGlobal + 4000), s64(kGlobal + kGame + 2 * kTable + 50),
                 s64(kGlobal + kGame + 5 * kTable + 30000)}) {
    SCOPED_TRACE(at);
    NAND_PowerCutAfter(at);
    calls.codes.clear();
    calls.tableNames = {"t0", "t1", "t2", "t3", "t4"};
    calls.nextName = 0;
    ASSERT_EQ(mgr->ReserveSpace(kGame, kGlobal, kTable, Note, &calls), 1);
    EXPECT_EQ(Run(), -1);
    Reboot();
    EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_NO_FILE);
    ASSERT_EQ(Create(kTable), 0);
    EXPECT_EQ(HomeFiles().size(), 8u);
    EXPECT_EQ(Bytes("globals.dat"), std::string(kGlobal, '\xDD'));
    EXPECT_EQ(Bytes("t4.dat"), std::string(kTable, '\xDD'));
    mgr->SetBufferSaveGameName("");
    ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
    ASSERT_TRUE(HomeFiles().empty());
  }
}

// What can stand where one of the title's files should and a save may take
// away: nothing, a pipe, or a link to a file outside the flash (which is
// never written through). A folder is kept (below).
struct Gone {
  const char* kind;
  void (*damage)(const std::string& path, const std::string& outside);
};
const Gone kGoneKinds[] = {
    {"missing", [](const std::string& p, const std::string&) { fs::remove(p); }},
    {"a pipe", [](const std::string& p, const std::string&) { fs::remove(p), mkfifo(p.c_str(), 0600); }},
    {"a link", [](const std::string& p, const std::string& outside) { fs::remove(p), fs::create_symlink(outside, p); }},
};

// A game file that holds a save: its header says so.
std::vector<u8> SavedGame(u8 seed) {
  std::vector<u8> game = Pattern(kGame, seed);
  SaveGameHdr header;
  SaveGameHdr_Init(&header);
  header.used = 1;
  std::memcpy(game.data(), &header, sizeof header);
  return game;
}

int Lines(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A title whose game file is gone counts as damaged, said once; the next save
// makes the file again, so the game saves. A save whose own open finds the
// file gone does the same, but never makes a game file without a title.
TEST_F(McMgrTest, ATitleWhoseGameFileIsGoneIsDamagedAndTheNextSaveMakesItAgain) {
  const std::string outside = disc.Path() + "/outside.dat";
  for (const Gone& k : kGoneKinds) {
    for (bool looked : {true, false}) {
      SCOPED_TRACE(testing::Message() << k.kind << (looked ? ", after a look" : ", with no look"));
      std::ofstream(outside) << "outside";
      mgr->SetBufferSaveGameName("");
      ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
      ASSERT_EQ(Create(kTable), 0);
      k.damage(Host("game1.dat"), outside);
      Reboot();
      OutputCapture said;
      std::vector<int> codes;
      for (int i = 0; looked && i < 2; ++i) codes.push_back(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }));
      const std::vector<u8> mine = SavedGame(3);
      codes.push_back(Save(mine));
      EXPECT_EQ(Lines(said.Take(), "/save/game1.dat is missing or not a file"), 1);
      const std::vector<int> kLooked = {McMgr_Wii::MC_CORRUPT, McMgr_Wii::MC_CORRUPT, McMgr_Wii::MC_DONE};
      EXPECT_EQ(codes, looked ? kLooked : std::vector<int>{McMgr_Wii::MC_DONE});
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Host("game1.dat"))));
      EXPECT_EQ(Bytes("game1.dat"), std::string(mine.begin(), mine.end()));
      EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_TITLE_PRESENT);
      EXPECT_EQ(HomeFiles().size(), 8u);
      std::ifstream in(outside);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    }
  }

  // No banner and no game file: no title, and a save makes none.
  mgr->SetBufferSaveGameName("");
  ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
  EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_NO_FILE);
  EXPECT_EQ(Save(SavedGame(4)), McMgr_Wii::MC_NO_FILE);
  EXPECT_FALSE(fs::exists(Host("game1.dat")));
  EXPECT_FALSE(fs::exists(Host("banner.bin")));
}

// The flash never deletes what the game did not write: a folder standing
// where a file of the title goes, holding a file, is said once and kept with
// what it holds by every operation that would take away what stands there
// (a save mending the file, a reformat, the title's deletion, a creation's
// first step over a copy left under "/tmp"), and the operation fails.
TEST_F(McMgrTest, AFolderWhereAFileOfTheTitleGoesIsSaidAndKept) {
  const struct {
    const char* what;
    const char* folder;  // under the flash's root
    std::function<int()> run;
  } kCases[] = {
      {"a save mending the game file", "save/game1.dat", [this] { return Save(SavedGame(3)); }},
      {"a save mending the banner found gone", "save/banner.bin",
       [this] {
         EXPECT_EQ(Save(SavedGame(2)), McMgr_Wii::MC_DONE);
         Do([this] { return mgr->CheckSavedTitle(Note, &calls); });
         return Save(SavedGame(3));
       }},
      {"a reformat of the game file", "save/game1.dat",
       [this] { return Do([this] { return mgr->ReformatGameFile(0, kGame, Note, &calls); }); }},
      {"the title's deletion", "save/globals.dat",
       [this] { return Do([this] { return mgr->DeleteTitle(Note, &calls); }); }},
      {"a creation over a copy left in tmp", "tmp/banner.bin",
       [this] {
         mgr->SetBufferSaveGameName("");
         EXPECT_EQ(Do([this] { return mgr->DeleteTitle(Note, &calls); }), 0);
         return Create(kTable);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    mgr->SetBufferSaveGameName("");
    ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
    ASSERT_EQ(Create(kTable), 0);
    const std::string folder = flash.Path() + "/" + c.folder;
    fs::remove(folder);
    fs::create_directory(folder);
    std::ofstream(folder + "/inner") << "kept";
    Reboot();
    OutputCapture said;
    const int code = c.run();
    const std::string text = said.Take();
    EXPECT_EQ(code, McMgr_Wii::MC_FAILED) << text;
    EXPECT_EQ(Lines(text, std::string("McMgr_Wii: /") + c.folder +
                              " is a folder, which the game never writes; it is kept with all it holds, and nothing "
                              "is written in its place\n"),
              1)
        << text;
    std::ifstream in(folder + "/inner");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    fs::remove_all(folder);
  }
}

// A lost banner never costs the saved game: the title still counts as there,
// it is said once, and the next save makes the banner again from its images.
// Without a save in the game file (a creation cut short) the title is absent.
TEST_F(McMgrTest, ATitleWhoseBannerIsGoneKeepsItsSavedGame) {
  const std::string outside = disc.Path() + "/outside.dat";
  for (const Gone& k : kGoneKinds) {
    SCOPED_TRACE(k.kind);
    std::ofstream(outside) << "outside";
    mgr->SetBufferSaveGameName("");
    ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
    ASSERT_EQ(Create(kTable), 0);
    const std::string made = Bytes("banner.bin");
    const std::vector<u8> saved = SavedGame(5);
    ASSERT_EQ(Save(saved), 0);
    k.damage(Host("banner.bin"), outside);
    Reboot();
    OutputCapture said;
    std::vector<int> codes;
    for (int i = 0; i < 2; ++i) codes.push_back(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }));
    codes.push_back(Do([&] { return mgr->LoadHeaders(Note, &calls); }));
    const u32 used = mgr->GetHeaders()[0].used;
    const std::string looked = Bytes("game1.dat");
    const std::vector<u8> next = SavedGame(6);
    codes.push_back(Save(next));
    EXPECT_EQ(Lines(said.Take(), "/save/banner.bin is missing or not a file"), 1);
    EXPECT_EQ(codes, (std::vector<int>{McMgr_Wii::MC_TITLE_PRESENT, McMgr_Wii::MC_TITLE_PRESENT, McMgr_Wii::MC_DONE,
                                       McMgr_Wii::MC_DONE}));
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(looked, std::string(saved.begin(), saved.end())) << "the look wrote nothing";
    EXPECT_EQ(Bytes("banner.bin"), made);
    EXPECT_EQ(Bytes("game1.dat"), std::string(next.begin(), next.end()));
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  }

  // The game file a cut-short creation leaves holds no save. One that held
  // a save holds its remains, however damaged, and the title stands for it:
  // the boot makes no title over it.
  fs::remove(Host("banner.bin"));
  ASSERT_EQ(Do([&] { return mgr->ReformatGameFile(0, kGame, Note, &calls); }), 0);
  EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_NO_FILE);
  fs::resize_file(Host("game1.dat"), 50);
  EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_NO_FILE);
  const std::vector<u8> saved = SavedGame(7);
  const struct {
    const char* what;
    size_t from, to;  // the bytes of the saved game zeroed
    size_t size;      // what is left of it
  } kRemains[] = {
      {"its used word zeroed", 72, 76, saved.size()},
      {"its header zeroed", 0, 96, saved.size()},
      {"zeroed whole", 0, saved.size(), saved.size()},
      {"cut past its used word", 0, 0, 80},
  };
  for (const auto& r : kRemains) {
    SCOPED_TRACE(r.what);
    std::vector<u8> game = saved;
    std::fill(game.begin() + std::ptrdiff_t(r.from), game.begin() + std::ptrdiff_t(r.to), u8(0));
    game.resize(r.size);
    std::ofstream(Host("game1.dat"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(game.data()), std::streamsize(game.size()));
    OutputCapture said;
    EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_TITLE_PRESENT);
    EXPECT_EQ(Bytes("game1.dat"), std::string(game.begin(), game.end()));
  }
}

// A banner that stands but does not read whole (emptied, cut, not a banner)
// is said once, as a lost one is: the title still stands for its game file,
// and the next save makes the banner again; with the game file gone too the
// title counts as damaged and the save makes both. A banner whose read the
// host fails says nothing of what it holds: it is named with why, kept, and
// stands for the title.
TEST_F(McMgrTest, ABannerThatDoesNotReadWholeIsSaidOnceAndTheNextSaveMakesItAgain) {
  ASSERT_EQ(Create(kTable), 0);
  const std::string made = Bytes("banner.bin");
  const std::vector<u8> saved = SavedGame(5);
  ASSERT_EQ(Save(saved), 0);
  enum Outcome { WHOLE, DAMAGED, GAME_GONE_TOO, KEPT };
  struct Case {
    std::string what;
    std::function<void(const std::string&)> damage;
    Outcome outcome;
    NANDHostCall call = NAND_HOST_READ;
    int err = 0;
  };
  std::vector<Case> cases = {{"whole", nullptr, WHOLE}};
  for (u32 size : {0u, 4u, 160u, McMgr_Wii::BANNER_SIZE - 1}) {
    cases.push_back(
        {"cut to " + std::to_string(size), [size](const std::string& p) { fs::resize_file(p, size); }, DAMAGED});
  }
  cases.push_back({"its signature changed",
                   [](const std::string& p) {
                     std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
                     io.seekp(2);
                     io.put('\x7E');
                   },
                   DAMAGED});
  cases.push_back({"emptied, and the game file gone",
                   [this](const std::string& p) { fs::resize_file(p, 0), fs::remove(Host("game1.dat")); },
                   GAME_GONE_TOO});
  cases.push_back({"its read failing", nullptr, KEPT, NAND_HOST_READ, EIO});
  cases.push_back({"its open refused", nullptr, KEPT, NAND_HOST_OPEN, EACCES});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Host("banner.bin"), std::ios::binary | std::ios::trunc) << made;
    std::ofstream(Host("game1.dat"), std::ios::binary | std::ios::trunc) << std::string(saved.begin(), saved.end());
    if (c.damage) c.damage(Host("banner.bin"));
    const std::string left = Bytes("banner.bin");
    Reboot();
    OutputCapture said;
    std::vector<int> codes;
    {
      FlashHostFault fault(c.call, "/save/banner.bin", 1, c.err);
      for (int i = 0; i < 2; ++i) codes.push_back(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }));
    }
    const std::string kept = Bytes("banner.bin");
    const std::vector<u8> next = SavedGame(6);
    codes.push_back(Save(next));
    codes.push_back(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }));
    const std::string text = said.Take();
    const int looked = c.outcome == GAME_GONE_TOO ? McMgr_Wii::MC_CORRUPT : McMgr_Wii::MC_TITLE_PRESENT;
    EXPECT_EQ(codes, (std::vector<int>{looked, looked, McMgr_Wii::MC_DONE, McMgr_Wii::MC_TITLE_PRESENT}));
    const bool bad = c.outcome == DAMAGED || c.outcome == GAME_GONE_TOO;
    EXPECT_EQ(Lines(text, "McMgr_Wii: /save/banner.bin is damaged; the next save makes it again\n"), bad ? 1 : 0)
        << text;
    EXPECT_EQ(Lines(text, "McMgr_Wii: /save/game1.dat is missing or not a file;"), c.outcome == GAME_GONE_TOO) << text;
    EXPECT_EQ(Lines(text, c.err == EACCES ? "McMgr_Wii: /save/banner.bin could not be read (permission refused); it "
                                            "is kept as it is, and nothing is saved over it in this run\n"
                                          : "McMgr_Wii: /save/banner.bin could not be read (the flash failed);"),
              c.outcome == KEPT)
        << text;
    // The kept banner's line follows the flash's, which names the host's reason.
    EXPECT_EQ(Lines(text, "\n"), bad ? 1 + (c.outcome == GAME_GONE_TOO) : c.outcome == KEPT ? 2 : 0) << text;
    EXPECT_EQ(kept, left) << "the check wrote nothing";
    EXPECT_EQ(Bytes("banner.bin"), made);
    EXPECT_EQ(Bytes("game1.dat"), std::string(next.begin(), next.end()));
  }
}

// A look at whether a file of the title is there that the host fails
// answers neither way: the check or the creation that asked fails, named
// with the host's reason, and nothing is made or deleted for it, where a
// file taken for missing would have had the creation delete the title
// (the saved game with it) or the check call it damaged. One interrupted is
// made again.
TEST_F(McMgrTest, ALookTheHostFailsAnswersNeitherWayAndNothingIsMadeOrDeleted) {
  ASSERT_EQ(Create(kTable), 0);
  const std::vector<u8> saved = SavedGame(5);
  ASSERT_EQ(Save(saved), 0);
  const std::vector<std::string> files = HomeFiles();
  const struct {
    const char* file;
    int err;
    bool creation;  // else the check of the title
    int code;
  } kCases[] = {
      {"/save/banner.bin", EIO, true, McMgr_Wii::MC_FAILED},
      {"/save/banner.bin", EIO, false, McMgr_Wii::MC_FAILED},
      {"/save/game1.dat", EIO, false, McMgr_Wii::MC_FAILED},
      {"/save/banner.bin", EINTR, true, McMgr_Wii::MC_TITLE_PRESENT},
      {"/save/game1.dat", EINTR, false, McMgr_Wii::MC_TITLE_PRESENT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << std::strerror(c.err) << (c.creation ? " creating" : ""));
    Reboot();
    OutputCapture said;
    int code = -1;
    {
      FlashHostFault fault(NAND_HOST_LOOK, c.file, 1, c.err);
      code = c.creation ? Create(kTable) : Do([&] { return mgr->CheckSavedTitle(Note, &calls); });
    }
    const std::string text = said.Take();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Lines(text, "NAND: cannot look at"), c.err == EIO ? 1 : 0) << text;
    EXPECT_EQ(Lines(text, std::string("NAND: cannot look at ") + c.file + ": Input/output error"), c.err == EIO ? 1 : 0)
        << text;
    // A creation that fails says so, and that it made nothing.
    EXPECT_EQ(Lines(text, "McMgr_Wii"), c.creation && c.err == EIO ? 1 : 0) << text;
    EXPECT_EQ(Lines(text, "; nothing of it was made;"), c.creation && c.err == EIO ? 1 : 0) << text;
    EXPECT_EQ(HomeFiles(), files);
    EXPECT_EQ(Bytes("game1.dat"), std::string(saved.begin(), saved.end()));
  }
}

// A step of the title's creation that the host fails is named with the
// file it acts on, after the flash's line with the host's reason, and the
// creation leaves nothing behind: the next one makes the title.
TEST_F(McMgrTest, ACreationStepTheHostFailsNamesTheStepTheFileAndTheReason) {
  const std::string tmp = flash.Path() + "/tmp/globals.dat";
  const struct {
    NANDHostCall call;
    const char* file;
    int nth;
    std::string nand;  // the flash's line
    const char* step;
    const char* made;
  } kCases[] = {
      {NAND_HOST_OPEN, "/tmp/globals.dat", 1, "NAND: cannot create /tmp/globals.dat: Input/output error\n", "creating",
       "nothing of it was made"},
      {NAND_HOST_SYNC, "/tmp/globals.dat", 2, "NAND: cannot store /tmp/globals.dat: Input/output error\n", "storing",
       "what was made of it is removed"},
      {NAND_HOST_RENAME, "/save/globals.dat", 1, "NAND: cannot move /tmp/globals.dat into /save: Input/output error\n",
       "moving", "what was made of it is removed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    Reboot();
    OutputCapture said;
    int code = -1;
    {
      FlashHostFault fault(c.call, c.file, c.nth, EIO);
      code = Create(kTable);
    }
    const std::string text = said.Take();
    EXPECT_EQ(code, McMgr_Wii::MC_FAILED);
    EXPECT_EQ(Lines(text, c.nand), 1) << text;
    EXPECT_EQ(Lines(text, std::string("McMgr_Wii: the save title could not be made (") + c.step +
                              " /tmp/globals.dat failed); " + c.made + "; the game is not saved\n"),
              1)
        << text;
    EXPECT_EQ(Lines(text, "\n"), 2) << text;
    EXPECT_TRUE(HomeFiles().empty());
    EXPECT_FALSE(fs::exists(tmp));
  }
  Reboot();
  EXPECT_EQ(Create(kTable), McMgr_Wii::MC_DONE);
}

// An image file that cannot be read is said once, by name, and leaves its
// part of the banner empty: the title, and so every later save, is made.
TEST_F(McMgrTest, AnImageThatCannotBeReadLeavesItsPartOfTheBannerEmpty) {
  const std::string banner = Tpl({Image(192, 64, 1)});
  std::vector<TplBakeImage> frames;
  for (u8 i = 0; i < 8; ++i) frames.push_back(Image(48, 48, u8(10 + i)));
  const std::string icons = Tpl(frames);
  const struct {
    const char* kind;
    void (*damage)(const std::string& path);
  } kKinds[] = {
      {"empty", [](const std::string& p) { std::ofstream(p, std::ios::trunc); }},
      {"missing", [](const std::string& p) { fs::remove(p); }},
      {"a folder", [](const std::string& p) { fs::remove(p), fs::create_directory(p); }},
      {"a link to nothing", [](const std::string& p) { fs::remove(p), fs::create_symlink("gone.tpl", p); }},
      {"larger than the database's heap", [](const std::string& p) { fs::resize_file(p, DB_HEAP_SIZE + 1); }},
      {"random bytes", [](const std::string& p) { std::ofstream(p, std::ios::trunc) << std::string(700, '\x5C'); }},
  };
  for (const char* file : {"global/icons/wii_banner.tpl", "global/icons/wii_icons.tpl"}) {
    const bool isBanner = std::strstr(file, "banner");
    for (const auto& k : kKinds) {
      SCOPED_TRACE(testing::Message() << file << " " << k.kind);
      fs::remove_all(disc.Path() + "/global/icons");
      disc.Add("global/icons/wii_banner.tpl", banner);
      disc.Add("global/icons/wii_icons.tpl", icons);
      k.damage(disc.Path() + "/" + file);
      disc.Mount();
      mgr->SetBufferSaveGameName("");
      ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
      OutputCapture said;
      const int code = Create(0);
      // Said once, by the manager, or by the texture reader for a file that
      // loads but holds no image.
      std::istringstream text(said.Take());
      int lines = 0;
      for (std::string line; std::getline(text, line);)
        lines += (!line.rfind("McMgr_Wii: ", 0) || !line.rfind("TPL: ", 0)) && line.find(file) != std::string::npos;
      EXPECT_EQ(lines, 1);
      EXPECT_EQ(code, McMgr_Wii::MC_DONE);
      EXPECT_EQ(calls.codes, (std::vector<int>{11, 12, 13, 0}));
      EXPECT_EQ(HomeFiles(), (std::vector<std::string>{"banner.bin", "game1.dat", "globals.dat"}));
      const std::string made = Bytes("banner.bin");
      ASSERT_EQ(made.size(), size_t(McMgr_Wii::BANNER_SIZE));
      const u8* b = reinterpret_cast<const u8*>(made.data());
      EXPECT_EQ(BE_Read<u32>(b), u32(NAND_BANNER_SIGNATURE));
      EXPECT_EQ(std::vector<u8>(b + 160, b + 160 + 24576), isBanner ? std::vector<u8>(24576, 0) : Pattern(24576, 1));
      EXPECT_EQ(std::vector<u8>(b + 24736, b + 24736 + 4608), isBanner ? Pattern(4608, 10) : std::vector<u8>(4608, 0));
      EXPECT_EQ(mgr->mpBannerTPL, nullptr);
      EXPECT_EQ(mgr->mpIconTPL, nullptr);
    }
  }
}

// The manager keeps an image only while an operation waits for it: one that
// lands later goes back to its heap at once, and nothing is freed twice.
TEST_F(McMgrTest, AnImageThatLandsWithNobodyWaitingIsGivenBack) {
  const u32 before = Mem_pCore1Heap->used;
  void* late = _Mem_Alloc(4096);
  ASSERT_NE(late, nullptr);
  McMgr_Wii::IconTPLReady(nullptr, late, 4096, nullptr, DB_LOADED);
  EXPECT_EQ(mgr->mpIconTPL, nullptr);
  EXPECT_EQ(Mem_pCore1Heap->used, before);
  McMgr_Wii::BannerTPLReady(nullptr, nullptr, 0, nullptr, DB_ERROR);  // nothing to say with nobody waiting
  EXPECT_EQ(mgr->mBannerReady, 0);
}

TEST_F(McMgrTest, TheBannerTakesTheIconFramesSpeedsMasked) {
  const struct {
    s32 count;
    u16 speeds;
  } kCases[] = {{3, 0x003F}, {1, 0x0003}, {8, 0xFFFF}, {0, 0x0003}, {99, 0xFFFF}};
  std::vector<u8> banner(McMgr_Wii::BANNER_SIZE);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    std::memset(banner.data(), 0xDD, banner.size());
    mgr->mDesc.iconCount = c.count;  // the default speed 0x4B0B990F gives 3 per frame
    OutputCapture quiet;
    mgr->SetupBannerData(banner.data());
    EXPECT_EQ(BE_Read<u16>(banner.data() + 8), c.speeds);
  }
}

TEST_F(McMgrTest, QuitToMenuCallsTheHookWhenSet) {
  static int called;
  called = 0;
  SaveServices_Set(nullptr);
  EXPECT_EQ(mgr->QuitToMenu(), 0);
  const SaveServices hook = {.returnToMenu = [] { ++called; }};
  SaveServices_Set(&hook);
  EXPECT_EQ(mgr->QuitToMenu(), 0);
  EXPECT_EQ(called, 1);
  SaveServices_Set(nullptr);
}

TEST_F(McMgrTest, TheDescriptorRecordIsReadAndAMissingOneGivesTheDefaults) {
  EXPECT_EQ(s32(mgr->mDesc.iconCount), 1);
  EXPECT_EQ(u32(mgr->mDesc.iconSpeed), 0x4B0B990Fu);
  EXPECT_EQ(u32(mgr->mDesc.flags), 0x97C7FC66u);
  EXPECT_EQ(u32(mgr->mDesc.title), 0u);

  DescMgr::Create(0x20000);
  {
    OutputCapture quiet;
    McMgr_WiiDesc_Register();
    const std::string xml =
        "<mcmgr_wii name=\"mcmgr_wii\"><text title=\"txt_banner\"/><misc icon_count=\"3\"/></mcmgr_wii>";
    DescMgr::AddXML(xml.data(), int(xml.size()), 0);
  }
  Boot();
  EXPECT_EQ(s32(mgr->mDesc.iconCount), 3);
  EXPECT_EQ(u32(mgr->mDesc.title), Ostvale::Crc32("txt_banner").GetValue());
  EXPECT_EQ(u32(mgr->mDesc.iconSpeed), 0x4B0B990Fu);
  McMgr_Wii::Destroy();
  DescMgr::Destroy();
}

TEST_F(McMgrTest, TheBannerIsBuiltFromTheImagesCheckedForSize) {
  mgr->mDesc.iconCount = 3;
  ASSERT_EQ(Create(0), 0);
  std::string banner = Bytes("banner.bin");
  ASSERT_EQ(banner.size(), size_t(McMgr_Wii::BANNER_SIZE));
  const u8* b = reinterpret_cast<const u8*>(banner.data());
  EXPECT_EQ(BE_Read<u32>(b), u32(NAND_BANNER_SIGNATURE));
  EXPECT_EQ(BE_Read<u16>(b + 8), 0x3F);
  EXPECT_EQ(std::vector<u8>(b + 160, b + 160 + 24576), Pattern(24576, 1));
  for (u32 i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const u8* icon = b + 24736 + 4608 * i;
    EXPECT_EQ(std::vector<u8>(icon, icon + 4608), i < 3 ? Pattern(4608, u8(10 + i)) : std::vector<u8>(4608, 0));
  }

  // An image too small, and one the file does not have, are left out.
  disc.Add("global/icons/wii_icons.tpl", Tpl({Image(48, 48, 10), Image(8, 8, 11)}));
  disc.Mount();
  mgr->SetBufferSaveGameName("");
  ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
  {
    OutputCapture quiet;
    ASSERT_EQ(Create(0), 0);
  }
  banner = Bytes("banner.bin");
  b = reinterpret_cast<const u8*>(banner.data());
  EXPECT_EQ(std::vector<u8>(b + 24736, b + 24736 + 4608), Pattern(4608, 10));
  EXPECT_EQ(std::vector<u8>(b + 24736 + 4608, b + 24736 + 3 * 4608), std::vector<u8>(2 * 4608, 0));
}

// The banner's title and comment in every language the disc has strings for
// (the keys the disc's "mcmgr_wii" record names): each whole in its field.
TEST_F(McMgrTest, EveryDiscLanguagesBannerTextsFitTheirFields) {
  mgr->mDesc.title = Ostvale::Crc32("TXT_SAVE_TITLE").GetValue();
  mgr->mDesc.comments = Ostvale::Crc32("TXT_SAVE_COMMENTS").GetValue();
  int languages = 0;
  for (const auto& file : fs::directory_iterator(SourceTree() / "disc/global/scripts")) {
    const std::string name = file.path().filename().string();
    if (name.rfind("wiistr", 0) != 0) continue;
    SCOPED_TRACE(name);
    ++languages;
    const std::string bytes = ReadSourceFile("disc/global/scripts/" + name);
    ASSERT_EQ(DB_pDB->pStringMgr->ParseStrings2Mem(bytes.data(), u32(bytes.size())), 1);
    ASSERT_EQ(Create(0), 0);
    const std::string banner = Bytes("banner.bin");
    ASSERT_EQ(banner.size(), size_t(McMgr_Wii::BANNER_SIZE));
    for (const auto& [key, at] : {std::pair{"TXT_SAVE_TITLE", 32u}, std::pair{"TXT_SAVE_COMMENTS", 96u}}) {
      const std::u16string text = DB_GetString(Ostvale::Crc32(key).GetValue());
      std::u16string field;
      for (u32 i = 0; i < NAND_BANNER_TEXT_CHARS && BE_Read<u16>(banner.data() + at + 2 * i); ++i)
        field += char16_t(BE_Read<u16>(banner.data() + at + 2 * i));
      EXPECT_FALSE(text.empty()) << key;
      EXPECT_EQ(field, text) << key << " does not fit its " << NAND_BANNER_TEXT_CHARS << " units";
    }
    mgr->SetBufferSaveGameName("");
    ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), 0);
  }
  EXPECT_GE(languages, 2);
}

}  // namespace

namespace mcmgr_full {

// Fills the disk under `file` up to all but `leave` bytes.
void FillDisk(const std::string& file, off_t leave) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(4096, 'f');
  off_t size = 0;
  for (ssize_t n; (n = write(fd, chunk.data(), chunk.size())) > 0;) size += n;
  ASSERT_EQ(ftruncate(fd, size > leave ? size - leave : 0), 0);
  close(fd);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A title that does not fit is never left half made: full before the
// creation, the space check says so; filled while its files are being made
// (by another program, say), what it made goes. Either is said once, and with
// room again the title is made and the game saves.
TEST_F(McMgrTest, ACreationOnAFullFlashIsSaidAndLeavesNothingBehind) {
  TempDisc host;
  // 16 pages: the space check of a title without tables asks 10 blocks of 16 KiB.
  HostMount disk = HostMount::Tmpfs(host.Path() + "/disk", 256 * 1024);
  if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
  const std::string filler = disk.Path() + "/filler";
  const struct {
    const char* when;
    bool beforeCheck;
    off_t leave;
    int code;
    const char* said;
    const char* unwritten;  // the file whose write found the disk full
  } kCases[] = {
      {"full before the creation", true, 100 * 1024, McMgr_Wii::MC_NO_SYSTEM_BLOCKS,
       "(the flash is full); nothing of it was made", nullptr},
      {"full at its first file", false, 0, McMgr_Wii::MC_SHORT_TRANSFER,
       "(a file of it could not be written whole); what was made of it is removed", "globals.dat"},
      {"full at the game file, the global file made", false, 16 * 1024, McMgr_Wii::MC_SHORT_TRANSFER,
       "(a file of it could not be written whole); what was made of it is removed", "game1.dat"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.when);
    ASSERT_TRUE(NAND_SetRoot(disk.Path().c_str()));
    Boot();
    if (c.beforeCheck) FillDisk(filler, c.leave);
    calls.onCode = [&](int code) {
      if (code == McMgr_Wii::MC_SPACE_OK && !c.beforeCheck) FillDisk(filler, c.leave);
    };
    OutputCapture said;
    EXPECT_EQ(Create(0), c.code);
    const std::string text = said.Take();
    EXPECT_EQ(Lines(text, "McMgr_Wii: the save title could not be made ("), 1) << text;
    EXPECT_EQ(Lines(text, std::string(c.said) + "; the game is not saved"), 1) << text;
    EXPECT_EQ(Lines(text, "NAND: cannot write "), c.unwritten ? 1 : 0) << text;
    if (c.unwritten) {
      EXPECT_EQ(Lines(text, std::string("NAND: cannot write /tmp/") + c.unwritten + ": No space left on device"), 1)
          << text;
    }
    EXPECT_TRUE(Names(disk.Path() + "/save").empty());
    EXPECT_TRUE(Names(disk.Path() + "/tmp").empty());
    EXPECT_TRUE(Names(disk.Path() + "/.shadow").empty());
    EXPECT_EQ(Do([&] { return mgr->CheckSavedTitle(Note, &calls); }), McMgr_Wii::MC_NO_FILE);

    // Room again, and the next start makes the title and saves.
    calls.onCode = nullptr;
    fs::remove(filler);
    ASSERT_TRUE(NAND_SetRoot(disk.Path().c_str()));
    Boot();
    ASSERT_EQ(Create(0), McMgr_Wii::MC_DONE);
    const std::vector<u8> mine = Pattern(kGame, 3);
    ASSERT_EQ(Save(mine), McMgr_Wii::MC_DONE);
    std::vector<u8> back;
    ASSERT_EQ(Load(&back, kGame), McMgr_Wii::MC_DONE);
    EXPECT_EQ(back, mine);
    mgr->SetBufferSaveGameName("");
    ASSERT_EQ(Do([&] { return mgr->DeleteTitle(Note, &calls); }), McMgr_Wii::MC_DONE);
  }
  NAND_SetRoot(flash.Path().c_str());
}

}  // namespace mcmgr_full
