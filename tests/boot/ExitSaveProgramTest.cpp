// Reset, power and the home menu's console menu taken in the frames between
// a scoring hit and its save: the game program runs headless on a fresh
// flash, scores one hit, opens the home menu before the hit's save writes
// and leaves the game; the saved game in its flash folder holds the hit's
// 100 afterwards. The three runs go side by side and cost about a second
// of CPU (a few under the sanitizers, which play them too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace exit_save_program_test {

namespace {

namespace fs = std::filesystem;

// Into the range as a new game, the pointer resting on the left-hand target
// from 990; A at 1070 scores 42 frames later. HOME at 1120 opens the menu
// while the hit's save waits for its question's answer (below), 8 frames
// after the hit and long before the save writes.
constexpr const char* kToTheMenu =
    "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073 pointer 387 355\n"
    "1120 home pointer 387 355\n1122 pointer 387 355\n";

// The menu's focus starts on close, the pointer rests over no button: right
// moves the focus to the console's menu, then to reset; A asks, right puts
// the answer on yes, and A takes it.
std::string Choose(int rights) {
  std::string presses;
  int at = 1140;
  auto press = [&](const char* button) {
    presses += std::to_string(at) + " " + button + " pointer 387 355\n" + std::to_string(at + 2) + " pointer 387 355\n";
    at += 10;
  };
  for (int i = 0; i < rights; ++i) press("right");
  press("a");
  press("right");
  press("a");
  return presses;
}

// The disc's status script answers the save's question on the frame after
// it; this copy's holds that answer back for 60 frames, as a player reading
// the question would, and prints each save message the game shows. The
// disc's two functions are renamed and called from these.
constexpr const char* kHeldQuestion = R"(
-- Added by ExitSaveProgramTest: the save's question waits 60 frames.
function savegame_message_eamemkcmegaeaaaa(title, a, b, text)
  held_question = 0
  -- The save's title: its question, then the line of its result.
  if title == 0x5CCB86E9 and a == 0xB9DC3D0C then
    print("save asks")
    held_question = 60
  elseif title == 0x5CCB86E9 and a == 0xCBD4FDE3 and text == 0x907F6D01 then
    print("save written")
  end
  savegame_message_eamemkcmegaeaaaa_disc(title, a, b, text)
end

function savegame_tick_ackigagmiaeeaaaa(dt, input)
  if held_question == nil then
    held_question = 0
  end
  if held_question > 0 then
    held_question = held_question - 1
    return
  end
  savegame_tick_ackigagmiaeeaaaa_disc(dt, input)
end
)";

// The first score of the range's board in the saved game, or -1 when no
// saved game holds the board.
float SavedBest(const fs::path& nand) {
  const unsigned char head[8] = {0x90, 0x1B, 0xB3, 0x92, 0x00, 0x00, 0x19, 0x70};  // the board's record
  for (const auto& e : fs::recursive_directory_iterator(nand)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(head), 8));
    if (at == std::string::npos || at + 8 + 32 > bytes.size()) continue;
    // The board's name, then its first entry, whose score is its last word.
    const unsigned char* w = reinterpret_cast<const unsigned char*>(bytes.data() + at + 8 + 4 + 24);
    const std::uint32_t word = std::uint32_t(w[0]) << 24 | std::uint32_t(w[1]) << 16 | std::uint32_t(w[2]) << 8 | w[3];
    float score = 0;
    std::memcpy(&score, &word, 4);
    return score;
  }
  return -1;
}

TEST(ExitSaveProgram, EachExitBetweenAHitAndItsSaveWritesTheSaveFirst) {
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  TempDisc files;
  const fs::path disc = fs::path(files.Path()) / "disc";
  fs::copy(SourceTree() / "disc", disc, fs::copy_options::recursive);
  ASSERT_TRUE(WrapSaveStatus(disc, kHeldQuestion));
  struct Case {
    const char* name;
    std::string timeline;
    int code;
    bool power;  // pressed by the host's signal once the menu is up, in a run with no frame budget
  };
  const Case cases[] = {
      {"home, then reset", kToTheMenu + Choose(2), 70, false},
      {"home, then the console's menu", kToTheMenu + Choose(1), 72, false},
      {"home, then power", kToTheMenu, 71, true},
  };
  std::vector<Program> runs;
  for (const Case& c : cases) {
    const fs::path timeline = fs::path(files.Path()) / (std::to_string(runs.size()) + ".timeline");
    std::ofstream(timeline) << "# Written by ExitSaveProgramTest.\n" << c.timeline;
    std::vector<std::string> args = {"--headless", "--fixed-step", "--verbose",        "--script-print",
                                     "--disc",     disc.string(),  "--input-timeline", timeline.string()};
    if (!c.power) args.insert(args.end(), {"--frames", "1400"});
    runs.push_back(Start(args));
  }
  // The menu holds the game, and the hit's save with it, until power: sent
  // once the menu is up, or after a minute without it (the checks say why).
  Program& powered = runs[2];
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (powered.text.find("EnableDPD on channel 0\n") == std::string::npos &&
         std::chrono::steady_clock::now() < until && !ProcessEnded(powered.pid, std::chrono::seconds(0))) {
    for (Program& run : runs) Drain(run);
    usleep(10000);
  }
  kill(powered.pid, SIGTERM);
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const int parts = result->total_part_count();
    EXPECT_EQ(Wait(runs[i], std::chrono::seconds(120)), cases[i].code);
    EXPECT_EQ(SavedBest(runs[i].saves->Path()), 100.0f);
    const std::string& log = runs[i].text;
    // The boot's new save on the fresh flash is written before the hit.
    const size_t hit = log.find(" ms: range_hit: "), menu = log.find("EnableDPD on channel 0\n"),
                 written = log.find(" ms: save written\n", hit == std::string::npos ? 0 : hit);
    EXPECT_NE(written, std::string::npos) << "the hit's save was not written";
    EXPECT_LT(hit, menu) << "the menu opened before the hit";
    if (written != std::string::npos) {
      EXPECT_LT(menu, written) << "the save was written before the menu opened";
    }
    EXPECT_EQ(log.find("has not ended"), std::string::npos);
    if (result->total_part_count() != parts) ADD_FAILURE() << "its log:\n" << log;
  }
}

// A folder standing at the game file of a title the flash holds, as a player
// may leave one: the game says once that it keeps it and declines each save
// there. Power (SIGTERM) and reset (SIGUSR1) on the title then go on at once,
// waiting for no save, and the folder stays with what it holds. The two runs
// go side by side, each on a copy of the flash.
TEST(ExitSaveProgram, PowerAndResetWaitForNoSaveAFolderAtTheGameFileDeclined) {
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  TempDisc files;
  const fs::path made = fs::path(files.Path()) / "made";
  const std::string whole = (SourceTree() / "tests/boot/WholeGame.timeline").string();
  Program first =
      Start({"--headless", "--fixed-step", "--frames", "1200", "--input-timeline", whole, "--nand", made.string()});
  ASSERT_EQ(Wait(first, std::chrono::seconds(120)), 0) << first.text;
  ASSERT_TRUE(fs::is_regular_file(made / "save/banner.bin")) << "the first run made no title\n" << first.text;
  fs::remove(made / "save/game1.dat");
  fs::create_directory(made / "save/game1.dat");
  std::ofstream(made / "save/game1.dat/inner") << "kept";
  const fs::path strap = fs::path(files.Path()) / "strap.timeline";
  std::ofstream(strap) << "# Written by ExitSaveProgramTest: A ends the strap warning.\n130 a\n133\n";
  struct Case {
    const char* name;
    int signal, code;
  };
  const Case cases[] = {{"power", SIGTERM, 71}, {"reset", SIGUSR1, 70}};
  std::vector<Program> runs;
  for (const Case& c : cases) {
    const fs::path nand = fs::path(files.Path()) / c.name;
    fs::copy(made, nand, fs::copy_options::recursive);
    runs.push_back(Start({"--headless", "--fixed-step", "--verbose", "--frames", "100000", "--input-timeline",
                          strap.string(), "--nand", nand.string()}));
  }
  const std::string title = "UTGame: state 22 -> 23, sub-step 0\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<bool> sent(runs.size(), false);
  while (std::count(sent.begin(), sent.end(), true) < long(runs.size()) && std::chrono::steady_clock::now() < until) {
    for (size_t i = 0; i < runs.size(); ++i) {
      Drain(runs[i]);
      if (!sent[i] && runs[i].text.find(title) != std::string::npos) {
        kill(runs[i].pid, cases[i].signal);
        sent[i] = true;
      }
    }
    usleep(10000);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(sent[i]) << "the title did not come up within a minute";
    EXPECT_EQ(Wait(runs[i], std::chrono::seconds(60)), cases[i].code) << runs[i].text;
    const std::string& log = runs[i].text;
    EXPECT_EQ(log.find("has not ended"), std::string::npos) << log;
    EXPECT_NE(log.find("McMgr_Wii: /save/game1.dat is a folder, which the game never writes"), std::string::npos)
        << log;
    std::ifstream in(fs::path(files.Path()) / cases[i].name / "save/game1.dat/inner");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  }
}

}  // namespace

}  // namespace exit_save_program_test
