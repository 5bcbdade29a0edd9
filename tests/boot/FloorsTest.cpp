// The floors of the source tree: which folder may include which. Every
// #include of the program's own sources (tests aside) is read and held to the
// table below; a wrong one is reported with its file and line.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// A row that places nothing on a floor: it only allows its `to` to one file or
// folder that another row places.
constexpr int kPair = -1;

struct FloorRow {
  const char* from;           // a folder, or (pair rows) one file
  int floor;                  // 0: not a game floor; a game folder includes every game folder of a lower floor
  const char* to;             // what else it may include: folders or files, separated by spaces
  const char* why = nullptr;  // on a pair that reaches up a floor: the call that makes it unavoidable
};

// Who may include whom; a folder always includes itself and the folders of
// its own floor. A new folder is one row here.
// clang-format off
const FloorRow kFloors[] = {
    // from              floor  to
    {"sdk",              0,     ""},
    {"core",             0,     "sdk"},
    {"host",             0,     "sdk"},
    {"platform",         1,     "core sdk"},
    {"script",           2,     "core sdk"},
    {"data",             3,     "core sdk"},
    {"entity",           4,     "core sdk"},
    {"sound",            5,     "core sdk"},
    {"render",           5,     "core sdk"},
    {"anim",             5,     "core sdk"},
    {"components",       5,     "core sdk"},
    {"overlay",          5,     "core sdk"},
    {"ai",               5,     "core sdk"},
    {"game",             5,     "core sdk"},
    {"city",             5,     "core sdk"},
    {"person",           5,     "core sdk"},
    {"save",             5,     "core sdk"},
    {"tools",            6,     "core sdk host"},
    {"bench",            6,     "core sdk"},
    {"boot",             7,     "core sdk host"},
    // Not read (tests include every floor); a row so that a pair may name a fixture.
    {"tests",            0,     ""},
    // Pairs that reach up, each with the call that makes it unavoidable.
    {"host/main.cpp",     kPair, "boot/GameMain.h",
     "the program's entry calls the game's, once the options are parsed and the console configured"},
    {"data/Database.cpp", kPair, "render/Fontset.h",
     "the database owns the font sets it is given and deletes each with its group"},
    {"data/StreamMgr.cpp", kPair, "render/TexAnimMgr.h render/ExtLightMgr.h",
     "the stream manager creates and destroys the texture-animation and external-light managers with itself"},
    {"data/Dataset.cpp",  kPair, "anim/SkelAnim.h",
     "the loader refuses an image whose animation records do not fit their elements, before anything reads them"},
    {"data/StreamEntries.cpp", kPair, "anim/SkelAnimStream.h",
     "a streamed skeletal animation has its track offsets checked and linked as it resolves, before anything "
     "reads them"},
    {"data/Dataset.cpp",  kPair, "anim/BoneArray.h",
     "the loader refuses an image whose skeletons or limbs do not fit their elements, before anything reads them"},
    {"entity/ComponentFactory.cpp", kPair, "components/Components.h",
     "the factory manager's creation references every engine component type, so that each type's static factory "
     "stays in a program linked from the game's static library"},
    {"data/StreamEntries.cpp", kPair, "city/CityGridCell.h",
     "a streamed city cell has its record checked and relocated as it resolves, before anything reads it"},
    {"entity/ComponentContainer.cpp", kPair, "city/CityMgr.h",
     "a container placed by the city grid locks its grid object and tells the grid when it turns dynamic"},
    {"entity/ComponentContainerMgr.cpp", kPair, "city/CityMgr.h save/GameState.h",
     "the container manager gives a placed container's grid object back to the city grid, and keeps its "
     "containers' saved records in the game state's persistence stores"},
    {"bench/bench_character.cpp", kPair, "tests/anim/FigureRig.h",
     "the character benchmark times the animation tests' figure, stood up on their rig of stream files and datasets"},
    {"bench/bench_scene.cpp", kPair, "tests/anim/FigureRig.h",
     "the scene benchmark's characters are the animation tests' figure, stood up on their rig of stream files and "
     "datasets"},
};
// clang-format on

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// `to` names the included path itself or a folder holding it.
bool Names(const char* to, const std::string& included) {
  for (const std::string& w : Words(to))
    if (w == included || w == TopFolder(included)) return true;
  return false;
}

const FloorRow* FolderRow(const std::string& folder) {
  for (const FloorRow& row : kFloors)
    if (row.floor != kPair && folder == row.from) return &row;
  return nullptr;
}

struct FloorReport {
  std::vector<std::string> wrong;   // "file:line: ..." for each include the table refuses
  std::set<std::string> pairsUsed;  // `from` of each pair row that allowed an include
};

void CheckInclude(const std::string& file, int line, const std::string& included, FloorReport* report) {
  const std::string from = TopFolder(file);
  const std::string to = included.find('/') == std::string::npos ? from : TopFolder(included);
  if (to == from) return;
  const std::string where = file + ":" + std::to_string(line) + ": #include \"" + included + "\": ";
  const FloorRow* mine = FolderRow(from);
  if (!mine) {
    report->wrong.push_back(where + "folder " + from + "/ has no row in the floors table");
    return;
  }
  const FloorRow* theirs = FolderRow(to);
  if (theirs && theirs->floor == mine->floor && mine->floor > 0) return;
  if (theirs && theirs->floor > 0 && theirs->floor < mine->floor) return;
  if (Names(mine->to, included)) return;
  for (const FloorRow& row : kFloors) {
    if (row.floor == kPair && (file == row.from || from == row.from) && Names(row.to, included)) {
      report->pairsUsed.insert(row.from);
      return;
    }
  }
  report->wrong.push_back(where + from + "/ may not include " + to + "/");
}

bool IsSource(const fs::path& p) {
  static const std::set<std::string> kinds = {".cpp", ".h", ".c", ".y", ".l"};
  return kinds.count(p.extension().string()) != 0;
}

// Reads every source below root, outside the folders that hold no program
// code of ours, and checks each of its includes.
FloorReport CheckFloors(const fs::path& root) {
  static const std::set<std::string> kNotSources = {"tests", "disc", "cmake", "scripts"};
  static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
  FloorReport report;
  std::vector<std::string> files;
  for (const fs::directory_entry& top : fs::directory_iterator(root)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 || kNotSources.count(name)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top.path()))
      if (e.is_regular_file() && IsSource(e.path())) files.push_back(fs::relative(e.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::ifstream in(root / file);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      std::smatch m;
      if (!std::regex_search(text, m, kInclude)) continue;
      const std::string included = m[2];
      // System and library headers (<vector>, <gtest/gtest.h>) are no floor's.
      if (m[1] == "<" && !FolderRow(TopFolder(included))) continue;
      CheckInclude(file, line, included, &report);
    }
  }
  return report;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(Floors, EveryRowThatReachesUpSaysWhy) {
  for (const FloorRow& row : kFloors) {
    SCOPED_TRACE(row.from);
    const FloorRow* mine = FolderRow(TopFolder(row.from));
    ASSERT_NE(mine, nullptr) << "a pair row's file lies in a folder with no row";
    for (const std::string& w : Words(row.to)) {
      const FloorRow* theirs = FolderRow(TopFolder(w));
      ASSERT_NE(theirs, nullptr) << w << " is in no row";
      if (theirs->floor > mine->floor) {
        EXPECT_TRUE(row.why && *row.why) << row.from << " reaches up to " << w << " without a reason";
      }
    }
  }
}

// A small tree written for the test: each wrong include is named with its
// file and line, and the right ones pass.
TEST(Floors, AWrongIncludeIsReportedWithItsFileAndLine) {
  const fs::path root = fs::temp_directory_path() / ("floors-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&root](const std::string& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  write("core/Mem.cpp", "#include \"core/Mem.h\"\n#include <vector>\n#include \"sdk/os/OS.h\"\n");
  write("core/Bad.h", "#pragma once\n// a comment\n#include \"data/DB.h\"\n");
  write("platform/File.cpp", "#include \"core/Mem.h\"\n\n#include \"data/DB.h\"\n");
  write("data/Database.cpp", "#include \"platform/File.h\"\n#include \"render/Fontset.h\"\n#include \"script/VM.h\"\n");
  write("data/StreamMgr.cpp", "#include \"render/Fontset.h\"\n");
  write("render/Scene.cpp", "#include \"anim/SkelAnim.h\"\n#include \"entity/DescMgr.h\"\n");
  write("entity/Desc.cpp", "#include \"boot/RootJob.h\"\n");
  write("sdk/os/OS.cpp", "#include \"sdk/Types.h\"\n#  include <core/Mem.h>\n");
  write("host/main.cpp", "#include \"boot/GameMain.h\"\n#include \"host/HostOptions.h\"\n");
  write("host/HostConsole.cpp", "#include \"boot/GameMain.h\"\n");
  write("boot/RootJob.cpp", "#include \"host/HostOptions.h\"\n#include \"game/UTGame.h\"\n");
  write("newfolder/Thing.cpp", "#include \"core/Mem.h\"\n");
  write("tests/core/MemTest.cpp", "#include \"boot/RootJob.h\"\n");
  write("disc/readme.h", "#include \"boot/RootJob.h\"\n");

  FloorReport report = CheckFloors(root);
  fs::remove_all(root);
  const std::vector<std::string> expected = {
      "core/Bad.h:3: #include \"data/DB.h\": core/ may not include data/",
      "data/StreamMgr.cpp:1: #include \"render/Fontset.h\": data/ may not include render/",
      "entity/Desc.cpp:1: #include \"boot/RootJob.h\": entity/ may not include boot/",
      "host/HostConsole.cpp:1: #include \"boot/GameMain.h\": host/ may not include boot/",
      "newfolder/Thing.cpp:1: #include \"core/Mem.h\": folder newfolder/ has no row in the floors table",
      "platform/File.cpp:3: #include \"data/DB.h\": platform/ may not include data/",
      "sdk/os/OS.cpp:2: #include \"core/Mem.h\": sdk/ may not include core/",
  };
  EXPECT_EQ(Joined(report.wrong), Joined(expected));
  EXPECT_EQ(report.pairsUsed, (std::set<std::string>{"data/Database.cpp", "host/main.cpp"}));
}

TEST(Floors, TheTreeKeepsToItsFloors) {
  FloorReport report = CheckFloors(SourceTree());
  EXPECT_TRUE(report.wrong.empty()) << Joined(report.wrong);
  // A pair row whose include is gone goes with it.
  for (const FloorRow& row : kFloors) {
    if (row.floor == kPair) {
      EXPECT_TRUE(report.pairsUsed.count(row.from)) << row.from << "'s row is no longer needed";
    }
  }
}

// Tests find the checkout from the build alone, whatever folder they run in
// and wherever the build lies; a file they cannot read fails the test that
// wanted it, with its path.
TEST(Checkout, TestsFindItFromAnyFolderAndNameAFileTheyCannotRead) {
  const fs::path before = fs::current_path();
  fs::current_path("/");
  EXPECT_TRUE(fs::is_regular_file(SourceTree() / "disc/system.cnf")) << SourceTree();
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ReadSourceFile("disc/no such file"), ""), "disc/no such file\"");
  fs::current_path(before);
}

}  // namespace
