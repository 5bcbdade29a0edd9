/*
 * Runs a small baked city through its whole life: source text is parsed and baked into stream
 * files, the stream manager reads them, and the city manager makes, draws and releases objects as
 * the viewpoint moves between cells. Each test drives this frame by frame, stream manager before
 * city, or calls the cell check directly to move without building. What happened is read from the
 * instances' reference counts, from the identifiers passed to the factory's callback and from the
 * bad streaming signals. These records are globals, which the fixture clears before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Mem.h"
#include "core/Queue.h"
#include "data/CityGridCellIterator.h"
#include "data/CityGridInstance.h"
#include "data/CityMgr.h"
#include "data/FactoryMgr.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/StreamFiles.h"
#include "tools/kit/CityBake.h"

namespace {

// A 2 by 2 city around the origin: A (-x, -z), B (+x, -z), C (-x, +z), D
// (+x, +z). Each cell's one physical neighbour walks the square: A has B, B
// has D, D has C, C has A. Instance s stands in A and B; A also holds 40
// objects (a0 to a39), C 40 more (c0 to c39), loaded on arrival.
std::string CitySource() {
  std::string s = "bin 512 256\n";
  s += "instance s 4 object s at 0 0 0\n";
  s += "instance held 4 object held archetype everytype at 1 0 1\n";
  s += "instance vetoed 4 object vetoed at 2 0 2\n";
  s += "instance lone 4 object lone at 3 0 3\n";  // in no cell
  std::string as, cs;
  for (int i = 0; i < 40; ++i) {
    s += "instance a" + std::to_string(i) + " 4 object a" + std::to_string(i) + " at -5 0 -5\n";
    s += "instance c" + std::to_string(i) + " 4 object c" + std::to_string(i) + " at -5 0 5\n";
    as += " a" + std::to_string(i);
    cs += " c" + std::to_string(i);
  }
  // A point is inside a cell when it lies on the negative side of its planes: normals +x and +z
  // enclose A's corner, where both are below zero. A physical neighbour has to be listed before
  // the others, or the parser refuses the source.
  s += "cell A make 15 release 20\nplane 1 0 0 0\nplane 0 0 1 0\nneighbour B physical\nneighbour C\nneighbour D\n";
  s += "view 0 s" + as + "\nextra held vetoed\nload instances s held vetoed" + as + "\n";
  // B lists and loads s just as A does, which gives s two holders while both cells are physical.
  s += "cell B\nplane -1 0 0 0\nplane 0 0 1 0\nneighbour D physical\nneighbour A\nneighbour C\nview 0 s\n";
  s += "load instances s\n";
  s += "cell C make 15\nplane 1 0 0 0\nplane 0 0 -1 0\nneighbour A physical\nneighbour B\nneighbour D\n";
  s += "view 1" + cs + "\narrive instances" + cs + "\n";
  s += "cell D nodiff release 20\nplane -1 0 0 0\nplane 0 0 -1 0\nneighbour C physical\nneighbour A\nneighbour B\n";
  return s;
}

const V_t kInA{-5, 0, -5}, kInB{5, 0, -5}, kInC{-5, 0, 5}, kInD{5, 0, 5};
// Mostly +x with some +z, so the views are taken in the order 0, 1, 3, 2; the render test's counts
// depend on it.
const V_t kLook{1, 0, 0.5f};

u32 Id(const char* name) { return CityBake_Id(name); }

// The component rig lives inside the fresh memory, so it comes up after it and goes down before
// it.
class RigMemory : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
  }
  void TearDown() override {
    ComponentRig_Down();
    FreshMemory::TearDown();
  }
};

// The objects the factory was asked for, by game-object identifier.
std::map<u32, int> gAsked;
// Used as a set: an identifier's presence is what vetoes it, not its number.
std::map<u32, int> gVetoed;
// Counts every request, refused ones included, so a test can tell an object that was never asked
// for from one that was turned down. Returning 0 refuses the object.
int Veto(unsigned int id) {
  ++gAsked[id];
  return gVetoed.count(id) ? 0 : 1;
}

// Codes in order of arrival: 1 when streaming falls behind, 0 when it has caught up.
std::vector<int> gBad;
void BadStreaming(int code, void*) { gBad.push_back(code); }

// Containers that always draw, so that the render walk counts each one.
class DrawnContainer : public ComponentContainer {
 public:
  using ComponentContainer::ComponentContainer;
  u32 GetNumComponents() override { return 0; }
  Component* GetComponent(unsigned int) override { return nullptr; }
  int Render(int) override { return 1; }
};

// Registers itself from its constructor, so the global instance below is known to the container
// manager before any test starts. The name has to match the factory attribute of the archetype
// that the fixture loads.
class DrawnFactory : public ComponentContainerFactory {
 public:
  DrawnFactory() { ComponentContainerMgr::PreRegisterFactory(int(CityBake_Id("citydrawn")), this); }
  ComponentContainer* Create(const Mtx_t* mtx, Archetype* archetype, RomInstanceStr* instance,
                             CityGridInstance* cityInstance, int id, ComponentContainer* parent, int deleteWhenUnlocked,
                             int persistent, int globalSave, unsigned int value) override {
    return new DrawnContainer(mtx, archetype, instance, cityInstance, id, parent, deleteWhenUnlocked, persistent,
                              globalSave, value);
  }
} gDrawnFactory;

// Owns the grid, the city on top of it and the stream files on the disc. Derived fixtures change
// the city through Source, the text to parse, or through Tweak, which edits the parsed description
// and so can bring in data the parser would refuse.
class CityGrid : public StreamFilesTestOf<RigMemory> {
 protected:
  virtual std::string Source() { return CitySource(); }
  virtual void Tweak(CityBakeDesc*) {}
  void SetUp() override {
    StreamFilesTestOf<RigMemory>::SetUp();
    ComponentRig_Archetypes(
        R"(<archetypes name="city"><archetype name="citydrawn" factory="citydrawn"/></archetypes>)");
    gAsked.clear();
    gVetoed = {{Id("vetoed"), 1}};
    gBad.clear();
    FactoryMgr::RegisterActiveCB(Veto);
    CityBakeDesc desc;
    std::string error;
    ASSERT_TRUE(CityBake_Parse(Source(), &desc, &error)) << error;
    Tweak(&desc);
    // The stream files as the baker writes them.
    const CityBakeOut out = CityBake_Records(desc);
    const std::vector<u8> cells = CityBake_StreamFile(out.cells), instances = CityBake_StreamFile(out.instances);
    disc.Add("city_c.wii", std::string(cells.begin(), cells.end()));
    disc.Add("city_r.wii", std::string(instances.begin(), instances.end()));
    // Indexed by stream type: the roomy entries are for instances, with 400 slots, and for cells,
    // with 16. This city uses no other type, so the rest stay small.
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
        {400, StreamRecordBytes(sizeof(RomInstanceStr))}, {8, 64}, {8, 64}, {8, 64},
        {16, StreamRecordBytes(sizeof(CellStr))},         {8, 64}, {8, 64}, {8, 64}};
    blockKB = 8192;  // room for the city block
    Start(types);
    StreamMgr::AddStreamFile(STREAM_TYPE_CELL, "city_c", 100);
    StreamMgr::AddStreamFile(STREAM_TYPE_INSTANCE, "city_r", 100);
    for (int i = 0; i < 20 && !StreamMgr::isReady(); ++i) Frame();
    ASSERT_TRUE(StreamMgr::isReady());
    grid = static_cast<GridDefinition*>(_Mem_Alloc(u32(out.grid.size())));
    ASSERT_NE(grid, nullptr);
    // The baked grid is copied into game memory before its pointers are set, because they have to
    // refer to this copy and not to the baker's buffer, which ends with this function.
    std::memcpy(static_cast<void*>(grid), out.grid.data(), out.grid.size());
    GridDefinition_SetPtrs(grid);
    city = new CityMgrPub(grid);
    city->SetBadStreamingCB(BadStreaming, nullptr);
    mgr = city->mpCityMgr;
    ASSERT_TRUE(mgr && mgr->IsValid());
  }
  // This also runs when SetUp stopped early, hence the checks for null. The city needs frames to
  // let its objects go, so it is stepped until dead before it is deleted. The grid is freed after
  // it, since the city works on the grid's instances.
  void TearDown() override {
    if (city) {
      city->Destroy();
      for (int i = 0; i < 100 && !city->isDead(); ++i) Step(kInA);
      EXPECT_TRUE(city->isDead());
    }
    delete city;
    FactoryMgr::RegisterActiveCB(nullptr);
    StreamMgr::ReleaseCityMemory();
    if (grid) Mem_Free(grid);
    // A static count outlives the city, so it is put back to 0 for the next test.
    CellIteratorList::m_gnNotCreatedCells = 0;
    StreamFilesTestOf<RigMemory>::TearDown();
  }

  // One frame of the world: the stream manager, then the city.
  void Step(const V_t& at, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      Frame();
      city->Update(1.0f / 60, &at, &kLook);
    }
  }
  // Runs frames until nothing is left to make (at most n).
  void Settle(const V_t& at, int n = 40) {
    // Three things must hold together: the city has loaded its objects, a current cell exists and
    // the stream manager has no reads left. Reaching the limit is no failure here; the caller's
    // checks show it.
    for (int i = 0; i < n && !(city->IsCityLoaded() && mgr->currentCell && StreamMgr::isIdle()); ++i) Step(at);
  }
  // Leaves A current with its first pass finished, the state from which the movement tests start.
  // The two frames come first because the start cell is set on a running city.
  void SpawnInA() {
    Step(kInA, 2);  // created, first update
    city->SetStartCellID(Id("A"));
    Settle(kInA);
    ASSERT_TRUE(city->IsCityLoaded());
  }
  CityGridInstance* Inst(const char* name) { return GridDefinition_FindInstanceIndex(grid, Id(name)); }
  u32 CurrentId() const { return mgr->currentCell ? mgr->currentRef.cellId : 0; }
  int Asked(const char* prefix) const {
    int n = 0;
    // Looks with count and not with operator[], which would add the missing identifier and make
    // the next call report it as asked for.
    for (int i = 0; i < 40; ++i) n += gAsked.count(Id((prefix + std::to_string(i)).c_str())) ? 1 : 0;
    return n;
  }

  GridDefinition* grid = nullptr;
  CityMgrPub* city = nullptr;
  CityMgr* mgr = nullptr;
};

// Views 0 to 3 face +x, +z, -x and -z. For (1, 0.5), x dominates: +x is first, +z second, then its
// opposite -z and at last -x, giving 0, 1, 3, 2. A zero component counts as negative and a tie
// goes to z, so a zero direction gives 3, 2, 0, 1.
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
  // Setting the start cell only queues it; the next update takes it off the queue and asks for its
  // record.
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
}

TEST_F(CityGrid, AnObjectInTwoPhysicalCellsIsMadeOnceAndGoesWhenBothLetItGo) {
  SpawnInA();
  EXPECT_EQ(gAsked[Id("s")], 1);
  EXPECT_EQ(Inst("s")->refCount, 2);  // A made it, B took it
  // C's physical neighbour is A, so A keeps its hold on s while B drops its own: 2 becomes 1. D's
  // is C, so the next move drops A's hold as well. Neither C nor D lists s, and nothing makes it
  // again.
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
  // In A, C is a neighbour but not a physical one, so none of its 40 objects exist yet. Frames
  // that make nothing, such as those spent reading records, are left out of the list; the rest
  // follow C's budget of 15, with 10 left for the last.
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
  // Distinct counts of A's remaining 40 objects. The first 20 releases are s and 19 of them,
  // leaving 21; the next 20 leave 1; the third frame takes that one and the two extras.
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

TEST_F(CityGrid, AVetoedObjectIsNotMadeAndAnArchetypeGoesThroughTheContainerManager) {
  SpawnInA();
  EXPECT_EQ(gAsked[Id("vetoed")], 1);
  EXPECT_FALSE(Inst("vetoed")->gameObject);
  // The cell's hold is counted even though no object was made, so that releasing the cell balances
  // it like any other.
  EXPECT_EQ(Inst("vetoed")->refCount, 1);
  ComponentContainer* held = Inst("held")->gameObject.get();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->id, Id("held"));
  EXPECT_EQ(held->cityObject, Inst("held"));
  EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Id("held"))), held);
}

TEST_F(CityGrid, WalkingBackIntoTheCellJustLeftEmptiesTheQueueAndAsksForItAtOnce) {
  SpawnInA();
  StreamMgr::StopCellReq();
  mgr->ValidateCell(&kInC);
  EXPECT_EQ(mgr->list->NumChanges(), 1);
  StreamMgr::StopCellReq();
  mgr->ValidateCell(&kInA);
  EXPECT_EQ(CurrentId(), Id("A"));
  // One change and not two: going back to A drops the unfinished move to C instead of queueing
  // behind it.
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
  // Calling ValidateCell directly enters cells without an update between them, so nothing gets
  // built. Two unfinished moves, to C and to D, are tolerated; the third, to B, raises the signal.
  // It is withdrawn once settling has worked through the backlog.
  mgr->ValidateCell(&kInB);
  EXPECT_EQ(gBad, (std::vector<int>{1}));
  Settle(kInB, 80);
  EXPECT_EQ(CurrentId(), Id("B"));
  EXPECT_EQ(gBad, (std::vector<int>{1, 0}));
}

// Destroy only starts the teardown; the updates that follow carry it out. The fixture calls it
// again afterwards, so a second call on a dead city has to be harmless.
TEST_F(CityGrid, TeardownReleasesEverythingAndEnds) {
  SpawnInA();
  city->Destroy();
  for (int i = 0; i < 40 && !city->isDead(); ++i) Step(kInA);
  EXPECT_TRUE(city->isDead());
  EXPECT_EQ(mgr->list->NumOfActive(), 0);
  EXPECT_EQ(Inst("s")->refCount, 0);
  EXPECT_FALSE(Inst("held")->gameObject);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(int(Id("held"))), nullptr);
}

// One cell whose views 0 and 1 hold 160 drawn objects each and view 2 ten;
// "dyn" is in no view.
class CityRender : public CityGrid {
 protected:
  // Objects 0 to 159 go to view 0, 160 to 319 to view 1 and 320 to 329 to view 2; view 3 stays
  // empty. The load list also names dyn, so its record is in memory although no view makes it.
  std::string Source() override {
    std::string s = "bin 512 256\ninstance dyn 4 archetype citydrawn at 0 0 0\n";
    std::string views[3], all = " dyn";
    for (int i = 0; i < 330; ++i) {
      const std::string name = "r" + std::to_string(i);
      s += "instance " + name + " 4 archetype citydrawn at -5 0 -5\n";
      views[i < 160 ? 0 : i < 320 ? 1 : 2] += " " + name;
      all += " " + name;
    }
    s += "cell A\nplane 1 0 0 0\nplane 0 0 1 0\n";
    for (int v = 0; v < 3; ++v) s += "view " + std::to_string(v) + views[v] + "\n";
    return s + "load instances" + all + "\n";
  }
  // How many of the instances, from first to last, carry this render's stamp.
  int Stamped(int first, int last) {
    // An instance drawn in the latest pass carries that pass's number, so older stamps do not
    // count.
    int n = 0;
    for (int i = first; i <= last; ++i)
      n += Inst(("r" + std::to_string(i)).c_str())->renderStamp == CityMgr::gvRenderID ? 1 : 0;
    return n;
  }
};

TEST_F(CityRender, TheViewsAreWalkedInTurnUpToThreeHundredObjectsThenTheDynamicOnes) {
  SpawnInA();
  // No view lists dyn, so it is the lock that makes its object exist; the unlock at the end
  // balances it.
  city->LockObject(Inst("dyn"));
  ASSERT_TRUE(Inst("dyn")->gameObject);
  city->SetObjectDynamicState(Inst("dyn"), 1);
  city->SetObjectDynamicState(Inst("dyn"), 1);  // listed once
  // Ten rounds over views 0, 1 and 2 draw 30 objects and use up view 2. The remaining 270 are
  // split between views 0 and 1, 135 each, for 145 in both. The dynamic object comes on top of the
  // 300, giving 301.
  EXPECT_EQ(city->RenderCell(), 301);
  // Views in order 0, 1, 3, 2: ten rounds of three, then rounds of two.
  EXPECT_EQ(Stamped(0, 159), 145);
  EXPECT_EQ(Stamped(160, 319), 145);
  EXPECT_EQ(Stamped(320, 329), 10);
  city->SetObjectDynamicState(Inst("dyn"), 0);
  EXPECT_EQ(city->RenderCell(), 300);
  city->UnlockObject(Inst("dyn"));
}

TEST_F(CityGrid, PermanentObjectsAreMadeOnceReadyAndLetGoWhenRemoved) {
  SpawnInA();
  const u32 lone = Id("lone");
  // No cell loads lone, so its record has to be requested and the object can be made only after it
  // arrives.
  city->AddPermanentObjects(1, &lone);
  EXPECT_FALSE(city->isIdle());  // its record is being read
  for (int i = 0; i < 10 && !city->isIdle(); ++i) Step(kInA);
  EXPECT_EQ(Inst("lone")->refCount, 1);
  EXPECT_EQ(gAsked[lone], 1);
  city->RemovePermanentObjects(1, &lone);
  EXPECT_EQ(Inst("lone")->refCount, 0);
  // The count must stay at 0 and not drop below it, since the object is no longer on the permanent
  // list.
  city->RemovePermanentObjects(1, &lone);  // twice does nothing more
  EXPECT_EQ(Inst("lone")->refCount, 0);
}

// Cell A lists an instance past the grid's table.
class CityMalformed : public CityGrid {
 protected:
  // The table holds 84 instances, so index 999 cannot exist. It is put in after parsing because
  // source text refers to instances by name, and an unknown name is refused.
  void Tweak(CityBakeDesc* desc) override { desc->cells[0].views[0].push_back(999); }
};

TEST_F(CityMalformed, AnInstancePastTheTableAndTooManyViewsAreSkippedWithAMessage) {
  OutputCapture out;
  SpawnInA();
  EXPECT_NE(out.Take().find("lists instance 999 past the grid's"), std::string::npos);
  // The bad index costs only its own place: the other objects of the view are still made.
  EXPECT_EQ(Asked("a"), 40);
  CellIteratorList list(grid);
  const u8 order[9] = {0, 1, 2, 3, 4, 5, 6, 7, 0};
  OutputCapture views;
  list.SetViewOrder(9, order);
  EXPECT_NE(views.Take().find("9 views, only 8 are kept"), std::string::npos);
}

TEST(CityBake, ABadLineIsRefusedWithItsNumber) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"bin 100 2", "line 1: bin wants a page size"},
      {"instance a 4 at 1 2", "line 1: instance wants 'at X Y Z' last"},
      {"instance a 4 at 0 0 0\ninstance a 4 at 0 0 0", "line 2: instance a named twice"},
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
    // Compares only the start of the message, so the wording after the expected part may vary.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
