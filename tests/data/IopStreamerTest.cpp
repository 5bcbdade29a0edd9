/*
 * Tests the streamer's read queue on a disc made of two files: the order and grouping of requests,
 * their removal, and how they end. A request is queued by Add, handed over in a batch, and
 * finished by ReceiveRequests, which runs its callback and frees its slot. Some tests take batches
 * through StreamStandIn_Serve without starting the threads, so the counters can be read between
 * steps; the others run the threads and compare the bytes read. Callbacks note their tags in one
 * list shared by the tests. Positions count units of 16 bytes, sizes count bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "data/IopStreamer.h"
#include "platform/CDVD.h"
#include "platform/File.h"
#include "sdk/dvd/DVD.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/StreamStandIn.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

std::vector<int> gDone;
// The user pointer carries the tag itself as an integer, as Tag packs it, so gDone holds the tags
// in the order their callbacks ran.
void NoteDone(void* user) { gDone.push_back(int(reinterpret_cast<intptr_t>(user))); }
void* Tag(int i) { return reinterpret_cast<void*>(intptr_t(i)); }

// Two files on a disc made for the test; "a.bin" lies before "b.bin".
class IopStreamerTest : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    gDone.clear();
    disc.AddPattern("a.bin", 3 << 20, 1);
    disc.AddPattern("b.bin", 1 << 20, 2);
    DiscLayer_Create(disc);
  }
  // The streamer goes first, since its queued requests still hold the files closed on the next
  // line; the drive threads and the disc go only after both. Fixed step is switched off here so
  // that a test that set it does not change the next one.
  void TearDown() override {
    delete streamer;
    for (WiiFile* f : files) CFile::GetInstance()->CloseFile(f);
    if (threads) CDVD_Destroy();
    DiscLayer_Destroy();
    OS_SetFixedStep(false);
    FreshMemory::TearDown();
  }
  void Start(bool withThreads) {
    threads = withThreads;
    if (threads) CDVD_Create(1, 0);
    streamer = new IopStreamer;
    ASSERT_NE(streamer, nullptr);
    a = Open("a.bin");
    b = Open("b.bin");
    // The expected orders across files rest on this layout, so it is checked before a request is
    // queued.
    ASSERT_LT(CFile::GetInstance()->DiskOffset(a), CFile::GetInstance()->DiskOffset(b));
  }
  WiiFile* Open(const char* name) {
    WiiFile* f = CFile::GetInstance()->OpenFile(name, 0);
    files.push_back(f);
    return f;
  }
  u8* Buffer(u32 size) { return static_cast<u8*>(_Mem_AllocAlign(size, 5)); }
  // The tag serves twice, as the request's identifier and as its callback's user pointer, so
  // removal by identifier and the entries of gDone speak of the same number.
  int Add(WiiFile* f, u32 position, u32 size, int tag, s32 priority = 0, void* dest = nullptr) {
    return streamer->AddRequest(f, u32(tag), position, size, dest, NoteDone, Tag(tag), priority);
  }
  static std::vector<u32> Positions(const std::vector<_IOPRequestData>& batch) {
    std::vector<u32> out;
    for (const auto& r : batch) out.push_back(r.sector);
    return out;
  }

  TempDisc disc;
  IopStreamer* streamer = nullptr;
  bool threads = false;
  WiiFile* a = nullptr;
  WiiFile* b = nullptr;
  std::vector<WiiFile*> files;
};

TEST_F(IopStreamerTest, RequestCmpOrdersPriorityThenDiscPositionWithMarkersLast) {
  Start(false);
  // b's start is far past a's, so b at 0 lies after a at 10 on the disc.
  IopRequest aNear{10, 16, nullptr, 0, a, nullptr, nullptr, 0};
  IopRequest bStart{0, 16, nullptr, 0, b, nullptr, nullptr, 0};
  IopRequest bUrgent{0, 16, nullptr, 0, b, nullptr, nullptr, 5};
  // This marker has the highest priority here, 9, yet must sort after bUrgent with 5 and aNear
  // with 0: a marker position is weighed before priority.
  IopRequest handed{IOP_HANDED, 16, nullptr, 0, a, nullptr, nullptr, 9};
  IopRequest done{IOP_DONE, 16, nullptr, 0, a, nullptr, nullptr, 0};
  // Pairs of unlike requests are tried both ways round, since a sort needs the comparison to
  // change sign when its arguments are swapped.
  struct Case {
    const IopRequest* x;
    const IopRequest* y;
    int order;
  } cases[] = {
      {&aNear, &bStart, -1},   {&bStart, &aNear, 1}, {&bUrgent, &aNear, -1}, {&aNear, &bUrgent, 1}, {&aNear, &aNear, 0},
      {&bUrgent, &handed, -1}, {&handed, &aNear, 1}, {&handed, &done, -1},   {&done, &handed, 1},   {&done, &done, 0},
  };
  for (const Case& c : cases) {
    int got = IopStreamer::RequestCmp(c.x, c.y);
    // Only the sign counts: a result of -5 becomes 0 - 1 = -1.
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.x->position << " vs " << c.y->position;
  }
}

TEST_F(IopStreamerTest, BatchesKeepToOneFileOnePriorityAndTheSpan) {
  Start(false);
  // Queued out of order; the loader sorts them.
  Add(b, 0, 100, 1);
  Add(a, 0x10000 + 10, 4096, 2);  // within 1 MB of a's first
  Add(a, 0x10000, 4096, 3);
  // It starts 65436 units past 0x10000, which is 1046976 bytes; with its 2000 bytes it ends at
  // 1048976, 400 past the 1048576 of 1 MB. The start alone would fit, so the span is measured to a
  // request's end.
  Add(a, 0x10000 + 0x10000 - 100, 2000, 4);  // ends past 1 MB from 0x10000: next batch
  Add(a, 5, 64, 5, 2);                       // priority: alone, first
  Add(a, 6, 64, 6, 3);                       // higher priority still
  StandInBatches batches = StreamStandIn_Serve(streamer);
  ASSERT_EQ(batches.size(), 5u);
  EXPECT_EQ(Positions(batches[0]), std::vector<u32>{6});
  EXPECT_EQ(Positions(batches[1]), std::vector<u32>{5});
  EXPECT_EQ(Positions(batches[2]), (std::vector<u32>{0x10000, 0x10000 + 10}));
  EXPECT_EQ(Positions(batches[3]), std::vector<u32>{0x20000 - 100});
  EXPECT_EQ(Positions(batches[4]), std::vector<u32>{0});
  EXPECT_EQ(batches[4][0].file, b);
  // The tag in a batch entry is not the identifier given to Add: these requests were added with 1
  // to 6 and all show 0.
  for (const auto& batch : batches)
    for (const auto& r : batch) EXPECT_EQ(r.tag, 0u);
  // The last read served is b's 100 bytes at 0, rounded up to whole units: 115 / 16 = 7.
  EXPECT_EQ(streamer->nextSector, 0u + (100 + 15) / 16);
  // Handing a request takes its bytes off priorityBytes at once, but pending and priorityCount
  // keep counting it until ReceiveRequests collects it.
  EXPECT_EQ(streamer->priorityBytes, 0u);
  EXPECT_EQ(streamer->allHanded, 0u) << "handed requests stayed behind the last batch";
  EXPECT_EQ(streamer->pending, 6u);
  EXPECT_EQ(streamer->priorityCount, 2u);

  streamer->ReceiveRequests();
  EXPECT_EQ(gDone.size(), 6u);
  EXPECT_EQ(streamer->pending, 0u);
  EXPECT_EQ(streamer->priorityCount, 0u);
  EXPECT_EQ(streamNumOfLoadedReq(), 0);
  EXPECT_TRUE(streamer->requestPool.freeCount == int(IOP_MAX_REQUESTS));
}

TEST_F(IopStreamerTest, BatchLimitsCountAndPriorityOnly) {
  Start(false);
  // Queued from 100 down to 96, so the ascending pairs expected below come from the sorting and
  // not from the order of adding.
  for (int i = 0; i < 5; ++i) Add(a, u32(100 - i), 16, i);
  Add(a, 200, 16, 9, 1);
  streamer->priorityOnly = 1;
  // A batch holds at most two requests here, so the five plain ones later go out as two, two and
  // one.
  StandInBatches batches = StreamStandIn_Serve(streamer, 2);
  ASSERT_EQ(batches.size(), 1u);  // the priority request; nothing else while priority-only
  EXPECT_EQ(Positions(batches[0]), std::vector<u32>{200});
  EXPECT_FALSE(streamer->allHanded);
  streamer->priorityOnly = 0;
  batches = StreamStandIn_Serve(streamer, 2);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(Positions(batches[0]), (std::vector<u32>{96, 97}));
  EXPECT_EQ(Positions(batches[1]), (std::vector<u32>{98, 99}));
  EXPECT_EQ(Positions(batches[2]), std::vector<u32>{100});
  // The last batch left handed requests behind it in the queue, so the queue
  // is not marked as all handed; the loader still finds nothing more.
  _IOPRequestData spare[4];
  EXPECT_EQ(IopStreamer::RequestListLoaderCB(spare, 4, streamer), 0);

  // A batch that takes the whole queue marks it all handed until the next add.
  streamer->ReceiveRequests();
  Add(a, 10, 16, 0);
  Add(a, 11, 16, 0);
  EXPECT_EQ(StreamStandIn_Serve(streamer, 4).size(), 1u);
  EXPECT_EQ(streamer->allHanded, 1u);
  Add(a, 12, 16, 0);
  EXPECT_EQ(streamer->allHanded, 0u);
  // Collected, so that the stream layer counts no loaded request for the next test.
  streamer->ReceiveRequests();
}

TEST_F(IopStreamerTest, HandedRequestsCannotBeRemoved) {
  Start(false);
  Add(a, 40, 32, 7);
  Add(a, 50, 32, 8, 1);
  Add(a, 60, 32, 7);
  EXPECT_EQ(streamer->priorityBytes, 32u);
  // A removal needs both the identifier and the position to match, and takes the request's share
  // off the priority counters.
  EXPECT_EQ(streamer->RemoveRequestBySector(8, 50), 1);
  EXPECT_EQ(streamer->priorityCount, 0u);
  EXPECT_EQ(streamer->priorityBytes, 0u);
  EXPECT_EQ(streamer->RemoveRequestBySector(8, 50), 0);
  EXPECT_EQ(streamer->RemoveRequestBySector(9, 40), 0);  // another id
  StreamStandIn_Serve(streamer, 1, 1);                   // hands 40 only
  EXPECT_EQ(streamer->RemoveRequestBySector(7, 40), 0);
  // Handing overwrites the position with IOP_HANDED, so 40 no longer matches; asking for the
  // marker itself must not reach the request either, as its read is already under way.
  EXPECT_EQ(streamer->RemoveRequestBySector(7, IOP_HANDED), 0);
  EXPECT_EQ(streamer->RemoveRequestBySector(7, 60), 1);
  EXPECT_EQ(streamer->pending, 1u);
  streamer->ReceiveRequests();
  // Only the request that was handed calls back; the two removed ones leave without a callback.
  EXPECT_EQ(gDone, std::vector<int>{7});
}

TEST_F(IopStreamerTest, AFullQueueRefusesTheNextRequest) {
  Start(false);
  for (u32 i = 0; i < IOP_MAX_REQUESTS; ++i) ASSERT_EQ(Add(a, i, 16, 0), 1);
  OutputCapture out;
  EXPECT_EQ(Add(a, 5000, 16, 1), 0);
  EXPECT_NE(out.Take().find("queue is full"), std::string::npos);
  EXPECT_EQ(streamer->pending, IOP_MAX_REQUESTS);
  // One removal frees one slot, and the request refused above is then accepted.
  EXPECT_EQ(streamer->RemoveRequestBySector(0, 7), 1);
  EXPECT_EQ(Add(a, 5000, 16, 1), 1);
}

TEST_F(IopStreamerTest, RemovingByUserTakesThatRequestOnlyAndNeverAHandedOne) {
  Start(false);
  // The same identifier and position in two files.
  ASSERT_EQ(Add(a, 40, 16, 1), 1);
  ASSERT_EQ(Add(b, 40, 16, 1), 1);
  EXPECT_EQ(streamer->RemoveRequestByUser(NoteDone, Tag(2)), 0);
  // Both requests match this callback and user, but one call takes just one of them.
  EXPECT_EQ(streamer->RemoveRequestByUser(NoteDone, Tag(1)), 1);
  ASSERT_EQ(streamer->pending, 1u);
  ASSERT_EQ(Add(b, 50, 16, 2), 1);
  // Whichever of the two is left sorts before b at 50, so this single batch of one hands over tag
  // 1 and leaves tag 2 in the queue.
  StreamStandIn_Serve(streamer, 1, 1);
  EXPECT_EQ(streamer->RemoveRequestByUser(NoteDone, Tag(2)), 1) << "the later one was not handed";
  EXPECT_EQ(streamer->RemoveRequestByUser(NoteDone, Tag(1)), 0) << "handed";
  streamer->ReceiveRequests();
  EXPECT_EQ(gDone, std::vector<int>{1});
  EXPECT_EQ(streamer->pending, 0u);
}

// A read must land on the same frame in every run: only the collection point
// hands work to the thread.
TEST_F(IopStreamerTest, InFixedStepRunsOnlyTheCollectionWakesTheThread) {
  OS_SetFixedStep(true);
  Start(true);
  u8* dest = Buffer(64);
  ASSERT_EQ(Add(a, 8, 64, 3, 0, dest), 1);
  streamer->SendRequests();
  OSSleepTicks(OSMillisecondsToTicks(30));
  // The position is still 8 and not the handed marker after 30 ms, though SendRequests was called.
  // The single ReceiveRequests below then hands the read over, waits for it and runs its callback.
  EXPECT_EQ(streamer->requests[0]->position, 8u) << "not handed to the thread";
  streamer->ReceiveRequests();
  EXPECT_EQ(gDone, std::vector<int>{3});
  EXPECT_EQ(dest[0], TempDisc::PatternByte(8 * 16, 1));
  EXPECT_TRUE(streamer->isIdle(0));
  Mem_Free(dest);
}

TEST_F(IopStreamerTest, RealThreadsReadSortedBatchesAndCallBackOnTheMainThread) {
  OS_SetFixedStep(true);
  Start(true);
  EXPECT_TRUE(streamer->isIdle(0));
  // The requests mix both files, sizes that are not multiples of 16, a read of a whole megabyte
  // and one priority request, the fifth, whose tag is 4. The seed is that of the file's pattern, 1
  // for a and 2 for b.
  struct Want {
    WiiFile* file;
    u32 position, size;
    s32 priority;
    unsigned seed;
    u8* dest;
  } wants[] = {{b, 1000, 5000, 0, 2, nullptr},  {a, 0, 100, 0, 1, nullptr},     {a, 70000, 33, 0, 1, nullptr},
               {a, 64, 1 << 20, 0, 1, nullptr}, {a, 150000, 96, 4, 1, nullptr}, {b, 3, 8, 0, 2, nullptr}};
  int tag = 0;
  for (Want& w : wants) {
    w.dest = Buffer(w.size);
    ASSERT_EQ(Add(w.file, w.position, w.size, tag++, w.priority, w.dest), 1);
  }
  EXPECT_FALSE(streamer->isIdle(0));
  streamer->priorityOnly = 1;
  EXPECT_FALSE(streamer->isIdle(1));
  streamer->priorityOnly = 0;
  streamer->SendRequests();
  // The reads need several batches, so collection is repeated; the limit of 20 rounds makes a
  // stuck queue fail the test instead of hanging it.
  for (int frame = 0; frame < 20 && gDone.size() < 6; ++frame) streamer->ReceiveRequests();
  ASSERT_EQ(gDone.size(), 6u);
  EXPECT_EQ(gDone[0], 4) << "the priority request is served first";
  EXPECT_TRUE(streamer->isIdle(0));
  EXPECT_TRUE(streamer->isIdle(1));
  // Every 97th byte is compared from the first on; 97 shares no factor with 16, so the samples
  // fall on changing offsets within the units.
  for (const Want& w : wants)
    for (u32 i = 0; i < w.size; i += 97)
      ASSERT_EQ(w.dest[i], TempDisc::PatternByte(w.position * 16 + i, w.seed)) << w.position << " + " << i;
  for (const Want& w : wants) Mem_Free(w.dest);
}

TEST_F(IopStreamerTest, AQueueThatGoesEndsEveryReadWithItsCallback) {
  OS_SetFixedStep(true);
  Start(true);
  // With the drive well the threads still read what is queued; with the drive
  // in error the reads are cancelled once the threads have stopped, and read
  // as zeros.
  for (bool driveWell : {true, false}) {
    SCOPED_TRACE(driveWell);
    if (!streamer) streamer = new IopStreamer;
    gDone.clear();
    DVD_SetDriveStatus(driveWell ? 0 : DVD_STATE_NO_DISK);
    u8* dest[2] = {Buffer(64), Buffer(64)};
    // Filled with a value other than zero, so that the zeros of a cancelled read can be told from
    // a buffer nobody wrote.
    for (u8* d : dest) std::memset(d, 0xAA, 64);
    ASSERT_EQ(Add(a, 4, 64, 1, 0, dest[0]), 1);
    ASSERT_EQ(Add(b, 8, 64, 2, 0, dest[1]), 1);
    if (!driveWell) streamWaitIdle();  // one read is handed and waits for the drive
    IopStreamer* going = streamer;
    // Cleared before the delete so that TearDown does not delete it again and the next pass makes
    // a new one.
    streamer = nullptr;
    delete going;
    // Compared as a multiset: each callback must run exactly once, in either order.
    EXPECT_EQ(std::multiset<int>(gDone.begin(), gDone.end()), (std::multiset<int>{1, 2}));
    EXPECT_EQ(streamNumOfLoadedReq(), 0);
    for (int i = 0; i < 2; ++i)
      for (u32 k = 0; k < 64; ++k)
        ASSERT_EQ(dest[i][k], driveWell ? TempDisc::PatternByte((i ? 8 : 4) * 16 + k, unsigned(i + 1)) : 0)
            << i << " " << k;
    for (u8* d : dest) Mem_Free(d);
  }
  DVD_SetDriveStatus(0);
}

}  // namespace
