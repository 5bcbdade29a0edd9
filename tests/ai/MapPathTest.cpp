// The path search over baked AI map cells.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ai/map/MapPath.h"
#include "core/Crc32.h"
#include "tests/ai/AiMapBuilder.h"

namespace mappath_test {

using namespace aimap;

// Runs the portal search over one baked cell holding several separate layouts, each made for one
// behaviour: a corridor, a ring, a jump link, a hub and a way out to a cell that is not loaded. A
// test sets up a search between two sectors, feeds it units until it is done, and reads the path
// once through GetResult. Some tests write the search's lists and state directly to reach a single
// step of it. The constants below are sector indices, so they have to match the order in which
// SetUp adds the sectors.
constexpr u32 kA = 0x10000, kB = 0x20000;  // B is a neighbour that is never on the disc
constexpr u32 kCorridor = 14;              // sectors 0..13 in a row, each joined to the next
constexpr u32 kRingStart = 14, kRingGoal = 15, kRingDetour = 16;
constexpr u32 kJumpFrom = 17, kJump = 18, kJumpTo = 19;
constexpr u32 kHub = 20, kSpokes = 40;     // the hub has more open portals than the open list holds
constexpr u32 kTail = kHub + 1 + kSpokes;  // beyond spoke 0
// The hub is 20, its spokes 21..60, the tail 61 and this one 62.
constexpr u32 kEdge = kTail + 1;

using StepList = std::vector<std::pair<u32, u32>>;

u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// Cell A: the corridor along z 0..4; a ring where the straight way from 14 to
// 15 is shut and the open one runs through 16 over the persistent portal
// "detour"; two rooms joined only through a jump link; a hub with 40 spokes;
// with a tail beyond spoke 0; and a room whose one portal leads into B.
class MapPaths : public Stage {
 protected:
  // The order of the portals matters as much as that of the sectors, since a sector's slots count
  // its portals in the order they are added and the expected paths name slots.
  void SetUp() override {
    Stage::SetUp();
    AiMapBakeCell a = Cell(kA, {-5, -5, -50}, {100, 10, 50}, {kB});
    for (u32 i = 0; i < kCorridor; ++i) a.sectors.push_back(Square(4.0f * i, 0, 4.0f * i + 4, 4));
    for (u32 i = 0; i + 1 < kCorridor; ++i)
      a.portals.push_back(Portal(i, i + 1, {4.0f * i + 4, 0, 0}, {4.0f * i + 4, 0, 4}));

    a.sectors.push_back(Square(0, 10, 4, 14));
    a.sectors.push_back(Square(4, 10, 8, 14));
    a.sectors.push_back(Square(0, 14, 8, 18));
    // Shut, but it still takes slot 0 of the ring's start, so the way by the detour is slot 1.
    a.portals.push_back(Portal(kRingStart, kRingGoal, {4, 0, 10}, {4, 0, 14}, true));
    a.portals.push_back(Portal(kRingStart, kRingDetour, {0, 0, 14}, {4, 0, 14}));
    a.portals.push_back(Portal(kRingDetour, kRingGoal, {4, 0, 14}, {8, 0, 14}, false, "detour"));

    AiMapBakeSector jump;
    jump.type = MAPAREA_JUMP_LINK;
    jump.links = {kJumpFrom, kJumpTo};
    a.sectors.push_back(Square(0, 20, 4, 24));
    a.sectors.push_back(jump);
    a.sectors.push_back(Square(10, 20, 14, 24, 3));
    a.portals.push_back(Portal(kJumpFrom, kJump, {4, 0, 20}, {4, 0, 24}));
    a.portals.push_back(Portal(kJump, kJumpTo, {10, 3, 20}, {10, 3, 24}));

    a.sectors.push_back(Square(0, -40, f32(kSpokes), -36));
    for (u32 i = 0; i < kSpokes; ++i) {
      a.sectors.push_back(Square(f32(i), -36, f32(i) + 1, -35));
      a.portals.push_back(Portal(kHub, kHub + 1 + i, {f32(i), 0, -36}, {f32(i) + 1, 0, -36}));
    }
    a.sectors.push_back(Square(0, -35, 1, -31));
    // Added after the spoke's portal to the hub, so the spoke leads to the tail through slot 1.
    a.portals.push_back(Portal(kHub + 1, kTail, {0, 0, -35}, {1, 0, -35}));

    a.sectors.push_back(Square(60, 0, 64, 4));
    a.portals.push_back(Portal(kEdge, kB, {64, 0, 0}, {64, 0, 4}));
    Start({a});
    MapCellMgr::SetStartCellID(kA);
    Step(2);
    ASSERT_NE(MapCellMgr::GetCellArea(kA), nullptr);
  }
  // The search lives on the manager's pages, so it goes before the stage. It is null here in tests
  // that never called Search().
  void TearDown() override {
    AiMapPath::Destroy(search);
    search = nullptr;
    Stage::TearDown();
  }

  static V_t Centre(u32 sector) { return MapArea_FindSector(kA | sector)->centre.get(); }
  // A fresh search from one sector's centre to another's.
  void Search(u32 start, u32 goal, u8 maxLength = 12) {
    // One search serves the whole test, so Setup has to clear whatever the run before left behind.
    if (!search) search = AiMapPath::Create();
    ASSERT_NE(search, nullptr);
    const V_t from = Centre(start & 0xFFFF), to = Centre(goal & 0xFFFF);
    search->Setup(&path, maxLength, kA | start, kA | goal, &from, &to);
  }
  // Runs the search a unit at a time: the units it took.
  int Run() {
    int units = 0;
    // The bound turns a search that never finishes into a failed expectation instead of a hang.
    while (!search->IsDone() && units < 10000) {
      search->Update(1);
      ++units;
    }
    return units;
  }
  // The steps as {sector, slot}, step 0 first.
  StepList Steps(s8 count) const {
    StepList out;
    // The count is the index of the last step, not the number of steps: 3 means four entries, and
    // -1 gives an empty list.
    for (int i = 0; i <= count; ++i) out.emplace_back(path.steps[i].sector, path.steps[i].slot);
    return out;
  }

  AiMapPath* search = nullptr;
  AiMapPath::AStarPath path = {};
};

TEST_F(MapPaths, SearchesWriteThePathFromTheGoalEnd) {
  // In the corridor a sector's slot 0 leads back and slot 1 on; sector 0 has
  // only the one forward.
  const u32 on = 1, goalSlot = AIMAPPATH_GOAL_SLOT;
  const StepList threePortals = {{kA | 3, goalSlot}, {kA | 2, on}, {kA | 1, on}, {kA | 0, 0}};
  StepList cutAtTwelve;
  // Counts down from 11 to 0 and stops there without the unsigned index wrapping. The full way to
  // sector 12 has 13 steps; the cut drops the goal end, so the step at index 0 is sector 11 with
  // an ordinary slot, and the path is marked incomplete.
  for (u32 i = 12; i-- > 0;) cutAtTwelve.emplace_back(kA | i, i ? on : 0);
  const struct {
    const char* what;
    u32 start, goal;
    u8 complete;
    StepList steps;
    u8 maxLength = 12;
  } cases[] = {
      {"three portals", 0, 3, 1, threePortals},
      {"backwards", 3, 1, 1, {{kA | 1, goalSlot}, {kA | 2, 0}, {kA | 3, 0}}},
      {"cut at twelve", 0, 12, 0, cutAtTwelve},
      {"a length past the path's is held to it", 0, 12, 0, cutAtTwelve, 40},
      {"a length of 0 is held to the path's", 0, 3, 1, threePortals, 0},
      {"cut at four", 0, 6, 0, {{kA | 3, on}, {kA | 2, on}, {kA | 1, on}, {kA | 0, 0}}, 4},
      {"around a shut portal",
       kRingStart,
       kRingGoal,
       1,
       {{kA | kRingGoal, goalSlot}, {kA | kRingDetour, 1}, {kA | kRingStart, 1}}},
      {"past dead ends", kHub, kTail, 1, {{kA | kTail, goalSlot}, {kA | (kHub + 1), 1}, {kA | kHub, 0}}},
      {"through a jump link", kJumpFrom, kJumpTo, 1, {{kA | kJumpTo, goalSlot}, {kA | kJump, 1}, {kA | kJumpFrom, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Search(c.start, c.goal, c.maxLength);
    Run();
    search->Update(30);  // a finished search is not run again
    s8 count = 99;
    ASSERT_EQ(search->GetResult(&count), 1);
    EXPECT_EQ(search->mnComplete, c.complete);
    EXPECT_EQ(Steps(count), c.steps);
    EXPECT_EQ(search->GetResult(&count), 0);  // read once
  }
}

// Start and goal in one sector is a success with a count of -1, not a failure.
TEST_F(MapPaths, OneSectorGivesNoStepsAndAFailureGivesNoResult) {
  Search(5, 5);
  search->Update(30);
  s8 count = 99;
  ASSERT_EQ(search->GetResult(&count), 1);
  EXPECT_EQ(count, -1);

  const V_t p = Centre(0);
  const struct {
    const char* what;
    u32 start, goal;
  } failures[] = {
      {"no start", MAPAREA_NO_SECTOR, kA | 3},
      {"no goal", kA | 3, MAPAREA_NO_SECTOR},
      {"a goal in a cell not loaded", kA | 0, kB | 0},
      {"a way that leaves the loaded cells", kA | kEdge, kA | 0},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    // Calls Setup directly, because Search() would look up the centre of sectors that do not
    // exist.
    search->Setup(&path, 12, f.start, f.goal, &p, &p);
    Run();
    // A failed search still carries the result bit, and GetResult must return 0 all the same.
    EXPECT_EQ(search->status, MAPREQ_DONE | MAPREQ_FAILED | MAPREQ_RESULT);
    EXPECT_EQ(search->GetResult(&count), 0);
  }

  // With the detour shut too the open list runs dry.
  MapCellMgr::DeactivatePortal(int(Id("detour")));
  Search(kRingStart, kRingGoal);
  Run();
  EXPECT_EQ(search->mnState, AIMAPPATH_FAILED);
  EXPECT_EQ(search->GetResult(&count), 0);
  // The goal must not have been reached by either of its two shut portals.
  for (u32 i = 0; i < search->mnClosed; ++i) EXPECT_NE(search->maClosed[i].sector, kA | kRingGoal);
}

TEST_F(MapPaths, TheStartStepStopsAtAFullOpenList) {
  Search(kHub, kHub + 1 + 34);
  // A single unit covers the whole start step. The hub has 40 open portals, so the list fills up
  // and the rest are left out. Spoke 34 still gets in, and the path leaves through that slot.
  search->Update(1);
  EXPECT_EQ(search->mnOpen, AIMAPPATH_OPEN);
  EXPECT_EQ(search->mnClosed, 0);
  Run();
  s8 count = 0;
  ASSERT_EQ(search->GetResult(&count), 1);
  EXPECT_EQ(Steps(count), (StepList{{kA | (kHub + 35), AIMAPPATH_GOAL_SLOT}, {kA | kHub, 34}}));
}

// Nodes are the same when both sector and portal agree. A better candidate replaces its open twin
// in place, or removes its closed twin and is opened again; a worse one is dropped. The counts
// tell these apart, and the last open node's cost shows which one stayed.
TEST_F(MapPaths, ACandidateMeetsItsTwinsByPortal) {
  AiMapPathNode twin = {kA | 1, kA | 0, 2, 1, 7, 0, 0, 10, 10};
  AiMapPathNode other = twin;
  other.portal = 8;
  AiMapPathNode stranger = twin;  // the same index in another cell's area
  stranger.sector = kB | 1;
  const struct {
    const char* what;
    f32 candidateF;
    bool closedTwin, openTwin;
    u8 open, closed;
    f32 openF;  // of the last open node
  } cases[] = {
      {"new", 5, false, false, 2, 1, 5},
      {"better than the open twin", 5, false, true, 1, 1, 5},
      {"worse than the open twin", 20, false, true, 1, 1, 10},
      {"better than the closed twin", 5, true, false, 2, 0, 5},
      {"worse than the closed twin", 20, true, false, 1, 1, 10},
  };
  Search(0, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    search->mnOpen = 1;
    // Both lists start with one node in every case. Where no twin is wanted, a node with portal 8
    // takes its place and must be left alone.
    search->maOpen[0] = c.openTwin ? twin : other;
    search->mnClosed = 1;
    search->maClosed[0] = c.closedTwin ? twin : other;
    search->mCandidate = twin;
    search->mCandidate.f = c.candidateF;
    // Puts the search straight into the step under test, which one unit completes.
    search->mnState = AIMAPPATH_EVALUATE;
    search->Update(1);
    EXPECT_EQ(search->mnState, AIMAPPATH_EXPAND);
    EXPECT_EQ(search->mnOpen, c.open);
    EXPECT_EQ(search->mnClosed, c.closed);
    EXPECT_EQ(search->maOpen[search->mnOpen - 1].f, c.openF);
  }

  // The stranger agrees in index and portal and differs only in its cell, so the candidate has to
  // be added beside it.
  search->mnOpen = 1;
  search->maOpen[0] = stranger;
  search->mnClosed = 0;
  search->mCandidate = twin;
  search->mnState = AIMAPPATH_EVALUATE;
  search->Update(1);
  EXPECT_EQ(search->mnOpen, 2);
}

// The path is built by following parents through the closed list. With that list empty the parent
// kA | 1 cannot be found, and the search must end as failed.
TEST_F(MapPaths, APathWhoseParentLeftTheClosedListFails) {
  Search(0, 3);
  search->mCurrent = {kA | 2, kA | 1, 3, 1, 2, 0, 0, 0, 0};
  search->mnClosed = 0;
  search->mnState = AIMAPPATH_BUILD;
  Run();
  EXPECT_EQ(search->status & MAPREQ_FAILED, MAPREQ_FAILED);
}

// The crossing is the place along the portal scaled to 0..65535 and cut down to a whole number: z
// = 3 of 4 gives 0.75 * 65535 = 49151. From z = 6 to z = 5 the line meets x = 4 at 5.5, past the
// end, so it is held at z = 4; the costs are then sqrt(16 + 4) and sqrt(16 + 1).
TEST_F(MapPaths, CalculateCostCrossesThePortalOrGoesRoundItsNearerEnd) {
  MapAreaPortalNew portal = {};
  portal.p0.set({4, 0, 0});
  portal.p1.set({4, 0, 4});
  const struct {
    V_t from, to;
    u16 crossing;
    f32 costFrom, costTo;
  } cases[] = {
      {{0, 5, 1}, {8, -3, 3}, 32767, 4.1231055f, 4.1231055f},  // heights ignored
      {{0, 0, 0}, {8, 0, 4}, 32767, 4.472136f, 4.472136f},    {{2, 0, 3}, {6, 0, 3}, 49151, 2, 2},
      {{0, 0, -2}, {8, 0, -2}, 0, 4.472136f, 4.472136f},      {{0, 0, 6}, {8, 0, 5}, 65535, 4.472136f, 4.1231055f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.x << " " << c.from.z << " -> " << c.to.x << " " << c.to.z);
    float from = 0, to = 0;
    EXPECT_EQ(AiMapPath::CalculateCost(&c.from, &c.to, &portal, &from, &to), c.crossing);
    EXPECT_FLOAT_EQ(from, c.costFrom);
    EXPECT_FLOAT_EQ(to, c.costTo);
  }
}

TEST_F(MapPaths, TheManagersThirtyUnitsFinishAHundredStepSearchInItsFourthFrame) {
  // The tail lies beyond the spoke the estimate ranks last but for a few.
  Search(kHub, kTail);
  // Measured first a unit at a time. More than 90 and at most 120 is what makes three frames of 30
  // too few and four enough, so the frame checks below rest on these bounds.
  const int units = Run();
  ASSERT_GT(units, 90);
  ASSERT_LE(units, 120);

  Search(kHub, kTail);
  ASSERT_EQ(MapCellMgr::AddMapRequest(search), 1);
  for (int frame = 1; frame <= 3; ++frame) {
    MapCellMgr::Update(1.0f / 60);
    EXPECT_EQ(search->IsDone(), 0) << frame;
  }
  MapCellMgr::Update(1.0f / 60);
  EXPECT_NE(search->IsResult(), 0);
}

TEST_F(MapPaths, RequestsLiveOnTheManagersPages) {
  // Creates requests until none is left, then frees one that is still queued. It must leave the
  // queue, or the manager would go on to update a page that is free, and the page must be usable
  // again.
  std::vector<AiMapPath*> made;
  while (AiMapPath* p = AiMapPath::Create()) made.push_back(p);
  EXPECT_EQ(made.size(), MAPCELL_MAX_REQUESTS);
  EXPECT_EQ(made[0]->made, 1);
  EXPECT_EQ(made[0]->status, 0);
  ASSERT_EQ(MapCellMgr::AddMapRequest(made[0]), 1);
  AiMapPath::Destroy(made[0]);  // leaves the queue with its page
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mnRequests, 0);
  made[0] = AiMapPath::Create();
  EXPECT_NE(made[0], nullptr);
  for (AiMapPath* p : made) AiMapPath::Destroy(p);
}

}  // namespace mappath_test
