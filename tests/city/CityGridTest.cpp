#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "city/CellIteratorList.h"
#include "city/CityMgr.h"
#include "core/Queue.h"
#include "tests/fixtures/CityRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tools/kit/CityBake.h"

namespace city_grid_test {

namespace {

using namespace CityRig;

// Without the entity managers no object is made: the factory's veto counts
// what would be.
using CityGrid = CityGridOf<FreshMemory>;

TEST(CityViewOrder, DominantAxisFirstThenTheOtherSideTheirOppositesLast) {
  struct Case {
    V_t dir;
    std::vector<u8> order;
  } cases[] = {
      {{1, 0, 0.5f}, {0, 1, 3, 2}},   {{0.5f, 0, 1}, {1, 0, 2, 3}},   {{1, 0, -0.5f}, {0, 3, 1, 2}},
      {{0.5f, 0, -1}, {3, 0, 2, 1}},  {{-1, 0, 0.5f}, {2, 1, 3, 0}},  {{-0.5f, 0, 1}, {1, 2, 0, 3}},
      {{-1, 0, -0.5f}, {2, 3, 1, 0}}, {{-0.5f, 0, -1}, {3, 2, 0, 1}}, {{0, 0, 0}, {3, 2, 0, 1}},
  };
  for (const Case& c : cases) {
    u8 order[4];
    CityMgr_ViewOrder(&c.dir, order);
    EXPECT_EQ(std::vector<u8>(order, order + 4), c.order) << c.dir.x << ", " << c.dir.z;
  }
}

TEST_F(CityGrid, TheStartCellBecomesCurrentThroughTheAddQueue) {
  Step(kInA, 2);
  EXPECT_EQ(mgr->state, CITY_RUNNING);
  city->SetStartCellID(Id("A"));
  EXPECT_EQ(mgr->addQueue->count, 1);
  Step(kInA);
  EXPECT_EQ(mgr->addQueue->count, 0);
  EXPECT_EQ(mgr->list->NumPending(), 1);  // its record is being read
  EXPECT_EQ(mgr->currentCell, nullptr);
  Settle(kInA);
  EXPECT_EQ(CurrentId(), Id("A"));
  u32 id = 0;
  EXPECT_EQ(mgr->list->GetActiveCell(0, &id), mgr->currentCell);
  EXPECT_EQ(id, Id("A"));
  EXPECT_EQ(mgr->list->NumOfActive(), 4);  // A and its three neighbours
  EXPECT_EQ(city->MissingStartCell(), 0u);
}

// A start cell none of the stream files holds never comes: the city tells
// the game so and ends the cell phase the start opened, so that the reads it
// held back go on and the city is idle; a start cell the files hold is told
// as none.
TEST_F(CityGrid, AStartCellNoStreamFileHoldsIsToldAndHoldsNoReadBack) {
  Step(kInA, 2);
  city->SetStartCellID(Id("nowhere"));
  EXPECT_EQ(city->MissingStartCell(), 0u) << "not looked for before the next frame";
  RomInstanceStr* lone = RomInstanceStr::Create(Id("lone"), 0, 0);
  ASSERT_NE(lone, nullptr);
  for (int i = 0; i < 10 && !lone->isReady(); ++i) Step(kInA);
  EXPECT_EQ(city->MissingStartCell(), Id("nowhere"));
  EXPECT_TRUE(lone->isReady());
  lone->Delete(0);
  for (int i = 0; i < 10 && !city->isIdle(); ++i) Step(kInA);
  EXPECT_TRUE(city->isIdle());
  EXPECT_EQ(mgr->currentCell, nullptr);
  city->SetStartCellID(Id("A"));
  Settle(kInA);
  EXPECT_EQ(CurrentId(), Id("A"));
  EXPECT_EQ(city->MissingStartCell(), 0u);
}

TEST_F(CityGrid, AnObjectInTwoPhysicalCellsIsMadeOnceAndGoesWhenBothLetItGo) {
  SpawnInA();
  EXPECT_EQ(gAsked[Id("s")], 1);
  EXPECT_EQ(Inst("s")->refCount, 2);  // A made it, B took it
  Step(kInC);                         // B no longer physical
  Settle(kInC);
  EXPECT_EQ(CurrentId(), Id("C"));
  EXPECT_EQ(Inst("s")->refCount, 1);
  Step(kInD);  // A no longer physical
  Settle(kInD, 60);
  EXPECT_EQ(CurrentId(), Id("D"));
  EXPECT_EQ(Inst("s")->refCount, 0);
  EXPECT_EQ(gAsked[Id("s")], 1);
}

TEST_F(CityGrid, ObjectsAreMadeFifteenAFrameAndFiftyBeforeTheFirstPass) {
  SpawnInA();
  EXPECT_EQ(Asked("a"), 40);  // the first pass runs at 50 a frame
  std::vector<int> perFrame;
  for (int i = 0; i < 30 && Asked("c") < 40; ++i) {
    const int before = Asked("c");
    Step(kInC);
    if (Asked("c") > before) perFrame.push_back(Asked("c") - before);
  }
  EXPECT_EQ(perFrame, (std::vector<int>{15, 15, 10}));
}

TEST_F(CityGrid, ObjectsAreReleasedTwentyAFrameByTheCellsBudget) {
  SpawnInA();
  Step(kInC);
  Settle(kInC);
  auto live = [&] {
    int n = 0;
    for (int i = 0; i < 40; ++i) n += Inst(("a" + std::to_string(i)).c_str())->refCount ? 1 : 0;
    return n;
  };
  ASSERT_EQ(live(), 40);
  std::vector<int> left;
  for (int i = 0; i < 30 && live() > 0; ++i) {
    Step(kInD);
    if (left.empty() || left.back() != live()) left.push_back(live());
  }
  // Into D, which has no difference data: A's objects go 20 a frame, s
  // (which only A holds by now) first, and its two extra objects last.
  EXPECT_EQ(left, (std::vector<int>{21, 1, 0}));
  EXPECT_EQ(live(), 0);
}

TEST_F(CityGrid, WalkingBackIntoTheCellJustLeftEmptiesTheQueueAndAsksForItAtOnce) {
  SpawnInA();
  StreamMgr::StopCellReq();
  mgr->ValidateCell(&kInC);
  EXPECT_EQ(mgr->list->NumChanges(), 1);
  StreamMgr::StopCellReq();
  mgr->ValidateCell(&kInA);
  EXPECT_EQ(CurrentId(), Id("A"));
  ASSERT_EQ(mgr->list->NumChanges(), 1);
  EXPECT_EQ(StreamMgr::mpMgr->cellRequestsOpen, 1u);  // the game cell set again
  Settle(kInA);
  EXPECT_EQ(CurrentId(), Id("A"));
  EXPECT_EQ(mgr->list->NumChanges(), 0);
}

TEST_F(CityGrid, BadStreamingIsSignalledWhenCellsAreEnteredFasterThanBuilt) {
  SpawnInA();
  mgr->ValidateCell(&kInC);
  mgr->ValidateCell(&kInD);
  EXPECT_TRUE(gBad.empty());
  mgr->ValidateCell(&kInB);
  EXPECT_EQ(gBad, (std::vector<int>{1}));
  Settle(kInB, 80);
  EXPECT_EQ(CurrentId(), Id("B"));
  EXPECT_EQ(gBad, (std::vector<int>{1, 0}));
}

TEST_F(CityGrid, TeardownReleasesEverythingAndEnds) {
  SpawnInA();
  city->Destroy();
  for (int i = 0; i < 40 && !city->isDead(); ++i) Step(kInA);
  EXPECT_TRUE(city->isDead());
  EXPECT_EQ(mgr->list->NumOfActive(), 0);
  EXPECT_EQ(Inst("s")->refCount, 0);
}

TEST_F(CityGrid, PermanentObjectsAreMadeOnceReadyAndLetGoWhenRemoved) {
  SpawnInA();
  const u32 lone = Id("lone");
  city->AddPermanentObjects(1, &lone);
  EXPECT_FALSE(city->isIdle());  // its record is being read
  for (int i = 0; i < 10 && !city->isIdle(); ++i) Step(kInA);
  EXPECT_EQ(Inst("lone")->refCount, 1);
  EXPECT_EQ(gAsked[lone], 1);
  city->RemovePermanentObjects(1, &lone);
  EXPECT_EQ(Inst("lone")->refCount, 0);
  city->RemovePermanentObjects(1, &lone);  // twice does nothing more
  EXPECT_EQ(Inst("lone")->refCount, 0);
}

// Cell A lists an instance past the grid's table, in a view and again in its
// extra objects: one fault, said once.
class CityMalformed : public CityGrid {
 protected:
  void Tweak(CityBakeDesc* desc) override {
    desc->cells[0].views[0].push_back(999);
    desc->cells[0].extras.push_back(999);
  }
};

TEST_F(CityMalformed, AnInstancePastTheTableAndTooManyViewsAreSkippedWithAMessage) {
  OutputCapture out;
  SpawnInA();
  const std::string log = out.Take();
  const std::string said = "lists instance 999 past the grid's";
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find(said), log.rfind(said)) << "said once for the view and the extra objects: " << log;
  EXPECT_EQ(Asked("a"), 40);
  CellIteratorList list(grid);
  const u8 order[9] = {0, 1, 2, 3, 4, 5, 6, 7, 0};
  OutputCapture views;
  list.SetViewOrder(9, order);
  EXPECT_NE(views.Take().find("9 views, only 8 are kept"), std::string::npos);
}

// The records of B (A's physical neighbour) and D (a plain neighbour) claim
// more views than a cell has, so the stream refuses them.
class CityRefusedCells : public CityGrid {
 protected:
  void Tweak(CityBakeDesc* desc) override {
    for (CityBakeCell& cell : desc->cells)
      if (cell.id == Id("B") || cell.id == Id("D")) cell.views.resize(9);
  }
};

TEST_F(CityRefusedCells, CountAsDoneSoTheCellIsBuiltAndTheTeardownEnds) {
  OutputCapture out;
  SpawnInA();
  EXPECT_EQ(CurrentId(), Id("A"));
  EXPECT_EQ(Asked("a"), 40);
  EXPECT_EQ(mgr->list->NumPending(), 0);
  EXPECT_EQ(mgr->list->NumOfActive(), 2);  // A and C
  const std::string log = out.Take();
  for (const char* name : {"B", "D"}) {
    char line[64];
    std::snprintf(line, sizeof line, "cell 0x%08X of \"city_c.wii\" refused", Id(name));
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said once: " << log;
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_TRUE(city->isIdle());
  Step(kInC);  // C's objects are loaded on arrival
  Settle(kInC);
  EXPECT_EQ(CurrentId(), Id("C"));
  EXPECT_EQ(Asked("c"), 40);
  city->Destroy();
  for (int i = 0; i < 40 && !city->isDead(); ++i) Step(kInA);
  EXPECT_TRUE(city->isDead());
}

TEST(CityBake, ABadLineIsRefusedWithItsNumber) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"bin 100 2", "line 1: bin wants a page size"},
      {"instance a 4 at 1 2", "line 1: instance wants 'at X Y Z' last"},
      {"instance a 4 at 0 0 0\ninstance a 4 at 0 0 0", "line 2: instance a is named on line 1 too"},
      {"plane 1 0 0 0", "line 1: plane outside a cell"},
      {"cell A\nneighbour B\nneighbour C physical", "line 3: physical neighbours come first"},
      {"cell A\nview 0 nobody", "line 2: no instance nobody"},
      {"cell A\nview 8", "line 2: view wants 0 to 7"},
      {"cell A\nload things 1", "line 2: load wants a list name"},
  };
  for (const auto& c : cases) {
    CityBakeDesc desc;
    std::string error;
    EXPECT_FALSE(CityBake_Parse(c.source, &desc, &error)) << c.source;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace

}  // namespace city_grid_test
