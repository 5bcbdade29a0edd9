// The game program on copies of the sample disc with one script damaged: each
// script the game loads on its way to the range, damaged in one of the ways
// a disc can be, stops the program with the fault at its line and one line
// saying the disc cannot be played, and exit status 2, never a silent hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace damaged_script_program_test {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ways a file of the disc gets damaged; each leaves text no compiler
// would take. The scripts' comments come first, and their functions end the
// file.
std::string FlipAByte(std::string text) {
  text[text.find("\nfunction") + 1] ^= char(0x80);
  return text;
}
std::string CutShort(std::string text) { return text.substr(0, text.rfind("\nend")); }
std::string Random(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) text[i] = char((i * 2654435761u) >> 11);
  return text;
}
std::string Append(std::string text) { return text + "\n\x01\xfe garbage ("; }

struct Damage {
  const char* script;  // in global/scripts/
  const char* how;
  std::string (*make)(std::string text);
};
// The save game's, the status screens', the front end's, the frame's, the
// global functions' and the range mission's script, each loaded its own way.
const Damage kDamages[] = {
    {"sgiistat.ds", "a byte flipped", FlipAByte}, {"utiistat.ds", "appended to", Append},
    {"frontend.ds", "cut short", CutShort},       {"gld_wii.ds", "random", Random},
    {"globals.ds", "a byte flipped", FlipAByte},  {"range.ds", "cut short", CutShort},
};

class DamagedScriptProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(DamagedScriptProgram, AScriptThatDoesNotCompileStopsTheGameAsABadDiscDoes) {
  for (const Damage& d : kDamages) {
    const std::string path = std::string("global/scripts/") + d.script;
    SCOPED_TRACE(path + ", " + d.how);
    TempDisc disc, nand;
    fs::copy(SourceTree() / "disc", disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    chmod(nand.Path().c_str(), 0777);
    const fs::path file = fs::path(disc.Path()) / path;
    const std::string damaged = d.make(ReadFile(file));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    // The range's timeline reaches the mission, whose script loads last.
    Program run =
        Start({"--headless", "--fixed-step", "--frames", "1400", "--input-timeline",
               (SourceTree() / "tests/boot/range.timeline").string(), "--disc", disc.Path(), "--nand", nand.Path()});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_BAD_DISC) << run.text;
    EXPECT_TRUE(std::regex_search(run.text, std::regex(path + ":[0-9]+: syntax error, unexpected "))) << run.text;
    const std::string stop = "Game: the disc cannot be played: script \"" + path + "\" did not load\n";
    EXPECT_NE(run.text.find(stop), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(stop), run.text.rfind("Game: the disc cannot be played")) << "one line";
  }
}

}  // namespace

}  // namespace damaged_script_program_test
