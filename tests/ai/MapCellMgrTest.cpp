// The AI map cells: the blob's fix-up and its checks, the cells kept around
// the current one, the path-request queue and the portal states kept in the
// mission's store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/map/MapArea.h"
#include "ai/map/MapCellMgr.h"
#include "core/Crc32.h"
#include "script/ScriptMgr.h"
#include "tests/ai/AiMapBuilder.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/Stage.h"

namespace mapcellmgr_test {

using namespace aimap;

// Follows AI map cells from raw blob to use: the fix-up that turns sizes into pointers, the
// manager that keeps the current cell and its neighbours, the recorded portal states laid over the
// baked ones, and the queue that shares out search time. The cell tests bake blobs, hand them to
// the streamer and step frames, since a cell has to be read before it can be fixed up, and fixed
// up before its neighbours are requested. Some damage the blob, its memory or the cell list on
// purpose. The request tests use only a fresh manager and a probe that records the units it is
// given.
u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

u32 Get32(const std::vector<u8>& b, size_t at) { return ImageBuilder_ReadU32(b.data() + at); }
// Stores the most significant byte first, the byte order of the blob, whatever the host uses.
void Put32(std::vector<u8>* b, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = u8(v >> (24 - 8 * i));
}

// Where the parts of a baked blob lie.
struct Layout {
  // Each part starts where the one before it ends, so the sizes have to be read in this order.
  // With two neighbours and 12 bytes of block A, the area lies at 0x40 + 12 + 8 = 0x54. Valid only
  // for a blob as baked, before the fix-up.
  size_t area, offsets, block, portals, persistent;
  explicit Layout(const std::vector<u8>& b) {
    area = 0x40 + Get32(b, 0x30) + 4 * Get32(b, 0x1c);
    offsets = area + 0x34;
    block = offsets + Get32(b, area + 0x14);
    portals = block + Get32(b, area + 0x18) + 4 * Get32(b, area + 0x04);
    persistent = portals + 28 * Get32(b, area + 0x08);
  }
};

// Two squares joined by a persistent portal.
AiMapBakeCell TwoSquares(u32 id, std::vector<u32> neighbours = {}, V_t min = {-5, -5, -5}, V_t max = {20, 10, 10}) {
  // The default box holds the origin, which makes the cell a candidate for the current one; tests
  // pass another box to prevent that. The squares stay at x 0..8 whatever the box.
  AiMapBakeCell c = Cell(id, min, max, std::move(neighbours));
  c.sectors = {Square(0, 0, 4, 4), Square(4, 0, 8, 4)};
  c.portals = {Portal(0, 1, {4, 0, 0}, {4, 0, 4}, false, "gate")};
  return c;
}

// Gives null for a cell that is absent or has no area, but does not check the index. Closed() goes
// straight through the result, so it needs a loaded cell.
const MapAreaPortalNew* PortalOf(u32 cell, u32 index) {
  const MapCellData* c = MapCellMgr::GetCell(cell);
  return c && c->area.get() ? &c->area.get()->portals.get()[index] : nullptr;
}
u32 Closed(u32 cell, u32 index) { return PortalOf(cell, index)->closed.get(); }

class MapCells : public Stage {
 protected:
  // Runs for every test of the fixture, including those that never brought the scripts up. The
  // manager goes first and the base stage last.
  void TearDown() override {
    MapCellMgr::Destroy();
    Stage_Down(STAGE_SCRIPTS, STAGE_SCRIPTS);
    Stage::TearDown();
  }
  void Scripts() { ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.scripts = {256, 32, 256}})); }
  // An entry read but not fixed up.
  AiMapStr* Loaded(u32 id) {
    // The caller owns the reference made here and gives it back with Delete(0). Frame() only reads
    // the data, which leaves the fix-up to the test.
    AiMapStr* e = AiMapStr::Create(id, 0);
    Frame();
    EXPECT_TRUE(e->flags & SDE_LOADED);
    return e;
  }
};

// The bare cell covers the empty case: without block A or sectors those two slots must be null,
// while the neighbours slot still points just past the header.
TEST_F(MapCells, FixUpSetsSlotsFromTheSizesOnce) {
  AiMapBakeCell withA = TwoSquares(0x10000, {0x20000, 0x30000});
  withA.blockA.assign(12, 0xAB);
  const AiMapBakeCell bare = Cell(0x20000, {0, 0, 0}, {1, 1, 1});
  Start({withA, bare});
  for (const AiMapBakeCell& c : {withA, bare}) {
    SCOPED_TRACE(c.id);
    AiMapStr* e = Loaded(c.id);
    auto* blob = static_cast<u8*>(e->data);
    ASSERT_EQ(MapCellMgr::FixUp(e), 1);
    EXPECT_TRUE(e->flags & SDE_RESOLVED);
    const auto* h = reinterpret_cast<const MapCellData*>(blob);
    EXPECT_EQ(h->blockA.get(), c.blockA.empty() ? nullptr : blob + 0x40);
    EXPECT_EQ(reinterpret_cast<const u8*>(h->neighbours.get()), blob + 0x40 + c.blockA.size());
    EXPECT_EQ(h->area.get() != nullptr, !c.sectors.empty());
    if (!c.sectors.empty()) {
      const MapAreaData* a = h->area.get();
      const u8* at = reinterpret_cast<const u8*>(a);
      EXPECT_EQ(at, blob + 0x40 + c.blockA.size() + 4 * c.neighbours.size());
      const MapAreaSectorNew* s = MapArea_GetSector(a, 1);
      EXPECT_EQ(reinterpret_cast<const u8*>(s->planes.get()), reinterpret_cast<const u8*>(s) + 36);
      EXPECT_EQ(reinterpret_cast<const u8*>(s->portalIndices.get()),
                reinterpret_cast<const u8*>(s->neighbours.get()) + 4 * s->portalCount);
      // The size comes from a newly baked blob, because the loaded one has already been through
      // the fix-up.
      EXPECT_EQ(a->end.get(), at + Get32(AiMapBake_Cell(c), 0x28));
    }
    // A second fix-up must succeed and change no byte; adding the bases again would move every
    // pointer.
    const std::vector<u8> once(blob, blob + e->size);
    EXPECT_EQ(MapCellMgr::FixUp(e), 1);
    EXPECT_EQ(std::vector<u8>(blob, blob + e->size), once);
    e->Delete(0);
  }
}

// Each case breaks one rule of an otherwise good blob. Two use sizes that wrap in 32 bits: 0x40 +
// 0xFFFFFFF0 comes to 0x30, and 4 * 0x40000000 comes to 0, so a check on the wrapped sum would let
// them pass. The overlap puts the second sector at 4, inside the first one's 36-byte record, and
// the short table has 4 bytes for two sectors that need 8.
TEST_F(MapCells, ABlobWhosePartsLieOutsideItIsRefused) {
  const std::vector<u8> good = AiMapBake_Cell(TwoSquares(0x10000));
  const Layout l(good);
  struct Case {
    const char* what;
    void (*patch)(std::vector<u8>*, const Layout&);
  } cases[] = {
      {"sector offset past the block",
       [](std::vector<u8>* b, const Layout& l) { Put32(b, l.offsets, Get32(*b, l.area + 0x18)); }},
      {"sector lists past the block", [](std::vector<u8>* b, const Layout& l) { (*b)[l.block + 0x17] = 255; }},
      {"sector records overlapping", [](std::vector<u8>* b, const Layout& l) { Put32(b, l.offsets + 4, 4); }},
      {"portal index past the count", [](std::vector<u8>* b, const Layout& l) { (*b)[l.block + 36 + 96 + 4 + 1] = 1; }},
      {"persistent index past the count", [](std::vector<u8>* b, const Layout& l) { Put32(b, l.persistent + 4, 1); }},
      {"offset table short", [](std::vector<u8>* b, const Layout& l) { Put32(b, l.area + 0x14, 4); }},
      {"area past the blob", [](std::vector<u8>* b, const Layout&) { Put32(b, 0x28, Get32(*b, 0x28) + 0x1000); }},
      {"block A past the blob", [](std::vector<u8>* b, const Layout&) { Put32(b, 0x30, 0xFFFFFFF0u); }},
      {"neighbours past the blob", [](std::vector<u8>* b, const Layout&) { Put32(b, 0x1c, 0x40000000u); }},
      {"header cut short", [](std::vector<u8>* b, const Layout&) { b->resize(40); }},
      {"cell id no multiple of 0x10000", [](std::vector<u8>* b, const Layout&) { Put32(b, 0, Get32(*b, 0) + 1); }},
      {"another cell's blob", [](std::vector<u8>* b, const Layout&) { Put32(b, 0, 0x7FFF0000u); }},
  };
  // Each streamed as the cell id it holds, but for what its case changes.
  u32 id = 0x10000;
  // The id is written before the patch because the last two cases alter it. The layout of the good
  // blob serves for all, as a new id moves no part.
  for (const Case& c : cases) {
    std::vector<u8> bad = good;
    Put32(&bad, 0, id += 0x10000);
    c.patch(&bad, l);
    files[STREAM_TYPE_AIMAP][id] = bad;
  }
  StartBlobs();
  // Starts from the same value as the loop above, so that each case meets the blob patched for it;
  // the first of them is 0x20000.
  id = 0x10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AiMapStr* e = Loaded(id += 0x10000);
    // A new capture for each case, so that an earlier refusal cannot satisfy a later one.
    OutputCapture out;
    EXPECT_EQ(MapCellMgr::FixUp(e), 0);
    EXPECT_NE(out.Take().find("refused"), std::string::npos);
    EXPECT_FALSE(e->flags & SDE_RESOLVED);
    e->Delete(0);
  }
}

TEST_F(MapCells, ARefusedStartCellIsReportedOnceAndHasNoSectors) {
  std::vector<u8> bad = AiMapBake_Cell(TwoSquares(0x10000));
  Put32(&bad, Layout(bad).offsets, 0x7FFF);
  files[STREAM_TYPE_AIMAP][0x10000] = bad;
  StartBlobs();
  MapCellMgr::SetStartCellID(0x10000);
  OutputCapture out;
  Step(4);
  const std::string said = out.Take();
  // Equal first and last positions mean a single report over the four steps, but two npos would be
  // equal as well, so the next line rules out silence.
  EXPECT_EQ(said.find("refused"), said.rfind("refused"));
  EXPECT_NE(said.find("refused"), std::string::npos);
  const V_t p = {2, 0, 2};
  EXPECT_EQ(MapArea_SectorFind(&p, nullptr, nullptr, 0), MAPAREA_NO_SECTOR);
  EXPECT_EQ(MapCellMgr::GetCellArea(0x10000), nullptr);
}

TEST_F(MapCells, TheStartCellHoldingTheOriginBecomesCurrentAndLoadsItsNeighbours) {
  Start({TwoSquares(0x10000, {0x20000, 0x30000}), TwoSquares(0x20000, {0x10000}, {30, 0, 0}, {40, 1, 1}),
         TwoSquares(0x30000, {0x10000}, {50, 0, 0}, {60, 1, 1})});
  // The first step reads and fixes up the start cell and lists its neighbours; the second makes
  // those usable.
  MapCellMgr::SetStartCellID(0x10000);
  Step();
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mnCurrent, 0);
  EXPECT_TRUE(Listed(0x20000) && Listed(0x30000));
  Step();
  // The far point lies in the box of 0x20000 but not in its squares, so the box alone decides
  // which cell a point belongs to.
  const V_t origin = {0, 0, 0}, far = {35, 0.5f, 0.5f};
  EXPECT_EQ(MapCellMgr::GetCell(&origin), MapCellMgr::GetCell(0x10000));
  EXPECT_EQ(MapCellMgr::GetCell(&far), MapCellMgr::GetCell(0x20000));
  EXPECT_NE(MapCellMgr::GetCellArea(0x30005), nullptr);  // the low half names a sector, not a cell
  EXPECT_EQ(MapCellMgr::GetCell(0x40000), nullptr);
}

// In the first step A lists B. In the second B is fixed up, holds the origin and becomes current;
// A is not among B's neighbours and is let go, while C is requested. Two cells remain.
TEST_F(MapCells, AChangeOfCurrentCellReleasesCellsThatAreNoNeighbours) {
  // A does not hold the origin; its neighbour B does, and lists only C.
  Start({TwoSquares(0x10000, {0x20000}, {30, 0, 0}, {40, 1, 1}), TwoSquares(0x20000, {0x30000}),
         TwoSquares(0x30000, {0x20000}, {50, 0, 0}, {60, 1, 1})});
  MapCellMgr::SetStartCellID(0x10000);
  Step();
  ASSERT_TRUE(Listed(0x20000));
  Step();
  const MapCellMgr* m = MapCellMgr::spMapCellMgr;
  ASSERT_GE(m->mnCurrent, 0);
  // Looked up through mnCurrent, because releasing A may change the slot B occupies.
  EXPECT_EQ(m->mapCells[m->mnCurrent]->id, 0x20000u);
  EXPECT_FALSE(Listed(0x10000));
  EXPECT_EQ(StreamMgr::FindEntry(0x10000, STREAM_TYPE_AIMAP), nullptr);
  EXPECT_TRUE(Listed(0x30000));
  EXPECT_EQ(m->mnCells, 2);
}

// A lone cell is accepted once it is fixed up, even if its box misses the point. With a second one
// listed that no longer holds: the first misses the point, and the second, whose box holds it, has
// not been fixed up.
TEST_F(MapCells, ValidateMapCellWithoutACurrentCell) {
  Start({TwoSquares(0x10000, {}, {30, 0, 0}, {40, 1, 1}), TwoSquares(0x20000)});
  V_t p = {0, 0, 0};
  EXPECT_EQ(MapCellMgr::ValidateMapCell(&p), -1);
  MapCellMgr::SetStartCellID(0x10000);
  EXPECT_EQ(MapCellMgr::ValidateMapCell(&p), -1);  // listed, not yet fixed up
  Frame();
  MapCellMgr::FixUp(MapCellMgr::spMapCellMgr->mapCells[0]);
  EXPECT_EQ(MapCellMgr::ValidateMapCell(&p), 0);  // its box need not hold the point
  MapCellMgr::spMapCellMgr->mapCells[MapCellMgr::spMapCellMgr->mnCells++] = AiMapStr::Create(0x20000, 0);
  EXPECT_EQ(MapCellMgr::ValidateMapCell(&p), -1);
}

TEST_F(MapCells, ANeighbourFindingEveryPlaceTakenIsNotRequested) {
  std::vector<u32> neighbours;
  // The start cell takes one place itself, so a list as long as the table leaves its last
  // neighbour without one. That is i = 25: 0x100000 + 0x190000 = 0x290000, the id in the expected
  // message, which must follow if MAPCELL_MAX_CELLS changes.
  for (u32 i = 1; i <= MAPCELL_MAX_CELLS; ++i) neighbours.push_back(0x100000 + (i << 16));
  Start({TwoSquares(0x10000, neighbours)});
  MapCellMgr::SetStartCellID(0x10000);
  OutputCapture out;
  Step();
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mnCells, MAPCELL_MAX_CELLS);
  EXPECT_FALSE(Listed(neighbours.back()));
  EXPECT_NE(out.Take().find("0x00290000 is not loaded"), std::string::npos);
}

TEST_F(MapCells, WaitersHearOfTheFixUpAndMayLetGoOfTheirReference) {
  Start({TwoSquares(0x10000)});
  MapCellMgr::SetStartCellID(0x10000);
  AiMapStr* e = AiMapStr::Create(0x10000, 0);  // the waiter's own reference
  // Static because a lambda without captures cannot reach a local, and reset below since it keeps
  // its value if the test is run again.
  static int heard;
  heard = 0;
  ASSERT_EQ(e->AddResolveCallback(
                [](StreamDataEntry* entry, void*) {
                  // Adds 100 for an entry not yet fixed up, so a total of 1 proves both a single
                  // call and the right moment.
                  heard += (entry->flags & SDE_RESOLVED) ? 1 : 100;
                  entry->Delete(0);
                },
                nullptr, 1),
            1);
  Step();
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(e->references, 1);  // the manager's
  EXPECT_NE(MapCellMgr::GetCellArea(0x10000), nullptr);
}

TEST_F(MapCells, ACellLentAwayIsFixedUpAgainOnceReadBack) {
  const AiMapBakeCell a = TwoSquares(0x10000, {0x20000});
  Start({a, TwoSquares(0x20000, {0x10000}, {30, 0, 0}, {40, 1, 1})});
  MapCellMgr::SetStartCellID(0x10000);
  Step(2);
  // Recorded while the cell is loaded. The baked bytes copied in later have the portal open, so
  // finding it closed at the end shows that the second fix-up applied the record again.
  MapCellMgr::DeactivatePortal(int(Id("gate")));
  AiMapStr* e = MapCellMgr::spMapCellMgr->mapCells[0];
  ASSERT_EQ(e->id, 0x10000u);
  // From here until the data is read again the manager must not look into the cell: it finds no
  // sector, yet keeps the cell current.
  e->OnFlushData();
  std::memset(e->data, 0xEE, e->size);  // whatever the lender wrote
  Step();
  const V_t p = {2, 0, 2};
  EXPECT_EQ(MapArea_SectorFind(&p, nullptr, nullptr, 0), MAPAREA_NO_SECTOR);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mnCurrent, 0);
  const std::vector<u8> baked = AiMapBake_Cell(a);
  std::memcpy(e->data, baked.data(), baked.size());  // read again
  e->Resolve(1);
  Step();
  EXPECT_EQ(MapArea_SectorFind(&p, nullptr, nullptr, 0), 0x10000u);
  EXPECT_EQ(Closed(0x10000, 0), 1u);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mnCurrent, 0);
}

// The name is shared by two portals of the first cell and one of the second, and one call must
// close all three but not "other". The record is the inverse of the portal's own flag: 0 is
// recorded for closed, 1 for open.
TEST_F(MapCells, DeactivatePortalClosesItsPortalsEverywhereAndSurvivesAReload) {
  AiMapBakeCell a = TwoSquares(0x10000, {0x20000});
  a.sectors.push_back(Square(8, 0, 12, 4));
  a.portals.push_back(Portal(1, 2, {8, 0, 0}, {8, 0, 4}, false, "gate"));
  a.portals.push_back(Portal(1, 2, {8, 0, 1}, {8, 0, 2}, false, "other"));
  Scripts();
  Start({a, TwoSquares(0x20000, {0x10000}, {30, 0, 0}, {40, 1, 1})});
  MapCellMgr::SetStartCellID(0x10000);
  Step(2);
  ASSERT_NE(PortalOf(0x20000, 0), nullptr);

  const VM::VarType* aimap = VM::GetVar(Id("aimap"));
  ASSERT_TRUE(aimap && VM::IsTable(aimap));
  EXPECT_NE(scriptcalls::Method(VM::GetTable(aimap), Id("area_deactivateportal")), nullptr);
  std::string error;
  scriptcalls::Call(Id("aimap_area_deactivateportal"), {*aimap, scriptcalls::Ud(Id("gate"))}, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(Recorded(Id("gate")), 0);
  EXPECT_EQ(Closed(0x10000, 0), 1u);
  EXPECT_EQ(Closed(0x10000, 1), 1u);
  EXPECT_EQ(Closed(0x10000, 2), 0u);
  EXPECT_EQ(Closed(0x20000, 0), 1u);

  MapCellMgr::SetStartCellID(0x70000);  // no such cell: both are let go
  Step();
  // Proves that the entry is really gone, so the cell read next starts from the baked state and
  // its closed portal can only come from the record.
  ASSERT_EQ(StreamMgr::FindEntry(0x10000, STREAM_TYPE_AIMAP), nullptr);
  MapCellMgr::SetStartCellID(0x10000);
  Step();
  EXPECT_EQ(Closed(0x10000, 0), 1u);
  EXPECT_EQ(Closed(0x10000, 2), 0u);

  scriptcalls::Call(Id("aimap_area_activateportal"), {*aimap, scriptcalls::Ud(Id("gate"))}, &error);
  EXPECT_EQ(Recorded(Id("gate")), 1);
  EXPECT_EQ(Closed(0x10000, 0), 0u);
}

// The two portals are opposites: "gate" is baked closed and has no record, "shut" is baked open
// and recorded as closed. The fix-up keeps the baked state where no record exists; the update
// treats a missing record as open.
TEST_F(MapCells, PersistenceUpdateOpensAPortalWithoutARecordThatTheFixUpLeftClosed) {
  AiMapBakeCell a = TwoSquares(0x10000);
  a.portals[0].closed = true;
  a.portals.push_back(Portal(0, 1, {4, 0, 1}, {4, 0, 2}, false, "shut"));
  Start({a});
  MapCellMgr::DeactivatePortal(int(Id("shut")));  // recorded before the cell is loaded
  MapCellMgr::SetStartCellID(0x10000);
  Step();
  EXPECT_EQ(Closed(0x10000, 0), 1u);  // as baked
  EXPECT_EQ(Closed(0x10000, 1), 1u);  // as recorded
  MapCellMgr::PersistenceUpdate();
  EXPECT_EQ(Closed(0x10000, 0), 0u);
  EXPECT_EQ(Closed(0x10000, 1), 1u);
}

TEST_F(MapCells, PersistenceUpdateSwitchesBlockARecordsOnlyInsideTheBlock) {
  // Two records of 52 bytes start at 0x48, so the single pair lies at 0xB0 and the block ends at
  // 0xB8. The pair joins the name "lamp" to record 1, whose flag byte is at 0x80.
  constexpr u32 kRecords = 0x48, kPairs = kRecords + 2 * 52, kSize = kPairs + 8;
  AiMapBakeCell a = TwoSquares(0x10000);
  a.blockA.assign(kSize, 0);
  a.blockA[0x0b] = 1;  // one pair
  Put32(&a.blockA, kPairs, Id("lamp"));
  Put32(&a.blockA, kPairs + 4, 1);
  a.blockA[kRecords + 52 + 4] = 0xF0;
  Start({a});
  MapCellMgr::SetStartCellID(0x10000);
  Step();
  u8* block = const_cast<MapCellData*>(MapCellMgr::GetCell(0x10000u))->blockA.get();
  ASSERT_NE(block, nullptr);
  u8* flags = block + kRecords + 52 + 4;
  // The block holds console addresses, known only once it is in memory, so they cannot be baked.
  // Both words are built in a vector for Put32 and then copied in.
  auto setWords = [&](u32 records, u32 pairs) {
    std::vector<u8> words(8);
    Put32(&words, 0, OS_ToConsole(block) + records);
    Put32(&words, 4, OS_ToConsole(block) + pairs);
    std::memcpy(block + 0x38, words.data(), 4);
    std::memcpy(block + 0x44, words.data() + 4, 4);
  };
  // Closing sets bits 0x0E of the flag byte and opening clears them; the high half, 0xF0, has to
  // survive both.
  setWords(kRecords, kPairs);
  MapCellMgr::DeactivatePortal(int(Id("lamp")));
  MapCellMgr::PersistenceUpdate();
  EXPECT_EQ(*flags, 0xFE);
  MapCellMgr::ActivatePortal(int(Id("lamp")));
  MapCellMgr::PersistenceUpdate();
  EXPECT_EQ(*flags, 0xF0);

  // With the lamp recorded as closed, any switch that got through would turn 0xF0 into 0xFE. The
  // first case leaves 4 bytes for an 8-byte pair. In the second, record 0 just fits, but record 1,
  // the one named by the pair, would start at the very end of the block.
  MapCellMgr::DeactivatePortal(int(Id("lamp")));
  const std::pair<u32, u32> outside[] = {{kRecords, kSize - 4}, {kSize - 52, kPairs}, {0, 0x10000}};
  for (const auto& [records, pairs] : outside) {
    setWords(records, pairs);
    OutputCapture out;
    MapCellMgr::PersistenceUpdate();
    EXPECT_NE(out.Take().find("skipped"), std::string::npos);
    EXPECT_EQ(*flags, 0xF0);
  }
}

// ---- Requests ----------------------------------------------------------------------

// A request that notes the units of each update, done when told.
class Probe : public MapReqBase {
 public:
  // Runs only when the manager grants units. Setting the done bit here does not take the probe off
  // the queue; the manager does that in its next update.
  void Update(int units) override {
    got.push_back(units);
    if (finish) status |= MAPREQ_DONE;
  }
  std::vector<int> got;
  bool finish = false;
};

// Needs neither streaming nor cells. The manager is created on the fresh memory and destroyed
// before that memory is torn down.
class MapRequests : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    MapCellMgr::Create();
  }
  void TearDown() override {
    MapCellMgr::Destroy();
    FreshMemory::TearDown();
  }
};

TEST_F(MapRequests, QueuedRequestsShareThirtyUnitsAFrame) {
  for (int n : {1, 4, 7}) {
    SCOPED_TRACE(n);
    // Made at full size at once, because the queue keeps the probes' addresses and a growing
    // vector would move them.
    std::vector<Probe> probes(n);
    for (Probe& p : probes) EXPECT_EQ(MapCellMgr::AddMapRequest(&p), 1);
    MapCellMgr::Update(1.0f / 60);
    // The division drops the remainder: four requests get 7 units each and seven get 4, which
    // leaves 2 of the 30 unused either way.
    for (Probe& p : probes) EXPECT_EQ(p.got, std::vector<int>{30 / n});
  }
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mnRequests, 0);  // each left the queue as it went
}

TEST_F(MapRequests, TheQueueHoldsThirty) {
  std::vector<Probe> probes(MAPCELL_MAX_REQUESTS + 1);
  for (u32 i = 0; i < MAPCELL_MAX_REQUESTS; ++i) ASSERT_EQ(MapCellMgr::AddMapRequest(&probes[i]), 1);
  // Adding a queued request again succeeds without taking a second slot; the full queue would
  // otherwise turn it away.
  EXPECT_EQ(MapCellMgr::AddMapRequest(&probes[0]), 1);  // already queued
  EXPECT_EQ(MapCellMgr::AddMapRequest(&probes.back()), 0);
  EXPECT_EQ(probes.back().queued, 0);
  MapCellMgr::RemoveMapRequest(&probes[3]);
  EXPECT_EQ(probes[3].queued, 0);
  EXPECT_EQ(MapCellMgr::AddMapRequest(&probes.back()), 1);
}

TEST_F(MapRequests, ADoneRequestIsDroppedAndTheOneMovedIntoItsSlotStillRuns) {
  Probe done, second, last;
  done.status = MAPREQ_DONE;
  // Dropping the first moves the last into slot 0, and that slot has to be visited again or the
  // moved request would miss its frame. The share is set before the drop: 30 / 3 = 10, not 15.
  for (Probe* p : {&done, &second, &last}) MapCellMgr::AddMapRequest(p);
  MapCellMgr::Update(1.0f / 60);
  EXPECT_EQ(done.queued, 0);
  EXPECT_TRUE(done.got.empty());
  EXPECT_EQ(second.got, std::vector<int>{10});
  EXPECT_EQ(last.got, std::vector<int>{10});
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mapRequests[0], &last);

  last.finish = true;  // done in its update: dropped at the next frame
  // Both get 15 in the first of these updates, where last finishes. In the next it is dropped
  // without units but still counts in the split, so second gets 15 again.
  MapCellMgr::Update(1.0f / 60);
  MapCellMgr::Update(1.0f / 60);
  EXPECT_EQ(last.got.size(), 2u);
  EXPECT_EQ(second.got, (std::vector<int>{10, 15, 15}));
  // Reading the result uses it up, and that works after the request has left the queue.
  EXPECT_EQ(done.GetResult(), 1);
  EXPECT_EQ(done.GetResult(), 0);
}

}  // namespace mapcellmgr_test
