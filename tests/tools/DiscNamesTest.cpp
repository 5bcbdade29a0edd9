// A baker on a disc resolves the names its source gives against what the
// disc's descriptors hold, read as the game reads them (its files found
// whatever their case, every start-up descriptor file, the names the game
// forms from a record's): an instance's mission and
// archetype (citybake, and streambake packing the city), a record the
// manifest packs under a name nothing of the disc names (streambake), a
// material the faces wear with no texture (meshbake). Each slip is refused at
// the source's line, status 2, what stood at the outputs kept; off a disc
// nothing is known to resolve against, and the bake goes on; a disc the game
// plays is baked, and what of it cannot be read is said, never taken as
// absent. The file of textures the game holds resident carries each texture
// the disc binds by identifier.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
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

// The disc's files, by disc path.
using Files = std::map<std::string, std::string>;

Files TheDisc() {
  return {{"system.cnf", "BOOT2 = cdrom0:\\GAME.ELF;1\n"},
          {"global/scripts/wissions.ddf", kMissions},
          {"global/scripts/archetyp.at", kArchetypes},
          {"global/scripts/guard.at", kGuard},
          {"global/scripts/range.ds", "function range_startup()\n  world:changeskybox('sky_day')\nend\n"},
          {"cities/w/m.mesh", BakedRecordText(MeshBake_Instance(Ostvale::Crc32("g").GetValue(), {}, {}))},
          {"cities/w/g.geometry", Geometry()},
          {"cities/w/t.tex", Texture()},
          {"cities/w/w.city", kCity},
          {"cities/w/w.stream", kManifest}};
}

// The file at `from` moved to `to`.
void Move(Files* files, const std::string& from, const std::string& to) {
  const std::string bytes = files->at(from);
  files->erase(from);
  (*files)[to] = bytes;
}

class DiscNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [path, bytes] : TheDisc())
      if (path.rfind("cities/w/w.", 0) != 0) disc.Add(path, bytes);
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
  // A descriptor's comment names nothing, nor does a field its table
  // declares to name nothing on the disc (the subtitles' alignment).
  Slip("nothing", "", "", "mesh sky_dusk m.mesh\n");
  // Nor does a component's parameter its table declares so (the remote
  // it reads).
  Slip("parameter", "", "", "mesh sky_dawn m.mesh\n");
  disc.Add("global/scripts/archetyp.at",
           std::string(kArchetypes)
               .replace(std::string(kArchetypes).find("  </archetype>"), 0,
                        "    <component name=\"aim\" type=\"projectileinput\">\n"
                        "      <crc32 name=\"inputchannel\" value=\"sky_dawn\"/>\n    </component>\n"));
  disc.Add("global/scripts/effects.ddf",
           "<descriptors>\n<!-- the \"sky_dya\" mesh -->\n<overlay name=\"overlay\">\n"
           "  <subtitles align=\"sky_dusk\"/>\n</overlay>\n</descriptors>\n");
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
  cases.push_back({"streambake",
                   {d + "parameter.stream", d + "out"},
                   "parameter.stream: line 5: mesh " + N("sky_dawn") + " is named by no record of the world"});
  cases.push_back({"streambake",
                   {d + "nothing.stream", d + "out"},
                   "nothing.stream: line 5: mesh " + N("sky_dusk") + " is named by no record of the world"});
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

// One case a disc the game plays, changed from the fixture's as an author
// may: each is baked by every baker that reads it (and the misspelt name a
// disc in capitals holds is refused, the checks being on).
TEST_F(DiscNames, ADiscIsReadAsTheGameReadsIt) {
  const char* kCharacter =
      "<descriptors>\n  <character name=\"hero\" mesh=\"hero\" skeleton=\"hero\">\n"
      "    <skin name=\"hero_skin\" group=\"0\"/>\n  </character>\n</descriptors>\n";
  const std::string bank =
      "<bank>\n<group name=\"global\">\n<event name=\"click\" id=\"0\"><sample file=\"click.wav\"/></event>\n"
      "</group>\n</bank>\n";
  const std::vector<std::string> both = {"citybake", "streambake"};
  const struct {
    const char* what;
    std::function<void(Files*)> change;
    std::vector<std::string> tools;
    std::string says;  // "" for a bake
  } cases[] = {
      {"a mesh the game forms from a character's name, and its skin",
       [&](Files* f) {
         (*f)["global/scripts/char.ddf"] = kCharacter;
         (*f)["cities/w/w.stream"] += "mesh hero_lod0 m.mesh\ntexture hero_skin t.tex\n";
       },
       {"streambake"},
       ""},
      {"a mission's archetype file named in another case on the disc",
       [](Files* f) { Move(f, "global/scripts/guard.at", "global/scripts/Guard.at"); }, both, ""},
      {"a start-up file named in another case",
       [](Files* f) { Move(f, "global/scripts/wissions.ddf", "global/scripts/Wissions.ddf"); }, both, ""},
      {"the folder of the scripts named in another case",
       [](Files* f) {
         for (const char* file : {"wissions.ddf", "archetyp.at", "guard.at", "range.ds"})
           Move(f, std::string("global/scripts/") + file, std::string("global/Scripts/") + file);
       },
       both, ""},
      {"the mission kept in the boot's universe.ddf",
       [](Files* f) { Move(f, "global/scripts/wissions.ddf", "global/scripts/universe.ddf"); }, both, ""},
      {"the mission kept in the sound layer's sounds.ddf",
       [](Files* f) { Move(f, "global/scripts/wissions.ddf", "global/scripts/sounds.ddf"); }, both, ""},
      {"a bank's samples in the media folder, its source elsewhere",
       [&](Files* f) {
         (*f)["sources/bank.xml"] = bank;
         (*f)["global/snd_wii/click.wav"] = SmallWav();
       },
       {"soundbank"},
       ""},
      {"a bank's sample beside its source alone",
       [&](Files* f) {
         (*f)["sources/bank.xml"] = bank;
         (*f)["sources/click.wav"] = SmallWav();
       },
       {"soundbank"},
       "sources/bank.xml: line 3: sample \"click.wav\": cannot read "},
      {"a misspelt archetype on a disc whose system.cnf is in capitals",
       [](Files* f) {
         Move(f, "system.cnf", "SYSTEM.CNF");
         (*f)["cities/w/w.city"].replace((*f)["cities/w/w.city"].find("archetype floor"), 15, "archetype flor");
       },
       both, "w.city: line 3: instance " + N("b") + " names the archetype " + N("flor")},
  };
  for (const auto& c : cases) {
    Files files = TheDisc();
    c.change(&files);
    TempDisc played;
    for (const auto& [path, bytes] : files) played.Add(path, bytes);
    const std::string w = played.Path() + "/cities/w/", out = played.Path() + "/out/";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(played.Path() + "/global/snd_wii");
    for (const std::string& tool : c.tools) {
      const std::vector<std::string> args = tool == "citybake" ? std::vector<std::string>{w + "w.city", out + "w.wii"}
                                            : tool == "streambake"
                                                ? std::vector<std::string>{w + "w.stream", out + "w"}
                                                : std::vector<std::string>{"bank", played.Path() + "/sources/bank.xml",
                                                                           played.Path() + "/global/snd_wii/bank.fev"};
      const ToolResult r = RunTool(tool, args);
      SCOPED_TRACE(std::string(c.what) + ", " + tool + ": " + r.text);
      if (c.says.empty()) {
        EXPECT_EQ(r.code, 0);
      } else {
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.text.find(c.says), std::string::npos);
      }
    }
  }
}

// A folder or a file of the disc the baker cannot read may hold what names a
// record: it is said, naming it, and nothing is refused as named by nothing.
TEST_F(DiscNames, WhatCannotBeReadIsSaidAndNotTakenAsAbsent) {
  Slip("w", "", "", "mesh sky_day m.mesh\n");
  // The sky is named by a script of the folder alone, or of the file alone.
  disc.Add("global/aaa/sky.ds", "function sky()\n  world:changeskybox('sky_day')\nend\n");
  const bool root = geteuid() == 0;
  disc.SetMode("", 0755);
  if (root)
    if (const std::string why = UnprivilegedCannotReach({ToolProgram("streambake"), disc.Path()}); !why.empty())
      GTEST_SKIP() << why;
  disc.SetMode("cities/w", 0777);
  const struct {
    const char* closed;
    mode_t mode;
    std::string says;
  } cases[] = {
      {"global/aaa", 0755, "folder 'global/aaa' cannot be read: Permission denied"},
      {"global/scripts/range.ds", 0644,
       "global/scripts/range.ds: cannot read " + disc.Path() + "/global/scripts/range.ds: Permission denied"},
  };
  for (const auto& c : cases) {
    // The other place names nothing.
    const bool folder = std::string(c.closed) == "global/aaa";
    disc.Add(folder ? "global/scripts/range.ds" : "global/aaa/sky.ds", "function f()\nend\n");
    disc.SetMode(c.closed, 0);
    Program run = StartProgram(ToolProgram("streambake"), {d + "w.stream", d + "w"}, root);
    const int code = Wait(run, std::chrono::seconds(60));
    disc.SetMode(c.closed, c.mode);
    EXPECT_EQ(code, 0) << run.text;
    EXPECT_EQ(run.text, "streambake: on the disc " + disc.Path() + "/, " + c.says +
                            ": its names are not checked against what it holds\n");
    disc.Add("global/aaa/sky.ds", "function sky()\n  world:changeskybox('sky_day')\nend\n");
    disc.Add("global/scripts/range.ds", "function range_startup()\n  world:changeskybox('sky_day')\nend\n");
  }
}

// The overlay binds its load icon and pointers by identifier, which it finds
// only in the resident dataset: the baker of that file, and a world's baker
// on the disc, refuse one it lacks at the row that names it.
TEST_F(DiscNames, ATextureBoundByIdentifierTheResidentFileLacksIsRefusedAtItsRow) {
  // Nor does a component's parameter its table declares so (the remote
  // it reads).
  Slip("parameter", "", "", "mesh sky_dawn m.mesh\n");
  disc.Add("global/scripts/archetyp.at",
           std::string(kArchetypes)
               .replace(std::string(kArchetypes).find("  </archetype>"), 0,
                        "    <component name=\"aim\" type=\"projectileinput\">\n"
                        "      <crc32 name=\"inputchannel\" value=\"sky_dawn\"/>\n    </component>\n"));
  disc.Add("global/scripts/effects.ddf",
           "<descriptors>\n<overlay name=\"overlay\">\n  <loadicon texture=\"load_icon\"/>\n"
           "  <cursortexture texture=\"cursor_1\"/>\n</overlay>\n</descriptors>\n");
  disc.Add("global/scripts/wii.ddf",
           "<descriptors>\n<font name=\"f\" texture=\"t\">\n<char id=\"1\" st=\"0 31 0 31\"/>\n</font>\n"
           "</descriptors>\n");
  Slip("w", "", "", "mesh sky_day m.mesh\n");
  const std::string g = disc.Path() + "/global/", tex = d + "t.tex";
  auto icons = [&](const std::string& out, std::vector<std::string> textures) {
    std::vector<std::string> args = {"icons", g + "scripts/wii.ddf", "f",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", out};
    args.insert(args.end(), textures.begin(), textures.end());
    return args;
  };
  const std::string says =
      "global/scripts/effects.ddf: line 4: the \"overlay\" record's \"cursortexture\" "
      "\"texture\" binds the texture " +
      N("cursor_1") +
      " by its identifier, which global/global.wii, the file of textures the game holds "
      "resident, does not carry";
  // Elsewhere than the resident file, the icons are not checked.
  for (const auto& args : {icons(g + "other.wii", {"load_icon=" + tex}),
                           icons(g + "global.wii", {"load_icon=" + tex, "cursor_1=" + tex})}) {
    const ToolResult r = RunTool("fontbake", args);
    EXPECT_EQ(r.code, 0) << args[4] << ": " << r.text;
  }
  ASSERT_EQ(RunTool("streambake", {d + "w.stream", d + "w"}).code, 0);
  disc.Add("global/global.wii", ReadFileBytes(g + "other.wii"));
  const std::vector<std::string> before = Listing(g);
  ExpectRefused({{"fontbake", icons(g + "global.wii", {"load_icon=" + tex}), says},
                 {"fontbake", icons(g + "GLOBAL.WII", {"load_icon=" + tex}), says},
                 {"streambake", {d + "w.stream", d + "w"}, says}},
                g, before);
}

}  // namespace

}  // namespace disc_names_test
