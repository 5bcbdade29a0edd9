// The database's ".ds" handler compiles the script file it is handed, under
// the file's name, and frees the buffer (the fixture checks the heaps).
#include <cstring>

#include "boot/DatasetHandlers.h"
#include "boot/RootJob.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/script/ScriptMgrFixture.h"

namespace {

class DsHandlerTest : public ScriptMgrFixture {
 protected:
  static void Hand(const char* text, const char* name) {
    DBFileQEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.length = u32(std::strlen(text));
    entry.buffer = _Mem_Alloc(entry.length + 1);
    std::memcpy(entry.buffer, text, entry.length + 1);
    std::strcpy(entry.name, name);
    Dataset_ExtensionCB_ds(&entry, ".ds", nullptr);
  }
};

TEST_F(DsHandlerTest, ScriptsAreLoadedUnderTheirFileName) {
  Hand("function main() return 7 end", "global/scripts/gld_wii.ds");
  EXPECT_EQ(NumberOf(CallG("main")), 7.0f);
  Hand("function broken( end", "global/scripts/bad.ds");
  EXPECT_NE(GlobalType("broken"), VM::TYPE_FUNCTION);
  DScriptMgr::UnloadScript("global/scripts/gld_wii.ds", 1);
  EXPECT_EQ(GlobalType("main"), VM::TYPE_NIL);
}

// What the game printed, handed to the death test's check as it leaves.
void PrintedToStderr(int) { std::fputs(TakeCapture(STDOUT_FILENO).c_str(), stderr); }

// A script the boot hands on that does not load, from source or as a
// precompiled image, stops the program: its fault, one line, exit status 2.
TEST_F(DsHandlerTest, AScriptThatDoesNotLoadStopsTheGameAsABadDisc) {
  DScriptMgr::SetLoadFailedCB(Game_OnScriptLoadFailed);
  Hand("function main() return 7 end", "global/scripts/gld_wii.ds");
  EXPECT_EQ(NumberOf(CallG("main")), 7.0f) << "a script that loads goes on";
  auto stops = [](const char* text) {
    StartCapture(STDOUT_FILENO);
    OS_SetExitHook(PrintedToStderr);
    Hand(text, "global/scripts/range.ds");
  };
  EXPECT_EXIT(stops("function main()\n  return 7 +\nend\n"), testing::ExitedWithCode(OS_EXIT_BAD_DISC),
              "global/scripts/range.ds:3: syntax error, unexpected END\n"
              "Game: the disc cannot be played: script \"global/scripts/range.ds\" did not load\n$");
  EXPECT_EXIT(stops("\x1b\xad\xba\xbe and what follows"), testing::ExitedWithCode(OS_EXIT_BAD_DISC),
              "precompiled image of 21 bytes cannot hold .*\n"
              "Game: the disc cannot be played: script \"global/scripts/range.ds\" did not load\n$");
  // The database hands on one it could not read (which it named) with no
  // buffer: the one line that stops the game says the rest.
  auto unread = [] {
    StartCapture(STDOUT_FILENO);
    OS_SetExitHook(PrintedToStderr);
    DBFileQEntry entry;
    std::memset(&entry, 0, sizeof entry);
    std::strcpy(entry.name, "global/scripts/globals.ds");
    Dataset_ExtensionCB_ds(&entry, ".ds", nullptr);
  };
  EXPECT_EXIT(unread(), testing::ExitedWithCode(OS_EXIT_BAD_DISC),
              "^Game: the disc cannot be played: script \"global/scripts/globals.ds\" did not load\n$");
  DScriptMgr::SetLoadFailedCB(nullptr);
}

}  // namespace
