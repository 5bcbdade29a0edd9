/*
 * Reads a line-based description of a city grid and packs it into the grid, cell and instance
 * records the game loads. CityBake_Parse splits each line into words for a Statement, which
 * converts them and reports failures with the line; statements about a cell go to the cell opened
 * last. Parsing also keeps the limits and the uniqueness of identifiers that CityBake_Records
 * relies on, as that one packs counts into bytes and 16-bit fields without checking them.
 * CityBake_Resolve is a separate check of parsed instances against the names found on a disc, and
 * CityBake_Dataset wraps the grid record alone.
 */
#include "tools/kit/CityBake.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/Cam.h"
#include "core/Crc32.h"
#include "data/Dataset.h"
#include "data/RomInstance.h"
#include "data/StreamMgrMemory.h"
#include "tools/kit/ImageBuilder.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/ToolNumbers.h"
#include "tools/kit/VapsBake.h"

namespace {

// A list's place here is its number everywhere below: it indexes arrive, load, giveUp and named,
// and sets the order of the lists in a cell's record.
constexpr const char* kListNames[6] = {"cells", "instances", "shapes", "meshes", "meshdata", "textures"};
constexpr u32 kRomInstanceSize = sizeof(RomInstance);
constexpr f32 kCameraAspect = 4.0f / 3.0f;
constexpr f32 kDegreesPerRadian = 57.2957763671875f;  // what the game converts with

bool Fail(std::string* error, int line, const std::string& why) {
  *error = "line " + std::to_string(line) + ": " + why;
  return false;
}

int ListOf(const std::string& word) {
  for (int i = 0; i < 6; ++i)
    if (word == kListNames[i]) return i;
  return -1;
}

std::vector<u8> CellRecord(const CityBakeCell& c) {
  ImageBuilder w;
  w.U8(u8(c.planes.size()));
  w.U8(u8(c.neighbours.size()));
  // One count is enough, because the parser makes physical neighbours stand first in the list.
  w.U8(u8(c.physicalNeighbours));
  w.U8(u8(c.views.size()));
  // Offsets are unknown until their data is placed, so zeros are written here and patched later.
  // They count from the record's start.
  const u32 planesSlot = w.Pos();
  w.Zeros(8);  // planes, neighbours
  const u32 listSlots = w.Pos();
  w.Zeros(24);
  for (int l = 0; l < 6; ++l) {
    w.U16(u16(c.arrive[l].size()));
    // The lists of arrive and load are written as one run below, arrive first. The first count
    // tells where load begins and this one where it ends: 2 arriving and 3 loading give 2 and 5.
    w.U16(u16(c.arrive[l].size() + c.load[l].size()));
  }
  const u32 giveUpSlots = w.Pos();
  w.Zeros(24);
  w.U8(c.makeBudget);
  w.U8(c.releaseBudget);
  w.Zeros(2);
  w.U8(c.noDifference ? 0x20 : 0);
  w.U8(0);
  for (int l = 0; l < 6; ++l) w.U16(u16(c.giveUp[l].size()));
  w.U16(u16(c.extras.size()));
  // The fields above come to 104 bytes, so this offset lands on a 4-byte boundary without padding.
  const u32 extrasSlot = w.Pos();
  w.Zeros(4);
  const u32 viewSlots = w.Pos();
  w.Zeros(4 * c.views.size());
  // views has a place for each number up to the highest given, so a view left out still gets an
  // offset, to a count of 0.
  for (size_t v = 0; v < c.views.size(); ++v) {
    // A view is a count and its indices, all 16 bits wide: two indices make 6 bytes, so the next
    // view needs moving up to 8.
    w.Align(4);
    w.Patch32(viewSlots + 4 * v, w.Pos());
    w.U16(u16(c.views[v].size()));
    for (u16 i : c.views[v]) w.U16(i);
  }
  w.Align(4);
  w.Patch32(planesSlot, w.Pos());
  for (const auto& p : c.planes)
    for (f32 f : p) w.F32(f);
  w.Patch32(planesSlot + 4, w.Pos());
  for (u32 n : c.neighbours) w.U32(n);
  for (int l = 0; l < 6; ++l) {
    w.Patch32(listSlots + 4 * l, w.Pos());
    for (u32 id : c.arrive[l]) w.U32(id);
    for (u32 id : c.load[l]) w.U32(id);
  }
  for (int l = 0; l < 6; ++l) {
    w.Patch32(giveUpSlots + 4 * l, w.Pos());
    for (u32 id : c.giveUp[l]) w.U32(id);
  }
  w.Patch32(extrasSlot, w.Pos());
  for (u16 i : c.extras) w.U16(i);
  w.Align(4);
  return w.Vector();
}

// The camera record's field of view: the game turns it into degrees and
// divides it by the aspect that follows it.
f32 CameraFov(f32 degrees) { return degrees / kDegreesPerRadian * kCameraAspect; }

// Serves instances and markers alike: a fixed part of kRomInstanceSize bytes, then tagged entries,
// each present only if there is something to put in it.
std::vector<u8> InstanceRecord(const CityBakeInstance& in) {
  ImageBuilder w;
  w.U32(in.id);
  w.U32(in.kind);
  w.U32(in.subKind);
  w.U32(in.gameObject);
  w.Zeros(8);
  w.U32(in.archetype);
  for (f32 f : in.position) w.F32(f);
  for (f32 f : {0.0f, 0.0f, 0.0f, 1.0f}) w.F32(f);
  // The fields above take 56 bytes; the zeros run on to the last word of the fixed part, which is
  // kept for the length of the entries.
  w.Zeros(kRomInstanceSize - w.Pos() - 4);
  const size_t entryWords = w.Reserve32();
  // Data word 0 is where a dataset's instance gets its mesh; a streamed one
  // has none there and finds the mesh stream entry by the name in word 1.
  if (in.mesh) w.U32(ROMTAG_MESH).U32(4).U32(0).U32(in.mesh);
  // An entry's length is in words and counts its tag and itself, hence the 2 added to the camera's
  // size. What is written after them has to come to sizeof(Cam) bytes, since the length is taken
  // from the type.
  for (const CityBakeCamera& c : in.camera) {
    // The camera record the game copies: looking from the eye at the target.
    w.U32(ROMTAG_CAMERA).U32(2 + sizeof(Cam) / 4);
    w.U32(CAM_LOOKAT);
    for (f32 f : c.target) w.F32(f);
    for (f32 f : c.eye) w.F32(f);
    w.Zeros(12 + 16 + 4);  // up, orientation, roll
    const f32 dx = c.eye[0] - c.target[0], dy = c.eye[1] - c.target[1], dz = c.eye[2] - c.target[2];
    // The distance is worked out from the two points, so it agrees with them: eye 0 3 4 and target
    // 0 0 0 give 5.
    w.F32(std::sqrt(dx * dx + dy * dy + dz * dz));
    w.Zeros(8);  // azimuth, polar
    // The field of view is stored multiplied by the aspect: 90 degrees is 1.5708 radians and goes
    // in as about 2.0944.
    w.F32(1.0f).F32(4000.0f).F32(CameraFov(c.fov)).F32(kCameraAspect);
    w.Zeros(28);
  }
  if (in.startCell || in.mapCell) w.U32(ROMTAG_CELLINFO).U32(4).U32(in.startCell).U32(in.mapCell);
  w.Patch32(entryWords, u32((w.Pos() - kRomInstanceSize) / 4));
  return w.Vector();
}

}  // namespace

bool CityBake_IdOf(const std::string& word, u32* id, std::string* why) {
  // Asks for more than two characters, so a bare 0x is hashed as a name. A decimal number is
  // hashed too: only the 0x form is taken as the identifier itself.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) return ToolNumber_U32(word, id, why);
  std::string lower = word;
  // Names are hashed in lower case, so Gate and gate are one identifier. The cast is needed
  // because tolower is undefined for a negative char.
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  *id = Ostvale::Crc32(lower.c_str()).GetValue();
  return true;
}

u32 CityBake_Id(const std::string& word) {
  u32 id = 0;
  std::string why;
  CityBake_IdOf(word, &id, &why);
  return id;
}

namespace {

// One statement's words and what reading them needs: the line's failure.
struct Statement {
  std::vector<std::string> w;
  int line = 0;
  std::string* error = nullptr;

  bool Fail(const std::string& why) const { return ::Fail(error, line, why); }
  // Word i, named `what` in a message.
  bool Has(size_t i, const std::string& what) const { return i < w.size() || Fail(what + " is missing"); }
  bool F32(size_t i, const std::string& what, f32* out) const {
    std::string why;
    return Has(i, what) && (ToolNumber_F32(w[i], out, &why) || Fail(what + " " + why));
  }
  bool F32s(size_t i, const std::string& what, f32* out, int n) const {
    for (int k = 0; k < n; ++k)
      if (!F32(i + size_t(k), what + " " + "XYZD"[k], &out[k])) return false;
    return true;
  }
  bool U32(size_t i, const std::string& what, u32* out, u32 lo = 0, u32 hi = UINT32_MAX) const {
    std::string why;
    return Has(i, what) && (ToolNumber_U32(w[i], out, &why, lo, hi) || Fail(what + " " + why));
  }
  bool Id(size_t i, const std::string& what, u32* out) const {
    std::string why;
    return Has(i, what) && (CityBake_IdOf(w[i], out, &why) || Fail(what + " " + why));
  }
  // The words from i on, as identifiers.
  bool Ids(size_t i, const std::string& what, std::vector<u32>* out) const {
    for (; i < w.size(); ++i) {
      u32 id = 0;
      if (!Id(i, what, &id)) return false;
      out->push_back(id);
    }
    return true;
  }
};

constexpr size_t kMostListed = 0xFFFF;  // a cell's counts are 16 bits

// An identifier a cell's lists (0 to 5: arrive and load as one) or its
// neighbours (6) give a second time is refused with both lines: the game
// reads the list whole, and would load or step to it twice.
bool Named(const Statement& st, CityBakeCell* cell, int list, u32 id, const std::string& word) {
  // Compared by identifier, so a name clashes with its own hexadecimal form. emplace keeps the
  // entry already there, which is how the earlier line is known.
  const auto [first, fresh] = cell->named[list].emplace(id, CityBakeNamed{st.line, word});
  if (fresh) return true;
  const std::string what = list < 6 ? word + " in its " + kListNames[list] + " list" : "the neighbour " + word;
  return st.Fail("cell " + cell->name + " names " + what + " on line " + std::to_string(first->second.line) + " too");
}

// What a cell's views and extras list that the cell cannot make, as the grid
// says it when the cell comes in: an instance whose record the cell does not
// load would not be in when it is made.
bool ListedLoaded(const CityBakeDesc& desc, std::string* error) {
  for (const CityBakeCell& c : desc.cells) {
    // List 1 is the instances, and its map holds what arrive and load name alike, so either
    // statement will do.
    auto loads = [&](u16 at) { return c.named[1].count(desc.instances[at].id) != 0; };
    auto refuse = [&](int line, u16 at) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%08X", desc.instances[at].id);
      return Fail(error, line,
                  "cell " + c.name + " lists instance " + desc.instances[at].name + " (" + id +
                      "), whose record it does not load");
    };
    for (size_t v = 0; v < c.views.size(); ++v)
      for (u16 at : c.views[v])
        if (!loads(at)) return refuse(c.viewLines[v], at);
    for (size_t k = 0; k < c.extras.size(); ++k)
      if (!loads(c.extras[k])) return refuse(c.extraLines[k], c.extras[k]);
  }
  return true;
}

}  // namespace

// Stops at the first mistake and leaves out holding what was read up to there, so out counts only
// when the result is true.
bool CityBake_Parse(const std::string& source, CityBakeDesc* out, std::string* error) {
  *out = {};
  std::map<u32, u16> index;  // instance identifier to its place in the table
  std::map<u32, size_t> markers;
  // The line each instance or marker, and each cell, is named on: the
  // grid's records are found by identifier, the first of one alone.
  std::map<u32, int> instanceLines, cellLines;
  // Instances and markers share one map of lines, as their records end up in one table by
  // identifier. Cells have their own, so a cell may bear an instance's name.
  auto once = [&](std::map<u32, int>& lines, u32 id, const std::string& what, const Statement& st) {
    const auto [first, fresh] = lines.emplace(id, st.line);
    return fresh || st.Fail(what + " is named on line " + std::to_string(first->second) + " too");
  };
  std::istringstream lines(source);
  std::string text;
  int line = 0, statements = 0;
  CityBakeCell* cell = nullptr;
  while (std::getline(lines, text)) {
    ++line;
    text = text.substr(0, text.find('#'));
    std::istringstream in(text);
    Statement st;
    st.line = line;
    st.error = error;
    std::vector<std::string>& w = st.w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    ++statements;
    const std::string& op = w[0];
    // Finds instances given on earlier lines; a marker is not in this index, so a view or an extra
    // cannot list one.
    auto instanceIndex = [&](const std::string& name, u16* at) {
      auto found = index.find(CityBake_Id(name));
      if (found == index.end()) return false;
      *at = found->second;
      return true;
    };
    if (op == "bin") {
      u32 size = 0, count = 0;
      std::string why;
      // The word count has to be tested first, as w[1] and w[2] are read after it. The lower bound
      // is needed as well, since 0 is a multiple of 128 too.
      if (w.size() != 3 || !ToolNumber_U32(w[1], &size, &why, 128) || size % 128 ||
          !ToolNumber_U32(w[2], &count, &why, 1, 0xFFFF))
        return st.Fail("bin wants a page size (a multiple of 128) and a count from 1 to 65535" +
                       (w.size() == 3 ? ", not " + ToolNumber_Quote(w[1]) + " and " + ToolNumber_Quote(w[2]) : ""));
      // The stream memory keeps pools of pages below its bins' reach alone:
      // a larger bin's pages are left out as the world loads.
      if (size / STREAM_BIN_UNIT >= STREAM_NUM_BINS)
        return st.Fail("a bin's page size is below " + std::to_string(STREAM_NUM_BINS * STREAM_BIN_UNIT) + ", not " +
                       w[1] + ": the game keeps no pool of larger pages");
      // The game keeps one pool a page size: of two bins of one size, the
      // later one's alone, and the earlier one's pages are memory lost.
      for (size_t b = 0; b < out->bins.size(); ++b)
        if (out->bins[b].first == size)
          return st.Fail("a bin of page size " + w[1] + " is given on line " + std::to_string(out->binLines[b]) +
                         " too");
      out->bins.push_back({size, u16(count)});
      out->binLines.push_back(line);
    } else if (op == "instance") {
      CityBakeInstance inst;
      if (w.size() < 3) return st.Fail("instance wants a name and a kind");
      if (!st.Id(1, "instance name", &inst.id) || !st.U32(2, "instance kind", &inst.kind)) return false;
      inst.line = line;
      inst.name = w[1];
      size_t i = 3;
      for (; i + 1 < w.size() && w[i] != "at"; i += 2) {
        // Looks back in steps of two, at the words and not at their values, so 'mesh object object
        // crate' is accepted.
        for (size_t k = 3; k < i; k += 2)
          if (w[k] == w[i]) return st.Fail("instance " + w[1] + " is given its " + w[i] + " twice");
        // The words are kept as written because a CRC can't be turned back into the name a message
        // needs.
        if (w[i] == "mesh") inst.meshName = w[i + 1];
        if (w[i] == "object") inst.objectName = w[i + 1];
        if (w[i] == "archetype") inst.archetypeName = w[i + 1];
        u32* word = w[i] == "subkind"     ? &inst.subKind
                    : w[i] == "object"    ? &inst.gameObject
                    : w[i] == "archetype" ? &inst.archetype
                    : w[i] == "mesh"      ? &inst.mesh
                                          : nullptr;
        if (!word) return st.Fail("unknown word " + w[i]);
        if (!st.Id(i + 1, "instance " + w[i], word)) return false;
      }
      // i stands on 'at' if it was found, and three numbers must follow and end the line:
      // 'instance crate 4 at 1 2 3' has 7 words, with 'at' as word 3.
      if (i + 4 != w.size() || w[i] != "at") return st.Fail("instance wants 'at X Y Z' last");
      if (!st.F32s(i + 1, "instance at", inst.position, 3)) return false;
      if (!once(instanceLines, inst.id, "instance " + w[1], st)) return false;
      if (out->instances.size() == kMostListed) return st.Fail("more than 65,535 instances");
      index[inst.id] = u16(out->instances.size());
      out->instances.push_back(inst);
    } else if (op == "marker") {
      CityBakeInstance marker;
      marker.kind = 4;
      const bool shaped = w.size() >= 6 && w[2] == "at" && (w.size() == 6 || (w.size() == 8 && w[6] == "cell"));
      if (!shaped) return st.Fail("marker wants a name, 'at X Y Z' and maybe 'cell CELL'");
      if (!st.Id(1, "marker name", &marker.id) || !st.F32s(3, "marker at", marker.position, 3)) return false;
      if (w.size() == 8 && !st.Id(7, "marker cell", &marker.startCell)) return false;
      marker.line = line;
      marker.name = w[1];
      if (w.size() == 8) marker.startCellName = w[7];
      if (!once(instanceLines, marker.id, "instance " + w[1], st)) return false;
      markers[marker.id] = out->markers.size();
      out->markers.push_back(marker);
    } else if (op == "camera") {
      CityBakeCamera cam;
      if (w.size() != 12 || w[2] != "at" || w[6] != "target" || w[10] != "fov")
        return st.Fail("camera wants a name, 'at X Y Z', 'target X Y Z' and 'fov DEGREES' below 180");
      if (!st.F32s(3, "camera at", cam.eye, 3) || !st.F32s(7, "camera target", cam.target, 3) ||
          !st.F32(11, "camera fov", &cam.fov))
        return false;
      // Put as a negated range so that a value that is not a number fails as well.
      if (!(cam.fov > 0 && cam.fov < 180)) return st.Fail("camera fov " + w[11] + " is not above 0 and below 180");
      u32 id = 0;
      if (!st.Id(1, "camera name", &id)) return false;
      // An identifier is in one of the two tables at most, as instances and markers are checked
      // against the same map of lines. A camera therefore has to come after what it belongs to.
      CityBakeInstance* of = index.count(id)     ? &out->instances[index[id]]
                             : markers.count(id) ? &out->markers[markers[id]]
                                                 : nullptr;
      if (!of) return st.Fail("no instance " + w[1]);
      if (!of->camera.empty()) return st.Fail("instance " + w[1] + " has a camera already");
      of->camera.push_back(cam);
    } else if (op == "mapcell") {
      u32 mapCell = 0, id = 0;
      std::string why;
      // The low 16 bits have to be 0, so 0x20000 is taken and 0x28000 is not. As 0 is out of
      // range, a mapCell of 0 can mean 'not given yet' below.
      if (w.size() != 3 || !ToolNumber_U32(w[2], &mapCell, &why, 0x10000, 0x7FFF0000) || (mapCell & 0xFFFF) != 0)
        return st.Fail(
            "mapcell wants a marker's name and an AI map cell, a multiple of 0x10000 from 0x10000 to "
            "0x7fff0000");
      if (!st.Id(1, "mapcell marker", &id)) return false;
      if (!markers.count(id)) return st.Fail("no marker " + w[1]);
      CityBakeInstance& marker = out->markers[markers[id]];
      if (marker.mapCell)
        return st.Fail("marker " + w[1] + " is given its AI map cell on line " + std::to_string(marker.mapCellLine) +
                       " too");
      marker.mapCell = mapCell;
      marker.mapCellLine = line;
    } else if (op == "cell") {
      if (w.size() < 2) return st.Fail("cell wants a name");
      out->cells.emplace_back();
      // Set before the words are read, so that the checks below fill the new cell in place and
      // later statements go to it.
      cell = &out->cells.back();
      if (!st.Id(1, "cell name", &cell->id) || !once(cellLines, cell->id, "cell " + w[1], st)) return false;
      cell->line = line;
      cell->name = w[1];
      for (size_t i = 2; i < w.size(); ++i) {
        u32 v = 0;
        for (size_t k = 2; k < i; ++k)
          if (w[k] == w[i]) return st.Fail("cell " + w[1] + " is given its " + w[i] + " twice");
        if (w[i] == "nodiff") {
          cell->noDifference = true;
        } else if (w[i] == "make" || w[i] == "release") {
          if (!st.U32(i + 1, "cell " + w[i], &v, 0, 255)) return false;
          (w[i] == "make" ? cell->makeBudget : cell->releaseBudget) = u8(v);
          ++i;
        } else {
          return st.Fail("unknown word " + w[i]);
        }
      }
    } else if (!cell) {
      // The statements below all write to the current cell, so this test has to come before them
      // and after those that need none.
      return st.Fail(op + " outside a cell");
    } else if (op == "plane") {
      std::vector<f32> p(4);
      if (w.size() != 5) return st.Fail("plane wants NX NY NZ D");
      if (!st.F32s(1, "plane", p.data(), 4)) return false;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) return st.Fail("plane normal is 0 0 0");
      if (cell->planes.size() == 255) return st.Fail("more than 255 planes");
      cell->planes.push_back(p);
    } else if (op == "neighbour") {
      const bool physical = w.size() == 3 && w[2] == "physical";
      u32 id = 0;
      if (w.size() != 2 && !physical) return st.Fail("neighbour wants a name and maybe 'physical'");
      // The two counts are equal only while each neighbour so far is physical. After two physical
      // and one plain they are 2 and 3, and another physical one is refused.
      if (physical && cell->physicalNeighbours != cell->neighbours.size())
        return st.Fail("physical neighbours come first");
      if (cell->neighbours.size() == 255) return st.Fail("more than 255 neighbours");
      if (!st.Id(1, "neighbour name", &id)) return false;
      if (!Named(st, cell, 6, id, w[1])) return false;
      cell->neighbours.push_back(id);
      cell->physicalNeighbours += physical ? 1 : 0;
    } else if (op == "view" || op == "extra") {
      std::vector<u16> listed;
      size_t first = 1;
      u32 view = 0;
      if (op == "view") {
        std::string why;
        if (w.size() < 2 || !ToolNumber_U32(w[1], &view, &why, 0, 7))
          return st.Fail("view wants 0 to 7" + (w.size() < 2 ? "" : ", not " + ToolNumber_Quote(w[1])));
        first = 2;
      }
      // Lines count from 1, so the 0 a resize leaves marks a view not given yet, and views may
      // come in whatever order.
      if (op == "view" && view < cell->viewLines.size() && cell->viewLines[view])
        return st.Fail("view " + w[1] + " of cell " + cell->name + " is given on line " +
                       std::to_string(cell->viewLines[view]) + " too");
      // Extras can be spread over several lines, so those already stored are searched too. A view
      // has one line, and before is then the list being read.
      const std::vector<u16>& before = op == "extra" ? cell->extras : listed;
      for (size_t i = first; i < w.size(); ++i) {
        u16 at = 0;
        if (!instanceIndex(w[i], &at)) return st.Fail("no instance " + w[i]);
        // The game makes an instance once a list: a second place stands in
        // for one that is never made.
        const auto again = std::find(before.begin(), before.end(), at);
        if (again != before.end() || std::find(listed.begin(), listed.end(), at) != listed.end()) {
          const std::string where = op == "extra" ? "among its extras" : "in view " + w[1];
          const std::string also =
              op == "extra" && again != before.end()
                  ? ", on line " + std::to_string(cell->extraLines[size_t(again - before.begin())]) + " too"
                  : "";
          return st.Fail("cell " + cell->name + " lists an instance twice: " + w[i] + " " + where + also);
        }
        listed.push_back(at);
      }
      if (op == "extra") {
        if (cell->extras.size() + listed.size() > kMostListed) return st.Fail("more than 65,535 extras");
        cell->extras.insert(cell->extras.end(), listed.begin(), listed.end());
        // One entry for each index added, which keeps extraLines in step with extras.
        cell->extraLines.insert(cell->extraLines.end(), listed.size(), line);
      } else {
        if (listed.size() > kMostListed) return st.Fail("more than 65,535 instances in a view");
        if (cell->views.size() <= view) cell->views.resize(view + 1);
        if (cell->viewLines.size() <= view) cell->viewLines.resize(view + 1);
        cell->views[view] = listed;
        cell->viewLines[view] = line;
      }
    } else if (op == "arrive" || op == "load" || op == "giveup") {
      const int list = w.size() >= 2 ? ListOf(w[1]) : -1;
      if (list < 0) return st.Fail(op + " wants a list name");
      auto& to = op == "arrive" ? cell->arrive[list] : op == "load" ? cell->load[list] : cell->giveUp[list];
      std::vector<u32> ids;
      if (!st.Ids(2, op + " " + w[1], &ids)) return false;
      for (size_t i = 0; i < ids.size(); ++i) {
        // ids[i] was read from word i + 2. Giving up is checked apart from arrive and load, so a
        // cell can load an identifier and give it up too.
        if (op != "giveup" && !Named(st, cell, list, ids[i], w[i + 2])) return false;
        if (op == "giveup" && std::find(to.begin(), to.end(), ids[i]) != to.end())
          return st.Fail("cell " + cell->name + " gives up " + w[i + 2] + " in its " + w[1] + " twice");
        to.push_back(ids[i]);
      }
      if (cell->arrive[list].size() + cell->load[list].size() > kMostListed || cell->giveUp[list].size() > kMostListed)
        return st.Fail("more than 65,535 " + w[1] + " in a list");
    } else {
      return st.Fail("unknown statement " + op);
    }
  }
  if (statements == 0) *error = "holds no statement";
  // The check waits for the last line, as a cell may list an instance before the statement that
  // loads it.
  return statements > 0 && ListedLoaded(*out, error);
}

CityBakeOut CityBake_Records(const CityBakeDesc& desc) {
  CityBakeOut out;
  ImageBuilder g;
  // A 16-byte header, then 12 bytes an instance and 8 a bin: three instances and two bins make 16
  // + 36 + 16 = 68 bytes.
  g.U32(u32(desc.instances.size()));
  g.U32(0);  // set on load
  g.U16(u16(desc.bins.size()));
  g.U16(1);  // bins get their whole page counts
  g.U32(0);  // set on load
  // The order has to stay that of desc.instances, as views and extras refer to an instance by its
  // place in it.
  for (const CityBakeInstance& in : desc.instances) {
    g.U32(in.id);
    g.Zeros(8);  // reference count, render stamp, object
  }
  for (const auto& [size, count] : desc.bins) {
    g.U32(size);
    g.U16(count);
    g.Zeros(2);
  }
  out.grid = g.Vector();
  for (const CityBakeCell& c : desc.cells) out.cells[c.id] = CellRecord(c);
  for (const CityBakeInstance& in : desc.instances) out.instances[in.id] = InstanceRecord(in);
  // Markers get a record but no row in the grid's table above.
  for (const CityBakeInstance& in : desc.markers) out.instances[in.id] = InstanceRecord(in);
  return out;
}

namespace {

std::string CityHex(u32 id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

// "NAME (0x...)", or the identifier alone where the source wrote it so.
std::string CityCalled(const std::string& word, u32 id) {
  return word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0 ? CityHex(id) : word + " (" + CityHex(id) + ")";
}

}  // namespace

// True means that no mistake was found, which covers a disc whose names are not known.
bool CityBake_Resolve(const std::vector<CityBakeInstance>& instances, const DiscNames& names, const std::string& file,
                      std::string* error) {
  // Where part of the disc could not be read, what it holds is not known.
  if (!names.onDisc || !names.unread.empty()) return true;
  for (const CityBakeInstance& in : instances) {
    // Opens both messages; each failing return below assigns one and then gives false through the
    // comma operator.
    const std::string at = file + ": line " + std::to_string(in.line) + ": instance " + CityCalled(in.name, in.id);
    // An object no mission is called is never active: the instance is never made.
    if (in.gameObject != 0 && in.gameObject != DISCNAMES_HUB_OBJECTS && !names.missions.count(in.gameObject))
      return *error = at + " belongs to the mission " + CityCalled(in.objectName, in.gameObject) +
                      ", which no mission descriptor the game loads at start is called",
             false;
    std::string where;
    if (in.archetype != 0 && !DiscNames_HoldsArchetype(names, in.gameObject, in.archetype, &where))
      return *error = at + " names the archetype " + CityCalled(in.archetypeName, in.archetype) +
                      ", which none of the files the game reads its archetypes from holds (" + where + ")",
             false;
  }
  return true;
}

bool CityBake_Load(const std::string& path, CityBakeDesc* out, std::string* error) {
  return Tool_LoadSource(path, error, [&](const std::string& source) { return CityBake_Parse(source, out, error); });
}

std::vector<u8> CityBake_Dataset(const CityBakeOut& out, const std::string& name) {
  // The grid becomes the single record of an inner array, and that array the single record, under
  // its kind, of the outer one. The cells and instances in out are not put in.
  const std::vector<u8> grids = Vaps_ArrayImage(DSKIND_CITYGRID, 4, {{CityBake_Id(name), out.grid}});
  return Vaps_ArrayImage(0, 5, {{DSKIND_CITYGRID, grids}});
}
