// Archetype files queued with the database reach the archetype manager
// through the ".at" handler, each form to its own reader, and the buffers go
// back to the database. Memory is not reset: the name lookup service lives
// until exit.
#include <gtest/gtest.h>

#include <string>

#include "boot/DatasetHandlers.h"
#include "core/Job.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "platform/CDVD.h"
#include "tests/core/MemTestUtil.h"
#include "tests/entity/ArchetypeProbe.h"
#include "tests/fixtures/DiscLayer.h"

namespace {

// Steps the job system a frame at a time until nothing is pending and the database is idle. The
// limit of 100 frames turns a stuck load into a test failure instead of a hang.
void RunDatabase() {
  for (int frames = 0; frames < 100; ++frames) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    if (DB_Pending() == 0 && DB_pDB->pDatabase->state == DB_IDLE) return;
  }
  ADD_FAILURE() << "the database never went idle";
}

TEST(AtHandler, QueuedFilesReachTheirReader) {
  Mem_Init();
  ImageBuilder bin;
  bin.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
  bin.U32(AtId("frombin")).U8(0).U8(1).U8(0).U8(0).U32(1).Zeros(64).U32(0).U32(0).U32(0);
  // The component ends with its parameter size, 4 bytes, and the value 42 that is read back below.
  bin.U32(AtId("c")).U32(AtId("small")).U32(0).U32(4).U32(42);
  TempDisc disc;
  disc.Add("global/scripts/archetyp.at", R"(<archetypes><archetype name="fromxml"><component name="c" type="small">)"
                                         R"(<int name="n" value="7"/></component></archetype>)"
                                         "\n"
                                         R"(<archetype name="broken"><component name="c" type"small"/></archetype>)"
                                         R"(</archetypes>)");
  disc.Add("global/scripts/more.at", std::string(reinterpret_cast<const char*>(bin.Data()), bin.Size()));
  DiscLayer_Create(disc);
  CDVD_Create(1, 0);
  ArchetypeMgr::Create();
  ArchetypeProbe_Register();
  Dataset_SetRecordCheck(Dataset_RecordFits);
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  ASSERT_NE(DB_pDB, nullptr);
  RunDatabase();
  // Taken once the database is idle, so the later comparison covers only what the queued files
  // allocate.
  const u32 baseline = DB_pDB->pDatabase->heap->used;
  EXPECT_EQ(DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr), 1);
  std::string said;
  {
    // The capture spans the loading as well as the queueing, because the files are read while the
    // database runs.
    OutputCapture out;
    EXPECT_EQ(DB_QFile(5, "global/scripts/archetyp.at", nullptr, nullptr), 1);
    EXPECT_EQ(DB_QFile(5, "global/scripts/more.at", nullptr, nullptr), 1);
    RunDatabase();
    said = out.Take();
  }
  // A malformed archetype is named with its file and line.
  EXPECT_NE(said.find("global/scripts/archetyp.at:2:"), std::string::npos) << said;
  EXPECT_EQ(ArchetypeMgr::Find(int(AtId("broken"))), nullptr);
  // The heap is back at its baseline while both good archetypes can still be found, so they do not
  // depend on the file buffers.
  EXPECT_EQ(DB_pDB->pDatabase->heap->used, baseline);
  Archetype* xml = ArchetypeMgr::Find(int(AtId("fromxml")));
  Archetype* binary = ArchetypeMgr::Find(int(AtId("frombin")));
  ASSERT_NE(xml, nullptr);
  ASSERT_NE(binary, nullptr);
  // Parameters are read as big-endian words from both forms, so the XML text 7 must have been
  // converted to the layout the binary file already has.
  EXPECT_EQ(BE_Read<u32>(xml->components[0]->params), 7u);
  EXPECT_EQ(BE_Read<u32>(binary->components[0]->params), 42u);
  // The database goes first, before the archetype manager its handler fills and the disc layers it
  // reads through.
  DB_Delete();
  JobLib_Flush();
  ArchetypeMgr::Destroy();
  CDVD_Destroy();
  DiscLayer_Destroy();
}

}  // namespace
