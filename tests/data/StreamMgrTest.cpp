/*
 * Runs the stream manager, its entries and the read queue together over a disc made in memory, all
 * on the test's thread. A test puts baked files on the disc, starts the managers, creates
 * TestEntry objects, which queue reads, and steps time with Frame, which first serves the queue
 * and then calls StreamMgr::Update. The entries write their events to gLog, and the tests compare
 * that log with flags, pool counts and the number of pending reads. Files go on the disc before
 * Start, and a grid is freed after ReleaseCityMemory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/DynArray.h"
#include "core/Job.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "data/GridDefinition.h"
#include "data/IopStreamer.h"
#include "data/StreamDataEntry.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "render/StreamOwners.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/StreamStandIn.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/IndexFiles.h"
#include "tests/fixtures/VapsWriter.h"

namespace stream_mgr_test {

namespace {

// Shared by the whole file and cleared in SetUp rather than TearDown, so that "delete" lines
// written while the managers are torn down do not reach the next test.
std::vector<std::string> gLog;

// The id is written in hex without a prefix, and a negative arg is left out: Note("resolve", 0x10,
// 0) gives "resolve 10 0" and Note("delete", 0x10) gives "delete 10".
std::string Note(const char* what, u32 id, int arg = -1) {
  char text[64];
  if (arg < 0)
    std::snprintf(text, sizeof text, "%s %X", what, id);
  else
    std::snprintf(text, sizeof text, "%s %X %d", what, id, arg);
  return text;
}

// An entry type of the tests' own: it logs what happens to it.
class TestEntry : public StreamDataEntry {
 public:
  TestEntry(u32 id, int type, int persistent, u32 priority) : StreamDataEntry(id, type, persistent, priority) {}
  ~TestEntry() override { gLog.push_back(Note("delete", id)); }
  // The line is logged before OnObjectReadyToUse is called, so whatever that call sets off is
  // logged after it. The number at the end tells a first read (0) from a re-read (1).
  void Resolve(int reloaded) override {
    gLog.push_back(Note("resolve", id, reloaded));
    flags |= SDE_RESOLVED | SDE_READY;
    OnObjectReadyToUse();
  }
  void OnSuspend() override { gLog.push_back(Note("suspend", id)); }
  void OnResume() override { gLog.push_back(Note("resume", id)); }
  void OnFlushData() override { gLog.push_back(Note("flush", id)); }

  // The four values go in twice: first for the lookup, then, at the end, as the arguments of the
  // TestEntry constructor. A live entry of the same id and type is returned instead of a new one.
  static TestEntry* Create(u32 id, int type, int persistent, u32 priority = 0) {
    return FindOrCreate<TestEntry>(id, type, persistent, STATIC_READY, nullptr, id, type, persistent, priority);
  }
};

// The record size is rounded up to a multiple of 16: a size of 100 would give (100 + 15) / 16 * 16
// = 112.
constexpr u32 kRecord = (sizeof(TestEntry) + 15) / 16 * 16;
// Each pair is the number of entries a type may have and the size of one record. Type 0 has room
// for the 1,995 instances of the lend test, and type 5 has just 2 so that a test can use it up.
const StreamDataTypeInfo kTypes[STREAM_NUM_TYPES] = {{2100, kRecord}, {64, kRecord}, {64, kRecord}, {64, kRecord},
                                                     {64, kRecord},   {2, kRecord},  {64, kRecord}, {64, kRecord}};

// The size is passed along because the image holds zero bytes, at which a plain C string would
// end.
std::string Text(const ImageBuilder& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Size()); }

// Bytes(3, 1) is 1, 8, 15. Two different seeds differ at every position, so data read from the
// wrong element or file cannot pass for the right ones.
std::vector<u8> Bytes(size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = u8(i * 7 + seed);
  return v;
}

// A per-type index file of elements {id, n bytes of seed}.
std::string IndexFile(const std::vector<std::pair<u32, u8>>& elements, size_t n = 100) {
  VarArrayImageDesc d;
  d.alignExp = 4;
  d.buckets = 7;
  for (const auto& [id, seed] : elements) d.elements.push_back({id, Bytes(n, seed)});
  return Bake_VarArrayCdFile(d);
}

// A null entry or one without data gives false instead of a crash. Only the first n bytes are
// compared, not the padding up to the entry's rounded size.
bool HoldsBytes(const StreamDataEntry* e, size_t n, u8 seed) {
  return e && e->data && std::memcmp(e->data, Bytes(n, seed).data(), n) == 0;
}

int gErrors = 0;
int gLastError = 0;
void OnError(int code, void*) {
  ++gErrors;
  gLastError = code;
}

// The stream manager over a disc made for the test, with the two stream
// threads stood in for on the test's thread.
class StreamMgrTest : public FreshMemory {
 protected:
  // The managers are not started here, since each test fills the disc first and then calls Start.
  void SetUp() override {
    FreshMemory::SetUp();
    gLog.clear();
    gErrors = 0;
  }
  // Users go before what they use: the datasets and jobs, then the stream manager, then the disc,
  // and the memory last. It runs after every test, so DB_Delete also runs where there was no
  // DB_New, and Destroy runs a second time after the test that calls it itself.
  void TearDown() override {
    DB_Delete();
    JobLib_Flush();
    StreamMgr::Destroy();
    CDVD_Destroy();
    DiscLayer_Destroy();
    FreshMemory::TearDown();
  }
  void Start() {
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
    streamDestroy();  // the stand-in serves the queue
    StreamMgr::Create(8192, 2048, kTypes, RenderStreamHooks());
    // A failed ASSERT leaves only this function; the test that called Start goes on.
    ASSERT_NE(StreamMgr::mpMgr, nullptr);
    streamer = StreamMgr::mpMgr->streamer;
  }
  // One stream file of the type at priority 100, its index loaded.
  void StartWith(int type, const char* name, const std::string& bytes) {
    disc.Add(std::string(name) + ".wii", bytes);
    Start();
    StreamMgr::AddStreamFile(type, name, 100);
    UntilReady();
  }
  // The queue is served before the update, so a read queued before Frame has landed when Update
  // looks at it. A read queued during Update waits for the next Frame.
  void Frame() {
    StreamStandIn_Serve(streamer);
    StreamMgr::Update(1.0f / 60);
  }
  void UntilReady() {
    // The limit of 20 frames makes an index that never loads a failed test instead of an endless
    // loop.
    for (int i = 0; i < 20 && !StreamMgr::isReady(); ++i) Frame();
    ASSERT_TRUE(StreamMgr::isReady());
  }
  // A grid of one cell whose bin pool has `pages` pages of 128 bytes, its
  // city memory set up; the test frees it.
  static GridDefinition* CityGrid(u16 pages) {
    ImageBuilder grid;
    grid.U32(0).U32(0).U16(1).U16(1).U32(0).U32(128).U16(pages).U16(0);
    // The copy is on the game heap, which is why the tests give it back with Mem_Free. Its
    // pointers must be set before InitCityMemory reads the grid.
    auto* g = static_cast<GridDefinition*>(Bake_CopyToGameHeap(grid));
    GridDefinition_SetPtrs(g);
    StreamMgr::InitCityMemory(g);
    return g;
  }
  // A type and priority name at most one file, as adding a second replaces the first, so the first
  // match is the answer. Null means there is none.
  static WiiFile* FileOf(int type, int priority) {
    StreamMgr* m = StreamMgr::mpMgr;
    for (u32 i = 0; i < m->nFiles; ++i)
      if (m->files[i]->type == u32(type) && m->files[i]->priority == priority) return m->files[i]->File();
    return nullptr;
  }

  // As a member it outlives TearDown, so it is still there when the disc layer made over it is
  // destroyed.
  TempDisc disc;
  // Null until Start; it belongs to the manager and must not be used after Destroy.
  IopStreamer* streamer = nullptr;
};

TEST_F(StreamMgrTest, StreamFilesAreSearchedByPriorityAndReplacedByTypeAndPriority) {
  disc.Add("a_r.wii", IndexFile({{0x10, 1}}));
  disc.Add("b_r.wii", IndexFile({{0x10, 2}, {0x20, 2}}));
  disc.Add("c_r.wii", IndexFile({{0x10, 3}}));
  Start();
  EXPECT_TRUE(StreamMgr::isReady()) << "no stream file";
  // The file with the larger value is added first, so that the order of adding cannot pass for the
  // order of priority.
  StreamMgr::AddStreamFile(0, "b_r", 200);
  StreamMgr::AddStreamFile(0, "a_r", 100);
  StreamMgr::AddStreamFile(0, "nothing_r", 50);
  EXPECT_EQ(StreamMgr::mpMgr->nFiles, 2u) << "a file that does not open is not kept";
  // Adding a file only begins the load of its index; the manager is ready again after some frames.
  EXPECT_FALSE(StreamMgr::isReady());
  UntilReady();

  TestEntry* first = TestEntry::Create(0x10, 0, 0);
  TestEntry* second = TestEntry::Create(0x20, 0, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->file, FileOf(0, 100)) << "the lower priority value is searched first";
  EXPECT_EQ(second->file, FileOf(0, 200));
  EXPECT_EQ(first->flags, SDE_LOADING);
  Frame();
  EXPECT_TRUE(HoldsBytes(first, 100, 1));
  EXPECT_TRUE(HoldsBytes(second, 100, 2));
  // The element has 100 bytes in the file; the entry's size is rounded up from that.
  EXPECT_EQ(first->size, 128u);
  // The entry has to go before the file is replaced, or the Create below would find the live one
  // and read nothing.
  first->Delete(0);

  // Same type and priority as a_r, so it takes that file's place and the count stays at 2.
  StreamMgr::AddStreamFile(0, "c_r", 100);
  EXPECT_EQ(StreamMgr::mpMgr->nFiles, 2u);
  UntilReady();
  TestEntry* again = TestEntry::Create(0x10, 0, 0);
  Frame();
  EXPECT_TRUE(HoldsBytes(again, 100, 3)) << "the replacement is read";
  EXPECT_EQ(StreamMgr::RemoveStreamFile(0, 200), 1);
  EXPECT_EQ(StreamMgr::RemoveStreamFile(0, 200), 0);
  // The two are second and again: taking away second's file leaves the entry itself alive.
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 2);
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 2);
}

TEST_F(StreamMgrTest, AnEntryInALoadedDatasetIsReadyAtOnceAndNeverRead) {
  disc.Add("global/shapes.wii", Text(Bake_Vaps({{DSKIND_ICS, {{0x600, Bytes(48, 9)}}}})));
  Start();
  Dataset_SetRecordCheck(Dataset_RecordFits);
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  DB_QFile(10, "global/shapes", nullptr, nullptr);
  // Each pass runs the jobs and a frame, until the record can be found or 30 passes are used up.
  for (int i = 0; i < 30 && DB_GetICS(0x600) == nullptr; ++i) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    Frame();
  }
  ASSERT_NE(DB_GetICS(0x600), nullptr);
  TestEntry* shape = TestEntry::Create(0x600, 6, 0);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->flags, SDE_STATIC | SDE_LOADED | SDE_RESOLVED | SDE_READY);
  EXPECT_EQ(shape->data, DB_GetICS(0x600));
  // The data come straight from the dataset's record, so nothing was queued.
  EXPECT_EQ(streamer->pending, 0u);
  EXPECT_EQ(StreamMgr::FindEntry(0x600, 6), shape);
  EXPECT_EQ(TestEntry::Create(0x601, 6, 0), nullptr) << "in no file and no dataset";
  EXPECT_EQ(TestEntry::Create(0x600, 5, 0), nullptr) << "a type datasets do not serve";
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 1);
  shape->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(0x600, 6), nullptr) << "a static entry goes at once";
  EXPECT_NE(DB_GetICS(0x600), nullptr) << "its record stays the dataset's";
}

TEST_F(StreamMgrTest, ADiscErrorIsReportedOncePerEpisode) {
  Start();
  StreamMgr::SetDVDErrorCB(OnError, nullptr);
  // A run of codes other than zero counts as one episode, and a zero ends it. The 5 in frame 1
  // calls back once and stays quiet through frame 4; after the zeros in frames 5 and 6, the 4 in
  // frame 7 makes the second call.
  const int codes[] = {0, 5, 5, 5, 5, 0, 0, 4, 4};
  const int calls[] = {0, 1, 1, 1, 1, 1, 1, 2, 2};
  for (size_t i = 0; i < std::size(codes); ++i) {
    ContentMgr::mErrorCode = codes[i];
    Frame();
    EXPECT_EQ(gErrors, calls[i]) << "frame " << i;
  }
  EXPECT_EQ(gLastError, 4);
  // The code is static and would outlive this test.
  ContentMgr::mErrorCode = 0;
}

TEST_F(StreamMgrTest, AnEntryCreatedTwiceIsFreedOnTheSecondDelete) {
  disc.Add("city_r.wii", IndexFile({{0x10, 1}}));
  disc.Add("city_t.wii", IndexFile({{0x30, 3}}));
  Start();
  StreamMgr::AddStreamFile(0, "city_r", 100);
  StreamMgr::AddStreamFile(3, "city_t", 100);
  UntilReady();
  // Taken before the first Create, so that the comparison after the last Delete shows the record
  // went back to its pool.
  const int freePages = StreamMgr::mpMgr->memory->GetEntryPool(0)->freeCount;
  TestEntry* e = TestEntry::Create(0x10, 0, 0);
  EXPECT_EQ(TestEntry::Create(0x10, 0, 0), e);
  EXPECT_EQ(e->references, 2u);
  Frame();
  // References go from 2 to 1 here, so the entry stays; the next Delete brings them to 0 and frees
  // it.
  e->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(0x10, 0), e);
  e->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(0x10, 0), nullptr);
  EXPECT_EQ(gLog.back(), "delete 10");
  EXPECT_EQ(StreamMgr::mpMgr->memory->GetEntryPool(0)->freeCount, freePages);

  // A texture that has been read waits for the next update.
  TestEntry* t = TestEntry::Create(0x30, 3, 0);
  TestEntry::Create(0x30, 3, 0);
  Frame();
  t->Delete(0);
  t->Delete(0);
  // Its last reference is gone, but it sits in the delayed list and can still be found until
  // Update has run.
  EXPECT_EQ(StreamMgr::FindEntry(0x30, 3), t);
  EXPECT_EQ(DynArray_NumElements(StreamMgr::mpMgr->delayed), 1);
  Frame();
  EXPECT_EQ(StreamMgr::FindEntry(0x30, 3), nullptr);
  EXPECT_EQ(gLog.back(), "delete 30");
  EXPECT_EQ(StreamMgr::mpMgr->allocatedBytes, 0u);
  EXPECT_EQ(StreamDataEntry::mgMemAllocated, 0u);
}

TEST_F(StreamMgrTest, DeletingAnEntryWhoseReadIsQueuedWithdrawsItAndDeletesAtOnce) {
  StartWith(3, "city_t", IndexFile({{0x30, 3}, {0x31, 4}}));
  TestEntry* queued = TestEntry::Create(0x30, 3, 0);
  EXPECT_EQ(streamer->pending, 1u);
  queued->Delete(0);
  EXPECT_EQ(streamer->pending, 0u) << "the read is withdrawn";
  EXPECT_EQ(StreamMgr::FindEntry(0x30, 3), nullptr) << "and the entry deleted at once, a texture too";
  // The lone "delete" line also shows that the entry was never resolved.
  EXPECT_EQ(gLog, std::vector<std::string>{"delete 30"});

  // A read the disc thread has taken cannot be withdrawn: the entry waits.
  TestEntry* handed = TestEntry::Create(0x31, 3, 0);
  _IOPRequestData records[4];
  // Calling the loader directly takes the request off the queue, as the disc thread would, without
  // reading it yet.
  ASSERT_EQ(IopStreamer::RequestListLoaderCB(records, 4, streamer), 1);
  handed->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(0x31, 3), handed);
  EXPECT_EQ(gLog.size(), 1u);
  // The queue is empty, so nothing is served; Update sees a read not yet done and must keep the
  // entry, whose memory the read will still write to.
  Frame();
  EXPECT_EQ(StreamMgr::FindEntry(0x31, 3), handed) << "not yet read";
  StreamStandIn_Complete(records, 1);
  Frame();
  EXPECT_EQ(StreamMgr::FindEntry(0x31, 3), nullptr) << "deleted once read";
  EXPECT_EQ(gLog.back(), "delete 31");
  EXPECT_EQ(StreamMgr::mpMgr->allocatedBytes, 0u);
}

int gOutsideReads = 0;
// The sum tells both number and kind of the calls: 100 is exactly one cancelled read, 1 one that
// ended normally, 101 one of each and 200 two cancelled ones.
void NoteOutsideRead(void*) { gOutsideReads += IopStreamer::IsCancelling() ? 100 : 1; }

TEST_F(StreamMgrTest, DestroyEndsEveryReadWithItsCallbackAndResolvesNothingItCancelled) {
  StartWith(3, "city_t", IndexFile({{0x30, 3}}));
  gOutsideReads = 0;
  TestEntry::Create(0x30, 3, 0);
  alignas(32) static u8 dest[64];
  // Filled with something other than zero, so that the zeros found later must have been written by
  // the cancelling.
  std::memset(dest, 0xAA, sizeof dest);
  // This request is made on the queue directly, with no entry behind it; its callback is the only
  // way to learn that it ended.
  ASSERT_EQ(streamer->AddRequest(FileOf(3, 100), 1, 0, 64, dest, NoteOutsideRead, nullptr, 0), 1);
  StreamMgr::Destroy();  // the stand-in reads nothing: both reads are cancelled
  EXPECT_EQ(gOutsideReads, 100) << "called back once, as cancelled";
  EXPECT_EQ(dest[0], 0) << "a cancelled read reads as zeros";
  // With start position 0, rfind can match only at the beginning of the line, so npos means that
  // the line is no "resolve" line.
  for (const std::string& line : gLog) EXPECT_EQ(line.rfind("resolve", 0), std::string::npos) << line;
}

TEST_F(StreamMgrTest, ADestroyedEntryIsMarkedDead) {
  Start();
  alignas(16) u8 record[sizeof(TestEntry)];
  // The entry is built in a local array, whose bytes can still be looked at after the destructor
  // has run. The leading :: picks the global placement new, so no operator new of the class is
  // considered.
  auto* e = ::new (record) TestEntry(0x77, 0, 0, 0);
  EXPECT_EQ(e->flags, SDE_NOT_FOUND) << "in no file and no dataset";
  // Where the fields lie, to read the record's bytes once the entry is gone.
  auto at = [&](const void* field) { return size_t(static_cast<const u8*>(field) - record); };
  const size_t words[] = {at(&e->id), at(&e->position), at(&e->size)};
  const size_t data = at(&e->data), references = at(&e->references), flags = at(&e->flags);
  // Only the destructor is called; there is nothing to free, as the memory is the array above.
  e->~TestEntry();
  std::vector<u8> bytes(record, record + sizeof record);
  auto word = [&](size_t i) {
    u32 v;
    // Copied byte by byte, as an offset into a byte vector promises no alignment for a u32.
    std::memcpy(&v, bytes.data() + i, sizeof v);
    return v;
  };
  for (size_t i : words) EXPECT_EQ(word(i), SDE_DEAD);
  uintptr_t pointer;
  std::memcpy(&pointer, bytes.data() + data, sizeof pointer);
  EXPECT_EQ(pointer, uintptr_t(SDE_DEAD));
  EXPECT_EQ(bytes[references], SDE_DEAD_BYTE);
  EXPECT_EQ(bytes[references + 1], 0);
  EXPECT_EQ(bytes[flags], SDE_DEAD_BYTE);
}

// The user pointer is the callback's label, so label "a" on entry 0x10 logs "a 10".
void Ran(StreamDataEntry* e, void* user) { gLog.push_back(Note(static_cast<const char*>(user), e->id)); }

TEST_F(StreamMgrTest, ResolveCallbacksRunNewestFirstOnceAndAtOnceOnAResolvedEntry) {
  StartWith(0, "city_r", IndexFile({{0x10, 1}}));
  TestEntry* e = TestEntry::Create(0x10, 0, 0);
  // Arrays rather than literals, because the user pointer is a void* without const.
  char a[] = "a", b[] = "b", c[] = "c";
  EXPECT_EQ(e->AddResolveCallback(Ran, a, 1), 1);
  EXPECT_EQ(e->AddResolveCallback(Ran, b, 2), 1);
  EXPECT_EQ(e->AddResolveCallback(Ran, c, 3), 1);
  // The third argument of AddResolveCallback is the key by which a callback is taken out again; a
  // key no longer there gives 0.
  EXPECT_EQ(e->DeleteResolveCallback(2), 1);
  EXPECT_EQ(e->DeleteResolveCallback(2), 0);
  Frame();
  EXPECT_EQ(gLog, (std::vector<std::string>{"resolve 10 0", "c 10", "a 10"}));
  // A 0 means that nothing was stored: the callback already ran inside the call.
  EXPECT_EQ(e->AddResolveCallback(Ran, b, 4), 0);
  EXPECT_EQ(gLog.back(), "b 10") << "ran before the answer";
  EXPECT_EQ(e->callbacks, nullptr);
  // Nodes of run, deleted and never stored callbacks are all back in the pool while the entry
  // still lives.
  EXPECT_EQ(StreamDataEntry::mpCBPool->freeCount, int(SDE_CB_NODES));
}

TEST_F(StreamMgrTest, APersistentEntryIsKeptSuspendedAndResumedWithoutARead) {
  StartWith(0, "city_r", IndexFile({{0x10, 1}}));
  TestEntry* e = TestEntry::Create(0x10, 0, 1);
  // A persistent Create takes no reference; the entry is held by its persistence alone.
  EXPECT_EQ(e->references, 0u);
  EXPECT_EQ(StreamMgr::mpMgr->typePersistent[0], 1u);
  EXPECT_EQ(StreamMgr::mpMgr->persistentBytes, 128u);
  Frame();
  EXPECT_EQ(e->flags, SDE_LOADED | SDE_PERSISTENT | SDE_SUSPENDED) << "read, but nobody holds it";
  EXPECT_EQ(TestEntry::Create(0x10, 0, 1), e);
  EXPECT_TRUE(e->flags & SDE_SUSPENDED) << "a persistent Create leaves it suspended";
  // The first plain Create takes a reference and resolves the data already in memory, which is the
  // "resolve 10 0" in the log below. Deleting that reference suspends the entry, and the next
  // plain Create resumes it.
  EXPECT_EQ(TestEntry::Create(0x10, 0, 0), e);
  EXPECT_EQ(streamer->pending, 0u);
  EXPECT_EQ(e->references, 1u);
  e->Delete(0);
  EXPECT_EQ(TestEntry::Create(0x10, 0, 0), e);
  EXPECT_EQ(gLog, (std::vector<std::string>{"resolve 10 0", "suspend 10", "resume 10"}));
  // Delete(1) takes away the persistence and Delete(0) a reference; the entry goes when neither is
  // left.
  e->Delete(1);
  EXPECT_EQ(StreamMgr::mpMgr->typePersistent[0], 0u);
  EXPECT_EQ(StreamMgr::FindEntry(0x10, 0), e) << "still held";
  e->Delete(1);
  EXPECT_EQ(e->references, 1u) << "Delete(1) of an entry no longer persistent does nothing";
  e->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(0x10, 0), nullptr);
  EXPECT_EQ(StreamMgr::mpMgr->persistentBytes, 0u);
}

TEST_F(StreamMgrTest, CreateGivesNullWhenTheEntryOrCallbackPoolIsUsedUpOrNoMemoryCanBeHad) {
  disc.Add("city_a.wii", IndexFile({{0x50, 1}, {0x51, 2}, {0x52, 3}}));
  disc.Add("city_r.wii", IndexFile({{0x10, 1}}));
  Start();
  StreamMgr::AddStreamFile(5, "city_a", 100);
  StreamMgr::AddStreamFile(0, "city_r", 100);
  UntilReady();
  // A pool used up is said once until it has room again, as a script asking
  // for an element each frame would ask.
  const std::string usedUp =
      "StreamDataEntry: the entry pool of type 5 is used up (2 entries); further requests are refused unsaid until "
      "one is freed\n";
  StreamDataEntry* second = nullptr;
  // Round 0 fills the pool with two entries. Round 1 frees one and takes it again, which makes the
  // pool full anew, so the message is due once more.
  for (int round = 0; round < 2; ++round) {
    OutputCapture out;
    if (second) {
      second->Delete(0);
    } else {
      ASSERT_NE(TestEntry::Create(0x50, 5, 0), nullptr);
    }
    second = TestEntry::Create(0x51, 5, 0);
    ASSERT_NE(second, nullptr);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(TestEntry::Create(0x52, 5, 0), nullptr) << "two type-5 records";
    EXPECT_EQ(out.Take(), usedUp) << "round " << round << ": once, and again once used up again";
  }
  OutputCapture quiet;
  // The lookup comes before a new record is taken, so a full pool does not matter here.
  EXPECT_NE(TestEntry::Create(0x51, 5, 0), nullptr) << "a live one is still found";

  // Takes every callback node, so that Create fails for want of one although the entry pool of
  // type 0 has room. The nodes go back right after, or the next check would fail for this reason
  // instead.
  std::vector<void*> nodes;
  while (void* n = StreamDataEntry::mpCBPool->AllocDataPage()) nodes.push_back(n);
  EXPECT_EQ(TestEntry::Create(0x10, 0, 0), nullptr);
  for (void* n : nodes) StreamDataEntry::mpCBPool->DeletePage(n);

  // City memory lent with nothing left in the lent range: no memory, no read.
  GridDefinition* g = CityGrid(8);
  ASSERT_NE(StreamMgr::LockCityMemory(4096, 0, 0), nullptr);
  // A refused Create must leave nothing behind, neither a queued read nor an entry that can be
  // found.
  const u32 pending = streamer->pending;
  EXPECT_EQ(TestEntry::Create(0x10, 0, 0), nullptr);
  EXPECT_EQ(streamer->pending, pending);
  EXPECT_EQ(StreamMgr::FindEntry(0x10, 0), nullptr);
  // Done at the first call: the live entries were made before the city memory was set up, so none
  // has to be read again.
  EXPECT_EQ(StreamMgr::UnlockCityMemory(), 1);
  StreamMgr::ReleaseCityMemory();
  Mem_Free(g);
}

// 1,995 persistent instances and 3 persistent meshes in the city's bin pool,
// all of them in the lent range.
TEST_F(StreamMgrTest, ReReadingAfterALendLeavesTenRequestSlotsAndGoesTypeAfterType) {
  std::vector<std::pair<u32, u8>> instances, meshes;
  for (u32 i = 0; i < 1995; ++i) instances.push_back({0x1000 + i, u8(i)});
  for (u32 i = 0; i < 3; ++i) meshes.push_back({0x9000 + i, u8(100 + i)});
  disc.Add("city_r.wii", IndexFile(instances));
  disc.Add("city_m.wii", IndexFile(meshes));
  Start();
  GridDefinition* g = CityGrid(2100);
  StreamMgr::AddStreamFile(0, "city_r", 100);
  StreamMgr::AddStreamFile(1, "city_m", 100);
  UntilReady();
  for (const auto& [id, seed] : instances) ASSERT_NE(TestEntry::Create(id, 0, 1), nullptr);
  // The instances are read before the meshes are asked for, which empties the queue in between.
  Frame();
  for (const auto& [id, seed] : meshes) ASSERT_NE(TestEntry::Create(id, 1, 1), nullptr);
  Frame();
  ASSERT_EQ(streamer->pending, 0u);
  MemPool* bin = StreamMgr::mpMgr->memory->GetBinPool(1);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->count - bin->freeCount, 1998);
  gLog.clear();

  const u32 citySize = StreamMgr::mpMgr->memory->citySize;
  u8* lent = static_cast<u8*>(StreamMgr::LockCityMemory(citySize, 0, 0));
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(gLog.size(), 1998u) << "every entry in the range is flushed";
  EXPECT_EQ(StreamMgr::mpMgr->nLent, 1998u);
  // With the old bytes gone, the data found after the unlock can only come from the disc.
  std::memset(lent, 0xEE, citySize);  // the borrower writes over it all
  // One instance goes during the lend: it is not re-read and its page comes back.
  StreamMgr::FindEntry(0x1000, 0)->Delete(1);
  // Drops the flush lines and those of the deletion, so that the log holds just what the unlock
  // brings about.
  gLog.clear();

  std::vector<int> pendingAfter;
  int result = 0;
  for (int frame = 0; frame < 10 && !result; ++frame) {
    result = StreamMgr::UnlockCityMemory();
    // Noted before Frame serves the queue, so each number is what that one Unlock call queued.
    pendingAfter.push_back(int(streamer->pending));
    Frame();
  }
  EXPECT_EQ(result, 1);
  // 1,998 entries less the deleted one make 3 + 1,990 + 4 = 1,997 reads. The meshes have a batch
  // to themselves, the instances fill the queue up to the ten slots kept free, the last 4 follow,
  // and the fourth call finds nothing left and returns 1.
  EXPECT_EQ(pendingAfter, (std::vector<int>{3, 1990, 4, 0}));
  ASSERT_EQ(gLog.size(), 1997u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gLog[i].substr(0, 11), "resolve 900") << "the meshes first";
  EXPECT_EQ(gLog[3].substr(0, 9), "resolve 1") << "then the instances";
  for (const std::string& line : gLog) EXPECT_EQ(line.back(), '1') << "a re-read: " << line;
  // Checks a sample of 21 instances, starting at 1 because instance 0 was deleted during the lend.
  for (u32 i = 1; i < instances.size(); i += 97)
    EXPECT_TRUE(HoldsBytes(StreamMgr::FindEntry(instances[i].first, 0), 100, instances[i].second)) << i;
  EXPECT_TRUE(HoldsBytes(StreamMgr::FindEntry(0x9002, 1), 100, 102));
  EXPECT_EQ(bin->count - bin->freeCount, 1997) << "the page freed while locked is free again";
  StreamMgr::DeletePrestreamedData(0);
  Frame();
  EXPECT_EQ(StreamMgr::GetNumEntries(-1), 0);
  EXPECT_EQ(bin->freeCount, bin->count);
  StreamMgr::ReleaseCityMemory();
  Mem_Free(g);
}

// Entries let go while their re-read after a lend waits: one still queued
// loses its read and goes at once; one the thread holds goes once its read
// has landed. Neither is resolved again.
TEST_F(StreamMgrTest, AnEntryLetGoWhileItsReReadWaitsIsNeverCalledBack) {
  disc.Add("city_r.wii", IndexFile({{0x1000, 1}, {0x1001, 2}, {0x1002, 3}}));
  Start();
  GridDefinition* g = CityGrid(8);
  StreamMgr::AddStreamFile(0, "city_r", 100);
  UntilReady();
  for (u32 id : {0x1000u, 0x1001u, 0x1002u}) ASSERT_NE(TestEntry::Create(id, 0, 1), nullptr);
  Frame();
  ASSERT_NE(StreamMgr::LockCityMemory(StreamMgr::mpMgr->memory->citySize, 0, 0), nullptr);
  ASSERT_EQ(StreamMgr::mpMgr->nLent, 3u);
  // The 0 says that re-reads are still under way; the unlock has to be called again later.
  ASSERT_EQ(StreamMgr::UnlockCityMemory(), 0);
  ASSERT_EQ(streamer->pending, 3u);
  gLog.clear();

  StreamMgr::FindEntry(0x1000, 0)->Delete(1);
  EXPECT_EQ(streamer->pending, 2u) << "its queued re-read is withdrawn";
  EXPECT_EQ(StreamMgr::FindEntry(0x1000, 0), nullptr);

  _IOPRequestData records[1];
  ASSERT_EQ(IopStreamer::RequestListLoaderCB(records, 1, streamer), 1);
  StreamDataEntry* handed = StreamMgr::FindEntry(0x1001, 0);
  // The test does not assume which of the two waiting reads is handed out first. The destination
  // in the record tells: if it is the data of 0x1001, then 0x1002 is the one kept.
  const u32 keptId = handed->data == records[0].dest ? 0x1002 : 0x1001;
  if (keptId == 0x1001) handed = StreamMgr::FindEntry(0x1002, 0);
  // Kept apart because the entry is gone when the id is needed for the last checks.
  const u32 handedId = handed->id;
  handed->Delete(1);
  EXPECT_EQ(StreamMgr::FindEntry(handedId, 0), handed) << "its read is in the thread's hands";
  StreamStandIn_Complete(records, 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(StreamMgr::FindEntry(handedId, 0), nullptr) << "gone once its read landed";
  // Neither 0x1000 nor the handed entry has a "resolve" line; only the kept one was resolved, as a
  // re-read.
  EXPECT_EQ(gLog, (std::vector<std::string>{"delete 1000", Note("resolve", keptId, 1), Note("delete", handedId)}));
  EXPECT_EQ(StreamMgr::UnlockCityMemory(), 1);
  StreamMgr::DeletePrestreamedData(0);
  Frame();
  StreamMgr::ReleaseCityMemory();
  Mem_Free(g);
}

TEST_F(StreamMgrTest, TheCellPhaseReadsTheCellsBlockWithPriorityFirst) {
  DuplBlockDesc start{0, {}};
  // The cell's block carries its own copy of element 0x100, which the index file holds as well;
  // 0x200 is in the index file only.
  start.tables[1] = {{0x100, std::string(30, 'i')}};
  DuplFileDesc d;
  d.cells = {{0xA1, {start}}};
  DuplFileLayout at;
  // The baker also fills in the layout, from which the expected sizes and offsets below are taken.
  disc.Add("city_s.wii", Bake_DuplDataFile(d, &at));
  disc.Add("city_r.wii", IndexFile({{0x100, 1}, {0x200, 2}}));
  Start();
  StreamMgr::AddStreamFile(0, "city_r", 100);
  StreamMgr::AddStreamFile(STREAM_DUPL_TYPE, "city_s", 0);
  EXPECT_TRUE(StreamMgr::IsBlockCellRequests());
  UntilReady();
  EXPECT_FALSE(StreamMgr::IsBlockCellRequests());
  EXPECT_TRUE(StreamMgr::IsAddCityRequest());

  StreamMgr::SetGameCell(0xA1, 0);
  EXPECT_EQ(streamer->priorityOnly, 1u);
  EXPECT_EQ(streamer->cellDataLoading, 1u);
  // The block's size rounded up to 16 bytes: 40 would count as 48.
  EXPECT_EQ(streamer->priorityBytes, (at.FindBlock(0xA1, 0)->size + 15) / 16 * 16);
  EXPECT_TRUE(StreamMgr::IsBlockCellRequests());
  Frame();
  EXPECT_FALSE(StreamMgr::IsBlockCellRequests());
  TestEntry* fromCell = TestEntry::Create(0x100, 0, 0, 1);
  TestEntry* fromIndex = TestEntry::Create(0x200, 0, 0, 0);
  EXPECT_EQ(fromCell->file, FileOf(STREAM_DUPL_TYPE, 0)) << "the duplicated data come first";
  // Positions count in units of 16 bytes, so an offset of 64 is position 4.
  EXPECT_EQ(fromCell->position, at.FindAsset(1, 0x100)->offset / 16);
  EXPECT_EQ(fromIndex->file, FileOf(0, 100));
  StreamMgr::StopCellReq();
  // The phase does not end with the call, because the read for fromCell is still queued; it ends
  // in the Update after that read is served.
  EXPECT_EQ(StreamMgr::mpMgr->cellPhase, 1u) << "cell data were requested";
  StreamStandIn_Serve(streamer);
  StreamMgr::Update(1.0f / 60);
  EXPECT_EQ(StreamMgr::mpMgr->cellPhase, 0u);
  EXPECT_EQ(streamer->priorityOnly, 0u);
}

}  // namespace

}  // namespace stream_mgr_test
