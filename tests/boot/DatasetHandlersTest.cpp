// The handlers whose owners keep nothing yet (archetypes, credits) still take
// the buffer they are handed and free it. The script and descriptor handlers
// have tests of their own beside this one.
#include <gtest/gtest.h>

#include <cstring>

#include "boot/DatasetHandlers.h"
#include "core/Mem.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

TEST(DatasetHandlers, ArchetypesAndCreditsFreeTheirBuffer) {
  struct Case {
    const char* name;
    DBExtensionCB handler;
    const char* bytes;
  } cases[] = {
      {"global/scripts/archetyp.at", Dataset_ExtensionCB_at, "<archetypes/>"},
      {"credits.cre", Dataset_ExtensionCB_cre, "C\0r\0e\0d\0i\0t\0s\0"},
  };
  OutputCapture quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapFigures before;
    DBFileQEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.length = 14;
    entry.buffer = _Mem_Alloc(entry.length + 1);
    ASSERT_NE(entry.buffer, nullptr);
    std::memcpy(entry.buffer, c.bytes, entry.length);
    std::strcpy(entry.name, c.name);
    c.handler(&entry, std::strrchr(c.name, '.'), nullptr);
    EXPECT_EQ(HeapFigures().Used(), before.Used());
  }
}

}  // namespace
