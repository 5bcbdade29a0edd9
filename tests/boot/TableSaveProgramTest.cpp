// The game program on a copy of the sample disc whose range saves a table of
// its own as a disc author writes it: in the hit, beside the game's save, a
// table save into "table1" that the next run's range loads back, and in the
// same call a second table save. The first is made and heard true, the file
// holds it and the next run reads it back; the second is refused at its line
// and its callback hears false.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace table_save_program_test {

namespace {

namespace fs = std::filesystem;

const char* const kScript = "global/scripts/range.ds";

const std::string kSave =
    "  range_tab = {points = range_points, hits = 1, inner = {up = true}}\n"
    "  overlay:savetable(\"table1\", \"Range\", 'range_tab', 4096, range_tab_saved)\n";
const std::string kSecond = "  overlay:savetable(\"table2\", \"Range\", 'range_tab', 4096, range_tab_second)\n";
const std::string kLoad =
    "  range_back = {}\n"
    "  overlay:loadtable(\"table1\", 'range_back', 4096, range_back_loaded)\n";
const std::string kFunctions =
    "\nfunction range_tab_saved(ok) print(\"range_tab saved:\", ok) end\n"
    "function range_tab_second(ok) print(\"range_tab second:\", ok) end\n"
    "function range_back_loaded(ok)\n"
    "  if ok and range_back.points == 100 and range_back.inner.up == true then print(\"range_back: as saved\") end\n"
    "end\n";

class TableSaveProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(TableSaveProgram, ATableSavedBesideTheGamesSaveIsWrittenAndLoadsBack) {
  TempDisc disc, nand;
  fs::copy(SourceTree() / "disc", disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path file = fs::path(disc.Path()) / kScript;
  std::string text = ReadSourceFile(std::string("disc/") + kScript);
  const std::string hit = "  missionmgr:savegame(true)\n";
  ASSERT_NE(text.find(hit), std::string::npos);
  text.insert(text.find(hit), kSave + kSecond);
  text += kFunctions;
  // The next run's start-up loads the table back.
  std::string loadBack = text;
  const std::string start = "function range_startup(m)\n";
  loadBack.insert(loadBack.find(start) + start.size(), kLoad);
  const auto play = [&](int frames, bool again) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << (again ? loadBack : text);
    // The whole game's timeline: a new game on the range, whose first shot
    // at frame 1070 hits the left-hand target.
    return Start({"--headless", "--fixed-step", "--script-print", "--frames", std::to_string(frames),
                  "--input-timeline", (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--disc", disc.Path(),
                  "--nand", nand.Path()});
  };
  Program saving = play(1400, false);
  ASSERT_EQ(Wait(saving, std::chrono::seconds(180)), 0) << saving.text;
  EXPECT_NE(saving.text.find("range_tab saved: true"), std::string::npos) << saving.text;
  EXPECT_EQ(saving.text.find("range_tab saved: false"), std::string::npos) << saving.text;
  // The second save of the same call is refused at its line while the first
  // is under way, and heard false.
  EXPECT_NE(saving.text.find(std::string(kScript) + ":" + std::to_string(LineOf(text, kSecond)) +
                             ": in function 'range_hit': overlay:savetable - Error, a table or profile request is "
                             "under way; this one is not made\n"),
            std::string::npos)
      << saving.text;
  EXPECT_NE(saving.text.find("range_tab second: false"), std::string::npos) << saving.text;
  EXPECT_EQ(saving.text.find("range_tab second: true"), std::string::npos) << saving.text;
  const fs::path table = fs::path(nand.Path()) / "save/table1.dat";
  ASSERT_TRUE(fs::exists(table)) << saving.text;
  EXPECT_GT(fs::file_size(table), 128u) << "the table was written";

  Program loading = play(1100, true);
  ASSERT_EQ(Wait(loading, std::chrono::seconds(180)), 0) << loading.text;
  EXPECT_NE(loading.text.find("range_back: as saved"), std::string::npos) << loading.text;
  EXPECT_EQ(loading.text.find("damaged"), std::string::npos) << loading.text;
}

}  // namespace

}  // namespace table_save_program_test
