// The functions the game cannot go on without, over the sample disc's own
// scripts: loaded whole they pass the check; with any one of them renamed the
// check names it and the script that should hold it; with any other function
// of the disc's scripts renamed they pass, and the game, played on a disc
// that lacks it, goes on, naming it where the scripts use it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "entity/DescMgr.h"
#include "game/MissionDesc.h"
#include "game/UTGame.h"
#include "script/ScriptSites.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/script/ScriptMgrFixture.h"

namespace required_script_functions_test {

namespace {

struct Refusal {
  std::string file, function;
  int calls = 0;
};
Refusal gRefusal;

void Refuse(const DScriptFailure& failure) {
  gRefusal.file = failure.file;
  gRefusal.function = failure.function ? failure.function : "(did not load)";
  ++gRefusal.calls;
}

class RequiredScriptFunctions : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    // The title's and those only a mission calls.
    for (auto* table : {UTGame_RequiredScriptFunctions, UTGame_MissionScriptFunctions}) {
      int n = 0;
      const DScriptRequired* rows = table(&n);
      all.insert(all.end(), rows, rows + n);
    }
    required = all.data();
    count = int(all.size());
    for (int i = 0; i < count; ++i) files.insert(required[i].file);
    gRefusal = {};
    DScriptMgr::SetLoadFailedCB(Refuse);
  }
  void TearDown() override {
    DScriptMgr::SetLoadFailedCB(nullptr);
    ScriptMgrFixture::TearDown();
  }

  // Loads the scripts that hold the required functions, with the function
  // of that name (if any) renamed; false when it is in none of them.
  bool LoadRenaming(const std::string& function) {
    bool renamed = false;
    for (const std::string& file : files) {
      std::string text = ReadSourceFile("disc/" + file);
      const std::string head = "function " + function + "(";
      if (const size_t at = text.find(head); !function.empty() && at != std::string::npos) {
        text.insert(at + head.size() - 1, "_gone");
        renamed = true;
      }
      EXPECT_EQ(DScriptMgr::LoadScript(text.data(), int(text.size()), file.c_str()), 1) << file;
    }
    return renamed;
  }
  // As another disc: the names the scripts gave are forgotten too.
  void Unload() {
    for (const std::string& file : files) DScriptMgr::UnloadScript(file.c_str(), 0);
    ScriptSites_Reset();
    VM::CollectGarbage();  // room for the next load
  }

  std::vector<DScriptRequired> all;
  const DScriptRequired* required = nullptr;
  int count = 0;
  std::set<std::string> files;
};

TEST_F(RequiredScriptFunctions, TheSampleDiscLackingAnyOneIsRefusedNamingItAndItsScript) {
  ASSERT_GT(count, 0);
  LoadRenaming("");
  EXPECT_EQ(DScriptMgr::CheckRequired(required, count), 1);
  EXPECT_EQ(gRefusal.calls, 0) << gRefusal.file << " " << gRefusal.function;
  Unload();
  for (int i = 0; i < count; ++i) {
    const DScriptRequired& r = required[i];
    SCOPED_TRACE(r.function.name);
    EXPECT_EQ(Ostvale::Crc32(r.function.name).GetValue(), r.function.id) << "the name is the one called";
    ASSERT_TRUE(LoadRenaming(r.function.name));
    gRefusal = {};
    EXPECT_EQ(DScriptMgr::CheckRequired(required, count), 0);
    EXPECT_EQ(gRefusal.calls, 1);
    EXPECT_EQ(gRefusal.function, r.function.name);
    EXPECT_EQ(gRefusal.file, r.file);
    Unload();
  }
}

// The text of a script with its comments and string literals blanked, so that
// a name left in it is one the code uses.
std::string CodeOf(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "--") == 0) {
      for (; i < text.size() && text[i] != '\n'; ++i) text[i] = ' ';
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      for (text[i++] = ' '; i < text.size() && text[i] != quote && text[i] != '\n'; ++i) text[i] = ' ';
      if (i < text.size() && text[i] == quote) text[i] = ' ';
    }
  }
  return text;
}

// Every other function of the disc's scripts, lacking, leaves them passing the
// check of the functions the game cannot go on without, and the whole game,
// played on a copy of the disc that lacks it, is not refused. One the scripts
// use by name (call, hand over, store) is said once with the script and line
// of a use: the two answers a load of the title hands to range_loadgame,
// which no native sees, included. Only the answer the game waits for, handed
// to missionmgr:loadgame, stops the run where it is handed.
TEST_F(RequiredScriptFunctions, EveryOtherFunctionOfTheDiscsScriptsStaysOptional) {
  if (!std::filesystem::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  std::vector<std::string> scripts;
  for (const auto& entry : std::filesystem::directory_iterator(SourceTree() / "disc/global/scripts"))
    if (entry.path().extension() == ".ds") scripts.push_back("global/scripts/" + entry.path().filename().string());
  std::sort(scripts.begin(), scripts.end());
  // The mission's start-up and clean-up, which its record names, are required
  // once its scripts are in.
  std::set<std::string> missionCalls;
  const std::string missions = ReadSourceFile("disc/global/scripts/wissions.ddf");
  const std::regex call("(startup|cleanup)=\"([a-z0-9_]+)\"");
  for (auto it = std::sregex_iterator(missions.begin(), missions.end(), call); it != std::sregex_iterator(); ++it)
    missionCalls.insert((*it)[2]);
  ASSERT_EQ(missionCalls.size(), 2u);
  std::vector<std::pair<std::string, std::string>> others;  // {file, function}
  std::string code;                                         // every script's
  const std::regex head("(^|\n)function ([a-z0-9_]+)\\(");
  for (const std::string& file : scripts) {
    const std::string text = ReadSourceFile("disc/" + file);
    code += CodeOf(text) + "\n";
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[2];
      bool isRequired = missionCalls.count(name) > 0;
      for (int i = 0; i < count; ++i) isRequired |= name == required[i].function.name;
      if (!isRequired) others.emplace_back(file, name);
    }
  }
  ASSERT_FALSE(others.empty());
  std::set<std::string> named;
  for (const auto& [file, name] : others) {
    SCOPED_TRACE(name);
    if (files.count(file)) {
      ASSERT_TRUE(LoadRenaming(name));
      EXPECT_EQ(DScriptMgr::CheckRequired(required, count), 1);
      Unload();
    }
    // A whole game for each function costs minutes under the sanitizers,
    // which play the whole game once with the leak check on instead.
    if (kSanitizedBuild) continue;
    // Used by name: it stands in the code other than in its own head.
    const std::regex word("\\b" + name + "\\b");
    const auto uses = std::distance(std::sregex_iterator(code.begin(), code.end(), word), std::sregex_iterator()) - 1;
    TempDisc disc, nand;
    std::filesystem::copy(SourceTree() / "disc", disc.Path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::string text = ReadSourceFile("disc/" + file);
    text.insert(text.find("function " + name + "(") + 9 + name.size(), "_gone");
    std::ofstream(std::filesystem::path(disc.Path()) / file, std::ios::binary | std::ios::trunc) << text;
    Program run = Start({"--headless", "--fixed-step", "--frames", "2400", "--input-timeline",
                         (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--disc", disc.Path(), "--nand",
                         nand.Path()});
    const int status = Wait(run, std::chrono::seconds(60));
    if (name == "range_loaded") {
      EXPECT_EQ(status, OS_EXIT_BAD_DISC) << run.text;
      EXPECT_NE(
          run.text.find("Game: the disc cannot be played: script \"" + file + "\" has no function \"" + name + "\"\n"),
          std::string::npos)
          << run.text;
    } else {
      EXPECT_EQ(status, 0) << run.text;
      EXPECT_EQ(run.text.find("cannot be played"), std::string::npos) << run.text;
    }
    if (uses <= 0) continue;
    const std::regex said("global/scripts/[a-z_]+\\.ds:[0-9]+: [^\n]*'" + name +
                          "', which no script of the disc defines\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(run.text.begin(), run.text.end(), said), std::sregex_iterator()), 1)
        << run.text;
    named.insert(name);
  }
  // The part dropped is said, with why, where the run's skips are listed.
  if (kSanitizedBuild)
    GTEST_SKIP() << "the scripts' check ran, but the game on a disc lacking each of the " << others.size()
                 << " functions is not played: a whole game each costs minutes under the sanitizers, which play it "
                    "once with the leak check on instead";
  // The title's waits no native sees: a choice on the title menu holds the
  // menu until range_loadgame's answer comes.
  for (const char* wait : {"frontend_continue_loaded", "frontend_newgame_loaded"}) EXPECT_EQ(named.count(wait), 1u);
}

// The mission's start-up and clean-up are known only by the identifiers its
// record holds; read from the disc's XML, a missing one is named as the XML
// names it.
TEST_F(RequiredScriptFunctions, AMissionFunctionTheScriptsLackIsNamedAsTheDiscsDataNamesIt) {
  ASSERT_TRUE(Stage_Up(STAGE_DESCRIPTORS, {.descriptorBytes = 64 * 1024}));
  MissionDesc_Register();
  const std::string missions = ReadSourceFile("disc/global/scripts/wissions.ddf");
  {
    OutputCapture quiet;
    DescMgr::AddXML(missions.data(), int(missions.size()), 0);
  }
  const MissionDesc* range = MissionDesc_Find(Ostvale::Crc32("range").GetValue());
  ASSERT_NE(range, nullptr);
  const char* file = "global/scripts/range.ds";
  // As the mission asks once its scripts are in: by the record's identifiers.
  const DScriptRequired required[] = {{{u32(range->startup), nullptr}, file}, {{u32(range->cleanup), nullptr}, file}};
  for (const char* function : {"range_startup", "range_cleanup"}) {
    SCOPED_TRACE(function);
    std::string text = ReadSourceFile(std::string("disc/") + file);
    const std::string head = std::string("function ") + function + "(";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + head.size() - 1, "_gone");
    ASSERT_EQ(DScriptMgr::LoadScript(text.data(), int(text.size()), file), 1);
    gRefusal = {};
    EXPECT_EQ(DScriptMgr::CheckRequired(required, 2), 0);
    EXPECT_EQ(gRefusal.calls, 1);
    EXPECT_EQ(gRefusal.function, function);
    EXPECT_EQ(gRefusal.file, file);
    DScriptMgr::UnloadScript(file, 0);
    ScriptSites_Reset();  // as another disc
    VM::CollectGarbage();
  }
}

}  // namespace

}  // namespace required_script_functions_test
