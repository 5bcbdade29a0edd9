// A city baked by the city tool (its grid in the world's dataset) and the
// stream tool (its cells, instances and markers), loaded as the game loads a
// world: the grid found by the identifier of the world's file name, the city
// grid run over the stream files, markers and cameras found by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "city/CellIteratorList.h"
#include "city/CellStr.h"
#include "city/CityMgr.h"
#include "city/FactoryMgr.h"
#include "core/Cam.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "data/Dataset.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "tests/fixtures/CityRig.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/tools/BakedRecords.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/CityBake.h"

namespace city_bake_test {

namespace {

// Cells A and B meet at the plane x = 0 with opposite normals, start lying at x = -2 in A and exit
// at x = 2 in B. The lopsided parts are what the tests tell apart: only A's view lists cam, only
// start has a mapcell, only cam has a camera and only rock a mesh. Changing one of them changes
// what the tests below expect.
const char kCity[] =
    "bin 512 64\n"
    "instance cam 4 object cam archetype titlecam at 0 2 -6\n"
    "camera cam at 0 2 -6 target 0 1 0 fov 40\n"
    "instance rock 4 object rock mesh rock_mesh at 3 0 3\n"
    "marker start at -2 0 -2 cell A\n"
    "marker exit at 2 0 2 cell B\n"
    "mapcell start 0x30000\n"
    "cell A\nplane 1 0 0 0\nneighbour B physical\nview 0 cam rock\nload instances cam rock\n"
    "cell B\nplane -1 0 0 0\nneighbour A physical\nview 0 rock\nload instances rock\n";

// Names are looked up by their CRC-32, so this hash has to agree with the one the bakers write
// into the grid and the stream files.
u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// The ids the grid asked for; being a set, it counts a repeated request once. It is global because
// the callback is a plain function, so SetUp empties it for each test.
std::set<u32> gAsked;
int Veto(unsigned int id) {
  gAsked.insert(id);
  return 0;  // no entity managers here: the grid asks, nothing is made
}

// Bakes kCity with the real tools into the disc folder, then starts the stream manager over the
// result. A test takes from there what it needs: LoadGrid for the dataset, Instance for one
// streamed entry, Step once it has made the city.
class CityBake : public StreamFilesTest {
 protected:
  void SetUp() override {
    StreamFilesTest::SetUp();
    gAsked.clear();
    src.Add("title.city", kCity);
    // What the city names: the rock's mesh (and its geometry) and the start's
    // AI map cell, for the world to be whole.
    src.Add("rock.mesh", BakedRecordText(MeshBake_Instance(Id("rock_geo"), {}, {})));
    // Variant 0 is the smallest geometry: a fan of one triangle over three vertices.
    src.Add("rock.geometry", BakedRecord(2, 0));
    AiMapBakeCell ai;
    // The same id as in kCity's mapcell line and the manifest's aimap line; the three have to
    // change together.
    ai.id = 0x30000;
    src.Add("start.cell", BakedRecordText(AiMapBake_Cell(ai)));
    src.Add("title.manifest",
            "city title.city\nmesh rock_mesh rock.mesh\ngeometry rock_geo rock.geometry\naimap 0x30000 start.cell\n");
    std::filesystem::create_directories(disc.Path() + "/worlds/title");
    // The output's file name matters: the grid's identifier comes from its stem, which LoadGrid
    // looks up as Id("title").
    const ToolResult grid = RunTool("citybake", {src.Path() + "/title.city", disc.Path() + "/worlds/title/title.wii"});
    ASSERT_EQ(grid.code, 0) << grid.text;
    const ToolResult streams =
        RunTool("streambake", {src.Path() + "/title.manifest", disc.Path() + "/worlds/title/title"});
    ASSERT_EQ(streams.code, 0) << streams.text;
    // Indexed by stream type: 0 (instances) and 4 (cells) take their record size from the structs
    // that hold them.
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
        {64, StreamRecordBytes(sizeof(RomInstanceStr))}, {8, 64}, {8, 64}, {8, 64},
        {16, StreamRecordBytes(sizeof(CellStr))},        {8, 64}, {8, 64}, {8, 64}};
    blockKB = 8192;  // room for the city block
    Start(types);
    // The letter at index t belongs to stream type t, so type 4, the cells, is read from title_c.
    const char suffixes[] = "rmdtcai";
    for (int t = 0; t < 7; ++t)
      StreamMgr::AddStreamFile(t, ("worlds/title/title_" + std::string(1, suffixes[t])).c_str(), 100);
    StreamMgr::AddStreamFile(STREAM_DUPL_TYPE, "worlds/title/title_s", 0);
    // One batch of reads a frame, a batch from one file.
    for (int i = 0; i < 100 && !StreamMgr::isReady(); ++i) Frame();
    ASSERT_TRUE(StreamMgr::isReady());
    FactoryMgr::RegisterActiveCB(Veto);
  }
  // The order matters: the city is released by stepping further frames, so it goes while the
  // streams still run, and before the dataset that holds its grid. The base class comes down last.
  void TearDown() override {
    for (RomInstanceStr* e : held) e->Delete(0);
    CityRig::ReleaseCity(city, [this] { Step(); });
    if (dataset) Dataset_Delete(dataset);
    // A static count outlives the test, so it is set back for the next one.
    CellIteratorList::m_gnNotCreatedCells = 0;
    StreamFilesTest::TearDown();
  }
  // The world's dataset, loaded whole as the database loads it.
  GridDefinition* LoadGrid() {
    const std::string image = ReadFileBytes(disc.Path() + "/worlds/title/title.wii");
    void* block = _Mem_AllocAlign(u32(image.size()), 5);
    std::memcpy(block, image.data(), image.size());
    Dataset_SetRecordCheck(Dataset_RecordFits);
    // Kept in the member before the load is tried, so that TearDown deletes it even when this
    // returns null.
    dataset = Dataset_New();
    if (Dataset_NewROM(dataset, block, u32(image.size())) != 1) return nullptr;
    auto* grid = static_cast<GridDefinition*>(Dataset_Find(dataset, DSKIND_CITYGRID, Id("title")));
    if (grid) GridDefinition_SetPtrs(grid);
    return grid;
  }
  // Each call takes a new hold on the entry, also for a name asked before, and TearDown gives each
  // one back. Waits at most ten frames for the entry to be ready.
  RomInstance* Instance(const char* name) {
    RomInstanceStr* e = RomInstanceStr::Create(int(Id(name)), 0, 0);
    if (!e) return nullptr;
    held.push_back(e);
    for (int i = 0; i < 10 && !e->isReady(); ++i) Frame();
    return e->RomInstance();
  }
  // The viewer stands at the start marker's position, in cell A, looking towards B. Needs city to
  // be set.
  void Step(int frames = 1) {
    const V_t at{-2, 0, -2}, look{1, 0, 0.5f};
    for (int i = 0; i < frames; ++i) {
      Frame();
      city->Update(1.0f / 60, &at, &look);
    }
  }

  TempDisc src;
  Dataset* dataset = nullptr;
  CityMgrPub* city = nullptr;
  std::vector<RomInstanceStr*> held;
};

TEST_F(CityBake, TheGridIsFoundByTheWorldsFileNameAndRunsOverTheStreamFiles) {
  GridDefinition* grid = LoadGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(Dataset_Find(dataset, DSKIND_CITYGRID, Id("other")), nullptr);
  EXPECT_EQ(u32(grid->numInstances), 2u) << "markers stay out of the grid's table";
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, Id("start")), nullptr);

  RomInstance* start = Instance("start");
  ASSERT_NE(start, nullptr) << "a marker is found by its name";
  ASSERT_NE(RomInstance_CellInfo(start), nullptr);
  // The cell info is two big-endian words: the id of the marker's cell, then its AI map cell,
  // which is 0 for exit as no mapcell line names it.
  EXPECT_EQ(u32(static_cast<be_u32*>(RomInstance_CellInfo(start))[0]), Id("A"));
  EXPECT_EQ(u32(static_cast<be_u32*>(RomInstance_CellInfo(start))[1]), 0x30000u) << "the AI map's start cell";
  EXPECT_EQ(f32(start->position.x), -2.0f);
  RomInstance* exit = Instance("exit");
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(u32(static_cast<be_u32*>(RomInstance_CellInfo(exit))[0]), Id("B"));
  EXPECT_EQ(u32(static_cast<be_u32*>(RomInstance_CellInfo(exit))[1]), 0u);

  city = new CityMgrPub(grid);
  Step(2);
  city->SetStartCellID(u32(static_cast<be_u32*>(RomInstance_CellInfo(start))[0]));
  // Loading is spread over frames, so this polls, for 40 steps at most, until the city is loaded,
  // a current cell is chosen and no read is pending.
  for (int i = 0; i < 40 && !(city->IsCityLoaded() && city->mpCityMgr->currentCell && StreamMgr::isIdle()); ++i) Step();
  ASSERT_NE(city->mpCityMgr->currentCell, nullptr);
  EXPECT_EQ(city->mpCityMgr->currentRef.cellId, Id("A"));
  // An exact match: B's view lists rock alone, so cam shows that A's view was used, and an id
  // beyond the two would fail.
  EXPECT_EQ(gAsked, (std::set<u32>{Id("cam"), Id("rock")})) << "the objects of the start cell's view";
}

TEST(CityBakeSource, AMapStartCellNamesABakedMarkerAndAWholeCell) {
  const struct {
    const char* line;
    const char* error;  // null: accepted
  } kCases[] = {
      {"mapcell start 0x10000", nullptr},
      {"mapcell rock 0x10000", "line 3: no marker rock"},
      {"mapcell later 0x10000", "line 3: no marker later"},
      {"mapcell start 0x10001", "line 3: mapcell wants"},
      {"mapcell start 0", "line 3: mapcell wants"},
      {"mapcell start", "line 3: mapcell wants"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string source = std::string("instance rock 4 at 0 0 0\nmarker start at 0 0 0\n") + c.line +
                               "\nmarker later at 1 0 0\ncell A\nplane 1 0 0 0\n";
    CityBakeDesc desc;
    std::string error;
    const bool ok = CityBake_Parse(source, &desc, &error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error) {
      // Only the start of the message is compared, so its wording may go on after it.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else if (ok) {
      EXPECT_EQ(desc.markers[0].mapCell, 0x10000u);
    }
  }
}

TEST_F(CityBake, ACameraEntryIsTheRecordTheGameCopies) {
  RomInstance* cam = Instance("cam");
  ASSERT_NE(cam, nullptr);
  const auto* words = static_cast<const be_u32*>(RomInstance_Camera(cam));
  ASSERT_NE(words, nullptr);
  // The same words seen as floats: the first word, the camera's kind, is an integer, while the
  // fields checked below are floats.
  const auto* f = reinterpret_cast<const be_f32*>(words);
  EXPECT_EQ(u32(words[0]), u32(CAM_LOOKAT));
  // Byte offsets in Cam divided by four give indices into the record's words.
  const size_t target = offsetof(Cam, target) / 4, eye = offsetof(Cam, eye) / 4, fov = offsetof(Cam, fov) / 4;
  EXPECT_EQ(f32(f[target]), 0.0f);
  EXPECT_EQ(f32(f[target + 1]), 1.0f);
  EXPECT_EQ(f32(f[eye + 1]), 2.0f);
  EXPECT_EQ(f32(f[eye + 2]), -6.0f);
  for (size_t k = offsetof(Cam, orientation) / 4; k < offsetof(Cam, roll) / 4; ++k) EXPECT_EQ(f32(f[k]), 0.0f);
  // The field of view the game reads: radians to degrees, over the aspect after it.
  EXPECT_NEAR(f32(f[fov]) * 57.2957763671875f / f32(f[fov + 1]), 40.0f, 1e-4f);
  EXPECT_EQ(RomInstance_Camera(Instance("rock")), nullptr);
}

// A mesh component without a mesh name of its own draws the mesh its
// instance names; the entry leaves the camera's found.
TEST_F(CityBake, AnInstanceNamesItsMesh) {
  ASSERT_NE(Instance("rock"), nullptr);
  EXPECT_EQ(RomInstance_MeshName(Instance("rock")), Id("rock_mesh"));
  EXPECT_EQ(RomInstance_MeshName(Instance("cam")), 0u);
  EXPECT_NE(RomInstance_Camera(Instance("cam")), nullptr);
}

}  // namespace

}  // namespace city_bake_test
