// scripts/bake-disc in a fresh clone of the checkout, as a newcomer or CI has
// it: with every file it bakes removed, or any one of them, it bakes them all
// back, each byte for byte what the disc ships.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/GameProgram.h"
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

}  // namespace

}  // namespace bake_disc_test
