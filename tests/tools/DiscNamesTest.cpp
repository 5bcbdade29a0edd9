// A baker on a disc resolves the names its source gives against what the
// disc's descriptors hold, as the game will: an instance's mission and
// archetype (citybake, and streambake packing the city), a record the
// manifest packs under a name nothing of the disc names (streambake), a
// material the faces wear with no texture (meshbake). Each slip is refused at
// the source's line, status 2, what stood at the outputs kept; off a disc
// nothing is known to resolve against, and the bake goes on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/BakedRecords.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/MeshBake.h"
#include "tools/kit/TexBake.h"

namespace disc_names_test {

namespace {

std::string N(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  char text[32];
  std::snprintf(text, sizeof text, " (0x%08X)", Ostvale::Crc32(lower.c_str()).GetValue());
  return name + text;
}

// The disc's descriptors: the mission "range", whose own archetype file is
// guard.at, the start-up archetypes "floor" and "target", and a script that
// names the sky.
const char kMissions[] =
    "<?xml version=\"1.0\"?>\n"
    "<descriptors>\n"
    "  <!-- <mission name=\"commented\"/> -->\n"
    "  <mission name=\"range\">\n"
    "    <settings citypath=\"cities/w\" cityfile=\"w\"/>\n"
    "    <file name=\"global/scripts/guard.at\"/>\n"
    "  </mission>\n"
    "  <aiclass name=\"hero_idle\"/>\n"
    "</descriptors>\n";
const char kArchetypes[] =
    "<?xml version=\"1.0\"?>\n"
    "<archetypes name=\"sample\">\n"
    "  <archetype name=\"floor\"/>\n"
    "  <archetype name=\"target\">\n"
    "    <component name=\"shape\" type=\"physicalshape\"/>\n"
    "  </archetype>\n"
    "</archetypes>\n";
const char kGuard[] =
    "<?xml version=\"1.0\"?>\n"
    "<archetypes name=\"guard\">\n"
    "  <archetype name=\"guard_post\"/>\n"
    "</archetypes>\n";

const char kCity[] =
    "bin 512 4\n"
    "instance a 4 object range archetype target mesh m at 0 0 0\n"
    "instance b 4 archetype floor at 1 0 0\n"
    "instance c 4 object range archetype guard_post at 2 0 0\n"
    "marker start at 0 0 0 cell A\n"
    "cell A\n"
    "plane 1 0 0 0\n"
    "load instances a b c\n"
    "load meshes m\n"
    "load meshdata g\n"
    "load textures t\n";

const char kManifest[] =
    "city w.city\n"
    "mesh m m.mesh\n"
    "geometry g g.geometry\n"
    "texture t t.tex\n";

// A triangle wearing the texture t.
std::string Geometry() {
  MeshBakeDesc desc;
  std::string error;
  MeshBake_ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n", "newmtl m\nmap_Kd t\n", &desc, &error);
  return BakedRecordText(MeshBake_Geometry(desc));
}

std::string Texture() {
  u32 gx = 0;
  TexBake_Format("rgba8", &gx);
  const std::vector<u8> rgba(4 * 4 * 4, 200);
  return BakedRecordText(TexBake_Record(gx, rgba.data(), 4, 4));
}

class DiscNames : public ::testing::Test {
 protected:
  void SetUp() override {
    disc.Add("system.cnf", "BOOT2 = cdrom0:\\GAME.ELF;1\n");
    disc.Add("global/scripts/wissions.ddf", kMissions);
    disc.Add("global/scripts/archetyp.at", kArchetypes);
    disc.Add("global/scripts/guard.at", kGuard);
    disc.Add("global/scripts/range.ds", "function range_startup()\n  world:changeskybox('sky_day')\nend\n");
    disc.Add("cities/w/m.mesh", BakedRecordText(MeshBake_Instance(Ostvale::Crc32("g").GetValue(), {}, {})));
    disc.Add("cities/w/g.geometry", Geometry());
    disc.Add("cities/w/t.tex", Texture());
    d = disc.Path() + "/cities/w/";
  }

  // The city with `from` written `to`, under `name`.city, and its manifest
  // with `more` lines, `name`.stream.
  void Slip(const std::string& name, const std::string& from, const std::string& to, const std::string& more = "") {
    std::string city = kCity;
    if (!from.empty()) city.replace(city.find(from), from.size(), to);
    disc.Add("cities/w/" + name + ".city", city);
    disc.Add("cities/w/" + name + ".stream", "city " + name + ".city\n" + std::string(kManifest).substr(12) + more);
  }

  TempDisc disc;
  std::string d;
};

TEST_F(DiscNames, WhatTheDiscNamesIsBaked) {
  Slip("w", "", "", "mesh sky_day m.mesh\n");
  for (const auto& [tool, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"citybake", {d + "w.city", d + "w.wii"}}, {"streambake", {d + "w.stream", d + "w"}}}) {
    const ToolResult r = RunTool(tool, args);
    EXPECT_EQ(r.code, 0) << tool << ": " << r.text;
  }
}

// One case a name the source gives: each misspelt, each refused by every
// baker that reads it, at its line.
TEST_F(DiscNames, AMisspeltNameIsRefusedAtItsLine) {
  Slip("mission", "object range archetype target", "object rnage archetype target");
  Slip("archetype", "archetype floor", "archetype flor");
  // The mission's own archetypes are the game's only while it runs: the
  // hub's objects stand where it does not.
  Slip("hub", "object range archetype guard_post", "object 0x56D2ACC0 archetype guard_post");
  Slip("unnamed", "", "", "mesh sky_dya m.mesh\n");
  const std::vector<std::string> before = Listing(d);
  const std::string mission = " belongs to the mission " + N("rnage") + ", which no mission descriptor";
  const std::string archetype = " names the archetype " + N("flor") + ", which none of the files";
  const std::string hub = " names the archetype " + N("guard_post") +
                          ", which none of the files the game reads its archetypes from holds "
                          "(global/scripts/archetyp.at)";
  std::vector<RefusedCommand> cases;
  for (const char* tool : {"citybake", "streambake"}) {
    auto bake = [&](const std::string& name, const std::string& says) {
      return std::string(tool) == "citybake" ? RefusedCommand{tool, {d + name + ".city", d + "out.wii"}, says}
                                             : RefusedCommand{tool, {d + name + ".stream", d + "out"}, says};
    };
    cases.push_back(bake("mission", "mission.city: line 2: instance " + N("a") + mission));
    cases.push_back(bake("archetype", "archetype.city: line 3: instance " + N("b") + archetype));
    cases.push_back(bake("hub", "hub.city: line 4: instance " + N("c") + hub));
  }
  cases.push_back({"streambake",
                   {d + "unnamed.stream", d + "out"},
                   "unnamed.stream: line 5: mesh " + N("sky_dya") +
                       " is named by no record of the world and by no descriptor, archetype or script of the disc"});
  ExpectRefused(cases, d, before);
}

// Off a disc, nothing tells what a mission or an archetype is called.
TEST_F(DiscNames, OffADiscNothingIsResolved) {
  TempDisc off;
  std::string city = kCity;
  city.replace(city.find("object range"), 12, "object rnage");
  off.Add("w.city", city);
  const ToolResult r = RunTool("citybake", {off.Path() + "/w.city", off.Path() + "/w.wii"});
  EXPECT_EQ(r.code, 0) << r.text;
}

// The renderer draws no material group without a texture: a material the
// faces wear with no map_Kd line is refused at its line; one nobody wears,
// and faces before any usemtl (no material at all), are baked.
TEST_F(DiscNames, AWornMaterialWithoutATextureIsRefusedAtItsLine) {
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
  disc.Add("m/tri.obj", obj);
  disc.Add("m/bare.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  disc.Add("m/good.mtl", "newmtl red\nmap_Kd red_tex\nflags 0x20\nnewmtl spare\nflags 0x20\n");
  disc.Add("m/slip.mtl", "newmtl blue\nmap_Kd blue_tex\n# the red one\nnewmtl red\nflags 0x20\n");
  const std::string m = disc.Path() + "/m/";
  auto bake = [&](const std::string& obj, const std::string& mtl) {
    return std::vector<std::string>{m + obj, m + mtl, "g", m + "o.geometry", m + "o.mesh"};
  };
  for (const auto& [obj, mtl] : {std::pair{"tri.obj", "good.mtl"}, std::pair{"bare.obj", "slip.mtl"}}) {
    const ToolResult r = RunTool("meshbake", bake(obj, mtl));
    EXPECT_EQ(r.code, 0) << obj << " " << mtl << ": " << r.text;
  }
  const std::vector<std::string> before = Listing(m);
  ExpectRefused({{"meshbake", bake("tri.obj", "slip.mtl"),
                  "slip.mtl: line 4: material red wears no texture (it has no map_Kd line)"}},
                m, before);
}

}  // namespace

}  // namespace disc_names_test
