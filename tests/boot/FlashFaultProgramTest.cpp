// The game program over a flash folder whose host fails a read of the saved
// game once (strace injects the error into the program's reads of the
// file): the saved game is kept whole, whichever of the run's reads fails,
// where before it was taken for damaged and the new game's save wrote over
// it. A read interrupted is read again and the run saves as it would have.
// And over one whose saved game is damaged: a start in which the player
// saves nothing (the boot, its check of the saved games, the title, the
// program's end) leaves the file byte for byte, whatever the damage, and the
// line that names it says so; the player's own save, a new game's hit,
// writes it whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "save/SaveGameInclude.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SaveDamage.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace flash_fault_program_test {

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The arguments of a run of the game program on the disc, over the flash
// folder nand, until its frame budget, with the timeline of tests/boot/
// when given (a name there, or a path of its own).
std::vector<std::string> GameArgs(const fs::path& disc, const fs::path& nand, int frames, const char* timeline) {
  std::vector<std::string> game = {"--headless", "--fixed-step", "--frames", std::to_string(frames),
                                   "--disc",     disc.string(),  "--nand",   nand.string()};
  if (timeline) {
    game.push_back("--input-timeline");
    game.push_back((SourceTree() / "tests/boot" / timeline).string());
  }
  return game;
}

// Such a run to its end; with an error, the Nth read of its saved game
// fails with it.
struct Played {
  int code = -1;
  std::string log;
};

Played Play(const fs::path& disc, const fs::path& nand, const char* timeline, int frames, const char* err = nullptr,
            int nth = 0) {
  const std::vector<std::string> game = GameArgs(disc, nand, frames, timeline);
  const std::string inject = "inject=pread64:error=" + std::string(err ? err : "") + ":when=" + std::to_string(nth);
  const std::string file = (nand / "save/game1.dat").string();
  std::vector<std::string> traced = {"-f",   "-qq", "-o", "/dev/null",           "-e", "trace=pread64", "-e",
                                     inject, "-P",  file, GameProgram().string()};
  traced.insert(traced.end(), game.begin(), game.end());
  Program program = err ? StartProgram(Strace(), traced) : StartProgram(GameProgram(), game);
  Played run;
  run.code = Wait(program, std::chrono::seconds(300));
  run.log = program.text;
  return run;
}

class FlashFaultProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    if (kSanitizedBuild) GTEST_SKIP() << "seven runs of the game are left to the main build";
    if (const std::string why = StraceCannot(); !why.empty()) GTEST_SKIP() << why;
  }
  TempDisc dir;
};

const char kDamaged[] =
    "SaveGame: /save/game1.dat is damaged; its saved game is not offered, and it is kept until the player's game is "
    "saved\n";

// Needs no strace: the flash folder is damaged before the runs.
class DamagedSaveProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    if (kSanitizedBuild) GTEST_SKIP() << "the forty starts of the game are left to the main build";
    // A saved game of five hits.
    const Played first = Play(kDisc, Saved(), "BestScores.timeline", 2450);
    ASSERT_EQ(first.code, 0) << first.log;
    ASSERT_EQ(fs::file_size(Saved() / "save/game1.dat"), 70336u) << first.log;
  }
  fs::path Saved() const { return fs::path(dir.Path()) / "saved"; }
  // A copy of the saved flash, its game file changed by the damage.
  fs::path Damaged(const std::string& name, const SaveDamage& damage) const {
    const fs::path nand = fs::path(dir.Path()) / name;
    fs::copy(Saved(), nand, fs::copy_options::recursive);
    if (damage.change) damage.change(nand / "save/game1.dat");
    return nand;
  }
  const fs::path kDisc = SourceTree() / "disc";
  TempDisc dir;
};

// The first run saves a game of five hits (its board leads with 500); each
// later run starts a new game over it, with one hit of 100, whose save
// writes over the saved game in a run that has read it whole. When one of
// the reads of it fails (the header's, the check's of the whole file, the
// new game's load of its best scores), the new run keeps it as it is; so
// does a run on a disc that never reads the saved games, whose save looks
// at the file's header first. A read interrupted is made again: that run
// saves what a run with nothing failing saves.
TEST_F(FlashFaultProgram, AReadOfTheSavedGameThatFailsKeepsItAndOneInterruptedIsMadeAgain) {
  const fs::path disc = SourceTree() / "disc", saved = dir.Path() + "/saved";
  const Played first = Play(disc, saved, "BestScores.timeline", 2450);
  ASSERT_EQ(first.code, 0) << first.log;
  const std::string game = Bytes(saved / "save/game1.dat");
  ASSERT_EQ(game.size(), 70336u) << first.log;

  // What the new game saves with nothing failing.
  const fs::path whole = dir.Path() + "/whole";
  fs::copy(saved, whole, fs::copy_options::recursive);
  const Played plain = Play(disc, whole, "BestScoresNewGame.timeline", 1600);
  ASSERT_EQ(plain.code, 0) << plain.log;
  const std::string newGame = Bytes(whole / "save/game1.dat");
  ASSERT_NE(newGame, game) << "the new game saved nothing\n" << plain.log;

  // The same disc without the function the boot check calls back.
  const fs::path unread = dir.Path() + "/unread-disc";
  fs::copy(disc, unread, fs::copy_options::recursive);
  {
    std::string text = Bytes(unread / "global/scripts/frontend.ds");
    const size_t at = text.find("function frontend_bootchecked(");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + std::strlen("function frontend_bootchecked"), "_gone");
    std::ofstream(unread / "global/scripts/frontend.ds", std::ios::binary | std::ios::trunc) << text;
  }

  const std::string kept =
      "McMgr_Wii: /save/game1.dat could not be read (the flash failed); it is kept as it is, and nothing is saved "
      "over it in this run\n";
  const struct {
    const char* what;
    const fs::path& disc;
    const char* err;
    int nth;
  } kCases[] = {
      {"the header's read failing", disc, "EIO", 1},
      {"the whole file's read failing", disc, "EIO", 2},
      {"the new game's load failing", disc, "EIO", 3},
      {"the header's read interrupted", disc, "EINTR", 1},
      {"the save's look failing on a disc that never reads the saved games", unread, "EIO", 1},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path nand = dir.Path() + "/nand" + std::to_string(++n);
    fs::copy(saved, nand, fs::copy_options::recursive);
    const Played run = Play(c.disc, nand, "BestScoresNewGame.timeline", 1600, c.err, c.nth);
    ASSERT_EQ(run.code, 0) << run.log;
    const bool failed = std::string(c.err) == "EIO";
    EXPECT_EQ(Bytes(nand / "save/game1.dat"), failed ? game : newGame) << run.log;
    EXPECT_EQ(Count(run.log, "damaged"), 0) << run.log;
    EXPECT_EQ(Count(run.log, "NAND: cannot read /save/game1.dat: Input/output error\n"), failed ? 1 : 0) << run.log;
    EXPECT_EQ(Count(run.log, kept), failed ? 1 : 0) << run.log;
  }
}

// Every kind of damage of the save machine's own sweep, and the whole files
// for contrast, with the banner and with it lost too (the title then stands
// for what the game file holds): the start reads the saved games, makes no
// title and no new save over what it found, and ends at its budget. The
// starts run side by side.
TEST_F(DamagedSaveProgram, AStartWithNoSaveKeepsTheDamagedFileByteForByte) {
  std::vector<SaveDamage> kinds = SaveDamage_AnyFile();
  const std::vector<SaveDamage>& header = SaveDamage_GameHeader();
  kinds.insert(kinds.end(), header.begin(), header.end());
  struct Start {
    const SaveDamage& damage;
    bool banner;
    fs::path nand;
    std::string before;
  };
  std::vector<Start> starts;
  std::vector<Program> runs;
  for (bool banner : {true, false}) {
    for (const SaveDamage& damage : kinds) {
      const fs::path nand = Damaged("nand" + std::to_string(starts.size()), damage);
      if (!banner) fs::remove(nand / "save/banner.bin");
      starts.push_back({damage, banner, nand, Bytes(nand / "save/game1.dat")});
      runs.push_back(StartProgram(GameProgram(), GameArgs(kDisc, nand, 2000, nullptr)));
    }
  }
  DrainAll(runs, std::chrono::seconds(300));
  for (size_t i = 0; i < starts.size(); ++i) {
    const Start& s = starts[i];
    SCOPED_TRACE(testing::Message() << s.damage.kind << (s.banner ? "" : ", the banner lost"));
    ASSERT_EQ(Wait(runs[i], std::chrono::seconds(60)), 0) << runs[i].text;
    // An emptied file holds nothing to keep: without the banner, the title
    // is made over it.
    const bool kept = s.banner || !s.before.empty();
    EXPECT_EQ(Bytes(s.nand / "save/game1.dat") == s.before, kept) << runs[i].text;
    EXPECT_EQ(Count(runs[i].text, kDamaged), s.damage.damaged && kept ? 1 : 0) << runs[i].text;
    EXPECT_EQ(Count(runs[i].text, "damaged"), s.damage.damaged && kept ? 1 : 0) << runs[i].text;
  }
}

// The player's own save is what writes a damaged file: a new game played
// to the pause menu's quit without a hit keeps it; the hit's save writes
// the game whole.
TEST_F(DamagedSaveProgram, ThePlayersOwnSaveWritesTheDamagedFileWhole) {
  std::string lines = Bytes(SourceTree() / "tests/boot/BestScoresNewGame.timeline");
  const size_t shot = lines.find("1080 a ");
  ASSERT_NE(shot, std::string::npos) << "the timeline's shot";
  lines.erase(shot, lines.find('\n', shot) + 1 - shot);
  const fs::path noHit = fs::path(dir.Path()) / "nohit.timeline";
  std::ofstream(noHit) << lines;
  for (const SaveDamage& damage : {SaveDamage_AnyFile()[3], SaveDamage_GameHeader().back()}) {
    SCOPED_TRACE(damage.kind);
    const fs::path nand = Damaged(std::string("played ") + damage.kind, damage);
    const std::string before = Bytes(nand / "save/game1.dat");
    const Played quit = Play(kDisc, nand, noHit.c_str(), 1600);
    ASSERT_EQ(quit.code, 0) << quit.log;
    EXPECT_EQ(Bytes(nand / "save/game1.dat"), before) << "written with no hit\n" << quit.log;
    const Played run = Play(kDisc, nand, "BestScoresNewGame.timeline", 1600);
    ASSERT_EQ(run.code, 0) << run.log;
    EXPECT_EQ(Count(run.log, kDamaged), 1) << run.log;
    const std::string game = Bytes(nand / "save/game1.dat");
    ASSERT_EQ(game.size(), 70336u) << run.log;
    SaveGameHdr saved;
    std::memcpy(&saved, game.data(), sizeof saved);
    EXPECT_TRUE(SaveGameHdr_IsWhole(&saved)) << run.log;
    EXPECT_EQ(u32(saved.used), 1u) << run.log;
    EXPECT_TRUE(SaveGameHdr_HoldsWhatItSays(game.data(), u32(game.size()))) << run.log;
  }
}

}  // namespace

}  // namespace flash_fault_program_test
