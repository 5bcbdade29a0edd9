// The stream tool's world files, registered with the game's stream manager as
// the game registers a world's, and read back record by record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "city/CellIteratorList.h"
#include "city/CellStr.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/tools/BakedRecords.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/CityBake.h"

namespace stream_bake_test {

namespace {

const char* const kTypeWords[] = {"instance", "mesh", "geometry", "texture", "cell", "aimap", "shape"};

// What the manifest names each type's record: the AI map cell as the cell id
// its record holds.
std::string Named(int t) { return t == 1 ? "m1" : t == 5 ? "0x20000" : kTypeWords[t]; }
u32 NamedId(int t) { return t == 5 ? 0x20000 : CityBake_Id(Named(t)); }

// Two cells: A (a start there loads instance a and the mesh of the same
// name) and B (arriving from A loads mesh m1); a marker in A.
const char kCity[] =
    "instance a 4 at 1 0 1\n"
    "instance b 4 at 2 0 2\n"
    "marker start at 0 0 0 cell A\n"
    "cell A\nplane 1 0 0 0\nneighbour B physical\nview 0 a\nload instances a\nload meshes a\n"
    "cell B\nplane -1 0 0 0\nneighbour A physical\nview 0 b\narrive meshes m1\nload instances b\n";

// The AI map cell the variant-1 cell names its neighbour.
std::string AiNeighbour() {
  AiMapBakeCell cell;
  cell.id = 0x30000;
  return BakedRecordText(AiMapBake_Cell(cell));
}

class StreamBake : public StreamFilesTest {
 protected:
  void SetUp() override {
    StreamFilesTest::SetUp();
    std::string manifest = "# the world's records\ncity world.city\n";
    for (int t = 1; t < 7; ++t) {
      if (t == 4) continue;  // the cells come from the city
      const std::string file = std::string(kTypeWords[t]) + ".bin";
      src.Add(file, BakedRecord(t, 1));
      manifest += std::string(kTypeWords[t]) + " " + Named(t) + " " + file + "\n";
    }
    src.Add("mesh_a.bin", BakedRecord(1, 2));
    manifest += "mesh a mesh_a.bin\n";
    // What the records name: the meshes' geometry (0x101, 0x102) and the AI
    // map cell's neighbour.
    manifest += "geometry 0x101 geometry.bin\ngeometry 0x102 geometry.bin\n";
    src.Add("neighbour.bin", AiNeighbour());
    manifest += "aimap 0x30000 neighbour.bin\n";
    src.Add("world.city", kCity);
    src.Add("world.manifest", manifest);
    src.Add("tex.manifest", "texture splash splash.bin\n");
    src.Add("splash.bin", BakedRecord(3, 2));
    std::filesystem::create_directories(disc.Path() + "/worlds/w");
    std::filesystem::create_directories(disc.Path() + "/global");
    const ToolResult world = RunTool("streambake", {src.Path() + "/world.manifest", disc.Path() + "/worlds/w/w"});
    ASSERT_EQ(world.code, 0) << world.text;
    const ToolResult tex =
        RunTool("streambake", {"--type", "texture", src.Path() + "/tex.manifest", disc.Path() + "/global/gtex_s.wii"});
    ASSERT_EQ(tex.code, 0) << tex.text;
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {
        {64, StreamRecordBytes(sizeof(RomInstanceStr))}, {8, 64}, {8, 64}, {8, 64},
        {16, StreamRecordBytes(sizeof(CellStr))},        {8, 64}, {8, 64}, {8, 64}};
    Start(types);
  }
  // The world's files as the game registers them.
  void Register() {
    const char suffixes[] = "rmdtcai";
    for (int t = 0; t < 7; ++t) StreamMgr::AddStreamFile(t, ("worlds/w/w_" + std::string(1, suffixes[t])).c_str(), 100);
    StreamMgr::AddStreamFile(STREAM_DUPL_TYPE, "worlds/w/w_s", 0);
    StreamMgr::AddStreamFile(3, "global/gtex_s", 200);
    // One batch of reads a frame, a batch from one file.
    for (int i = 0; i < 100 && !StreamMgr::isReady(); ++i) Frame();
  }
  // The bytes a registered file of the type holds for the identifier, read
  // where its index says (to the file's end unless a size is given); empty
  // when no file of the type (or the duplicated data, when asked) has it.
  std::string Found(int type, u32 id, bool dupl = false, size_t size = std::string::npos) {
    for (u32 i = 0; i < StreamMgr::mpMgr->nFiles; ++i) {
      const StreamFileEntry* f = StreamMgr::mpMgr->files[i];
      u32 position = 0, readSize = 0;
      if ((f->type == STREAM_DUPL_TYPE) != dupl || f->FindElement(type, id, &position, &readSize) != 0) continue;
      const char suffix = f->type == STREAM_DUPL_TYPE ? 's' : "rmdtcai"[f->type];
      const std::string path =
          f->priority == 200 ? "/global/gtex_s.wii" : "/worlds/w/w_" + std::string(1, suffix) + ".wii";
      return ReadFileBytes(disc.Path() + path).substr(position * 16, size);
    }
    return "";
  }

  TempDisc src;
};

TEST_F(StreamBake, EveryFileOfAWorldRegistersQuietlyAndHoldsItsRecords) {
  {
    OutputCapture out;
    Register();
    EXPECT_EQ(out.Take(), "");
  }
  ASSERT_TRUE(StreamMgr::isReady());
  EXPECT_EQ(StreamMgr::mpMgr->nFiles, 9u);
  for (int t = 1; t < 7; ++t) {
    if (t == 4) continue;
    const std::string record = BakedRecord(t, 1);
    EXPECT_EQ(Found(t, NamedId(t), false, record.size()), record) << t;
  }
  CityBakeDesc city;
  std::string error;
  ASSERT_TRUE(CityBake_Parse(kCity, &city, &error)) << error;
  const CityBakeOut baked = CityBake_Records(city);
  for (const char* name : {"a", "b", "start"}) {
    const std::vector<u8>& record = baked.instances.at(CityBake_Id(name));
    EXPECT_EQ(Found(0, CityBake_Id(name), false, record.size()), std::string(record.begin(), record.end())) << name;
  }
  const std::vector<u8>& cellA = baked.cells.at(CityBake_Id("A"));
  EXPECT_EQ(Found(4, CityBake_Id("A"), false, cellA.size()), std::string(cellA.begin(), cellA.end()));
  const std::string splash = BakedRecord(3, 2);
  EXPECT_EQ(Found(3, CityBake_Id("splash"), false, splash.size()), splash) << "global/gtex_s";
  EXPECT_EQ(Found(3, CityBake_Id("missing")), "");
}

TEST_F(StreamBake, TheDuplicatedDataHoldACellsStartAndItsArrivals) {
  Register();
  ASSERT_TRUE(StreamMgr::isReady());
  const std::vector<u8> a = [] {
    CityBakeDesc city;
    std::string error;
    CityBake_Parse(kCity, &city, &error);
    return CityBake_Records(city).instances.at(CityBake_Id("a"));
  }();
  StreamMgr::SetGameCell(CityBake_Id("A"), 0);
  for (int i = 0; i < 5 && StreamMgr::IsBlockCellRequests(); ++i) Frame();
  EXPECT_EQ(Found(0, CityBake_Id("a"), true, a.size()), std::string(a.begin(), a.end()));
  EXPECT_EQ(Found(1, CityBake_Id("a"), true, 32), BakedRecord(1, 2)) << "the mesh named as the instance";
  EXPECT_EQ(Found(1, CityBake_Id("m1"), true), "") << "B's arrival is not in A's start";
  StreamMgr::StopCellReq();
  Frame();

  StreamMgr::SetGameCell(CityBake_Id("B"), CityBake_Id("A"));
  for (int i = 0; i < 5 && StreamMgr::IsBlockCellRequests(); ++i) Frame();
  const std::string m1 = BakedRecord(1, 1);
  EXPECT_EQ(Found(1, CityBake_Id("m1"), true, m1.size()), m1);
  EXPECT_EQ(Found(0, CityBake_Id("b"), true), "") << "loaded with the rest of B, not on arrival";
  StreamMgr::StopCellReq();
  Frame();
}

}  // namespace

}  // namespace stream_bake_test
