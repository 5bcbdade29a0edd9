// What the packers take of a record another baker made: a whole record of its
// kind, read as the game reads it; every cut of one, a file of another kind
// and a damaged one are refused, by the kit and by the packers' commands,
// which write nothing then.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/StreamKinds.h"
#include "data/StreamMgr.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/BakedRecords.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/RecordCheck.h"
#include "tools/kit/StreamBake.h"

namespace packed_records_test {

namespace {

std::string Hex(u32 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

struct Sample {
  int kind;
  std::string name;
  std::string bytes;
};

// Three baked records of each kind, and the sample disc's records of the
// kinds it ships as files.
std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  for (int kind = 0; kind < RECORDCHECK_KINDS; ++kind)
    for (u32 v = 0; v < 3; ++v)
      samples.push_back(
          {kind, RecordCheck_KindName(kind) + std::string(" ") + std::to_string(v), BakedRecord(kind, v)});
  const std::pair<int, const char*> shipped[] = {
      {1, "disc/cities/range/floor.mesh"},     {1, "disc/global/person/hero.mesh"},
      {2, "disc/cities/range/floor.geometry"}, {2, "disc/global/person/hero.geometry"},
      {3, "disc/cities/range/floor.tex"},      {3, "disc/global/overlay/reticle.tex"},
      {3, "disc/global/strap/strap_en.tex"},   {5, "disc/cities/range/range_ai.cell"},
      {6, "disc/cities/range/target.shape"},
  };
  for (const auto& [kind, path] : shipped) samples.push_back({kind, path, ReadSourceFile(path)});
  return samples;
}

// One table of kinds: the packer's manifest word, the check's name of the
// kind and the game's, for every kind a world's files pack.
TEST(PackedRecords, EachKindIsNamedAlikeByThePackerTheCheckAndTheGame) {
  ASSERT_EQ(RECORDCHECK_KINDS, STREAMBAKE_TYPES);
  for (int kind = 0; kind < RECORDCHECK_KINDS; ++kind) {
    SCOPED_TRACE(kind);
    ASSERT_NE(kStreamKinds[kind].word, nullptr);
    EXPECT_EQ(StreamBake_Type(kStreamKinds[kind].word), kind);
    EXPECT_STREQ(RecordCheck_KindName(kind), StreamMgr::KindName(kind));
  }
  EXPECT_EQ(StreamBake_Type("animation"), -1) << "animations stream from a file of their own";
}

TEST(PackedRecords, AWholeRecordIsTakenAndEveryCutOfItRefused) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    std::string why;
    ASSERT_TRUE(RecordCheck_Read(s.kind, s.bytes, &why)) << why;
    for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
      why.clear();
      ASSERT_FALSE(RecordCheck_Read(s.kind, s.bytes.substr(0, cut), &why)) << "cut at " << cut;
      ASSERT_EQ(why.rfind(std::string("is no ") + RecordCheck_KindName(s.kind) + " record whole: ", 0), 0u) << why;
      ASSERT_EQ(why.find('\n'), std::string::npos) << why;
    }
  }
}

// A record of one kind named where another goes, a PNG where its texture
// goes, or a record with more after it: each is refused as no record of the
// kind asked for.
TEST(PackedRecords, AFileOfAnotherKindIsRefused) {
  const std::vector<Sample> samples = Samples();
  std::vector<Sample> others = samples;
  others.push_back({-1, "reticle.png", ReadSourceFile("disc/global/overlay/reticle.png")});
  others.push_back({-1, "range.city", ReadSourceFile("disc/cities/range/range.city")});
  for (const Sample& s : samples) others.push_back({-1, s.name + " twice", s.bytes + s.bytes});
  for (const Sample& other : others)
    for (int kind = 0; kind < RECORDCHECK_KINDS; ++kind) {
      if (kind == other.kind) continue;
      std::string why;
      EXPECT_FALSE(RecordCheck_Read(kind, other.bytes, &why)) << other.name << " as a " << RecordCheck_KindName(kind);
      EXPECT_EQ(why.rfind(std::string("is no ") + RecordCheck_KindName(kind) + " record", 0), 0u) << why;
    }
}

// Every record the sample disc packs given where one of another kind is
// named, and zeroes of every length up to 512 bytes where any kind is: each is
// refused, but for the one no reader can tell, zeroes the length of a cell
// with no planes, neighbours, lists or views (a cell holds no identifier and
// no mark of its kind; disc/README.md says so).
TEST(PackedRecords, ARecordOfAnotherKindOrZeroesIsRefusedWhereverAReaderCanTell) {
  StreamBakeWorld range, global;
  std::string error;
  ASSERT_TRUE(StreamBake_Load((SourceTree() / "disc/cities/range/range.stream").string(), &range, &error)) << error;
  ASSERT_TRUE(StreamBake_Load((SourceTree() / "disc/global/gtex_s.stream").string(), &global, &error)) << error;
  struct Given {
    int kind;  // -1 for zeroes
    std::string name, bytes;
  };
  std::vector<Given> given;
  for (const StreamBakeWorld* world : {&range, &global})
    for (int kind = 0; kind < STREAMBAKE_TYPES; ++kind)
      for (const auto& [id, record] : world->records[kind]) {
        const std::string bytes(record.begin(), record.end());
        bool seen = false;
        for (const Given& g : given) seen |= g.kind == kind && g.bytes == bytes;
        if (!seen) given.push_back({kind, RecordCheck_KindName(kind) + std::string(" 0x") + Hex(id), bytes});
      }
  for (size_t n = 1; n <= 512; ++n) given.push_back({-1, std::to_string(n) + " zero bytes", std::string(n, '\0')});
  // Named as the range's first record of the kind.
  u32 named[STREAMBAKE_TYPES];
  for (int kind = 0; kind < STREAMBAKE_TYPES; ++kind) {
    ASSERT_FALSE(range.records[kind].empty()) << kind;
    named[kind] = range.records[kind].begin()->first;
  }
  int pairings = 0;
  std::vector<std::string> taken;
  for (const Given& g : given)
    for (int kind = 0; kind < STREAMBAKE_TYPES; ++kind) {
      if (kind == g.kind) continue;
      ++pairings;
      std::string why;
      if (RecordCheck_ReadAs(kind, named[kind], g.bytes, &why))
        taken.push_back(g.name + " as " + RecordCheck_KindName(kind));
      else
        EXPECT_EQ(why.rfind(std::string("is no ") + RecordCheck_KindName(kind) + " record", 0), 0u) << why;
    }
  std::printf("kind pairings: %d of %zu records and zero runs, %zu taken\n", pairings, given.size(), taken.size());
  EXPECT_EQ(taken, std::vector<std::string>{"108 zero bytes as cell"});
}

// A record that holds the identifier it streams as (an instance, an AI map
// cell) is packed as that identifier only.
TEST(PackedRecords, AnInstanceOrAnAiMapCellIsPackedAsTheIdentifierItHolds) {
  for (int kind : {0, 5})
    for (u32 v = 0; v < 3; ++v) {
      const std::string record = BakedRecord(kind, v);
      const u32 id = u32(u8(record[0])) << 24 | u32(u8(record[1])) << 16 | u32(u8(record[2])) << 8 | u8(record[3]);
      std::string why;
      EXPECT_TRUE(RecordCheck_ReadAs(kind, id, record, &why)) << why;
      EXPECT_FALSE(RecordCheck_ReadAs(kind, id + 0x10000, record, &why));
      EXPECT_EQ(why, std::string("is no ") + RecordCheck_KindName(kind) + " record 0x" + Hex(id + 0x10000) +
                         ": the identifier it holds is 0x" + Hex(id));
    }
  // An AI map cell's id is the upper half of its sectors' ids.
  std::string cell = BakedRecord(5, 0), why;
  cell[3] = 1;
  EXPECT_FALSE(RecordCheck_ReadAs(5, 0x10001, cell, &why));
  EXPECT_EQ(why, "is no AI map cell record whole: its cell id is no multiple of 0x10000 up to 0x7FFF0000");
}

// A damaged header, as the game's own check says it.
TEST(PackedRecords, ADamagedRecordIsRefusedInTheGamesWords) {
  struct Case {
    int kind;
    size_t at;  // the byte set to 0xFF
    const char* says;
  } cases[] = {
      {2, 33, "Mesh3dData refused: a material group runs past it"},       // the group count
      {1, 2, "Mesh3d refused: "},                                         // the lights of a mesh with none
      {3, 6, "GL_AddTexRom: "},                                           // the width
      {5, 48, "block A, the neighbours and the area run past the blob"},  // block A's size
      {0, 104, "RomInstance - Error, "},                                  // the entry words
  };
  for (const Case& c : cases) {
    std::string bytes = BakedRecord(c.kind, 1), why;
    bytes[c.at] = char(0xFF);
    if (c.kind == 1) bytes[0] = char(0xFF), bytes[1] = char(0xFF);  // with external lights
    EXPECT_FALSE(RecordCheck_Read(c.kind, bytes, &why)) << c.says;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

// A lit mesh holds a colour for each of its geometry's vertices in each set:
// alone its end is not known; with its geometry it is, and a cut or a
// geometry of more vertices than its sets hold is refused.
TEST(PackedRecords, ALitMeshIsReadWithItsGeometry) {
  const std::string geometry = BakedRecord(2, 0), larger = BakedRecord(2, 2);  // 3 and 5 vertices
  const std::string mesh =
      BakedRecordText(MeshBake_Instance(0x100, {0x55}, std::vector<std::vector<u32>>(2, std::vector<u32>(3, ~0u))));
  std::string why;
  EXPECT_TRUE(RecordCheck_Read(1, mesh, &why)) << why;
  EXPECT_TRUE(RecordCheck_ReadMesh(mesh, geometry, &why)) << why;
  EXPECT_FALSE(RecordCheck_ReadMesh(mesh, larger, &why));
  EXPECT_EQ(why, "is no mesh record whole: Mesh3d refused: its vertex-colour sets run past it");
  for (size_t cut = 0; cut < mesh.size(); ++cut)
    EXPECT_FALSE(RecordCheck_ReadMesh(mesh.substr(0, cut), geometry, &why)) << "cut at " << cut;
}

// The packers' commands, as a disc author slips: the PNG named where its
// baked texture goes, a cut texture, a mesh named as geometry.
TEST(PackedRecords, ThePackersRefuseARecordNamingItsFileAndWriteNothing) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const std::string tex = ReadSourceFile("disc/global/overlay/reticle.tex");
  dir.Add("reticle.png", ReadSourceFile("disc/global/overlay/reticle.png"));
  dir.Add("cut.tex", tex.substr(0, tex.size() / 2));
  dir.Add("floor.mesh", ReadSourceFile("disc/cities/range/floor.mesh"));
  dir.Add("png.stream", "texture 0x0CF53B29 reticle.png\n");
  dir.Add("cut.stream", "texture reticle cut.tex\n");
  dir.Add("mesh.stream", "geometry floor floor.mesh\n");
  dir.Add("lit.mesh",
          BakedRecordText(MeshBake_Instance(CityBake_Id("g"), {0x55}, {{1, 2, 3}, {4, 5, 6}})));  // for 3 vertices
  dir.Add("five.geometry", BakedRecord(2, 2));
  dir.Add("lit.stream", "mesh m lit.mesh\ngeometry g five.geometry\n");
  dir.Add("out", "as it was");
  const std::string ddf = (SourceTree() / "disc/global/scripts/wii.ddf").string();
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  const std::vector<std::string> before = Listing(dir.Path());
  ExpectRefused(
      {
          {"fontbake",
           {"icons", ddf, "font_button", font, d + "out", "0x0CF53B29=" + d + "reticle.png"},
           d + "reticle.png is no texture record whole: GL_AddTexRom: "},
          {"fontbake",
           {"icons", ddf, "font_button", font, d + "out", "0x0CF53B29=" + d + "cut.tex"},
           d + "cut.tex is no texture record whole: GL_AddTexRom: "},
          {"streambake",
           {"--type", "texture", d + "png.stream", d + "out"},
           d + "png.stream: line 1: " + d + "reticle.png is no texture record whole: "},
          {"streambake",
           {d + "cut.stream", d + "out"},
           d + "cut.stream: line 1: " + d + "cut.tex is no texture record"},
          {"streambake", {d + "mesh.stream", d + "out"}, d + "mesh.stream: line 1: " + d + "floor.mesh is no geometry"},
          {"streambake",
           {d + "lit.stream", d + "out"},
           d + "lit.stream: mesh 0x" + Hex(CityBake_Id("m")) + " with its geometry 0x" + Hex(CityBake_Id("g")) +
               " is no mesh record whole: Mesh3d refused: its vertex-colour sets run past it"},
      },
      dir.Path(), before);
  EXPECT_EQ(ReadFileBytes(d + "out"), "as it was");
}

}  // namespace

}  // namespace packed_records_test
