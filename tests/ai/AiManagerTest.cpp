// The AI manager's life and frame, and the spatial manager's cells, grading
// table and camera look-ahead.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "ai/AiManager.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiSpatialReader.h"
#include "ai/AiVoManager.h"
#include "core/Mem.h"
#include "render/Elmvar.h"
#include "script/ScriptMgr.h"
#include "tests/ai/AiStage.h"
#include "tests/ai/DiscReader.h"
#include "tests/ai/FakeVoSound.h"
#include "tests/fixtures/OutputCapture.h"

namespace aimanager_test {

using namespace fakevo;

// Checks how the AI's managers are made, stepped and torn down, and how the spatial manager turns
// positions into cells, grades and obstacle answers. Tests make the managers with CreateAi, place
// the camera by writing its matrix and step with AiManager::Update, then read the spatial
// manager's lists and counters directly. Voice-over goes to a FakeSound reached through gSound,
// which is set before a manager exists and taken away only after Destroy. The managers are static
// singletons, so TearDown destroys them after each test, even if the test has already done so.
class AiFrame : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    gSound = &sound;
    AiVoManager::SetSoundOps(&kFakeOps);
  }
  void TearDown() override {
    // Has to hold without a spatial manager too, as some tests end with none.
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    {
      OutputCapture quiet;
      AiManager::Destroy();
    }
    AiVoManager::SetSoundOps(nullptr);
    gSound = nullptr;
    AiStage::TearDown();
  }
  static void CreateAi() {
    OutputCapture quiet;
    AiManager::Create();
  }
  // Elements 12 and 14 are the x and z of the camera's position; its height stays as it was.
  static void MoveCamera(float x, float z) {
    Elmvar_CamToWorldMtx.m[12] = x;
    Elmvar_CamToWorldMtx.m[14] = z;
  }
  // Gives -1 for a global that is missing or not a number, which matches none of the expected
  // priorities 1 to 4.
  static float Global(const char* name) {
    const VM::VarType* v = VM::GetVar(Ostvale::Crc32(name).GetValue());
    return v && VM::IsNumber(v) ? VM::GetNumber(v) : -1;
  }

  FakeSound sound;
};

TEST_F(AiFrame, CreateMakesEachSingletonOnceAndFlushOrDestroyWithoutOneDoNothing) {
  AiManager::Flush();
  AiManager::Destroy();
  EXPECT_EQ(AiManager::spAiManager, nullptr);
  // An update makes the spatial manager without the AI manager; the AI's
  // teardown takes it all the same.
  AiSpatialMgr::Update(1.0f / 60);
  ASSERT_NE(AiSpatialMgr::spAiSpatialMgr, nullptr);
  AiManager::Destroy();
  EXPECT_EQ(AiSpatialMgr::spAiSpatialMgr, nullptr);

  CreateAi();
  AiManager* first = AiManager::spAiManager;
  AiSpatialMgr* spatial = AiSpatialMgr::spAiSpatialMgr;
  AiVoManager* vo = AiVoManager::mpInstance;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(spatial, nullptr);
  ASSERT_NE(vo, nullptr);
  EXPECT_EQ(AiManager::Create(), first);
  EXPECT_EQ(AiSpatialMgr::spAiSpatialMgr, spatial);
  EXPECT_EQ(AiVoManager::mpInstance, vo);
  EXPECT_EQ(spatial->mnFree, AiSpatialMgr::NPCS);
  // The std::string on one side makes each comparison one of text; two plain pointers would
  // compare addresses.
  for (const char* name : {"prio_low", "prio_normal", "prio_critical", "prio_manual"})
    EXPECT_EQ(Global(name), name == std::string("prio_low")        ? 1
                            : name == std::string("prio_normal")   ? 2
                            : name == std::string("prio_critical") ? 3
                                                                   : 4)
        << name;

  AiManager::Destroy();
  EXPECT_EQ(AiSpatialMgr::spAiSpatialMgr, nullptr);
  EXPECT_EQ(AiVoManager::mpInstance, nullptr);
  EXPECT_EQ(AiSpatialMgr::mpHashGrid, nullptr);
  CreateAi();
  EXPECT_TRUE(VM::IsTable(VM::GetVar(Ostvale::Crc32("aispatialmgr").GetValue())))
      << "the globals come back with a new manager";
}

// A step's milliseconds past an int saturate: the clocks advance by the
// most a tick holds, whatever the step.
TEST_F(AiFrame, AStepPastAnIntsMillisecondsAdvancesTheClocksByTheMostATickHolds) {
  CreateAi();
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  for (float step : {1e30f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(step);
    // Read on a brain in the free list, as unused brains tick too. A tick adds the milliseconds
    // plus one, so the largest int, 0x7FFFFFFF, gives 0x80000000. The two rounds together carry
    // the clock past 32 bits, and the unsigned difference still comes out right.
    const u32 clock = m->mpFree[0]->mnClock;
    AiSpatialMgr::Update(step);
    EXPECT_EQ(m->mpFree[0]->mnClock - clock, 0x80000000u);
  }
}

TEST_F(AiFrame, AStepOfZeroLeavesTheNpcsButAdvancesTheVoiceOver) {
  CreateAi();
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  MoveCamera(0, 4);
  AiManager::Update(0.5f);
  const u32 clock = m->mpFree[0]->mnClock, frame = m->mnFrame;
  // Half a second is 500 ms, and the tick adds one more.
  EXPECT_EQ(clock, 501u);
  const V_t centre = m->mvCentre;

  V_t speaker{};
  const Ostvale::Crc32 tag("hello");
  // A native lookup that answers userdata 7 whatever it is asked, so the line finds a sound
  // without any script.
  VM::VMObject* lookup = VM::NewFunction(
      tag.GetValue(), 2, [](int, int ret) { VM::ReturnUserdata(ret, 7); }, nullptr);
  ASSERT_EQ(AiVoManager::Play(&speaker, nullptr, lookup, tag, nullptr, 0), 1);
  // Emptying the fake's list ends the line as far as the voice-over can tell. Its slot is freed
  // only by an update, and the one below has a step of zero.
  sound.playing.clear();

  // The camera jumps, so a centre that stays put shows that the spatial step was skipped.
  MoveCamera(30, 90);
  AiManager::Update(0);
  EXPECT_EQ(m->mpFree[0]->mnClock, clock);
  EXPECT_EQ(m->mnFrame, frame);
  EXPECT_EQ(m->mvCentre.z, centre.z);
  EXPECT_EQ(m->mnFree, AiSpatialMgr::NPCS);
  EXPECT_EQ(AiVoManager::mpInstance->maSlots[0].key, nullptr) << "the ended line freed its speaker";
}

TEST_F(AiFrame, CellsRoundTowardMinusInfinityAndOneLowerOnNegativeMultiples) {
  const struct {
    float v;
    int cell;
  } cases[] = {{-8.0f, -2}, {-7.99f, -1}, {-0.5f, -1}, {0.0f, 0}, {7.99f, 0}, {8.0f, 1}, {-16.5f, -3}};
  // A cell is 8 wide. The results are those of cutting v / 8 toward zero and taking one off for a
  // negative v: -7.99 gives 0 and then -1, -8 gives -1 and then -2, -16.5 gives -2 and then -3.
  for (const auto& c : cases) EXPECT_EQ(AiSpatial_Cell(c.v), c.cell) << c.v;
  // A coordinate no int holds (a script's 1e11, infinite, NaN) takes the
  // nearest end of an int, whose low 16 bits the grid keeps: both ends give
  // -1 (0x7FFFFFFF, and 0x80000000 one lower), NaN gives 0.
  const struct {
    float v;
    int cell;
  } far[] = {{1e11f, -1}, {-1e11f, -1}, {__builtin_inff(), -1}, {-__builtin_inff(), -1}, {__builtin_nanf(""), 0}};
  for (const auto& c : far) EXPECT_EQ(AiSpatial_Cell(c.v), c.cell) << c.v;
}

TEST_F(AiFrame, GradesByModePriorityAndDistance) {
  CreateAi();
  // In mode 4 a priority of 2 gets 3 at nine cells, 2 at eleven and 0 at seventeen, while priority
  // 4 still gets 3 at a hundred and priority 0 gets 0 at one. The seconds count only with
  // offScreen set: in mode 3 at five cells, 3.5 s gives 1 with the flag and 3 without it.
  const struct {
    int d, priority, mode, offScreen;
    float seconds;
    int grade;
  } cases[] = {
      {9, 2, 4, 0, 0, 3},    {11, 2, 4, 0, 0, 2},   {17, 2, 4, 0, 0, 0},  {7, 1, 4, 0, 0, 2}, {13, 1, 4, 0, 0, 0},
      {15, 3, 4, 0, 0, 2},   {21, 3, 4, 0, 0, 0},   {100, 4, 4, 0, 0, 3}, {1, 0, 4, 0, 0, 0}, {26, 1, 0, 0, 0, 0},
      {26, 2, 1, 0, 0, 0},   {26, 3, 3, 0, 0, 0},   {25, 1, 0, 0, 0, 3},  {7, 1, 1, 0, 0, 1}, {3, 1, 1, 1, 1.5f, 1},
      {3, 1, 1, 1, 0.5f, 3}, {9, 1, 2, 0, 0, 0},    {5, 1, 2, 1, 11, 0},  {5, 1, 2, 1, 9, 3}, {13, 1, 3, 0, 0, 1},
      {5, 1, 3, 1, 3.5f, 1}, {5, 1, 3, 0, 3.5f, 3},
  };
  // Each case is asked along x and again along z, and both must give the same grade.
  for (const auto& c : cases) {
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas(u16(c.d), 0, char(c.priority), char(c.mode), char(c.offScreen), c.seconds),
              c.grade)
        << "distance " << c.d << " priority " << c.priority << " mode " << c.mode;
    EXPECT_EQ(AiSpatialMgr::EvalCellDeltas(0, u16(c.d), char(c.priority), char(c.mode), char(c.offScreen), c.seconds),
              c.grade)
        << "along z";
  }
  // Fifteen cells still give a level, 3, and sixteen give -1.
  const int lods[][2] = {{2, 0}, {3, 1}, {5, 1}, {10, 2}, {15, 3}, {16, -1}};
  for (const auto& l : lods) EXPECT_EQ(AiSpatialMgr::EvalCellDeltas2LOD(0, u16(l[0])), l[1]) << l[0];
  EXPECT_EQ(AiSpatialMgr::GetCellDistFreezScriptNormal(), 10);
}

TEST_F(AiFrame, ACameraMovingForwardLooksFortyAhead) {
  CreateAi();
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  AiSpatialMgr::InitCamera();
  for (int i = 1; i <= 3; ++i) {
    // Moves 2 along z in each 0.1 s step, which makes the forward speed 20. After three steps the
    // camera is at 6, and the centre lies 40 beyond it.
    MoveCamera(0, 2.0f * i);
    AiManager::Update(0.1f);
  }
  EXPECT_NEAR(m->mfForwardSpeed, 20, 1e-3);
  EXPECT_NEAR(m->mvCentre.z, 6 + 40, 1e-3);
  EXPECT_EQ(m->maTable[13], 15);
  EXPECT_EQ(m->maTable[15], 5);
  EXPECT_EQ(m->maTable[5], 4) << "not rewritten";

  // Backwards: no look-ahead, the table back at its base.
  for (int i = 2; i >= 0; --i) {
    // The camera goes back through 4 and 2 to 0. The speed is held at 0 and does not turn
    // negative, and entry 13 falls from 15 to its base of 10.
    MoveCamera(0, 2.0f * i);
    AiManager::Update(0.1f);
  }
  EXPECT_EQ(m->mfForwardSpeed, 0);
  EXPECT_EQ(m->maTable[13], 10);
}

TEST_F(AiFrame, FindAiLooksAtTheActiveThenTheFrozenOnly) {
  EXPECT_EQ(AiSpatialMgr::FindAi(5), nullptr) << "no manager";
  CreateAi();
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  // Lists filled by hand: four brains named 5, 5, 5 and 6.
  AiNpc* npc[4];
  // Taken off the end of the free list, so that each brain stands in one list at a time.
  for (AiNpc*& n : npc) n = m->mpFree[--m->mnFree];
  npc[0]->mnNameCrc = npc[1]->mnNameCrc = npc[2]->mnNameCrc = 5;
  npc[3]->mnNameCrc = 6;
  m->mpDead[m->mnDead++] = npc[0];
  m->mpFrozen[m->mnFrozen++] = npc[1];
  m->mpFrozen[m->mnFrozen++] = npc[3];
  // npc[0] has the same name and was listed first, but as dead, so the answer is the frozen
  // npc[1].
  EXPECT_EQ(AiSpatialMgr::FindAi(5), npc[1]) << "frozen, the dead one is not looked at";
  m->mpActive[m->mnActive++] = npc[2];
  EXPECT_EQ(AiSpatialMgr::FindAi(5), npc[2]) << "active before frozen";
  EXPECT_EQ(AiSpatialMgr::FindAi(6), npc[3]);
  EXPECT_EQ(AiSpatialMgr::FindAi(7), nullptr);
  // The lists are put back by hand, since TearDown checks the pools before it destroys the
  // manager.
  m->mnActive = m->mnFrozen = m->mnDead = 0;
  for (AiNpc* n : npc) m->mpFree[m->mnFree++] = n;
}

// An obstacle of radius r; a test moves it by writing its position, at.
struct Obstacle : DiscReader {
  Obstacle(V_t p, float r) : DiscReader(SPATIALREADER_AVOID, p, r) {}
};

TEST_F(AiFrame, ReadersAreFoundByTheirCellAndFollowedWhenTheyMove) {
  CreateAi();
  Obstacle post({3, 0, 3}, 1), crate({-20, 0, 4}, 1);
  crate.ClrFlags(SPATIALREADER_MOVES);
  AiSpatialMgr::ReaderAdd(&post);
  AiSpatialMgr::ReaderAdd(&crate);
  EXPECT_EQ(post.mnFlags & SPATIALREADER_IN_GRID, SPATIALREADER_IN_GRID);
  // The post's radius and the query's are 1 each, so centres closer than 2 collide: 4.5 is 1.5
  // from the post at 3, and 5.1 is 2.1 from it.
  const V_t near{4.5f, 0, 3}, clear{5.1f, 0, 3};
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&near, 1, 0, 0), 0);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&clear, 1, 0, 0), 1);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&near, 1, 0, SPATIALREADER_MOVES), 1) << "skipped by its flag";
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&post.at, 1, 0, 0), 1) << "not against itself";

  // A moving reader is re-keyed by the frame; one that does not move stays
  // where it was put.
  post.at = {40, 0, 3};
  // Now 1.5 from the post and really in cell 5, but without SPATIALREADER_MOVES the crate keeps
  // the cell of x = -20: -2.5 cut to -2, one lower is -3.
  crate.at = {41.5f, 0, 3};
  AiManager::Update(1.0f / 30);
  EXPECT_EQ(post.mnCellX, 5);
  EXPECT_EQ(crate.mnCellX, -3);
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&near, 1, 0, 0), 1);
  const V_t there{41, 0, 3};
  // The post at 40 is 1 away, within 0.5 + 1.
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&there, 0.5f, 0, 0), 0) << "the post, in its new cell";
  EXPECT_EQ(AiSpatialMgr::IsReaderInsideType(&post, SPATIALREADER_AVOID), 1) << "itself";
  EXPECT_EQ(AiSpatialMgr::IsReaderInsideType(&post, SPATIALREADER_NPC), 0);

  AiSpatialMgr::ReaderRemove(&post);
  EXPECT_EQ(post.mnFlags & SPATIALREADER_IN_GRID, 0);
  // The crate stands only 0.5 from this point, yet the query does not find it, because the grid
  // still has it in cell -3.
  EXPECT_EQ(AiSpatialMgr::IsPositionClear(&there, 0.5f, 0, 0), 1);
  EXPECT_EQ(AiSpatialMgr::spAiSpatialMgr->mnReaders, 1);
  AiSpatialMgr::ReaderRemove(&crate);
}

TEST_F(AiFrame, TheTwoHundredAndFiftySixthReaderIsRefused) {
  CreateAi();
  std::vector<std::unique_ptr<Obstacle>> readers;
  // The manager keeps plain pointers to its readers, so each is allocated by itself and stays in
  // place while the vector grows.
  for (int i = 0; i < 256; ++i) readers.push_back(std::make_unique<Obstacle>(V_t{float(i), 0, 0}, 0.1f));
  {
    OutputCapture quiet;
    for (auto& r : readers) AiSpatialMgr::ReaderAdd(r.get());
  }
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  EXPECT_EQ(m->mnReaders, 255);
  EXPECT_EQ(m->mpReaders[0], readers[0].get());
  EXPECT_EQ(readers[255]->mnFlags & SPATIALREADER_IN_GRID, 0);
  // Removing the refused reader must leave the count alone: 255 real removals bring it to 0. This
  // also has to come before the vector frees them.
  for (auto& r : readers) AiSpatialMgr::ReaderRemove(r.get());
  EXPECT_EQ(m->mnReaders, 0);
}

// Short of memory for its pool of NPCs, or for its grid once the pool is in,
// the spatial manager says so, gives back what it took and is not made; the
// calls that make it on first use then find nothing and keep nothing.
TEST_F(AiFrame, WithoutMemoryTheSpatialManagerSaysSoAndItsCallsDoNothing) {
  AiManager::Destroy();
  // 512 bytes are too few for the pool of NPCs; the second size holds the whole pool, so there it
  // is the grid that does not fit.
  for (u32 room : {512u, u32(sizeof(AiNpc) * AiSpatialMgr::NPCS) + 512u}) {
    SCOPED_TRACE(room);
    Heap* scarce = Heap_NewInMem1(room, "scarce", 4);
    ASSERT_NE(scarce, nullptr);
    // Measured on the new heap before the managers touch it, to compare with once the failed calls
    // are done.
    const u32 used = scarce->used;
    Obstacle reader({12, 0, 4}, 0.5f);
    const V_t at{100, 0, -50};
    // Start at -1, so the values expected below can only have been written by the call.
    short dx = -1, dz = -1;
    OutputCapture out;
    Mem_SetHeap(scarce);
    EXPECT_EQ(AiSpatialMgr::Create(), nullptr);
    AiSpatialMgr::Update(1.0f / 60);
    AiSpatialMgr::InitCamera();
    // The reader lives for one round only, so a pointer kept here would dangle; its grid flag,
    // checked below, shows that it was not taken in.
    AiSpatialMgr::ReaderAdd(&reader);
    EXPECT_EQ(AiSpatialMgr::IsPositionClear(&at, 1.0f, 0, 0), 1);
    AiSpatialMgr::DeltaPos2Cam(&at, &dx, &dz);
    // The scarce heap stops being the current one before it is deleted at the end of the round.
    Mem_SetHeap(nullptr);
    const std::string text = out.Take();
    EXPECT_NE(text.find("AiSpatialMgr::Create: no memory for the spatial manager"), std::string::npos) << text;
    EXPECT_EQ(AiSpatialMgr::spAiSpatialMgr, nullptr);
    EXPECT_EQ(reader.mnFlags & SPATIALREADER_IN_GRID, 0);
    // The distance is counted in cells and without sign: 100 lies in cell 12, and -50 in cell -7,
    // as -6.25 is cut to -6 and taken one lower.
    EXPECT_EQ(dx, 12) << "measured from the origin";
    EXPECT_EQ(dz, 7);
    EXPECT_EQ(scarce->used, used) << "what it took is given back";
    Heap_Delete(scarce);
  }
}

}  // namespace aimanager_test
