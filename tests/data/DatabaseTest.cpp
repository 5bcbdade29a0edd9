#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Job.h"
#include "data/Database.h"
#include "data/IopStreamer.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "render/Fontset.h"
#include "sdk/dvd/DVD.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/StreamStandIn.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"

namespace database_test {

namespace {

struct Answer {
  int code;
  u32 size;
  std::string bytes;  // the data when it is a raw buffer, with the byte after it
  std::string tag;
};
std::vector<Answer> gAnswers;

void Note(Database*, void* data, u32 size, void* user, int code) {
  Answer a{code, size, {}, static_cast<const char*>(user)};
  if (data && code == DB_LOADED) a.bytes.assign(static_cast<const char*>(data), size + 1);
  gAnswers.push_back(a);
}

struct Handled {
  std::string name, extension, bytes;
  void* user;
};
std::vector<Handled> gHandled;

// A file that could not be read comes with no buffer: its bytes read "(none)".
void Handle(const DBFileQEntry* e, const char* extension, void* user) {
  const std::string bytes = e->buffer ? std::string(static_cast<const char*>(e->buffer), e->length + 1)
                                      : "(none)" + std::to_string(e->length);
  gHandled.push_back({e->name, extension, bytes, user});
}

enum Mode { DIRECT, STAND_IN, THREADS };

class DatabaseTest : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    Database_SetKind(DB_KIND_FONTSET, Fontset_DatabaseKind());
    gAnswers.clear();
    gHandled.clear();
    disc.Add("global/a.txt", "alpha");
    disc.Add("global/b.txt", "bravo bravo");
    disc.Add("empty.txt", "");
    disc.Add("scripts/gld.ds", "function main() end");
    disc.AddPattern("big.bin", 70000, 3);
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
  }
  void TearDown() override {
    if (db) {
      EXPECT_TRUE(Sound());
    }
    Database_Delete(db);
    JobLib_Flush();
    delete streamer;
    CDVD_Destroy();
    DiscLayer_Destroy();
    OS_SetFixedStep(false);
    FreshMemory::TearDown();
  }
  void Start(Mode m) {
    mode = m;
    if (mode == THREADS) OS_SetFixedStep(true);
    if (mode != DIRECT) streamer = new IopStreamer;
    db = Database_New(nullptr, nullptr);
    ASSERT_NE(db, nullptr);
    Frame();  // the first run resets the current entry
  }
  // One frame: the jobs, then the collection of finished disc reads.
  void Frame() {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    if (mode == STAND_IN) StreamStandIn_Serve(streamer);
    if (mode == THREADS) streamer->SendRequests();
    if (streamer) streamer->ReceiveRequests();
    EXPECT_TRUE(Sound());
  }
  bool Sound() { return Database_Check(db) && Heap_Check(db->heap); }
  int RunUntilIdle(int limit = 50) {
    int frames = 0;
    while (frames < limit && (Database_Pending(db) > 0 || db->state != DB_IDLE)) {
      Frame();
      ++frames;
    }
    return frames;
  }
  bool Queue(s32 group, const char* name, const char* tag) {
    const bool queued = Database_QFile(db, group, name, Note, const_cast<char*>(tag)) == 1;
    EXPECT_TRUE(Sound());
    return queued;
  }
  Fontset* NewFontset(const char* name) {
    auto* fs = static_cast<Fontset*>(_Mem_Alloc(sizeof(Fontset)));
    *fs = {Ostvale::Crc32(name).GetValue(), 1.05f, nullptr};
    return fs;
  }
  int Entries() {
    int n = 0;
    for (Node_t* node = db->entries.head; node->next; node = node->next) ++n;
    return n;
  }
  DatabaseEntry* EntryAt(int i) {
    Node_t* node = db->entries.head;
    while (i-- > 0) node = node->next;
    return node->next ? reinterpret_cast<DatabaseEntry*>(node) : nullptr;
  }

  TempDisc disc;
  Mode mode = DIRECT;
  IopStreamer* streamer = nullptr;
  Database* db = nullptr;
};

class DatabaseModes : public DatabaseTest, public testing::WithParamInterface<Mode> {};
// The modes that read the disc (the stand-in serves requests itself).
class DatabaseDiscModes : public DatabaseModes {};

TEST_P(DatabaseModes, LoadsFilesInOrderWithASpareZeroAfterTheData) {
  Start(GetParam());
  EXPECT_TRUE(Queue(10, "Global/A.TXT", "a"));
  EXPECT_TRUE(Queue(10, "big.bin", "big"));
  EXPECT_TRUE(Queue(10, "global/b.txt", "b"));
  EXPECT_EQ(Database_Pending(db), 3u);
  EXPECT_EQ(db->pendingBytes, 5u + 70000 + 11);
  RunUntilIdle();
  ASSERT_EQ(gAnswers.size(), 3u);
  EXPECT_EQ(gAnswers[0].tag, "a");
  EXPECT_EQ(gAnswers[0].code, DB_LOADED);
  EXPECT_EQ(gAnswers[0].bytes, std::string("alpha", 6));
  EXPECT_EQ(gAnswers[1].size, 70000u);
  for (u32 i = 0; i < 70000; i += 331) ASSERT_EQ(u8(gAnswers[1].bytes[i]), TempDisc::PatternByte(i, 3));
  EXPECT_EQ(gAnswers[1].bytes[70000], '\0');
  EXPECT_EQ(gAnswers[2].bytes, std::string("bravo bravo", 12));
  EXPECT_EQ(Database_Pending(db), 0u);
  EXPECT_EQ(db->pendingBytes, 0u);
  EXPECT_EQ(CDVD_nOpen, 0);
}

// A file cut short after the disc was scanned fails its own load: the log
// names it, the caller hears the error code, and the files after it load.
// Read at once, and through the stream threads as the game reads.
TEST_P(DatabaseDiscModes, AFileTruncatedAfterTheScanAnswersCode4AndTheNextLoads) {
  Start(GetParam());
  ASSERT_EQ(truncate((disc.Path() + "/big.bin").c_str(), 1000), 0);
  EXPECT_TRUE(Queue(10, "big.bin", "big"));
  EXPECT_TRUE(Queue(10, "missing.bin", "missing"));
  EXPECT_TRUE(Queue(10, "global/a.txt", "a"));
  OutputCapture out;
  RunUntilIdle();
  std::string text = out.Take();
  EXPECT_NE(text.find("'big.bin' failed: the file is shorter than when the disc was scanned"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Database: cannot open \"missing.bin\""), std::string::npos) << text;
  ASSERT_EQ(gAnswers.size(), 3u);
  EXPECT_EQ(gAnswers[0].code, DB_ERROR);
  EXPECT_EQ(gAnswers[1].code, DB_ERROR);
  EXPECT_EQ(gAnswers[2].code, DB_LOADED);
  EXPECT_EQ(gAnswers[2].bytes, std::string("alpha", 6));
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  EXPECT_EQ(CDVD_nOpen, 0);
}

std::string ModeName(const testing::TestParamInfo<Mode>& i) {
  return i.param == DIRECT ? "Direct" : i.param == STAND_IN ? "StandIn" : "Threads";
}
INSTANTIATE_TEST_SUITE_P(, DatabaseModes, testing::Values(DIRECT, STAND_IN, THREADS), ModeName);
INSTANTIATE_TEST_SUITE_P(, DatabaseDiscModes, testing::Values(DIRECT, THREADS), ModeName);

int gDrivePolls = 0;
bool DriveRecoversOnThirdPoll() {
  if (++gDrivePolls == 3) DVD_SetDriveStatus(0);
  return false;
}

// A load that meets a drive in error waits inside its read; once the drive is
// well again the read completes and the loads after it go on.
TEST_F(DatabaseTest, ALoadWaitsForTheDriveAndGoesOnOnceItIsWell) {
  Start(DIRECT);
  gDrivePolls = 0;
  DVDContentMgr::mDriveWaitCB = DriveRecoversOnThirdPoll;
  EXPECT_TRUE(Queue(10, "global/a.txt", "a"));
  EXPECT_TRUE(Queue(10, "global/b.txt", "b"));
  DVD_SetDriveStatus(DVD_STATE_WRONG_DISK);
  OutputCapture out;
  RunUntilIdle();
  DVDContentMgr::mDriveWaitCB = nullptr;
  EXPECT_EQ(gDrivePolls, 3);
  ASSERT_EQ(gAnswers.size(), 2u);
  EXPECT_EQ(gAnswers[0].bytes, std::string("alpha", 6));
  EXPECT_EQ(gAnswers[1].bytes, std::string("bravo bravo", 12));
  std::string text = out.Take();
  EXPECT_NE(text.find("status 6 (wrong disc); the read waits for it"), std::string::npos) << text;
}

// Through the stream threads a load that meets a drive in error waits on the
// reading thread while the frames go on; once the drive is well it lands and
// the next load follows.
TEST_F(DatabaseTest, AStreamedLoadWaitsForTheDriveWhileTheFramesGoOn) {
  Start(THREADS);
  EXPECT_TRUE(Queue(10, "global/a.txt", "a"));
  EXPECT_TRUE(Queue(10, "global/b.txt", "b"));
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  OutputCapture out;
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_TRUE(gAnswers.empty());
  EXPECT_EQ(db->state, DB_WAIT);
  DVD_SetDriveStatus(0);
  RunUntilIdle();
  ASSERT_EQ(gAnswers.size(), 2u);
  EXPECT_EQ(gAnswers[0].bytes, std::string("alpha", 6));
  EXPECT_EQ(gAnswers[1].bytes, std::string("bravo bravo", 12));
  std::string text = out.Take();
  EXPECT_NE(text.find("status 4 (no disc); the read waits for it"), std::string::npos) << text;
  EXPECT_NE(text.find("status 0 again; the read goes on"), std::string::npos) << text;
}

// A database deleted while its streamed read waits for the drive (the end of
// a run while the disc is out) ends at once instead of waiting for ever.
TEST_F(DatabaseTest, DeletingTheDatabaseWhileItsReadWaitsForTheDriveEnds) {
  Start(THREADS);
  EXPECT_TRUE(Queue(10, "big.bin", "big"));
  DVD_SetDriveStatus(DVD_STATE_WRONG_DISK);
  OutputCapture quiet;
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(db->state, DB_WAIT);
  Database_Delete(db);
  db = nullptr;
  JobLib_Flush();
  // The reading thread is stopped: a drive well again lands nothing in the
  // freed heap.
  DVD_SetDriveStatus(0);
  delete streamer;
  streamer = nullptr;
  EXPECT_TRUE(gAnswers.empty());
  // The queue's teardown calls nothing back on the slot it gave up.
  for (const CDVDFile& slot : CDVD_aFiles) EXPECT_NE(slot.state, u32(CDVD_FINISHED));
}

TEST_F(DatabaseTest, OneStateStepPerFrame) {
  Start(STAND_IN);
  Queue(10, "global/a.txt", "a");
  Frame();  // idle: takes the entry
  EXPECT_EQ(db->state, DB_OPEN);
  Frame();  // open: buffer and disc request; the thread serves it in the same frame
  EXPECT_EQ(db->state, DB_WAIT);
  EXPECT_EQ(db->current.buffer != nullptr, true);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(db->current.buffer) % 128, 0u);
  EXPECT_TRUE(gAnswers.empty());
  Frame();  // wait: finished, handed on
  ASSERT_EQ(gAnswers.size(), 1u);
  EXPECT_EQ(db->state, DB_FINISH);
  EXPECT_EQ(Database_Pending(db), 1u);
  Frame();
  EXPECT_EQ(db->state, DB_IDLE);
  EXPECT_EQ(Database_Pending(db), 0u);
}

TEST_F(DatabaseTest, ExtensionsGoToTheirHandlerUnlessACallbackIsGiven) {
  Start(DIRECT);
  int user = 0;
  EXPECT_EQ(Database_RegisterExtension(db, ".ds", Handle, &user), 1);
  Database_QFile(db, 5, "scripts/gld.ds", nullptr, nullptr);
  Queue(5, "scripts/gld.ds", "raw");
  RunUntilIdle();
  ASSERT_EQ(gHandled.size(), 1u);
  EXPECT_EQ(gHandled[0].name, "scripts/gld.ds");
  EXPECT_EQ(gHandled[0].extension, ".ds");
  EXPECT_EQ(gHandled[0].bytes, std::string("function main() end", 20));
  EXPECT_EQ(gHandled[0].user, &user);
  ASSERT_EQ(gAnswers.size(), 1u);
  EXPECT_EQ(gAnswers[0].code, DB_LOADED);
  EXPECT_EQ(gAnswers[0].bytes, std::string("function main() end", 20));
}

// A file queued with no callback that cannot be read goes to its extension's
// handler all the same, with no buffer, so that its owner learns of it; one
// queued with a callback is answered there alone.
TEST_F(DatabaseTest, AnExtensionsFileThatCannotBeReadGoesToItsHandlerWithNoBuffer) {
  Start(DIRECT);
  OutputCapture out;
  EXPECT_EQ(Database_RegisterExtension(db, ".txt", Handle, nullptr), 1);
  Database_QFile(db, 5, "none.txt", nullptr, nullptr);
  Database_QFile(db, 5, "empty.txt", nullptr, nullptr);
  Queue(5, "none.txt", "with a callback");
  RunUntilIdle();
  const std::string said = out.Take();
  ASSERT_EQ(gHandled.size(), 2u);
  EXPECT_EQ(gHandled[0].name, "none.txt");
  EXPECT_EQ(gHandled[0].bytes, "(none)0");
  EXPECT_EQ(gHandled[1].name, "empty.txt");
  EXPECT_EQ(gHandled[1].bytes, "(none)0");
  ASSERT_EQ(gAnswers.size(), 1u);
  EXPECT_EQ(gAnswers[0].code, DB_ERROR);
  EXPECT_NE(said.find("Database: cannot open \"none.txt\""), std::string::npos) << said;
  EXPECT_NE(said.find("Database: \"empty.txt\" is empty"), std::string::npos) << said;
}

TEST_F(DatabaseTest, RefusalsAndErrorsAnswerCode4) {
  Start(STAND_IN);
  OutputCapture out;
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(Database_RegisterExtension(db, ".x", Handle, nullptr), 1);
  EXPECT_EQ(Database_RegisterExtension(db, ".eleventh", Handle, nullptr), 0);
  EXPECT_EQ(db->extensionCount, 10u);

  std::string longName(64, 'n');
  EXPECT_FALSE(Queue(1, longName.c_str(), "long"));
  EXPECT_TRUE(Queue(1, longName.substr(0, 63).c_str(), "63"));  // fits, but is not on the disc
  EXPECT_TRUE(Queue(1, "empty.txt", "empty"));
  EXPECT_TRUE(Queue(1, "missing.txt", "missing"));
  for (int i = 3; i < int(DB_QUEUE_SIZE); ++i) EXPECT_TRUE(Queue(1, "global/a.txt", "a"));
  EXPECT_FALSE(Queue(1, "global/b.txt", "full"));
  EXPECT_EQ(Database_Pending(db), DB_QUEUE_SIZE);
  std::string text = out.Take();
  EXPECT_NE(text.find("queue is full"), std::string::npos);
  EXPECT_NE(text.find("eleventh"), std::string::npos);

  ASSERT_EQ(gAnswers.size(), 2u);
  EXPECT_EQ(gAnswers[0].tag, "long");
  EXPECT_EQ(gAnswers[1].tag, "full");
  for (const Answer& a : gAnswers) EXPECT_EQ(a.code, DB_ERROR);
  gAnswers.clear();
  OutputCapture quiet;
  RunUntilIdle(400);
  ASSERT_EQ(gAnswers.size(), DB_QUEUE_SIZE);
  EXPECT_EQ(gAnswers[0].tag, "63");
  EXPECT_EQ(gAnswers[0].code, DB_ERROR);
  EXPECT_EQ(gAnswers[1].tag, "empty");
  EXPECT_EQ(gAnswers[1].code, DB_ERROR);
  EXPECT_EQ(gAnswers[2].tag, "missing");
  EXPECT_EQ(gAnswers[2].code, DB_ERROR);
  EXPECT_EQ(gAnswers[3].code, DB_LOADED);
  EXPECT_EQ(CDVD_nOpen, 0);
}

TEST_F(DatabaseTest, AFullDiscQueueAnswersCode4) {
  Start(STAND_IN);
  for (u32 i = 0; i < IOP_MAX_REQUESTS; ++i)
    ASSERT_EQ(streamer->AddRequest(nullptr, 1, i, 16, nullptr, nullptr, nullptr, 0), 1);
  Queue(10, "global/a.txt", "a");
  OutputCapture quiet;
  for (int i = 0; i < 3; ++i) JobLib_ExecuteUpdateJobs(1.0f / 60);
  ASSERT_EQ(gAnswers.size(), 1u);
  EXPECT_EQ(gAnswers[0].code, DB_ERROR);
  EXPECT_EQ(CDVD_nOpen, 0);
  EXPECT_EQ(Mem_AllocFrom(db->heap, DB_HEAP_SIZE - 256, 3, "test") != nullptr, true) << "the buffer went back";
}

TEST_F(DatabaseTest, ReferencesCountPerGroupAndFlushesRelease) {
  Start(DIRECT);
  Database_AddFontset(db, 10, NewFontset("icons"), "fonts/icons");
  Database_AddFontset(db, 20, NewFontset("icons"), "fonts/icons");
  Queue(10, "Fonts/Icons", "again");  // the name is taken lower-cased, and matches in its group only
  RunUntilIdle();
  ASSERT_EQ(gAnswers.size(), 1u);
  EXPECT_EQ(gAnswers[0].code, DB_ALREADY_LOADED);
  EXPECT_EQ(gAnswers[0].size, 0u);
  EXPECT_EQ(EntryAt(0)->refCount, 2);
  EXPECT_EQ(EntryAt(1)->refCount, 1);
  EXPECT_EQ(Database_FindFont(db, Ostvale::Crc32("icons").GetValue()), EntryAt(0)->payload);
  EXPECT_EQ(EntryAt(0)->nameId, Ostvale::Crc32("fonts/icons").GetValue());

  Database_Flush(db, 10);
  EXPECT_EQ(Entries(), 2);
  EXPECT_EQ(EntryAt(0)->refCount, 1);
  Database_Flush(db, 10);
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(EntryAt(0)->group, 20);
  EXPECT_EQ(Database_FindFont(db, Ostvale::Crc32("other").GetValue()), nullptr);
}

TEST_F(DatabaseTest, FlushOfGroup0SparesGroup10000AndForgetsTheQueue) {
  Start(DIRECT);
  Database_AddFontset(db, DB_KEPT_GROUP, NewFontset("strings"), "strings");
  Database_AddFontset(db, 10, NewFontset("a"), "a");
  Database_AddFontset(db, 83, NewFontset("b"), "global/b.txt");
  EXPECT_EQ(Database_Pending(db), 0u);
  Queue(83, "global/b.txt", "b");  // the same group: code 2 raises the count to 2
  RunUntilIdle();
  EXPECT_EQ(EntryAt(2)->refCount, 2);
  Queue(10, "global/a.txt", "a");
  Queue(10, "global/b.txt", "b");
  Database_Flush(db, 0);
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(EntryAt(0)->group, s32(DB_KEPT_GROUP));
  EXPECT_EQ(Database_Pending(db), 0u);
  EXPECT_EQ(db->pendingBytes, 0u);
  gAnswers.clear();
  RunUntilIdle();
  EXPECT_TRUE(gAnswers.empty());
}

TEST_F(DatabaseTest, FlushedWhileWaitingItsTurnAnswersCode3) {
  Start(DIRECT);
  Queue(20, "global/a.txt", "a");
  Queue(10, "global/b.txt", "b");
  Queue(20, "global/b.txt", "b20");
  Database_Flush(db, 20);
  RunUntilIdle();
  ASSERT_EQ(gAnswers.size(), 3u);
  EXPECT_EQ(gAnswers[0].code, DB_FLUSHED);
  EXPECT_EQ(gAnswers[1].code, DB_LOADED);
  EXPECT_EQ(gAnswers[2].code, DB_FLUSHED);
  EXPECT_EQ(db->pendingBytes, 0u);
}

// The thread holds the read: the buffer stays until the read has completed.
TEST_F(DatabaseTest, AFlushWhileReadingFreesNothingUnderTheRead) {
  Start(STAND_IN);
  Queue(20, "big.bin", "big");
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  ASSERT_EQ(db->state, DB_WAIT);
  u32 heapUsed = db->heap->used;
  _IOPRequestData handed[4];
  ASSERT_EQ(IopStreamer::RequestListLoaderCB(handed, 4, streamer), 1);

  Database_Flush(db, 20);
  for (int i = 0; i < 3; ++i) JobLib_ExecuteUpdateJobs(1.0f / 60);
  EXPECT_EQ(db->state, DB_WAIT);
  EXPECT_EQ(db->heap->used, heapUsed);
  EXPECT_EQ(streamer->RemoveRequestBySector(DB_REQUEST_ID, 0), 0);

  // The thread finishes its read; the next collection and run let go.
  StreamStandIn_Complete(handed, 1);
  streamer->ReceiveRequests();
  RunUntilIdle();
  EXPECT_LT(db->heap->used, heapUsed);
  EXPECT_TRUE(gAnswers.empty());
  EXPECT_EQ(CDVD_nOpen, 0);
}

TEST_F(DatabaseTest, AFlushBeforeTheThreadTakesTheReadWithdrawsIt) {
  Start(STAND_IN);
  Queue(20, "big.bin", "big");
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  ASSERT_EQ(streamer->pending, 1u);
  u32 heapUsed = db->heap->used;
  Database_Flush(db, 20);
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  EXPECT_EQ(streamer->pending, 0u);
  EXPECT_LT(db->heap->used, heapUsed);
  EXPECT_EQ(db->state, DB_FINISH);
  RunUntilIdle();
  EXPECT_TRUE(gAnswers.empty());
  EXPECT_EQ(CDVD_nOpen, 0);
}

TEST_F(DatabaseTest, DeletingWhileAReadIsQueuedLeavesNothingBehind) {
  Start(THREADS);
  Queue(20, "big.bin", "big");
  Queue(20, "global/a.txt", "a");
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  ASSERT_EQ(db->state, DB_WAIT);
  streamer->SendRequests();  // the thread may or may not have taken it by the delete
  Database_Delete(db);
  db = nullptr;
  EXPECT_EQ(streamer->pending, 0u);
  EXPECT_EQ(CDVD_nOpen, 0);
  EXPECT_TRUE(gAnswers.empty());
}

// Damage to the counts and the entries, each reported naming the database
// or the entry, and gone once undone.
TEST_F(DatabaseTest, CheckNamesTheEntryAtFault) {
  Start(DIRECT);
  Database_AddFontset(db, 10, NewFontset("icons"), "fonts/icons");
  Database_AddFontset(db, 20, NewFontset("menu"), "fonts/menu");
  Queue(10, "global/a.txt", "a");
  ASSERT_TRUE(Database_Check(db));
  DatabaseEntry* icons = EntryAt(0);
  DatabaseEntry* menu = EntryAt(1);
  auto hex = [](const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", OS_ToConsole(p));
    return std::string(text);
  };
  Node_t* const menuPrev = menu->node.prev;
  struct Case {
    std::function<void(bool undo)> damage;
    std::string expected;
  } cases[] = {
      {[&](bool undo) { icons->refCount = undo ? 1 : 0; },
       "entry " + hex(icons) + " \"fonts/icons\" of group 10 has kind 1 and reference count 0"},
      {[&](bool undo) { db->pendingCount += undo ? -1 : 1; }, "has 2 files pending, but 1 queued and 0 in hand"},
      {[&](bool undo) { menu->node.prev = undo ? menuPrev : &menu->node; },
       "entry " + hex(menu) + " is not linked back to " + hex(icons)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    c.damage(false);
    OutputCapture out;
    EXPECT_FALSE(Database_Check(db));
    EXPECT_EQ(out.Take(), "Database_Check - Error: database " + hex(db) + " " + c.expected + "\n");
    c.damage(true);
    EXPECT_TRUE(Database_Check(db));
  }
  RunUntilIdle();
  db->pendingBytes = 3;  // nothing pending any more
  OutputCapture out;
  EXPECT_FALSE(Database_Check(db));
  EXPECT_EQ(out.Take(), "Database_Check - Error: database " + hex(db) + " has 3 bytes pending with no file pending\n");
  db->pendingBytes = 0;
}

}  // namespace

}  // namespace database_test
