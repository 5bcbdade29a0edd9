/*
 * Checks the two index readers, VarArrayCd and CDuplDataFile, against files baked in memory and
 * put on a temporary disc, both whole and damaged. Building a reader queues its first read; Frame
 * then serves and collects the queued reads, and the reader's Update acts on what has arrived and
 * moves its state on. A test therefore calls Start first, builds a reader, and alternates Frame
 * with Update. The fixture owns the streamer and the readers through raw pointers, so a test that
 * deletes a reader itself must also null the pointer, or TearDown would delete it again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/IopStreamer.h"
#include "data/StreamIndex.h"
#include "platform/CDVD.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/StreamStandIn.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/IndexFiles.h"

namespace stream_index_test {

namespace {

// Since 13 is odd, the pattern repeats only after 256 bytes, and two seeds differ at every index.
// Data read from the wrong element or a shifted offset therefore does not compare equal by chance.
std::vector<u8> Bytes(size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = u8(i * 13 + seed);
  return v;
}

std::string Str(size_t n, u8 seed) {
  std::vector<u8> v = Bytes(n, seed);
  return std::string(v.begin(), v.end());
}

// Overwrites four bytes in place, high byte first, so 60 becomes 00 00 00 3C. The string must
// already reach at + 4, as nothing here grows it.
void PutU32(std::string& file, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) file[at + i] = char(v >> (24 - 8 * i));
}

// The index readers over a disc made for the test, with the two stream
// threads stood in for on the test's thread.
class StreamIndexTest : public FreshMemory {
 protected:
  // The readers go before the streamer because deleting one withdraws its queued reads from it. A
  // pointer the test has nulled is skipped by delete.
  void TearDown() override {
    delete va;
    delete dupl;
    Stop();
    FreshMemory::TearDown();
  }
  void Stop() {
    delete streamer;
    streamer = nullptr;
    // Makes a second Stop harmless: one test stops after each of its cases, and TearDown then
    // calls this again. The disc layers are torn down only if Start brought them up.
    if (!started) return;
    CDVD_Destroy();
    DiscLayer_Destroy();
    started = false;
  }
  void Start() {
    started = true;
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
    streamDestroy();  // the stand-in serves the queue
    streamer = new IopStreamer;
  }
  // Serving completes the reads and ReceiveRequests collects them, in that order, so a read queued
  // before the call has arrived by its end. The batches served are returned so that a test can
  // check sector and size. No reader's Update is called here; the test must do that.
  StandInBatches Frame() {
    StandInBatches served = StreamStandIn_Serve(streamer);
    streamer->ReceiveRequests();
    return served;
  }
  void WalkVarArray() {
    // The bound of 20 frames turns a reader that is stuck between states into a failed expectation
    // instead of an endless loop.
    for (int i = 0; i < 20 && va->state != VarArrayCd::READY && va->state != VarArrayCd::NOT_OPEN; ++i) {
      Frame();
      va->Update();
    }
  }
  // The duplicated-data file ready, with cell 0xA1 current when asked.
  void ReadyDupl(bool enterA = true) {
    dupl = new CDuplDataFile("city_s");
    for (int i = 0; i < 5 && dupl->state != CDuplDataFile::READY && dupl->state != CDuplDataFile::NOT_OPEN; ++i) {
      Frame();
      dupl->Update();
    }
    // A failing ASSERT returns from this helper only, not from the test that called it, so the
    // test goes on with a reader that is not ready.
    ASSERT_EQ(dupl->state, u32(CDuplDataFile::READY));
    if (!enterA) return;
    // The 1 says a block read was started. The cell is usable only after a Frame has brought the
    // block in and Update has taken it over.
    ASSERT_EQ(dupl->OnCellChange(0xA1, 0), 1);
    Frame();
    EXPECT_EQ(dupl->Update(), 1);
    ASSERT_TRUE(dupl->IsReady());
  }

  TempDisc disc;
  bool started = false;
  IopStreamer* streamer = nullptr;
  VarArrayCd* va = nullptr;
  CDuplDataFile* dupl = nullptr;
};

VarArrayImageDesc ThreeElements() {
  VarArrayImageDesc d;
  d.alignExp = 4;
  d.buckets = 2;
  d.conversionId = 0xC0DE;
  // The sizes cover both cases of the 128-byte rounding: 200 is read as 256, while 128 is already
  // whole and stays 128.
  d.elements = {{0x111, Bytes(200, 1)}, {0x222, Bytes(40, 2)}, {0x333, Bytes(128, 3)}};
  return d;
}

TEST_F(StreamIndexTest, VarArrayCdWalksItsStatesAndReadsAnElementInWhole128ByteSteps) {
  const std::string file = Bake_VarArrayCdFile(ThreeElements());
  disc.Add("city_r.wii", file);
  Start();
  va = new VarArrayCd("city_r");
  EXPECT_EQ(va->state, VarArrayCd::HEADER_PENDING);
  std::vector<int> states;
  for (int frame = 0; frame < 12 && va->state != VarArrayCd::READY; ++frame) {
    Frame();
    // Update returns 0 even in the call that reaches READY; the first 1 comes from the call after
    // it. The eight states recorded below include that last step, so the sequence fixes the number
    // of frames as well as the order.
    EXPECT_EQ(va->Update(), 0);
    states.push_back(va->state);
  }
  EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 3, 4, 4, 4, 5}));
  EXPECT_EQ(va->Update(), 1);
  EXPECT_EQ(va->conversionId, 0xC0DEu);
  // Positions count 16-byte units, hence the division here and the multiplication by 16 wherever
  // the file is indexed below.
  EXPECT_EQ(va->dataPosition, VarArrayCd_DataOffset(ThreeElements()) / 16);

  u32 position = 0, size = 0;
  ASSERT_EQ(va->Find(0x111, &position, &size), 1);
  EXPECT_EQ(size, 256u);
  // Only the element's own 200 bytes are compared; the other 56 of the 256 reported are not part
  // of it.
  EXPECT_EQ(file.substr(position * 16, 200), Str(200, 1));
  ASSERT_EQ(va->Find(0x333, &position, &size), 1);
  EXPECT_EQ(size, 128u);
  EXPECT_EQ(file.substr(position * 16, 128), Str(128, 3));
  // A value other than 0 beforehand proves that a failed Find writes the size itself.
  size = 7;
  EXPECT_EQ(va->Find(0x444, &position, &size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(StreamIndexTest, VarArrayCdRefusesIndexesItsFileCannotHold) {
  const std::string good = Bake_VarArrayCdFile(ThreeElements());
  const u32 dataOffset = VarArrayCd_DataOffset(ThreeElements());
  struct Case {
    const char* what;
    std::string bytes;
    // False where the constructor already gives up. Where true, the file opens and is refused only
    // once some of its content has been read.
    bool opensAtFirst;
  };
  std::string pastEnd = good, tooSmall = good;
  // One byte more than the file holds is the smallest load size that must be refused.
  PutU32(pastEnd, 28, u32(good.size() + 1));
  PutU32(tooSmall, 28, 60);
  std::string shortIndex = good;
  PutU32(shortIndex, 28, 70);  // the index needs more
  std::string flipped = good;
  flipped[0] = char(flipped[0] ^ 0xFF);
  std::string random = Str(good.size(), 91);
  const Case cases[] = {
      {"no file", "", false},
      {"empty", "", false},
      {"a folder", "", false},
      {"shorter than a header and a table", good.substr(0, 40), false},
      {"load size past the end", pastEnd, true},
      {"load size below a header and a table", tooSmall, true},
      {"index cut by the load size", shortIndex, true},
      {"data area cut off", good.substr(0, dataOffset + 100), true},
      {"first byte flipped", flipped, true},
      {"random bytes", random, true},
  };
  // The label decides what is put on the disc when there are no bytes: "empty" adds a file of no
  // length, "a folder" adds a file below the name so that the name is a directory, and "no file"
  // adds nothing. Rewording either of the two labels compared here would change what its case
  // tests.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "f" + std::to_string(i) + ".wii";
    if (cases[i].bytes.size() || std::string(cases[i].what) == "empty") disc.Add(name, cases[i].bytes);
    if (std::string(cases[i].what) == "a folder") disc.Add(name + "/inside", "x");
  }
  Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const u32 failures = StreamIndex_Failures();
    OutputCapture out;
    va = new VarArrayCd(("f" + std::to_string(i)).c_str());
    EXPECT_EQ(va->state != VarArrayCd::NOT_OPEN, cases[i].opensAtFirst) << cases[i].what;
    WalkVarArray();
    EXPECT_EQ(va->state, VarArrayCd::NOT_OPEN) << cases[i].what;
    // Named once, and counted once for the loader that added it.
    const std::string said = out.Take();
    const std::string name = "\"f" + std::to_string(i) + ".wii\"";
    EXPECT_NE(said.find(name), std::string::npos) << cases[i].what << ": " << said;
    // The first and last occurrence being the same place means the file is named exactly once.
    EXPECT_EQ(said.find(name), said.rfind(name)) << cases[i].what << ": " << said;
    EXPECT_EQ(StreamIndex_Failures(), failures + 1) << cases[i].what;
    // A refused index answers 1, as a ready one does, so a caller polling Update does not wait for
    // it for ever. Find simply reports nothing.
    EXPECT_EQ(va->Update(), 1) << cases[i].what;
    u32 position, size;
    EXPECT_EQ(va->Find(0x111, &position, &size), 0) << cases[i].what;
    delete va;
    va = nullptr;
    // A refusal must leave neither a queued read nor an open file behind, whichever state it
    // happened in.
    EXPECT_EQ(streamer->pending, 0u) << cases[i].what;
    EXPECT_EQ(CDVD_nOpen, 0) << cases[i].what;
  }
}

// Cell 0xA1 entered from nowhere; 0xB2 entered from 0xA1; 0xC3 from 0xA1 too.
DuplFileDesc TenThousandBytes() {
  DuplFileDesc d;
  // The first value is the cell come from, with 0 for nowhere. The index into tables is the type
  // later given to FindData, so 0x100 is found under type 1 only.
  DuplBlockDesc startOfA{0, {}};
  startOfA.tables[0] = {{0xCE, Str(40, 1)}};
  startOfA.tables[1] = {{0x100, Str(30, 2)}};
  startOfA.tables[3] = {{0x300, Str(70, 3)}};
  DuplBlockDesc bFromA{0xA1, {}};
  bFromA.tables[1] = {{0x101, Str(20, 4)}};
  bFromA.tables[5] = {{0x500, Str(16, 5)}};
  d.cells = {{0xA1, {startOfA}}, {0xB2, {bFromA}}};
  // These sizes put the table at 6,144 and the trailer at 8,192, and leave the file's end off a
  // 2,048-byte boundary.
  d.dataRegion = 6144;
  d.length = 10000;
  return d;
}

TEST_F(StreamIndexTest, DuplicatedDataFileReadsTrailerTableAndTheStartBlockOfACell) {
  DuplFileLayout at;
  const std::string file = Bake_DuplDataFile(TenThousandBytes(), &at);
  ASSERT_EQ(file.size(), 10000u);
  ASSERT_EQ(at.tableSize, 100u);
  disc.Add("city_s.wii", file);
  Start();
  dupl = new CDuplDataFile("city_s");
  EXPECT_EQ(dupl->state, u32(CDuplDataFile::TRAILER_PENDING));
  StandInBatches served = Frame();
  ASSERT_EQ(served.size(), 1u);
  // Request sectors count 16-byte units: 512 x 16 = 8,192, and below 384 x 16 = 6,144.
  EXPECT_EQ(served[0][0].sector, 512u) << "the trailer is at byte 8,192";
  EXPECT_EQ(served[0][0].size, 16u);
  EXPECT_EQ(dupl->Update(), 0);
  served = Frame();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0][0].sector, 384u) << "the table is read from byte 6,144";
  // The table's 100 bytes are rounded up to seven units of 16.
  EXPECT_EQ(served[0][0].size, 112u);
  EXPECT_EQ(dupl->Update(), 1);
  EXPECT_EQ(dupl->state, u32(CDuplDataFile::READY));
  // READY means that the table is loaded; IsReady also needs the block of a current cell, and none
  // has been entered.
  EXPECT_FALSE(dupl->IsReady());

  EXPECT_EQ(dupl->OnCellChange(0xA1, 0), 1);
  EXPECT_EQ(dupl->state, u32(CDuplDataFile::BLOCK_PENDING));
  served = Frame();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0][0].sector, at.FindBlock(0xA1, 0)->offset / 16) << "the start block";
  EXPECT_EQ(dupl->Update(), 1);
  EXPECT_TRUE(dupl->IsReady());
  u32 position = 0, size = 0;
  ASSERT_EQ(dupl->FindData(1, 0x100, &position, &size), 1);
  EXPECT_EQ(position, at.FindAsset(1, 0x100)->offset / 16);
  // The asset's 30 bytes are reported as 32, the next multiple of 16.
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(dupl->FindData(0, 0xCE, nullptr, nullptr), 1);
  EXPECT_EQ(dupl->FindData(3, 0x100, &position, &size), 0);
  EXPECT_EQ(dupl->FindData(5, 0x500, &position, &size), 0) << "another cell's asset";

  // No block of 0xB2 is entered from nowhere; cell 0 clears the current cell.
  EXPECT_EQ(dupl->OnCellChange(0xB2, 0), 0);
  EXPECT_FALSE(dupl->IsReady());
  EXPECT_EQ(dupl->OnCellChange(0, 0), 0);
  EXPECT_EQ(dupl->currentCell, 0u);
}

TEST_F(StreamIndexTest, APreloadedBlockThatHasArrivedIsCurrentInTheSameCall) {
  disc.Add("city_s.wii", Bake_DuplDataFile(TenThousandBytes()));
  Start();
  ReadyDupl();
  const u32 cells[] = {0xB2, 0xC3};  // 0xC3 is in no table
  dupl->OnPreloadCellHash(0xA1, cells, 2);
  // Only 0xB2 has a block entered from 0xA1, so the unknown cell takes up no preload.
  EXPECT_EQ(dupl->nPreloads, 1u);
  Frame();
  EXPECT_EQ(dupl->Update(), 1);
  // Here 0 means that nothing has to be waited for, not that the cell was refused; IsReady tells
  // the two apart.
  EXPECT_EQ(dupl->OnCellChange(0xB2, 0xA1), 0);
  EXPECT_EQ(dupl->state, u32(CDuplDataFile::READY)) << "no state 4";
  EXPECT_TRUE(dupl->IsReady());
  EXPECT_EQ(dupl->FindData(5, 0x500, nullptr, nullptr), 1);
  EXPECT_EQ(dupl->nPreloads, 0u);

  // Still on its way: the change waits for it in state 4.
  ASSERT_EQ(dupl->OnCellChange(0xA1, 0), 1);
  Frame();
  dupl->Update();
  dupl->OnPreloadCellHash(0xA1, cells, 2);
  // No Frame has run since the preload was asked for, so its read cannot have arrived.
  EXPECT_EQ(dupl->OnCellChange(0xB2, 0xA1), 1);
  EXPECT_EQ(dupl->state, u32(CDuplDataFile::BLOCK_PENDING));
  EXPECT_FALSE(dupl->IsReady());
  Frame();
  EXPECT_EQ(dupl->Update(), 1);
  EXPECT_TRUE(dupl->IsReady());
  EXPECT_EQ(dupl->FindData(1, 0x101, nullptr, nullptr), 1);
}

TEST_F(StreamIndexTest, DuplicatedDataFileRefusesSizesItsFileCannotHold) {
  DuplFileLayout at;
  const std::string good = Bake_DuplDataFile(TenThousandBytes(), &at);
  std::string bigTable = good, blockPastEnd = good, assetPastEnd = good;
  // 9,000 is less than the file's 10,000 bytes but more than the 8,192 ahead of the trailer, so
  // comparing it with the file size alone would not catch it.
  PutU32(bigTable, at.trailerOffset, 9000);
  // Cell 0xA1's arrays follow the table's two elements: previous, offset, size.
  PutU32(blockPastEnd, at.tableOffset + 32 + 4 + 40 + 8, 9990);
  // The cell-record asset of 0xA1's block: {id, offset, size} after the header and bucket.
  PutU32(assetPastEnd, at.FindBlock(0xA1, 0)->offset + 36 + 4, 9980);
  struct Case {
    const char* what;
    std::string bytes;
    int state;  // after reading the table
    bool assetFound;
  } cases[] = {
      {"trailer cut short", good.substr(0, 8192 + 10), CDuplDataFile::NOT_OPEN, false},
      {"cell table larger than the file", bigTable, CDuplDataFile::NOT_OPEN, false},
      {"block past the end", blockPastEnd, CDuplDataFile::NOT_OPEN, false},
      {"asset past the end", assetPastEnd, CDuplDataFile::READY, false},
      {"a whole file", good, CDuplDataFile::READY, true},
  };
  // One file name serves all the cases, so the disc is started anew for each and stopped before
  // the next file replaces it. The undamaged file comes last, to show that the refusals come from
  // the damage.
  for (Case& c : cases) {
    disc.Add("city_s.wii", c.bytes);
    Start();
    OutputCapture quiet;
    dupl = new CDuplDataFile("city_s");
    for (int i = 0; i < 4; ++i) {
      Frame();
      dupl->Update();
    }
    EXPECT_EQ(int(dupl->state), c.state) << c.what;
    EXPECT_EQ(dupl->Update(), 1) << c.what;
    dupl->OnCellChange(0xA1, 0);
    Frame();
    dupl->Update();
    EXPECT_EQ(dupl->FindData(0, 0xCE, nullptr, nullptr), c.assetFound ? 1 : 0) << c.what;
    delete dupl;
    dupl = nullptr;
    Stop();
  }
}

// Forty cells entered from 0xA1: more read-ahead than the reads a file may
// have outstanding.
TEST_F(StreamIndexTest, CompletedReadsAreNeverDroppedAndReadsStayWithinTheSlots) {
  DuplFileDesc d = TenThousandBytes();
  d.dataRegion = 0;
  for (u32 i = 0; i < 40; ++i) {
    DuplBlockDesc fromA{0xA1, {}};
    fromA.tables[1] = {{0x1000 + i, Str(16, u8(i))}};
    d.cells.push_back({0x2000 + i, {fromA}});
  }
  disc.Add("city_s.wii", Bake_DuplDataFile(d));
  Start();
  ReadyDupl();
  std::vector<u32> cells;
  for (u32 i = 0; i < 40; ++i) cells.push_back(0x2000 + i);
  OutputCapture quiet;
  dupl->OnPreloadCellHash(0xA1, cells.data(), 40);
  EXPECT_EQ(dupl->nPreloads, u32(DUPL_MAX_PRELOADS));
  // Offers cells 16 to 39 once more, to push the reads up to their limit.
  dupl->OnPreloadCellHash(0xA1, cells.data() + 16, 24);
  EXPECT_EQ(dupl->outstanding, DUPL_READ_SLOTS - 1) << "one read is kept for the cell entered";
  // The last cell takes the read held back from the preloads, which fills the slots; the next cell
  // that needs a read gets none.
  EXPECT_EQ(dupl->OnCellChange(0x2000 + 39, 0xA1), 1);
  EXPECT_EQ(dupl->outstanding, DUPL_READ_SLOTS);
  EXPECT_EQ(dupl->OnCellChange(0x2000 + 38, 0xA1), 0) << "no read past the slots";
  EXPECT_EQ(dupl->OnCellChange(0x2000 + 39, 0xA1), 0);
  EXPECT_EQ(streamer->pending, DUPL_READ_SLOTS);
  Frame();
  // Frame has collected the reads but Update has not run, so the completions must be held together
  // until it does.
  EXPECT_EQ(dupl->nSlots, DUPL_READ_SLOTS) << "every completed read kept";
  dupl->Update();
  EXPECT_EQ(dupl->outstanding, 0u);
  EXPECT_EQ(dupl->OnCellChange(0x2000 + 20, 0xA1), 0) << "a preload that arrived";
  EXPECT_TRUE(dupl->IsReady());
  EXPECT_EQ(dupl->FindData(1, 0x1000 + 20, nullptr, nullptr), 1);
}

TEST_F(StreamIndexTest, AnIndexThatGoesWithdrawsItsQueuedReadsAndLeavesHandedOnesToFreeThemselves) {
  disc.Add("city_s.wii", Bake_DuplDataFile(TenThousandBytes()));
  disc.Add("city_r.wii", Bake_VarArrayCdFile(ThreeElements()));
  Start();
  dupl = new CDuplDataFile("city_s");
  va = new VarArrayCd("city_r");
  EXPECT_EQ(streamer->pending, 2u);
  delete dupl;
  dupl = nullptr;
  EXPECT_EQ(streamer->pending, 1u);
  // The header read is with the disc thread, read but not yet collected,
  // when the index goes.
  _IOPRequestData handed[4];
  // Taking the request out through the callback, without collecting it, is what Frame cannot do:
  // it always collects in the same call.
  ASSERT_EQ(IopStreamer::RequestListLoaderCB(handed, 4, streamer), 1);
  StreamStandIn_Complete(handed, 1);
  delete va;
  va = nullptr;
  // A read already handed over cannot be withdrawn, so it still counts after its index is deleted.
  EXPECT_EQ(streamer->pending, 1u);
  // The index is gone by now, so collecting this read must only release it and not reach back into
  // the index.
  streamer->ReceiveRequests();
  EXPECT_EQ(streamer->pending, 0u);
}

}  // namespace

}  // namespace stream_index_test
