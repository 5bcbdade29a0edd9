// The database's ".ds" handler compiles the script file it is handed, under
// the file's name, and frees the buffer (the fixture checks the heaps).
#include <cstring>

#include "boot/DatasetHandlers.h"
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

}  // namespace
