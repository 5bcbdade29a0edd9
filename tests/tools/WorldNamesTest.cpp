// A world packed by the stream tool names nothing it does not hold: each name
// a record or the city source gives is found among the world's records or
// the files the disc holds for every world, as the game looks for it at
// load, or the world is refused with the line that gives it, in the game's
// words, and nothing is written. And what the game's grid refuses of a
// cell's views, the city tool refuses at the line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/BakedRecords.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/AiMapBake.h"
#include "tools/kit/MeshBake.h"
#include "tools/kit/ShapeBake.h"
#include "tools/kit/TexBake.h"
#include "tools/kit/WorldCheck.h"

namespace world_names_test {

namespace {

u32 Id(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return Ostvale::Crc32(lower.c_str()).GetValue();
}

std::string Hex(u32 id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

// A name as a message gives it: the source's word and its identifier.
std::string N(const std::string& name) { return name + " (" + Hex(Id(name)) + ")"; }

std::string Texture() {
  u32 gx = 0;
  TexBake_Format("rgba8", &gx);
  const std::vector<u8> rgba(4 * 4 * 4, 200);
  return BakedRecordText(TexBake_Record(gx, rgba.data(), 4, 4));
}

// A triangle wearing the texture t.
MeshBakeDesc Triangle() {
  MeshBakeDesc desc;
  std::string error;
  MeshBake_ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n", "newmtl m\nmap_Kd t\nflags 0x20\n", &desc,
                    &error);
  return desc;
}

std::string AiCell(u32 id, std::vector<u32> neighbours) {
  AiMapBakeCell cell;
  cell.id = id;
  for (int k = 0; k < 3; ++k) cell.max[k] = 1;
  cell.neighbours = std::move(neighbours);
  return BakedRecordText(AiMapBake_Cell(cell));
}

// A placed instance's record (citybake's, of the instance NAME) with one more
// entry: tag, then its data words.
std::string InstanceWith(const std::string& name, u32 tag, const std::vector<u32>& data) {
  CityBakeDesc city;
  std::string error;
  CityBake_Parse("instance " + name + " 4 at 0 0 0\n", &city, &error);
  std::string bytes = BakedRecordText(CityBake_Records(city).instances.begin()->second);
  auto word = [&](u32 w) {
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(char(w >> s));
  };
  word(tag);
  word(u32(2 + data.size()));
  for (u32 w : data) word(w);
  const u32 words = u32(bytes.size() - 108) / 4;
  for (int i = 0; i < 4; ++i) bytes[size_t(104 + i)] = char(words >> (24 - 8 * i));
  return bytes;
}

// The whole world: an instance drawing the mesh m (geometry g, texture t),
// a start marker in the cell A and the AI map cell 0x10000, a shape s.
const char kCity[] =
    "bin 512 4\n"
    "instance a 4 mesh m at 0 0 0\n"
    "marker start at 0 0 0 cell A\n"
    "mapcell start 0x10000\n"
    "cell A\n"
    "plane 1 0 0 0\n"
    "view 0 a\n"
    "load instances a start\n"
    "load meshes m\n"
    "load meshdata g\n"
    "load textures t\n"
    "load shapes s\n";

const char kManifest[] =
    "city w.city\n"
    "mesh m m.mesh\n"
    "geometry g g.geometry\n"
    "texture t t.tex\n"
    "shape s s.shape\n"
    "aimap 0x10000 a.cell\n";

class WorldNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const MeshBakeDesc tri = Triangle();
    dir.Add("w.city", kCity);
    dir.Add("m.mesh", BakedRecordText(MeshBake_Instance(Id("g"), {}, {})));
    dir.Add("g.geometry", BakedRecordText(MeshBake_Geometry(tri)));
    dir.Add("t.tex", Texture());
    dir.Add("s.shape", BakedRecord(6, 0));
    dir.Add("a.cell", AiCell(0x10000, {}));
    d = dir.Path() + "/";
  }

  // The manifest with one line taken out (a word of it) and lines added.
  std::string Manifest(const std::string& without, const std::string& with = "") {
    std::string m = kManifest;
    if (!without.empty()) m.erase(m.find(without), m.find('\n', m.find(without)) + 1 - m.find(without));
    return m + with;
  }

  TempDisc dir;
  std::string d;
};

TEST_F(WorldNames, TheWholeWorldIsPacked) {
  dir.Add("w.stream", kManifest);
  const ToolResult r = RunTool("streambake", {d + "w.stream", d + "w"});
  EXPECT_EQ(r.code, 0) << r.text;
}

// One case a kind of name: the world lacks what the name names, or holds a
// record that names it wrongly.
TEST_F(WorldNames, EveryNameARecordGivesIsHeldOrTheWorldIsRefusedAtItsLine) {
  dir.Add("nogeo.stream", Manifest("geometry g"));
  dir.Add("notex.stream", Manifest("texture t"));
  // The mesh baked with its geometry's name misspelt.
  dir.Add("go.mesh", BakedRecordText(MeshBake_Instance(Id("go"), {}, {})));
  dir.Add("misspelt.stream", Manifest("mesh m", "mesh m go.mesh\n"));
  dir.Add("nomesh.stream", Manifest("mesh m"));
  dir.Add("noshape.stream", Manifest("shape s"));
  dir.Add("noai.stream", Manifest("aimap"));
  // The city's cell lists what no file holds.
  const std::string city = kCity;
  auto cityWith = [&](const std::string& name, const std::string& lines) {
    dir.Add(name + ".city", city + lines);
    dir.Add(name + ".stream", "city " + name + ".city\n" + Manifest("city"));
  };
  cityWith("cells", "load cells B\n");
  cityWith("instances", "load instances ghost\n");
  cityWith("shapes", "load shapes s2\n");
  cityWith("meshes", "load meshes m2\n");
  cityWith("meshdata", "load meshdata g2\n");
  cityWith("textures", "arrive textures t2\n");
  cityWith("neighbour", "neighbour B\n");
  cityWith("startcell", "marker exit at 1 0 0 cell Nowhere\n");
  cityWith("mapcell", "marker exit at 1 0 0\nmapcell exit 0x20000\n");
  cityWith("instancemesh", "instance b 4 mesh m3 at 1 0 0\n");
  // Records given as files name others too.
  dir.Add("n.cell", AiCell(0x10000, {0x20000}));
  dir.Add("aineighbour.stream", Manifest("aimap", "aimap 0x10000 n.cell\n"));
  dir.Add("child.inst", InstanceWith("child", 20, {1, Id("orphan")}));
  dir.Add("child.stream", Manifest("", "instance child child.inst\n"));
  dir.Add("shape.inst", InstanceWith("shaped", 2, {0, Id("s9")}));
  dir.Add("shape.stream", Manifest("", "instance shaped shape.inst\n"));
  dir.Add("other.stream", Manifest("", "instance other child.inst\n"));
  // Two instances each the other's child: a loop the game gives up on.
  dir.Add("a2.inst", InstanceWith("a2", 20, {1, Id("b2")}));
  dir.Add("b2.inst", InstanceWith("b2", 20, {1, Id("a2")}));
  dir.Add("loop.stream", Manifest("", "instance a2 a2.inst\ninstance b2 b2.inst\n"));
  const std::vector<std::string> before = Listing(dir.Path());
  const std::string lacks = ", which none of the stream files holds";
  auto bake = [&](const std::string& name, const std::string& says) {
    return RefusedCommand{"streambake", {d + name + ".stream", d + "out"}, says};
  };
  ExpectRefused(
      {
          bake("nogeo", "nogeo.stream: line 2: mesh " + N("m") + " names the geometry " + Hex(Id("g")) + lacks),
          bake("notex", "notex.stream: line 3: geometry " + N("g") + " names the texture " + Hex(Id("t")) + lacks),
          bake("misspelt", "misspelt.stream: line 6: mesh " + N("m") + " names the geometry " + Hex(Id("go")) + lacks),
          bake("nomesh", "w.city: line 2: instance " + N("a") + " names the mesh " + N("m") + lacks),
          bake("noshape", "w.city: line 12: cell " + N("A") + " names the collision shape " + N("s") + lacks),
          bake("noai", "w.city: line 4: instance " + N("start") + " names the AI map cell 0x00010000" + lacks),
          bake("cells", "cells.city: line 13: cell " + N("A") + " names the cell " + N("B") + lacks),
          bake("instances", "instances.city: line 13: cell " + N("A") + " names the instance " + N("ghost") + lacks),
          bake("shapes", "shapes.city: line 13: cell " + N("A") + " names the collision shape " + N("s2") + lacks),
          bake("meshes", "meshes.city: line 13: cell " + N("A") + " names the mesh " + N("m2") + lacks),
          bake("meshdata", "meshdata.city: line 13: cell " + N("A") + " names the geometry " + N("g2") + lacks),
          bake("textures", "textures.city: line 13: cell " + N("A") + " names the texture " + N("t2") + lacks),
          bake("neighbour", "neighbour.city: line 13: cell " + N("A") + " names the cell " + N("B") + lacks),
          bake("startcell",
               "startcell.city: line 13: instance " + N("exit") + " names the cell " + N("Nowhere") + lacks),
          bake("mapcell", "mapcell.city: line 14: instance " + N("exit") + " names the AI map cell 0x00020000" + lacks),
          bake("instancemesh", "instancemesh.city: line 13: instance " + N("b") + " names the mesh " + N("m3") + lacks),
          bake("aineighbour",
               "aineighbour.stream: line 6: AI map cell 0x00010000 names the AI map cell 0x00020000" + lacks),
          bake("child",
               "child.stream: line 7: instance " + N("child") + " names the instance " + Hex(Id("orphan")) + lacks),
          bake("shape",
               "shape.stream: line 7: instance " + N("shaped") + " names the collision shape " + Hex(Id("s9")) + lacks),
          bake("other", "other.stream: line 7: " + dir.Path() + "/child.inst is no instance record " +
                            Hex(Id("other")) + ": the identifier it holds is " + Hex(Id("child"))),
          bake("loop", ") nests deeper than 32 levels"),
      },
      dir.Path(), before);
}

// A sector an AI map cell names (a portal's far side, a jump's link, an
// external) is found as the game finds it: in the world's cell of its upper
// half, at an index below that cell's sector count. A sector of another cell
// the world packs is played; one of a cell it lacks, or past the sectors of
// the cell it holds, is refused at the cell's line.
TEST_F(WorldNames, ASectorAnAiMapCellNamesIsOneTheWorldsCellsHold) {
  const std::string sector =
      "<sector floor=\"0\" ceiling=\"1\"><corner x=\"0\" z=\"0\"/><corner x=\"1\" z=\"0\"/>"
      "<corner x=\"0\" z=\"1\"/></sector>";
  auto cell = [&](const std::string& rows) {
    AiMapBakeDesc desc;
    std::string error;
    EXPECT_TRUE(
        AiMapBake_Parse("<cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\">" + sector + rows + "</cell>", &desc, &error))
        << error;
    return desc.cells.empty() ? std::string() : BakedRecordText(AiMapBake_Cell(desc.cells[0]));
  };
  AiMapBakeDesc next;
  std::string error;
  ASSERT_TRUE(
      AiMapBake_Parse("<cell id=\"0x20000\" min=\"1 0 0\" max=\"2 1 1\">" + sector + sector + "</cell>", &next, &error))
      << error;
  dir.Add("next.cell", BakedRecordText(AiMapBake_Cell(next.cells[0])));
  const std::string portal = "<portal a=\"0\" from=\"1 0 0\" to=\"1 0 1\" b=";
  const struct {
    const char* name;
    std::string rows;
    bool packsNext;
    std::string says;  // empty: packed
  } cases[] = {
      {"portal", portal + "\"0x20001\"/>", true, ""},
      {"jump", "<jump link=\"0 0x20001\"/>", true, ""},
      {"external", "<external id=\"0x20000\"/>", true, ""},
      {"ownportal", portal + "\"0x10000\"/>", false, ""},
      {"portalpast", portal + "\"0x20002\"/>", true, "0x00020002, which the AI map cell 0x00020000 does not hold"},
      {"portalnocell", portal + "\"0x20001\"/>", false, "0x00020001 of the AI map cell 0x00020000, which none"},
      {"jumppast", "<jump link=\"0 0x20005\"/>", true, "0x00020005, which the AI map cell 0x00020000 does not"},
      {"jumpnocell", "<jump link=\"0 0x20001\"/>", false, "0x00020001 of the AI map cell 0x00020000, which none"},
      {"externalpast", "<external id=\"0x2ffff\"/>", true, "0x0002FFFF, which the AI map cell 0x00020000 does not"},
      {"externalnocell", "<external id=\"0x30000\"/>", true, "0x00030000 of the AI map cell 0x00030000, which none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Add(std::string(c.name) + ".cell", cell(c.rows));
    dir.Add(std::string(c.name) + ".stream", Manifest("aimap", std::string("aimap 0x10000 ") + c.name + ".cell\n" +
                                                                   (c.packsNext ? "aimap 0x20000 next.cell\n" : "")));
    const ToolResult r = RunTool("streambake", {d + c.name + ".stream", d + c.name});
    if (c.says.empty()) {
      EXPECT_EQ(r.code, 0) << r.text;
      continue;
    }
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.text.find(std::string(c.name) + ".stream: line 6: AI map cell 0x00010000 names the sector " + c.says),
              std::string::npos)
        << r.text;
  }
}

// A portal into a cell does not load it: the game asks for AI map cells by
// start cell and neighbour alone, so a cell only a sector id names is one it
// never asks for.
TEST_F(WorldNames, ASectorIdAsksForNoAiMapCell) {
  AiMapBakeDesc desc;
  std::string error;
  ASSERT_TRUE(
      AiMapBake_Parse("<aimap><cell id=\"0x10000\" min=\"0 0 0\" max=\"1 1 1\"><sector floor=\"0\" "
                      "ceiling=\"1\"><corner x=\"0\" z=\"0\"/><corner x=\"1\" z=\"0\"/><corner x=\"0\" "
                      "z=\"1\"/></sector><external id=\"0x20000\"/></cell><cell id=\"0x20000\" min=\"1 0 0\" "
                      "max=\"2 1 1\"><sector floor=\"0\" ceiling=\"1\"><corner x=\"1\" z=\"0\"/><corner "
                      "x=\"2\" z=\"0\"/><corner x=\"1\" z=\"1\"/></sector></cell></aimap>",
                      &desc, &error))
      << error;
  dir.Add("a.cell", BakedRecordText(AiMapBake_Cell(desc.cells[0])));
  dir.Add("next.cell", BakedRecordText(AiMapBake_Cell(desc.cells[1])));
  dir.Add("w.stream", Manifest("", "aimap 0x20000 next.cell\n"));
  StreamBakeWorld world;
  ASSERT_TRUE(StreamBake_Load(d + "w.stream", &world, &error)) << error;
  ASSERT_TRUE(WorldCheck_Names(world, WorldHeld{}, &error)) << error;
  DiscNames disc;
  disc.onDisc = true;
  for (const char* name : {"a", "m", "t", "s"}) disc.written.insert(Id(name));
  EXPECT_FALSE(WorldCheck_Used(world, d + "w.stream", disc, &error));
  EXPECT_NE(error.find("line 7: AI map cell 0x00020000 is named by no record of the world"), std::string::npos)
      << error;
}

// The records the city source makes pass the check a record read from a
// file passes, at the city's line: one the city tool made wrong would reach
// the game, which refuses it at load.
TEST_F(WorldNames, TheRecordsTheCityMakesPassTheRecordCheck) {
  dir.Add("w.stream", kManifest);
  struct Case {
    int type;
    const char* name;
    std::string says;
  };
  const std::vector<Case> cases = {
      {0, "a", "w.city: line 2: instance " + N("a") + " is no instance record: its header describes"},
      {4, "A", "w.city: line 5: cell " + N("A") + " is no cell record: its header describes"},
  };
  for (const Case& c : cases) {
    StreamBakeWorld world;
    std::string error;
    ASSERT_TRUE(StreamBake_Load(d + "w.stream", &world, &error)) << error;
    // Bytes past the record's end, as records run together.
    std::vector<u8>& record = world.records[c.type].at(Id(c.name));
    record.insert(record.end(), 4, 0);
    EXPECT_FALSE(WorldCheck_Names(world, WorldHeld{}, &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// What the disc holds for every world (its texture file, its start-up
// dataset) a world may name without packing it; off a disc, it is refused.
TEST_F(WorldNames, ATextureTheDiscHoldsForEveryWorldIsHeld) {
  dir.Add("noTex.stream", Manifest("texture t"));
  dir.Add("global/gtex_s.stream", "texture t ../t.tex\n");
  ASSERT_EQ(RunTool("streambake", {"--type", "texture", d + "global/gtex_s.stream", d + "global/gtex_s.wii"}).code, 0);
  const ToolResult off = RunTool("streambake", {d + "noTex.stream", d + "out"});
  EXPECT_EQ(off.code, 2) << off.text;
  dir.Add("system.cnf", "BOOT2=cdrom0:\\GAME.ELF;1\n");
  const ToolResult on = RunTool("streambake", {d + "noTex.stream", d + "out"});
  EXPECT_EQ(on.code, 0) << on.text;
  dir.Add("global/gtex_s.wii", "cut");
  const ToolResult cut = RunTool("streambake", {d + "noTex.stream", d + "out"});
  EXPECT_EQ(cut.code, 2);
  EXPECT_NE(cut.text.find("gtex_s.wii is no stream file of the disc whole"), std::string::npos) << cut.text;
}

// The shipped disc's held textures, read where the game reads them: the
// strap warning's of global/gtex_s.wii, the reticle and the button icons of
// the start-up dataset global/global.wii.
TEST(WorldHeldOnTheDisc, IsReadFromTheDiscsOwnFiles) {
  WorldHeld held;
  std::string error;
  ASSERT_TRUE(WorldCheck_DiscHeld((SourceTree() / "disc/cities/range/range.stream").string(), &held, &error)) << error;
  for (u32 id : {0xD05ABFEDu, 0x0CF53B29u, Id("font_buttons")}) EXPECT_EQ(held.ids[3].count(id), 1u) << Hex(id);
  EXPECT_EQ(held.ids[1].size() + held.ids[2].size() + held.ids[4].size() + held.ids[5].size(), 0u);
}

// The shipped disc passes the disc check whole: every file of it is read,
// and its resident dataset carries each texture its screen layer binds by
// identifier (the load icon, its highlight, the four pointers).
TEST(WorldHeldOnTheDisc, TheResidentDatasetCarriesEveryTextureTheDiscBindsByIdentifier) {
  const std::string manifest = (SourceTree() / "disc/cities/range/range.stream").string();
  WorldHeld held;
  std::string error;
  ASSERT_TRUE(WorldCheck_DiscHeld(manifest, &held, &error)) << error;
  const DiscNames disc = DiscNames_Read(manifest);
  EXPECT_EQ(disc.unread, std::vector<std::string>{});
  EXPECT_EQ(disc.bound.size(), 6u);
  EXPECT_TRUE(held.resident);
  EXPECT_TRUE(DiscNames_Resident(disc, held.residentIds, &error)) << error;
}

// What the grid refuses of a cell's views and extras as the cell comes in,
// in its words: the city tool, and the stream tool that packs the city.
TEST_F(WorldNames, ACellsViewsListWhatTheCellMakes) {
  const std::string city = kCity;
  auto cityWith = [&](const std::string& name, const std::string& text) {
    dir.Add(name + ".city", text);
    dir.Add(name + ".stream", "city " + name + ".city\n" + Manifest("city"));
  };
  cityWith("twice", city + "view 1 a a\n");
  cityWith("extras", city + "extra a\nextra a\n");
  cityWith("unloaded", city + "instance b 4 at 1 0 0\nextra b\n");
  cityWith("bin", "bin 128000 1\n" + city);
  const std::vector<std::string> before = Listing(dir.Path());
  std::vector<RefusedCommand> cases;
  for (const std::string tool : {"citybake", "streambake"}) {
    auto bake = [&](const std::string& name, const std::string& says) {
      return tool == "citybake" ? RefusedCommand{"citybake", {d + name + ".city", d + "out.wii"}, says}
                                : RefusedCommand{"streambake", {d + name + ".stream", d + "out"}, says};
    };
    cases.push_back(bake("twice", "line 13: cell A lists an instance twice: a in view 1"));
    cases.push_back(bake("extras", "line 14: cell A lists an instance twice: a among its extras, on line 13 too"));
    cases.push_back(bake("unloaded", "line 14: cell A lists instance b (0x"));
    cases.push_back(bake("unloaded", "), whose record it does not load"));
    cases.push_back(bake("bin", "line 1: a bin's page size is below 128000, not 128000"));
  }
  ExpectRefused(cases, dir.Path(), before);
}

}  // namespace

}  // namespace world_names_test
