// Every script source on the sample disc compiles: the game loads them by
// name and a file that does not compile leaves its functions undefined
// without a word on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/SourceTree.h"
#include "tests/script/ScriptMgrFixture.h"

namespace sample_disc_scripts_test {

namespace {

using SampleDiscScriptsTest = ScriptMgrFixture;

TEST_F(SampleDiscScriptsTest, EveryScriptSourceCompiles) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SourceTree() / "disc/global/scripts")) {
    if (entry.path().extension() != ".ds") continue;
    const std::string name = "global/scripts/" + entry.path().filename().string();
    const std::string text = ReadSourceFile("disc/" + name);
    VM::macError[0] = 0;
    EXPECT_EQ(DScriptMgr::LoadScript(text.data(), int(text.size()), name.c_str()), 1) << name;
    EXPECT_EQ(LastError(), "") << name;
    DScriptMgr::UnloadScript(name.c_str(), 1);
    ++files;
  }
  EXPECT_GE(files, 3) << "the disc's scripts were not found";
}

}  // namespace

}  // namespace sample_disc_scripts_test
