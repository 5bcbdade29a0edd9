// scripts/bake-disc in a fresh clone of the checkout, as a newcomer or CI has
// it: with every file it bakes removed, or any one of them, it bakes them all
// back, each byte for byte what the disc ships.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Quoted.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"

namespace bake_disc_test {

namespace {

namespace fs = std::filesystem;

// A clone of the checkout's committed tree, with the checkout's own
// bake-disc, so that a change to the script is what runs.
class BakeDiscClone : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SourceTree() / ".git")) GTEST_SKIP() << "the source tree is no git checkout";
    clone_ = home_.Path() + "/clone";
    // The checkout may be another user's (the shuffled stage runs the tests as
    // a user of no account): git is told to read it all the same.
    home_.Add("gitconfig", "[safe]\n\tdirectory = *\n");
    Program git = StartProgram(OnPath("env"), {"GIT_CONFIG_GLOBAL=" + home_.Path() + "/gitconfig", OnPath("git"),
                                               "clone", "-q", SourceTree().string(), clone_});
    ASSERT_EQ(Wait(git, std::chrono::seconds(120)), 0) << git.text;
    fs::copy_file(SourceTree() / "scripts/bake-disc", clone_ + "/scripts/bake-disc",
                  fs::copy_options::overwrite_existing);
    Program list = StartProgram(clone_ + "/scripts/bake-disc", {"--list"});
    ASSERT_EQ(Wait(list, std::chrono::seconds(60)), 0) << list.text;
    std::istringstream lines(list.text);
    for (std::string line; std::getline(lines, line);) outputs_.push_back(line);
  }

  // Removes the files, bakes the disc and holds every output to the shipped
  // one.
  void BakeWithout(const std::vector<std::string>& removed) {
    for (const std::string& file : removed) ASSERT_TRUE(fs::remove(clone_ + "/disc/" + file)) << file;
    const fs::path build = ToolProgram("citybake").parent_path().parent_path();
    Program bake = StartProgram(OnPath("env"), {"BRASH_BUILD_DIR=" + build.string(), clone_ + "/scripts/bake-disc"});
    ASSERT_EQ(Wait(bake, std::chrono::seconds(300)), 0) << bake.text;
    for (const std::string& file : outputs_) {
      const std::string shipped = ReadSourceFile("disc/" + file);
      ASSERT_FALSE(shipped.empty()) << file;
      EXPECT_EQ(ReadFileBytes(clone_ + "/disc/" + file), shipped) << file << " differs from the shipped disc's";
    }
  }

  TempDisc home_;
  std::string clone_;
  std::vector<std::string> outputs_;
};

TEST_F(BakeDiscClone, BakesTheDiscFromClean) {
  ASSERT_EQ(outputs_.size(), 66u) << "the files bake-disc makes; a new one is counted here";
  BakeWithout(outputs_);
}

// One baked file missing, whichever it is (a sample of them unless
// BRASH_WHOLE=1): a packer runs after what it packs is made.
TEST_F(BakeDiscClone, BakesTheDiscWithAnyOneFileMissing) {
  for (size_t i : CaseSample_Pick(outputs_.size(), 3, "bake-disc one missing")) {
    SCOPED_TRACE(outputs_[i]);
    BakeWithout({outputs_[i]});
  }
}

// A checkout of the script and a copy of the disc, whose build's tools are
// stand-ins: each writes a line of its name and arguments into the file
// "log", the first of them, where the file "hold" is, after saying so in the
// file "going" and once the file "go" is there. A folder "bin" holds bash
// and readlink alone, the programs the script may start itself.
class BakeDiscStandIns : public testing::Test {
 protected:
  void SetUp() override {
    tree_.Add("scripts/bake-disc", ReadSourceFile("scripts/bake-disc"));
    fs::permissions(tree_.Path() + "/scripts/bake-disc", fs::perms::owner_all);
    tree_.Add("scripts/lib/stopping.bash", ReadSourceFile("scripts/lib/stopping.bash"));  // which it sources
    fs::copy(SourceTree() / "disc", tree_.Path() + "/disc", fs::copy_options::recursive);
    const std::string at = ShellQuoted(tree_.Path()) + "/";
    for (const char* tool : {"aimapbake", "animbake", "citybake", "fontbake", "meshbake", "moviebake", "shapebake",
                             "soundbank", "streambake", "texbake", "tplbake"}) {
      tree_.Add(std::string("build/tools/") + tool, "#!/bin/sh\nfirst=\n[ -e " + at +
                                                        "log ] || first=1\necho \"${0##*/} $*\" >>" + at + "log\n" +
                                                        "[ -z \"$first\" ] || [ ! -e " + at + "hold ] || { : >" + at +
                                                        "going; while [ ! -e " + at + "go ]; do sleep 0.01; done; }\n");
      fs::permissions(tree_.Path() + "/build/tools/" + tool, fs::perms::owner_all);
    }
    fs::create_directory(tree_.Path() + "/bin");
    for (const char* program : {"bash", "readlink"})
      fs::create_symlink(OnPath(program), tree_.Path() + "/bin/" + program);
  }
  Program Bake(const std::vector<std::string>& args, const std::string& path) {
    // The build folder by a relative path, as a user in the checkout names it.
    std::vector<std::string> env = {
        "--default-signal=INT,TERM,HUP",    "-C", tree_.Path(), "PATH=" + path, "BRASH_BUILD_DIR=build",
        tree_.Path() + "/scripts/bake-disc"};
    env.insert(env.end(), args.begin(), args.end());
    return StartProgram(OnPath("env"), env);
  }
  std::vector<std::string> Log() {
    std::istringstream lines(ReadFileBytes(tree_.Path() + "/log"));
    std::vector<std::string> log;
    for (std::string line; std::getline(lines, line);) log.push_back(line);
    return log;
  }

  TempDisc tree_;
};

// The table is read with no program started but the script's own: under a
// PATH of bash and readlink alone, --list lists every file, and a bake runs
// each command once, each after those that make what it reads, though the
// table lists each pack before what it packs.
TEST_F(BakeDiscStandIns, RunsEachCommandOnceAfterWhatItReadsStartingNoProgramToReadTheTable) {
  Program list = Bake({"--list"}, tree_.Path() + "/bin");
  ASSERT_EQ(Wait(list, std::chrono::seconds(60)), 0) << list.text;
  std::istringstream listed(list.text);
  std::vector<std::string> files;
  for (std::string line; std::getline(listed, line);) files.push_back(line);
  EXPECT_EQ(files.size(), 66u) << list.text;
  const auto at = [&files](const std::string& file) { return std::find(files.begin(), files.end(), file); };
  EXPECT_LT(at("cities/range/range_r.wii"), at("cities/range/floor.mesh")) << "the table lists a pack first";

  Program bake = Bake({}, tree_.Path() + "/bin");
  ASSERT_EQ(Wait(bake, std::chrono::seconds(60)), 0) << bake.text;
  std::vector<std::string> log = Log();
  EXPECT_EQ(log.size(), 50u);
  std::vector<std::string> sorted = log;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a command ran twice";
  const auto ran = [&log](const std::string& command) {
    const auto found =
        std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(command, 0) == 0; });
    EXPECT_NE(found, log.end()) << command << " did not run";
    return found - log.begin();
  };
  const struct {
    const char* pack;
    std::vector<std::string> after;  // commands that make what it reads
  } kPacks[] = {
      {"streambake cities/range/range.stream",
       {"meshbake cities/range/floor.obj", "meshbake cities/range/sky.obj", "texbake rgb5a3 cities/range/hero_skin.png",
        "shapebake", "citybake", "aimapbake", "meshbake global/person/hero.obj"}},
      {"streambake --type texture global/gtex_s.stream",
       {"texbake ia8 global/strap/strap_en.png", "texbake rgb5a3 global/overlay/title_top.png",
        "texbake rgb5a3 global/overlay/score_frame.png"}},
      {"fontbake icons", {"texbake rgb5a3 global/overlay/reticle.png"}},
  };
  for (const auto& p : kPacks)
    for (const std::string& before : p.after) EXPECT_LT(ran(before), ran(p.pack)) << p.pack << " ran before " << before;
}

// A signal to the script's own process while a tool runs, or to its whole
// group (Ctrl-C, a closed terminal), starts no other command: the script says
// so and ends by the signal, its status the signal's.
TEST_F(BakeDiscStandIns, ASignalEndsTheBakeSaidAndByTheSignal) {
  tree_.Add("hold", "");
  const std::pair<int, const char*> kSignals[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};
  for (const auto& [sig, name] : kSignals) {
    for (const bool group : {false, true}) {
      SCOPED_TRACE(std::string(name) + (group ? " to the group" : " to its own process"));
      for (const char* file : {"log", "going", "go"}) fs::remove(tree_.Path() + "/" + file);
      Program run = Bake({}, getenv("PATH"));
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!fs::exists(tree_.Path() + "/going") && std::chrono::steady_clock::now() < until) usleep(10000);
      ASSERT_TRUE(fs::exists(tree_.Path() + "/going")) << run.text;
      ASSERT_EQ(group ? killpg(run.pid, sig) : kill(run.pid, sig), 0);
      tree_.Add("go", "");
      EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 128 + sig) << run.text;
      EXPECT_NE(run.text.find(std::string("bake-disc: stopped by SIG") + name + "; the disc is baked in part"),
                std::string::npos)
          << run.text;
      EXPECT_EQ(Log().size(), 1u) << "another command ran";
    }
  }
}

}  // namespace

}  // namespace bake_disc_test
