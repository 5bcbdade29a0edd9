// Every field of every baker's source format crossed with the bad values it
// must refuse (missing, empty, a word, trailing text, negative, zero, huge,
// past the format's limit, nan, inf): each is refused with the file and the
// line that holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/XML.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/BakedRecords.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/AiMapBake.h"
#include "tools/kit/AnimBake.h"
#include "tools/kit/CityBake.h"
#include "tools/kit/FontBake.h"
#include "tools/kit/MeshBake.h"
#include "tools/kit/ShapeBake.h"
#include "tools/kit/SoundBankBake.h"
#include "tools/kit/StreamBake.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/ToolNumbers.h"

namespace source_fields_test {

namespace {

// A field of a source: its placeholder "{name}" in the source's text, a good
// value, and the bad values it refuses, by letter: M missing, E empty, W a
// word, T trailing text, N negative, Z zero, H huge, L past the format's
// limit (`limit`), n nan, i inf; and in every XML source's every field, B a
// good value with a word hidden past the 1,023 characters the game's XML
// reader holds (which it would cut and take as good), and R a good value in
// a row longer than the 4,095 characters the reader holds, each value within
// its 1,023 (the reader would cut the row, and lose what stands after). A number is 'f' (a float), 'u' (a whole
// number, or an identifier written 0x...) or 'v' (numbers apart by blanks,
// the first of which is made bad); 'w' is a word.
struct Field {
  const char* name;
  char kind;
  const char* good;
  const char* refuses;
  const char* limit = nullptr;
};

struct SourceFile {
  const char* name;
  const char* text;    // null for a WAV or a baked record (Binary)
  bool source = true;  // a text the baker reads as its form, not a record it packs as it stands
};

struct Baker {
  const char* what;
  bool xml;  // a missing value drops its attribute, else its word
  std::vector<SourceFile> files;
  std::vector<Field> fields;
  // Loads the source from the folder and bakes it; false with what is wrong.
  std::function<bool(const std::string& folder, std::string* error, std::string* baked)> load;
};

constexpr const char kValues[] = "MEWTNZHLniBR";

// A bad value of a field, by its letter.
std::string BadValue(const Field& f, char value) {
  const std::string good = f.good;
  const size_t space = good.find(' ');
  const std::string first = good.substr(0, space), rest = space == std::string::npos ? "" : good.substr(space);
  switch (value) {
    case 'E':
      return "";
    case 'W':
      return "abc" + rest;
    case 'T':
      return first + "x" + rest;
    case 'N':
      return "-1" + rest;
    case 'Z':
      return "0" + rest;
    case 'H':
      if (f.kind != 'u') return "1e39" + rest;
      return (first.rfind("0x", 0) == 0 ? "0x100000000" : "4294967296") + rest;
    case 'L':
      return f.limit;
    case 'n':
      return "nan" + rest;
    case 'B':
      return first + std::string(1100, ' ') + "not a number" + rest;
    case 'R': {
      std::string row = good;
      for (int k = 1; k <= 5; ++k) row += "\" pad" + std::to_string(k) + "=\"" + std::string(1000, ' ');
      return row;
    }
    default:
      return "inf" + rest;
  }
}

// The sources with every field good but `bad`, which is given `value`
// (dropped, for M); the file holding it and its line.
struct Made {
  std::vector<std::string> texts;
  std::string file;
  int line = 0;
};

Made Make(const Baker& b, const Field* bad, char value) {
  Made m;
  for (const SourceFile& f : b.files) {
    std::string text = f.text ? f.text : "";
    for (const Field& field : b.fields) {
      const std::string holder = std::string("{") + field.name + "}";
      const size_t at = text.find(holder);
      if (at == std::string::npos) continue;
      if (&field != bad) {
        text.replace(at, holder.size(), field.good);
        continue;
      }
      m.file = f.name;
      m.line = 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
      if (value != 'M') {
        text.replace(at, holder.size(), BadValue(field, value));
      } else if (b.xml) {  // the attribute: ` key="{name}"`
        const size_t start = text.rfind(' ', at);
        text.erase(start, at + holder.size() + 1 - start);
      } else {  // the word and the blank before it
        text.erase(at - 1, holder.size() + 1);
      }
    }
    m.texts.push_back(text);
  }
  return m;
}

// The bytes of a file that is no text: the WAV, or a record of the kind its
// name says.
std::string Binary(const std::string& name) {
  if (name.size() > 4 && name.substr(name.size() - 4) == ".tex") return BakedRecord(3, 0);
  if (name.size() > 6 && name.substr(name.size() - 6) == ".shape") return BakedRecord(6, 0);
  return SmallWav();
}

const char kMap[] =
    "<aimap>\n"
    "  <cell id=\"{cell.id}\" min=\"{cell.min}\" max=\"{cell.max}\">\n"
    "    <neighbour id=\"{neighbour.id}\"/>\n"
    "    <external id=\"{external.id}\"/>\n"
    "    <sector type=\"{sector.type}\" floor=\"{sector.floor}\" ceiling=\"{sector.ceiling}\">\n"
    "      <corner x=\"{corner.x}\" z=\"{corner.z}\"/><corner x=\"4\" z=\"0\"/><corner x=\"0\" z=\"4\"/>\n"
    "    </sector>\n"
    "    <sector floor=\"0\" ceiling=\"3\"><corner x=\"4\" z=\"0\"/><corner x=\"4\" z=\"4\"/>"
    "<corner x=\"8\" z=\"0\"/></sector>\n"
    "    <jump link=\"{jump.link}\" centre=\"{jump.centre}\" radius=\"{jump.radius}\"/>\n"
    "    <portal a=\"{portal.a}\" b=\"{portal.b}\" from=\"{portal.from}\" to=\"{portal.to}\" "
    "closed=\"{portal.closed}\" name=\"gate\"/>\n"
    "  </cell>\n"
    "</aimap>\n";

const char kAnim[] =
    "<animbake>\n"
    "  <skeleton name=\"{skeleton.name}\">\n"
    "    <bone type=\"{bone.type}\" parent=\"{bone.parent}\" pos=\"{bone.pos}\" rot=\"{bone.rot}\" "
    "scale=\"{bone.scale}\"/>\n"
    "    <bone type=\"pelvis\" parent=\"0\"/>\n"
    "    <marker bone=\"{marker.bone}\" kind=\"{marker.kind}\" pos=\"{marker.pos}\" rot=\"{marker.rot}\"/>\n"
    "  </skeleton>\n"
    "  <skelanim name=\"{skelanim.name}\">\n"
    "    <slot bone=\"{slot.bone}\"/>\n"
    "    <track slot=\"{track.slot}\" role=\"{track.role}\" key=\"{track.key}\" loop=\"{track.loop}\" "
    "writeback=\"{track.writeback}\">\n"
    "      <key time=\"{key.time}\" q=\"{key.q}\"/>\n"
    "    </track>\n"
    "    <track slot=\"0\" role=\"pos\" key=\"linv\"><key time=\"0\" v=\"{key.v}\"/></track>\n"
    "    <notes><note time=\"{note.time}\" flags=\"{note.flags}\" script=\"step\"/></notes>\n"
    "  </skelanim>\n"
    "  <skelanim name=\"fourteen\">\n"
    "    <slot bone=\"spine\"/>\n"
    "    <track slot=\"0\" role=\"rot\" key=\"linq14\"><key frame=\"{key.frame}\" q=\"0 0 0 1\"/></track>\n"
    "  </skelanim>\n"
    "  <limbs name=\"{limbs.name}\" set1=\"near\">\n"
    "    <limb bone=\"{limb.bone}\" lod=\"{limb.lod}\" mesh=\"sword\" pos=\"{limb.pos}\"/>\n"
    "  </limbs>\n"
    "</animbake>\n";

const char kCity[] =
    "# a city\n"
    "bin {bin.size} {bin.count}\n"
    "instance rock {instance.kind} subkind {instance.subkind} at {instance.x} 0 0\n"
    "marker start at {marker.x} 0 0 cell A\n"
    "camera rock at {camera.x} 1 0 target 0 0 5 fov {camera.fov}\n"
    "mapcell start {mapcell.cell}\n"
    "cell A make {cell.make} release 20\n"
    "plane {plane.nx} 0 0 20\n"
    "view {view.v} rock\n"
    "load instances rock\n";

const char kObj[] =
    "v {v.x} 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "vn {vn.x} 0 1\n"
    "vt {vt.u} 0\n"
    "bone {bone.n}\n"
    "v 0 0 1\n"
    "usemtl {usemtl.name}\n"
    "f {f.corner} 2/1/1 3/1/1\n";

const char kMtl[] =
    "newmtl mat\n"
    "kind {kind}\n"
    "flags {flags}\n"
    "map_Kd {map_Kd}\n";

const char kShape[] =
    "v {v.x} {v.y} {v.z}\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "v 0 0 1\n";

const char kBank[] =
    "<bank>\n"
    "  <category index=\"{category.index}\" name=\"music\" volume=\"{category.volume}\"/>\n"
    "  <group name=\"global\">\n"
    "    <event name=\"click\" id=\"{event.id}\" category=\"{event.category}\" mode=\"{event.mode}\" "
    "loop=\"{event.loop}\" order=\"{event.order}\" volume=\"{event.volume}\" pitch=\"{event.pitch}\" "
    "fadeout=\"{event.fadeout}\" mindistance=\"{event.mindistance}\" maxdistance=\"{event.maxdistance}\" "
    "maxinstances=\"{event.maxinstances}\">\n"
    "      <sample file=\"{sample.file}\"/>\n"
    "    </event>\n"
    "    <event name=\"music\" id=\"2\" stream=\"{event.stream}\"/>\n"
    "  </group>\n"
    "</bank>\n";

const char kFont[] =
    "<descriptors>\n"
    "<font name=\"font_button\" texture=\"{font.texture}\">\n"
    "  <char id=\"{char.id}\" st=\"{char.st}\" label=\"A\" colour=\"{char.colour}\"/>\n"
    "</font>\n"
    "</descriptors>\n";

// The icons' bake as text: the texture's name, then each row's code, edges,
// colour and label.
std::string IconsText(const FontBakeIcons& icons) {
  std::string text = icons.texture;
  for (const FontBakeIcon& i : icons.icons) {
    text += "\n";
    for (u32 v : {i.code, u32(i.left), u32(i.right), u32(i.top), u32(i.bottom), i.colour})
      text += std::to_string(v) + " ";
    for (char32_t c : i.label) text += std::to_string(u32(c)) + ",";
  }
  return text;
}

// The value sets most fields refuse.
constexpr const char* kFloat = "EWTHni";
constexpr const char* kFloatNeeded = "MEWTHni";
constexpr const char* kLine = "MWTHni";  // a number of a text line, which has no empty word

std::vector<Baker> Bakers() {
  return {
      {"aimapbake",
       true,
       {{"map.xml", kMap}},
       {{"cell.id", 'u', "0x10000", "MEWTNZHLni", "0x10001"},
        {"cell.min", 'v', "-10 -2 -10", "MEWTHniL", "-300000 -2 -10"},
        {"cell.max", 'v', "10 8 10", "MEWTHniL", "10 8"},
        {"neighbour.id", 'u', "0x20000", "MEWTNZHLni", "0x80000000"},
        {"external.id", 'u', "0x20001", "MEWTNZHLni", "0xffff"},
        {"sector.type", 'w', "walk", "EW"},
        {"sector.floor", 'f', "0", "MEWTHniL", "-300000"},
        {"sector.ceiling", 'f', "3", "MEWTNZHniL", "300000"},
        {"corner.x", 'f', "0", "MEWTHniL", "300000"},
        {"corner.z", 'f', "0", "MEWTHniL", "-300000"},
        {"jump.link", 'v', "0 1", "MEWTNHLni", "5 1"},
        {"jump.centre", 'v', "1 0 1", "EWTHniL", "1 0 1 0"},
        {"jump.radius", 'f', "2", "EWTNHniL", "2000000"},
        {"portal.a", 'u', "0", "MEWTNHLni", "5"},
        {"portal.b", 'u', "1", "MEWTNHLni", "5"},
        {"portal.from", 'v', "4 0 0", "MEWTHniL", "300000 0 0"},
        {"portal.to", 'v', "2 0 2", "MEWTHniL", "2 0 300000"},
        {"portal.closed", 'w', "yes", "EW"}},
       [](const std::string& d, std::string* error, std::string* baked) {
         AiMapBakeDesc desc;
         if (!AiMapBake_Load(d + "map.xml", &desc, error)) return false;
         *baked = AiMapBake_StreamFile(desc);
         return true;
       }},
      {"animbake",
       true,
       {{"anim.xml", kAnim}},
       {{"skeleton.name", 'w', "hero", "ME"},
        {"bone.type", 'w', "root", "MEW"},
        {"bone.parent", 'u', "-1", "EWTHLni", "1"},
        {"bone.pos", 'v', "0 0 0", kFloat},
        {"bone.rot", 'v', "0 0 0 1", "EWTHLni", "0 0 0"},
        {"bone.scale", 'v', "1 1 1", kFloat},
        {"marker.bone", 'u', "0", "MEWTNHLni", "2"},
        {"marker.kind", 'u', "35", "EWTNHLni", "256"},
        {"marker.pos", 'v', "0 1 0", kFloat},
        {"marker.rot", 'v', "0 0 0 1", kFloat},
        {"skelanim.name", 'w', "idle", "ME"},
        {"slot.bone", 'w', "spine", "MEW"},
        {"track.slot", 'u', "0", "MEWTNHLni", "1"},
        {"track.role", 'w', "rot", "MEW"},
        {"track.key", 'w', "linq", "MEW"},
        {"track.loop", 'w', "yes", "EW"},
        {"track.writeback", 'w', "no", "EW"},
        {"key.time", 'f', "0", "EWTNHni"},
        {"key.q", 'v', "0 0 0 1", "EWTHLni", "0 0 0"},
        {"key.v", 'v', "0 0 0", "EWTHLni", "0 0"},
        {"key.frame", 'u', "0", "EWTNHLni", "256"},
        {"note.time", 'f', "80", "EWTNHni"},
        {"note.flags", 'u', "512", "EWTNHni"},
        {"limbs.name", 'w', "hero_limbs", "ME"},
        {"limb.bone", 'u', "3", "EWTNHLni", "65536"},
        {"limb.lod", 'u', "1", "EWTNHLni", "256"},
        {"limb.pos", 'v', "0 0 2", kFloat}},
       [](const std::string& d, std::string* error, std::string* baked) {
         std::vector<unsigned char> image;
         if (!AnimBake_Load(d + "anim.xml", &image, error)) return false;
         *baked = Tool_Bytes(image);
         return true;
       }},
      {"citybake",
       false,
       {{"range.city", kCity}},
       {{"bin.size", 'u', "512", "MWTNZHLni", "500"},
        {"bin.count", 'u', "64", "MWTNZHLni", "65536"},
        {"instance.kind", 'u', "4", "MWTNHni"},
        {"instance.subkind", 'u', "0x10", "MTH"},
        {"instance.x", 'f', "0", kLine},
        {"marker.x", 'f', "0", kLine},
        {"camera.x", 'f', "0", kLine},
        {"camera.fov", 'f', "45", "MWTNZHLni", "180"},
        {"mapcell.cell", 'u', "0x10000", "MWTNZHLni", "0x10001"},
        {"cell.make", 'u', "15", "MWTNHLni", "256"},
        {"plane.nx", 'f', "1", "MWTZHni"},
        {"view.v", 'u', "0", "MWTNHLni", "8"}},
       [](const std::string& d, std::string* error, std::string* baked) {
         CityBakeDesc desc;
         if (!CityBake_Load(d + "range.city", &desc, error)) return false;
         *baked = Tool_Bytes(CityBake_Dataset(CityBake_Records(desc), "range"));
         return true;
       }},
      {"meshbake",
       false,
       {{"mesh.obj", kObj}, {"mesh.mtl", kMtl}},
       {{"v.x", 'f', "0", kLine},
        {"vn.x", 'f', "0", kLine},
        {"vt.u", 'f', "0", kLine},
        {"bone.n", 'u', "1", "MWTNHLni", "256"},
        {"usemtl.name", 'w', "mat", "MW"},
        {"f.corner", 'u', "1/1/1", "MWTNZHLni", "9/1/1"},
        {"kind", 'u', "2", "MWTNHni"},
        {"flags", 'u', "0x20", "MWTNHLni", "0x10000"},
        {"map_Kd", 'w', "tex", "M"}},
       [](const std::string& d, std::string* error, std::string* baked) {
         MeshBakeDesc desc;
         if (!MeshBake_Load(d + "mesh.obj", d + "mesh.mtl", &desc, error)) return false;
         *baked = Tool_Bytes(MeshBake_Geometry(desc)) + Tool_Bytes(MeshBake_Skin(desc));
         return true;
       }},
      {"shapebake",
       false,
       {{"shape.obj", kShape}},
       {{"v.x", 'f', "0", kLine}, {"v.y", 'f', "0", kLine}, {"v.z", 'f', "0", kLine}},
       [](const std::string& d, std::string* error, std::string* baked) {
         std::vector<V_t> points;
         if (!ShapeBake_Load(d + "shape.obj", &points, error)) return false;
         *baked = Tool_Bytes(ShapeBake_Hull(points));
         return true;
       }},
      {"soundbank bank",
       true,
       {{"bank.xml", kBank}, {"click.wav", nullptr}, {"music/theme.wav", nullptr}},
       {{"category.index", 'u', "0", "MEWTNHLni", "3"},
        {"category.volume", 'f', "1", "EWTNHni"},
        {"event.id", 'u', "0", "MEWTNHLni", "65536"},
        {"event.category", 'u', "1", "EWTNHLni", "3"},
        {"event.mode", 'w', "2d", "EW"},
        {"event.loop", 'w', "0", "EW"},
        {"event.order", 'w', "inorder", "EW"},
        {"event.volume", 'f', "1", "EWTNHni"},
        {"event.pitch", 'f', "0", "EWTHLni", "5"},
        {"event.fadeout", 'f', "0", "EWTNHni"},
        {"event.mindistance", 'f', "1", "EWTNHLni", "200"},
        {"event.maxdistance", 'f', "40", "EWTNZHni"},
        {"event.maxinstances", 'u', "4", "EWTNZHLni", "65536"},
        {"sample.file", 'w', "click.wav", "ME"},
        {"event.stream", 'w', "music/theme.wav", "E"}},
       [](const std::string& d, std::string* error, std::string* baked) {
         std::vector<u8> bank;
         if (!soundbank::LoadBank(d + "bank.xml", &bank, error)) return false;
         *baked = Tool_Bytes(bank);
         return true;
       }},
      {"soundbank vo",
       true,
       {{"vo.xml", "<voiceover>\n  <line file=\"{line.file}\"/>\n</voiceover>\n"}, {"line.wav", nullptr}},
       {{"line.file", 'w', "line.wav", "MEW"}},
       [](const std::string& d, std::string* error, std::string* baked) {
         std::vector<u8> vo;
         if (!soundbank::LoadVoiceOver(d + "vo.xml", &vo, error)) return false;
         *baked = Tool_Bytes(vo);
         return true;
       }},
      {"streambake",
       false,
       {{"world.manifest", "city {city.source}\ntexture {texture.name} t.tex\nshape s {shape.file}\n"},
        {"c.city", "cell A\nplane 1 0 0 0\n"},
        {"t.tex", nullptr, false},
        {"s.shape", nullptr, false}},
       {{"city.source", 'w', "c.city", "MW"},
        {"texture.name", 'u', "0x10", "MTH"},
        {"shape.file", 'w', "s.shape", "MW"}},
       [](const std::string& d, std::string* error, std::string* baked) {
         StreamBakeWorld world;
         if (!StreamBake_Load(d + "world.manifest", &world, error)) return false;
         baked->clear();
         for (const auto& [suffix, bytes] : StreamBake_WorldFiles(world)) *baked += suffix + bytes;
         return true;
       }},
      {"fontbake",
       true,
       {{"wii.ddf", kFont}},
       {{"font.texture", 'w', "font_buttons", "ME"},
        {"char.id", 'u', "1", "MEWTNHni"},
        {"char.st", 'v', "0 31 0 31", "MEWTNHLni", "0 1024 0 31"},
        {"char.colour", 'u', "0xff0000", "WTNHLni", "0x1000000"}},
       [](const std::string& d, std::string* error, std::string* baked) {
         FontBakeIcons icons;
         if (!FontBake_LoadIcons(d + "wii.ddf", "font_button", &icons, error)) return false;
         *baked = IconsText(icons);
         return true;
       }},
  };
}

TEST(SourceFields, EveryFieldRefusesEachBadValueWithItsFileAndLine) {
  size_t fields = 0, cases = 0;
  for (const Baker& b : Bakers()) {
    SCOPED_TRACE(b.what);
    TempDisc dir;
    const std::string d = dir.Path() + "/";
    // Each file is made anew: a file cut and written again waits for the disk
    // on some file systems (ext4 flushes a truncated file as it closes).
    auto write = [&](const Made& m) {
      for (size_t i = 0; i < b.files.size(); ++i) {
        std::filesystem::remove(d + b.files[i].name);
        dir.Add(b.files[i].name, b.files[i].text ? m.texts[i] : Binary(b.files[i].name));
      }
    };
    std::string error, baked;
    write(Make(b, nullptr, 0));
    ASSERT_TRUE(b.load(d, &error, &baked)) << "the good source: " << error;
    for (const Field& f : b.fields) {
      ++fields;
      for (const char* value = kValues; *value; ++value) {
        const bool xmlOnly = *value == 'B' || *value == 'R';
        if (!std::strchr(f.refuses, *value) && !(xmlOnly && b.xml)) continue;
        ++cases;
        const Made m = Make(b, &f, *value);
        SCOPED_TRACE(std::string(f.name) + " " + *value + " (" +
                     ToolNumber_Quote(*value == 'M' ? "" : BadValue(f, *value)) + ")");
        write(m);
        ASSERT_FALSE(m.file.empty());
        std::string baked;
        EXPECT_FALSE(b.load(d, &error, &baked));
        const std::string at = d + m.file + ": line " + std::to_string(m.line) + ": ";
        EXPECT_EQ(error.rfind(at, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        if (*value == 'R') {
          EXPECT_EQ(error, at + "the row is longer than the 4095 characters the reader holds");
        }
      }
    }
  }
  std::printf("source fields: %zu fields of 9 source formats, %zu bad values, each refused with its file and line\n",
              fields, cases);
}

// A misspelt element in any XML source is refused with its file and line, as
// the game's forms would pass over it and every later row would move up one.
TEST(SourceFields, AnElementTheFormDoesNotKnowIsRefusedWithItsFileAndLine) {
  for (const Baker& b : Bakers()) {
    if (!b.xml || std::string(b.what) == "fontbake") continue;  // a descriptor file holds every other descriptor too
    for (const char* slip : {"<lien file=\"click.wav\"/>", "<marekr bone=\"0\"/>", "<corenr x=\"0\"></corenr>"}) {
      SCOPED_TRACE(std::string(b.what) + " " + slip);
      TempDisc dir;
      const std::string d = dir.Path() + "/";
      const Made m = Make(b, nullptr, 0);
      for (size_t i = 0; i < b.files.size(); ++i) {
        std::string text = b.files[i].text ? m.texts[i] : Binary(b.files[i].name);
        if (i == 0) text.insert(text.find('\n') + 1, std::string(slip) + "\n");
        dir.Add(b.files[i].name, text);
      }
      std::string error, baked;
      EXPECT_FALSE(b.load(d, &error, &baked));
      const std::string tag = std::string(slip).substr(1, std::string(slip).find(' ') - 1);
      EXPECT_EQ(error, d + b.files[0].name + ": line 2: unknown element <" + tag + ">");
    }
  }
}

// Every XML source cut short -- before a tag, inside one, or after one, at
// each of its elements -- is refused with its file and the line it ends on:
// its rows stop where the text does, and a bake of what stood before the cut
// would lose the rest unsaid.
TEST(SourceFields, AnXmlSourceCutAtAnyElementIsRefusedWithTheLineItEndsOn) {
  size_t cuts = 0;
  for (const Baker& b : Bakers()) {
    if (!b.xml) continue;
    TempDisc dir;
    const std::string d = dir.Path() + "/";
    const Made m = Make(b, nullptr, 0);
    for (size_t f = 0; f < b.files.size(); ++f) {
      if (!b.files[f].text) continue;
      const std::string& text = m.texts[f];
      const size_t whole = text.find_last_not_of(" \t\r\n") + 1;
      for (size_t at = 1; at < whole; ++at) {
        if (text[at] != '<' && text[at - 1] != '<' && text[at - 1] != '>') continue;
        const std::string cut = text.substr(0, at);
        SCOPED_TRACE(std::string(b.what) + ", " + b.files[f].name + " cut at byte " + std::to_string(at) + ", after " +
                     ToolNumber_Quote(cut.substr(at > 24 ? at - 24 : 0)));
        for (size_t i = 0; i < b.files.size(); ++i) {
          std::filesystem::remove(d + b.files[i].name);
          dir.Add(b.files[i].name, !b.files[i].text ? Binary(b.files[i].name) : i == f ? cut : m.texts[i]);
        }
        std::string error, baked;
        EXPECT_FALSE(b.load(d, &error, &baked));
        const int line = 1 + int(std::count(cut.begin(), cut.end() - 1, '\n'));  // where its last byte stands
        EXPECT_EQ(error, d + b.files[f].name + ": line " + std::to_string(line) +
                             ": the source ends inside an element; it is cut short");
        ++cuts;
      }
    }
  }
  std::printf("%zu cuts of the XML sources, each refused\n", cuts);
}

// The source with every number's digits made letters: a draft no baker takes.
std::string Spoilt(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = 'x';
  return text;
}

// Each line rewritten by line(text of the line).
std::string EachLine(const std::string& text, const std::function<std::string(const std::string&)>& line) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    out += line(text.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return out;
}

// Other forms of every good source, each of which the game's reader (or, for
// a text source, its form) takes as the plain one, bake to the same bytes: in
// XML, values in single quotes, elements closed by their end tags, and
// comments that hold rows (a spoilt draft of the whole source before it, a
// spoilt copy of each row after it), and a UTF-8 byte-order mark before it, as
// some editors save one, of none of which the game's markup check of a
// descriptor file says a word; in a text source, a comment at the end of
// every line and a line of comment alone.
TEST(SourceFields, EveryOtherFormOfAGoodSourceBakesAsThePlainOne) {
  struct Form {
    const char* what;
    bool xml;
    std::function<std::string(const std::string&)> rewrite;
  };
  const Form forms[] = {
      {"values in single quotes", true,
       [](const std::string& t) { return std::regex_replace(t, std::regex("=\"([^\"]*)\""), "='$1'"); }},
      {"elements closed by their end tags", true,
       [](const std::string& t) {
         return std::regex_replace(t, std::regex("<([A-Za-z_]+)([^<>]*)/>"), "<$1$2></$1>");
       }},
      {"rows in comments", true,
       [](const std::string& t) {
         return "<!-- " + Spoilt(t) + " -->\n" + EachLine(t, [](const std::string& l) {
                  return l.empty() || l.back() != '>' ? l : l + " <!-- " + Spoilt(l) + " -->";
                });
       }},
      {"a byte-order mark before it", true, [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
      {"comments at the ends of lines", false,
       [](const std::string& t) {
         return "# 1 2 3\n" + EachLine(t, [](const std::string& l) { return l + " # 4 x <a> 5"; });
       }},
  };
  for (const Baker& b : Bakers()) {
    TempDisc dir;
    const std::string d = dir.Path() + "/";
    const Made plain = Make(b, nullptr, 0);
    auto write = [&](const std::function<std::string(const std::string&)>& rewrite) {
      for (size_t i = 0; i < b.files.size(); ++i) {
        std::filesystem::remove(d + b.files[i].name);
        const bool rewritten = b.files[i].text && b.files[i].source;
        dir.Add(b.files[i].name, !b.files[i].text ? Binary(b.files[i].name)
                                 : rewritten      ? rewrite(plain.texts[i])
                                                  : plain.texts[i]);
      }
    };
    std::string error, want, got;
    write([](const std::string& t) { return t; });
    ASSERT_TRUE(b.load(d, &error, &want)) << b.what << ", the plain source: " << error;
    for (const Form& f : forms) {
      if (f.xml != b.xml) continue;
      SCOPED_TRACE(std::string(b.what) + ", " + f.what);
      write(f.rewrite);
      got.clear();
      EXPECT_TRUE(b.load(d, &error, &got)) << error;
      EXPECT_TRUE(got == want) << "the bake differs from the plain source's";
      for (size_t i = 0; f.xml && i < b.files.size(); ++i) {
        if (!b.files[i].text) continue;
        const std::string text = f.rewrite(plain.texts[i]);
        std::string said;
        const XMLMarkupSay say = [](void* to, u32 line, const char* what, const char*) {
          *static_cast<std::string*>(to) += "line " + std::to_string(line) + ": " + what + "\n";
        };
        EXPECT_EQ(XML_CheckMarkup(text.data(), int(text.size()), say, &said), 0u);
        EXPECT_EQ(said, "");
      }
    }
  }
}

}  // namespace

}  // namespace source_fields_test
