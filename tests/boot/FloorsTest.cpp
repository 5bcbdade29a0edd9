// The floors of the source tree: which folder may include which. Every
// #include of the program's own sources (tests aside) is read and held to the
// table below, and so is every include of the headers it reaches: a file
// answers for all it pulls in. A wrong one is reported with its file and line,
// and with each header it came through.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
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

// Who may include whom, lowest floor first; a folder always includes itself.
// Folders that share a floor do not include each other. A new folder is one
// row here.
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
    {"anim",             6,     "core sdk"},
    {"components",       7,     "core sdk"},
    {"overlay",          7,     "core sdk"},
    {"ai",               7,     "core sdk"},
    {"city",             8,     "core sdk"},
    {"person",           8,     "core sdk"},
    {"save",             8,     "core sdk"},
    {"game",             9,     "core sdk"},
    {"tools",            10,    "core sdk host"},
    {"bench",            10,    "core sdk tools tests"},
    {"boot",             11,    "core sdk host"},
    // Not read (tests include every floor); a row so that the benchmarks may stand up a fixture.
    {"tests",            0,     ""},
    // Pairs that reach up, each with the call that makes it unavoidable.
    {"host/main.cpp",     kPair, "boot/GameMain.h",
     "the program's entry calls the game's, once the options are parsed and the console configured"},
};
// clang-format on

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

const FloorRow* FolderRow(std::span<const FloorRow> table, const std::string& folder) {
  for (const FloorRow& row : table)
    if (row.floor != kPair && folder == row.from) return &row;
  return nullptr;
}

// One #include as written, and the file of ours it names ("" when none is
// found: a generated header, or a system one).
struct Include {
  int line;
  std::string written;
  std::string file;
};

struct FloorReport {
  std::vector<std::string> wrong;  // "file:line: ..." for each include the table refuses
  // Each pair row's `from` with every word of its `to` that allowed an include.
  std::set<std::pair<std::string, std::string>> pairsUsed;
};

class FloorCheck {
 public:
  FloorCheck(const fs::path& root, std::span<const FloorRow> table) : root_(root), table_(table) {}

  // Holds every include file makes or reaches through the headers it
  // includes to the floors of file's folder.
  void CheckFile(const std::string& file, FloorReport* report) {
    std::set<std::string> seen = {file};
    Walk(file, file, "", &seen, report);
  }

 private:
  void Walk(const std::string& origin, const std::string& file, const std::string& chain, std::set<std::string>* seen,
            FloorReport* report) {
    for (const Include& inc : Includes(file)) {
      const std::string hop = file + ":" + std::to_string(inc.line) + ": #include \"" + inc.written + "\"";
      const std::string where = chain.empty() ? hop : chain + " -> " + hop;
      // An include of the origin's own folder names no floor of its own;
      // through a header, what it names is judged by where it lies.
      const std::string target = inc.file.empty() ? inc.written : inc.file;
      if (!Allowed(origin, file, target, inc.written, where, report)) continue;
      if (!inc.file.empty() && seen->insert(inc.file).second) Walk(origin, inc.file, where, seen, report);
    }
  }

  // 1 when origin may reach target (as written in `file`); else the refusal
  // is reported.
  bool Allowed(const std::string& origin, const std::string& file, const std::string& target,
               const std::string& written, const std::string& where, FloorReport* report) {
    const std::string from = TopFolder(origin);
    const std::string to = target.find('/') == std::string::npos ? TopFolder(file) : TopFolder(target);
    if (to == from) return true;
    const FloorRow* mine = FolderRow(table_, from);
    if (!mine) {
      report->wrong.push_back(where + ": folder " + from + "/ has no row in the floors table");
      return false;
    }
    const FloorRow* theirs = FolderRow(table_, to);
    if (theirs && theirs->floor > 0 && theirs->floor < mine->floor) return true;
    for (const std::string& w : Words(mine->to))
      if (w == to || w == target) return true;
    // A pair row of the origin, or of the header that made the include,
    // names what it reaches.
    for (const FloorRow& row : table_) {
      if (row.floor != kPair) continue;
      if (row.from != origin && row.from != from && row.from != file) continue;
      for (const std::string& w : Words(row.to)) {
        if (w == target || w == written || w == to) {
          report->pairsUsed.insert({row.from, w});
          return true;
        }
      }
    }
    report->wrong.push_back(where + ": " + from + "/ may not include " + to + "/");
    return false;
  }

  const std::vector<Include>& Includes(const std::string& file) {
    auto found = includes_.find(file);
    if (found != includes_.end()) return found->second;
    static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<Include> out;
    std::ifstream in(root_ / file);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
      std::smatch m;
      if (!std::regex_search(text, m, kInclude)) continue;
      const std::string written = m[2];
      // System and library headers (<vector>, <gtest/gtest.h>) are no floor's.
      if (m[1] == "<" && !FolderRow(table_, TopFolder(written))) continue;
      std::string resolved;
      if (fs::is_regular_file(root_ / written)) {
        resolved = fs::path(written).lexically_normal().generic_string();
      } else if (const fs::path near = fs::path(file).parent_path() / written; fs::is_regular_file(root_ / near)) {
        resolved = near.lexically_normal().generic_string();
      }
      out.push_back({line, written, resolved});
    }
    return includes_.emplace(file, std::move(out)).first->second;
  }

  fs::path root_;
  std::span<const FloorRow> table_;
  std::map<std::string, std::vector<Include>> includes_;
};

bool IsSource(const fs::path& p) {
  static const std::set<std::string> kinds = {".cpp", ".h", ".c", ".y", ".l"};
  return kinds.count(p.extension().string()) != 0;
}

// Reads every source below root, outside the folders that hold no program
// code of ours, and checks each of its includes and those of the headers it
// reaches.
FloorReport CheckFloors(const fs::path& root, std::span<const FloorRow> table) {
  static const std::set<std::string> kNotSources = {"tests", "disc", "cmake", "scripts"};
  FloorReport report;
  std::vector<std::string> files;
  for (const fs::directory_entry& top : fs::directory_iterator(root)) {
    const std::string name = top.path().filename().string();
    if (!top.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 || kNotSources.count(name)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top.path()))
      if (e.is_regular_file() && IsSource(e.path())) files.push_back(fs::relative(e.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  FloorCheck check(root, table);
  for (const std::string& file : files) check.CheckFile(file, &report);
  return report;
}

// Every word of every pair row that allowed no include: a row names only
// what its file still reaches.
std::vector<std::string> UnusedPairs(std::span<const FloorRow> table, const FloorReport& report) {
  std::vector<std::string> out;
  for (const FloorRow& row : table) {
    if (row.floor != kPair) continue;
    for (const std::string& w : Words(row.to))
      if (!report.pairsUsed.count({row.from, w})) out.push_back(std::string(row.from) + " -> " + w);
  }
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(Floors, EveryRowThatReachesUpSaysWhy) {
  for (const FloorRow& row : kFloors) {
    SCOPED_TRACE(row.from);
    ASSERT_NE(FolderRow(kFloors, TopFolder(row.from)), nullptr) << "a pair row's file lies in a folder with no row";
    for (const std::string& w : Words(row.to))
      EXPECT_NE(FolderRow(kFloors, TopFolder(w)), nullptr) << w << " is in no row";
    if (row.floor == kPair) {
      EXPECT_TRUE(row.why && *row.why) << row.from << " reaches up without a reason";
    }
  }
}

// A small tree with a table of its own: each wrong include is named with its
// file and line, one reached through headers with every hop, the right ones
// pass, and a pair row naming what its file no longer includes is found.
TEST(Floors, AWrongIncludeIsReportedWithItsFileAndLine) {
  // clang-format off
  const FloorRow table[] = {
      {"sdk",      0, ""},
      {"core",     0, "sdk"},
      {"host",     0, "sdk"},
      {"platform", 1, "core sdk"},
      {"data",     2, "core sdk"},
      {"render",   3, "core sdk"},
      {"anim",     3, "core sdk"},
      {"boot",     4, "core sdk host"},
      {"host/main.cpp",     kPair, "boot/GameMain.h", "the entry"},
      {"data/Database.cpp", kPair, "render/Fontset.h render/Gone.h", "fonts"},
  };
  // clang-format on
  const fs::path root = fs::temp_directory_path() / ("floors-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&root](const std::string& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  write("core/Mem.h", "#pragma once\n#include \"sdk/Types.h\"\n");
  write("core/Mem.cpp", "#include \"core/Mem.h\"\n#include <vector>\n#include \"sdk/os/OS.h\"\n");
  write("core/Bad.h", "#pragma once\n// a comment\n#include \"data/DB.h\"\n");
  write("sdk/Types.h", "#pragma once\n");
  write("platform/File.cpp", "#include \"core/Mem.h\"\n\n#include \"data/DB.h\"\n");
  write("data/DB.h", "#pragma once\n#include \"core/Mem.h\"\n");
  // The pair row admits the font set, but not what the font set includes.
  write("data/Database.cpp", "#include \"platform/File.h\"\n#include \"render/Fontset.h\"\n");
  write("render/Fontset.h", "#pragma once\n#include \"render/Texture.h\"\n");
  write("render/Texture.h", "#pragma once\n#include \"core/Mem.h\"\n#include \"Palette.h\"\n");
  write("render/Palette.h", "#pragma once\n");
  write("data/StreamMgr.cpp", "#include \"render/Fontset.h\"\n");
  // Folders of one floor do not include each other; a lower one is reached
  // through a header of the same folder.
  write("render/Scene.cpp", "#include \"anim/SkelAnim.h\"\n#include \"render/Scene.h\"\n");
  write("render/Scene.h", "#pragma once\n#include \"data/DB.h\"\n");
  write("sdk/os/OS.cpp", "#include \"sdk/Types.h\"\n#  include <core/Mem.h>\n");
  write("host/main.cpp", "#include \"boot/GameMain.h\"\n");
  write("boot/GameMain.h", "#pragma once\n#include \"host/HostOptions.h\"\n");
  write("host/HostConsole.cpp", "#include \"boot/GameMain.h\"\n");
  write("boot/RootJob.cpp", "#include \"host/HostOptions.h\"\n#include \"anim/SkelAnim.h\"\n");
  write("newfolder/Thing.cpp", "#include \"core/Mem.h\"\n");
  write("tests/core/MemTest.cpp", "#include \"boot/RootJob.h\"\n");
  write("disc/readme.h", "#include \"boot/RootJob.h\"\n");

  FloorReport report = CheckFloors(root, table);
  fs::remove_all(root);
  const std::vector<std::string> expected = {
      "core/Bad.h:3: #include \"data/DB.h\": core/ may not include data/",
      "data/Database.cpp:2: #include \"render/Fontset.h\" -> render/Fontset.h:2: #include \"render/Texture.h\": "
      "data/ may not include render/",
      "data/StreamMgr.cpp:1: #include \"render/Fontset.h\": data/ may not include render/",
      "host/HostConsole.cpp:1: #include \"boot/GameMain.h\": host/ may not include boot/",
      "newfolder/Thing.cpp:1: #include \"core/Mem.h\": folder newfolder/ has no row in the floors table",
      "platform/File.cpp:3: #include \"data/DB.h\": platform/ may not include data/",
      "render/Scene.cpp:1: #include \"anim/SkelAnim.h\": render/ may not include anim/",
      "sdk/os/OS.cpp:2: #include \"core/Mem.h\": sdk/ may not include core/",
  };
  EXPECT_EQ(Joined(report.wrong), Joined(expected));
  EXPECT_EQ(Joined(UnusedPairs(table, report)), "data/Database.cpp -> render/Gone.h\n");
}

TEST(Floors, TheTreeKeepsToItsFloors) {
  FloorReport report = CheckFloors(SourceTree(), kFloors);
  EXPECT_TRUE(report.wrong.empty()) << Joined(report.wrong);
  // A pair row names only what its file still reaches.
  EXPECT_TRUE(UnusedPairs(kFloors, report).empty()) << Joined(UnusedPairs(kFloors, report));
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
