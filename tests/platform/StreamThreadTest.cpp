#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Mem.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/File.h"
#include "platform/PlatformStream.h"
#include "platform/StreamThread.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/DiscLayer.h"

namespace {

TEST(PlatformStreamSpan, CoversEveryRecordFromTheLowestStartToTheLargestEnd) {
  WiiFile a, b;
  struct Case {
    std::vector<_IOPRequestData> records;
    bool ok;
    u64 lo, span;
  } cases[] = {
      {{{100, 0, 64, nullptr, nullptr, &a}, {110, 0, 64, nullptr, nullptr, &a}, {200, 0, 512, nullptr, nullptr, &a}},
       true,
       1600,
       2112},
      // An earlier record that ends after the last one is still covered.
      {{{100, 0, 4000, nullptr, nullptr, &a}, {110, 0, 16, nullptr, nullptr, &a}, {200, 0, 512, nullptr, nullptr, &a}},
       true,
       1600,
       4000},
      // Records with no file neither start nor end the span.
      {{{2, 0, 8, nullptr, nullptr, nullptr},
        {10, 0, 20, nullptr, nullptr, &a},
        {90, 0, 9999, nullptr, nullptr, nullptr}},
       true,
       160,
       32},
      {{{2, 0, 8, nullptr, nullptr, nullptr}, {3, 0, 8, nullptr, nullptr, nullptr}}, false, 0, 0},
      {{{2, 0, 8, nullptr, nullptr, &a}, {3, 0, 8, nullptr, nullptr, &b}}, false, 0, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    u64 lo = 0, span = 0;
    EXPECT_EQ(PlatformStream_Span(c.records.data(), u32(c.records.size()), &lo, &span), c.ok) << i;
    if (!c.ok) continue;
    EXPECT_EQ(lo, c.lo) << i;
    EXPECT_EQ(span, c.span) << i;
  }
}

// Hands out prepared batches, one per loader call.
struct Loader {
  std::mutex lock;
  std::deque<std::vector<_IOPRequestData>> batches;
  int calls = 0;
};
Loader gLoader;

int LoadBatch(_IOPRequestData* records, int max, void* user) {
  auto* loader = static_cast<Loader*>(user);
  std::lock_guard<std::mutex> g(loader->lock);
  ++loader->calls;
  if (loader->batches.empty()) return 0;
  std::vector<_IOPRequestData> batch = loader->batches.front();
  loader->batches.pop_front();
  int n = int(batch.size()) < max ? int(batch.size()) : max;
  std::memcpy(records, batch.data(), size_t(n) * sizeof(_IOPRequestData));
  return n;
}

// A completion that holds the platform thread until the test lets it go;
// once let go (TearDown does, whatever the test reached), it holds no more.
std::atomic<int> gHeld{0};
void HoldingCompletion(void*, int) {
  int free = 0;
  if (!gHeld.compare_exchange_strong(free, 1)) return;
  while (gHeld.load() == 1) std::this_thread::yield();
}

class StreamThreadTest : public ::testing::Test {
 protected:
  static u32 HeapBytesInUse() {
    Mem_Init();
    u32 used = 0;
    for (Heap* h : {Mem_pCore1Heap, Mem_pCore2Heap, Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap}) used += h->used;
    return used;
  }
  void SetUp() override {
    OSInit();
    heapBefore = HeapBytesInUse();
    disc.AddPattern("stream.bin", 8000, 1);
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
    handle = CDVD_Open("stream.bin", 0);
    ASSERT_NE(handle, nullptr);
    file = CDVD_GetFileP(handle);
    {
      std::lock_guard<std::mutex> g(gLoader.lock);
      gLoader.batches.clear();
      gLoader.calls = 0;
    }
    streamSetRequestLoader(LoadBatch, &gLoader);
  }
  void TearDown() override {
    gHeld = 2;  // a held completion would keep the platform thread from stopping
    // The threads stop before the drive is let go: a read still retrying
    // would otherwise go on into a destination its test no longer has.
    CDVD_Destroy();
    DVD_SetDriveStatus(0);
    OS_SetFixedStep(false);
    // Nothing may be left running into a buffer.
    EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
    DiscLayer_Destroy();
    EXPECT_EQ(HeapBytesInUse(), heapBefore) << "everything the table and threads took is given back";
  }

  _IOPRequestData Request(u32 sector, u32 size, void* dest, u32* status, bool withFile = true) {
    return {sector, 0, size, dest, status, withFile ? file : nullptr};
  }
  void Queue(std::vector<_IOPRequestData> batch) {
    std::lock_guard<std::mutex> g(gLoader.lock);
    gLoader.batches.push_back(std::move(batch));
  }
  // As the stream manager's collection point: take the finished count.
  int Collect() {
    streamWaitIdle();
    streamLockReqAccess();
    int n = streamNumOfLoadedReq();
    streamRequestReceived(n);
    streamUnLockReqAccess();
    return n;
  }
  static void ExpectFileBytes(const u8* p, u32 offset, u32 size) {
    for (u32 i = 0; i < size; ++i) ASSERT_EQ(p[i], TempDisc::PatternByte(offset + i, 1)) << "byte " << offset + i;
  }

  TempDisc disc;
  u32 heapBefore = 0;
  CDVDFile* handle = nullptr;
  WiiFile* file = nullptr;
};

TEST_F(StreamThreadTest, BatchOfSeveralIsOneSpanReadCopiedOut) {
  alignas(32) u8 a[4000], b[16], c[512];
  u32 status[3] = {};
  Queue({Request(100, 4000, a, &status[0]), Request(110, 16, b, &status[1]), Request(200, 512, c, &status[2])});
  streamActivateThread();
  EXPECT_EQ(Collect(), 3);
  for (u32 s : status) EXPECT_EQ(s, 0xFFFFFFFFu);
  ExpectFileBytes(a, 1600, 4000);
  ExpectFileBytes(b, 1760, 16);
  ExpectFileBytes(c, 3200, 512);
  // One read from byte 1,600 covering all three.
  EXPECT_EQ(file->info.fileInfo.cb.offset, 1600u);
  EXPECT_EQ(file->info.fileInfo.cb.length, 4000u);
  EXPECT_EQ(streamIsIdle(), 1);
}

TEST_F(StreamThreadTest, SingleRequestsAndFilelessBatches) {
  // Deterministic time: sleeps only give way, and one collection still takes
  // every batch queued before it, through both slots.
  OS_SetFixedStep(true);
  alignas(32) u8 one[100];
  std::memset(one, 0, sizeof one);
  u32 status[4] = {};
  Queue({Request(3, 100, one, &status[0])});
  Queue({Request(5, 64, nullptr, &status[1], false), Request(9, 64, nullptr, &status[2], false)});
  Queue({Request(1, 64, nullptr, &status[3], false)});
  streamActivateThread();
  EXPECT_EQ(Collect(), 4);
  for (u32 s : status) EXPECT_EQ(s, 0xFFFFFFFFu);
  ExpectFileBytes(one, 48, 100);
  EXPECT_EQ(file->info.fileInfo.cb.offset, 48u + 96) << "its tail was the last read";
  // The loader has nothing more: the batches stay idle until woken again.
  int calls = gLoader.calls;
  EXPECT_EQ(Collect(), 0);
  EXPECT_GT(gLoader.calls, calls);
  EXPECT_EQ(streamIsIdle(), 1);
}

TEST_F(StreamThreadTest, RequestsBeyondTheDrivesReachReadAsZerosInsteadOfStalling) {
  alignas(32) u8 one[64], a[64], b[64];
  std::memset(one, 0xAA, sizeof one);
  std::memset(a, 0xAA, sizeof a);
  std::memset(b, 0xAA, sizeof b);
  u32 status[3] = {};
  const u32 k2GB = 0x80000000u / 16;
  Queue({Request(k2GB, 64, one, &status[0])});
  Queue({Request(k2GB - 2, 64, a, &status[1]), Request(k2GB + 8, 64, b, &status[2])});
  streamActivateThread();
  EXPECT_EQ(Collect(), 3);
  for (u32 s : status) EXPECT_EQ(s, 0xFFFFFFFFu);
  for (const u8* p : {one, a, b})
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
}

bool WaitFor(bool (*done)()) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(StreamThreadTest, DriveErrorIsRetriedAndSeenByTheStreamSide) {
  alignas(32) u8 a[64], b[64];
  u32 status[2] = {};
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Queue({Request(0, 64, a, &status[0]), Request(4, 64, b, &status[1])});
  streamActivateThread();
  EXPECT_EQ(Collect(), 0) << "the collection point does not wait for the drive";
  // The request thread may not have taken the batch yet on a busy machine;
  // once it has, the batch stays out until the drive is well.
  ASSERT_TRUE(WaitFor([] { return streamIsIdle() == 0; }));
  OSSleepTicks(OSMillisecondsToTicks(30));  // a few retries
  EXPECT_EQ(status[0], 0u);
  EXPECT_EQ(streamIsDVDError(), DVD_STATE_NO_DISK);
  EXPECT_EQ(streamIsIdle(), 0);
  DVD_SetDriveStatus(0);
  EXPECT_EQ(Collect(), 2) << "once the drive is well, the collection point waits for the retry";
  ExpectFileBytes(b, 64, 64);
  EXPECT_EQ(streamIsDVDError(), 0);
}

TEST_F(StreamThreadTest, FatalErrorStays) {
  ContentMgr::mErrorCode = DVD_STATE_FATAL_ERROR;
  EXPECT_EQ(streamIsDVDError(), -1);
  ContentMgr::mErrorCode = 0;
  EXPECT_EQ(streamIsDVDError(), -1);
}

TEST_F(StreamThreadTest, SoundCodeTwoKeepsTheLastCode) {
  ContentMgr::mErrorCode = DVD_STATE_RETRY;
  EXPECT_EQ(streamIsDVDError(), DVD_STATE_RETRY);
  ContentMgr::mErrorCode = 2;
  EXPECT_EQ(streamIsDVDError(), DVD_STATE_RETRY);
  ContentMgr::mErrorCode = 0;
  EXPECT_EQ(streamIsDVDError(), 0);
}

TEST_F(StreamThreadTest, PlatformThreadIsBusyUntilItsCompletionHasReturned) {
  // The slot is free again before the completion runs; the collection point
  // must still wait for the batch to be handed back.
  // The platform thread reads the record until the batch is handed back.
  static _IOPRequestData record;
  record = Request(0, 64, nullptr, nullptr, false);
  gHeld = 0;
  PlatformStreamMgr_AddBatch(1, &record, HoldingCompletion, nullptr);
  ASSERT_TRUE(WaitFor([] { return gHeld.load() == 1; }));
  EXPECT_FALSE(PlatformStreamMgr_IsIdle());
  gHeld = 2;
  EXPECT_TRUE(WaitFor([] { return PlatformStreamMgr_IsIdle(); }));
}

TEST_F(StreamThreadTest, ABatchWithNoFreeSlotWaitsForOneInsteadOfBeingDropped) {
  alignas(32) u8 a[64];
  std::memset(a, 0xAA, sizeof a);
  u32 status = 0;
  PlatformStreamMgr_Destroy();  // no slot takes a batch now
  Queue({Request(2, 64, a, &status)});
  streamActivateThread();
  ASSERT_TRUE(WaitFor([] { return gLoader.calls > 0; }));
  EXPECT_EQ(Collect(), 0);
  EXPECT_EQ(streamIsIdle(), 0) << "the batch is kept";
  EXPECT_EQ(status, 0u);
  PlatformStreamMgr_Create(2);
  EXPECT_EQ(Collect(), 1);
  EXPECT_EQ(status, 0xFFFFFFFFu);
  ExpectFileBytes(a, 32, 64);
  EXPECT_EQ(streamIsIdle(), 1);
}

TEST_F(StreamThreadTest, ShutdownWhileTheDriveFailsLeavesNoReadInFlight) {
  // Kept past the body: should the shutdown leave the read behind, it would
  // write here, seen below, instead of into a stack that is gone.
  alignas(32) static u8 a[64];
  static u32 status;
  std::memset(a, 0xAA, sizeof a);
  status = 0;
  DVD_SetDriveStatus(DVD_STATE_RETRY);
  Queue({Request(0, 64, a, &status)});
  streamActivateThread();
  EXPECT_EQ(Collect(), 0);
  ASSERT_TRUE(WaitFor([] { return streamIsIdle() == 0; })) << "the batch is out";
  OSSleepTicks(OSMillisecondsToTicks(30));  // a few retries
  CDVD_Destroy();
  EXPECT_EQ(DVDContentMgr::mReadsInProgress, 0);
  // The drive is well again: a read still in flight would now end.
  DVD_SetDriveStatus(0);
  OSSleepTicks(OSMillisecondsToTicks(30));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], 0xAA) << i;
  EXPECT_EQ(status, 0u);
}

TEST_F(StreamThreadTest, AFileClosedWhileItsReadWaitsForTheDriveStaysUntilTheReadIsDone) {
  CDVDFile* second = CDVD_Open("stream.bin", 0);
  ASSERT_NE(second, nullptr);
  alignas(32) u8 a[64];
  std::memset(a, 0xAA, sizeof a);
  u32 status = 0;
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Queue({{0, 0, 64, a, &status, CDVD_GetFileP(second)}});
  streamActivateThread();
  ASSERT_TRUE(WaitFor([] { return streamIsIdle() == 0; }));
  // Its owner gives up on the file while the read retries; the destination
  // is the owner's to keep until the read is done.
  CDVD_Close(second);
  EXPECT_EQ(CDVD_nOpen, 1);
  OSSleepTicks(OSMillisecondsToTicks(30));  // a few retries after the close
  DVD_SetDriveStatus(0);
  EXPECT_EQ(Collect(), 1);
  EXPECT_EQ(status, 0xFFFFFFFFu);
  ExpectFileBytes(a, 0, 64);
  // TearDown's count of the heaps shows the record was closed after all.
}

WiiFile* gLastFile = nullptr;

TEST_F(StreamThreadTest, AFileClosedWithEveryPlaceAsideTakenStaysUntilItsReadIsDone) {
  // Twenty files closed while one stalled batch names them all fill every
  // place aside; the twenty-first, closed while a second batch names it,
  // must still not be closed under its read.
  alignas(32) static u8 dest[CDVD_MAX_FILES + 1][64];
  std::memset(dest, 0xAA, sizeof dest);
  std::vector<CDVDFile*> handles = {handle};
  while (handles.size() < size_t(CDVD_MAX_FILES)) {
    handles.push_back(CDVD_Open("stream.bin", 0));
    ASSERT_NE(handles.back(), nullptr);
  }
  std::vector<_IOPRequestData> first;
  for (u32 i = 0; i < CDVD_MAX_FILES; ++i) first.push_back({i * 4, 0, 64, dest[i], nullptr, CDVD_GetFileP(handles[i])});
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Queue(std::move(first));
  streamActivateThread();
  ASSERT_TRUE(WaitFor([] { return streamIsIdle() == 0; }));
  for (CDVDFile* h : handles) CDVD_Close(h);
  CDVDFile* last = CDVD_Open("stream.bin", 0);
  ASSERT_NE(last, nullptr);
  gLastFile = CDVD_GetFileP(last);
  Queue({{100, 0, 64, dest[CDVD_MAX_FILES], nullptr, gLastFile}});
  streamActivateThread();
  ASSERT_TRUE(WaitFor([] { return streamIsReadingFile(gLastFile) != 0; }));
  CDVD_Close(last);
  EXPECT_EQ(CDVD_nOpen, 0);
  DVD_SetDriveStatus(0);
  EXPECT_EQ(Collect(), CDVD_MAX_FILES + 1);
  for (u32 i = 0; i < CDVD_MAX_FILES; ++i) ExpectFileBytes(dest[i], i * 64, 64);
  ExpectFileBytes(dest[CDVD_MAX_FILES], 1600, 64);
  // TearDown's count of the heaps shows every record was closed after all.
}

TEST_F(StreamThreadTest, ShutdownWhileReadsAreUnderWayFreesTheFilesOnlyOnceTheThreadHasStopped) {
  // Two handles on one file make a batch that cannot be one span: its records
  // are read one by one. The drive holds the batch until it is let go just
  // before the shutdown, however fast the thread, so the platform thread is
  // reading when the table closes its files.
  CDVDFile* second = CDVD_Open("stream.bin", 0);
  ASSERT_NE(second, nullptr);
  enum { kRecords = 400 };
  alignas(32) static u8 dest[kRecords][64];
  std::memset(dest, 0xAA, sizeof dest);
  std::vector<_IOPRequestData> batch;
  for (u32 i = 0; i < kRecords; ++i)
    batch.push_back({i * 4, 0, 64, dest[i], nullptr, i % 2 ? CDVD_GetFileP(second) : file});
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  Queue(std::move(batch));
  streamActivateThread();
  ASSERT_TRUE(WaitFor([] { return streamIsIdle() == 0; })) << "the batch is being read";
  EXPECT_EQ(dest[0][63], 0xAA) << "held by the drive";
  DVD_SetDriveStatus(0);
  CDVD_Destroy();
  // TearDown's count of the heaps shows both records were closed.
}

}  // namespace
