#include "tools/kit/CityBake.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/Cam.h"
#include "core/Crc32.h"
#include "data/Dataset.h"
#include "data/RomInstance.h"
#include "tools/kit/ImageBuilder.h"
#include "tools/kit/VapsBake.h"

namespace {

constexpr const char* kListNames[6] = {"cells", "instances", "shapes", "meshes", "meshdata", "textures"};
constexpr u32 kRomInstanceSize = sizeof(RomInstance);
constexpr f32 kCameraAspect = 4.0f / 3.0f;
constexpr f32 kDegreesPerRadian = 57.2957763671875f;  // what the game converts with

bool Fail(std::string* error, int line, const std::string& why) {
  *error = "line " + std::to_string(line) + ": " + why;
  return false;
}

bool Number(const std::string& word, f32* out) {
  char* end = nullptr;
  *out = std::strtof(word.c_str(), &end);
  return end && *end == 0 && !word.empty();
}

bool Count(const std::string& word, u32* out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(word.c_str(), &end, 0);
  *out = u32(v);
  return end && *end == 0 && !word.empty();
}

// Three numbers from w[first].
bool Position(const std::vector<std::string>& w, size_t first, f32* out) {
  for (size_t k = 0; k < 3; ++k)
    if (first + k >= w.size() || !Number(w[first + k], &out[k])) return false;
  return true;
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
  w.U8(u8(c.physicalNeighbours));
  w.U8(u8(c.views.size()));
  const u32 planesSlot = w.Pos();
  w.Zeros(8);  // planes, neighbours
  const u32 listSlots = w.Pos();
  w.Zeros(24);
  for (int l = 0; l < 6; ++l) {
    w.U16(u16(c.arrive[l].size()));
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
  const u32 extrasSlot = w.Pos();
  w.Zeros(4);
  const u32 viewSlots = w.Pos();
  w.Zeros(4 * c.views.size());
  for (size_t v = 0; v < c.views.size(); ++v) {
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
  w.Zeros(kRomInstanceSize - w.Pos() - 4);
  const size_t entryWords = w.Reserve32();
  // Data word 0 is where a dataset's instance gets its mesh; a streamed one
  // has none there and finds the mesh stream entry by the name in word 1.
  if (in.mesh) w.U32(ROMTAG_MESH).U32(4).U32(0).U32(in.mesh);
  for (const CityBakeCamera& c : in.camera) {
    // The camera record the game copies: looking from the eye at the target.
    w.U32(ROMTAG_CAMERA).U32(2 + sizeof(Cam) / 4);
    w.U32(CAM_LOOKAT);
    for (f32 f : c.target) w.F32(f);
    for (f32 f : c.eye) w.F32(f);
    w.Zeros(12 + 16 + 4);  // up, orientation, roll
    const f32 dx = c.eye[0] - c.target[0], dy = c.eye[1] - c.target[1], dz = c.eye[2] - c.target[2];
    w.F32(std::sqrt(dx * dx + dy * dy + dz * dz));
    w.Zeros(8);  // azimuth, polar
    w.F32(1.0f).F32(4000.0f).F32(CameraFov(c.fov)).F32(kCameraAspect);
    w.Zeros(28);
  }
  if (in.startCell || in.mapCell) w.U32(ROMTAG_CELLINFO).U32(4).U32(in.startCell).U32(in.mapCell);
  w.Patch32(entryWords, u32((w.Pos() - kRomInstanceSize) / 4));
  return w.Vector();
}

}  // namespace

u32 CityBake_Id(const std::string& word) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    return u32(std::strtoul(word.c_str(), nullptr, 16));
  std::string lower = word;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return Ostvale::Crc32(lower.c_str()).GetValue();
}

bool CityBake_Parse(const std::string& source, CityBakeDesc* out, std::string* error) {
  *out = {};
  std::map<u32, u16> index;  // instance identifier to its place in the table
  std::map<u32, size_t> markers;
  std::istringstream lines(source);
  std::string text;
  int line = 0;
  CityBakeCell* cell = nullptr;
  while (std::getline(lines, text)) {
    ++line;
    text = text.substr(0, text.find('#'));
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string& op = w[0];
    auto instanceIndex = [&](const std::string& name, u16* at) {
      auto found = index.find(CityBake_Id(name));
      if (found == index.end()) return false;
      *at = found->second;
      return true;
    };
    if (op == "bin") {
      u32 size = 0, count = 0;
      if (w.size() != 3 || !Count(w[1], &size) || !Count(w[2], &count) || size % 128)
        return Fail(error, line, "bin wants a page size (a multiple of 128) and a count");
      out->bins.push_back({size, u16(count)});
    } else if (op == "instance") {
      CityBakeInstance inst;
      if (w.size() < 3) return Fail(error, line, "instance wants a name and a kind");
      inst.id = CityBake_Id(w[1]);
      if (!Count(w[2], &inst.kind)) return Fail(error, line, "bad kind " + w[2]);
      size_t i = 3;
      for (; i + 1 < w.size() && w[i] != "at"; i += 2) {
        if (w[i] == "subkind")
          inst.subKind = CityBake_Id(w[i + 1]);
        else if (w[i] == "object")
          inst.gameObject = CityBake_Id(w[i + 1]);
        else if (w[i] == "archetype")
          inst.archetype = CityBake_Id(w[i + 1]);
        else if (w[i] == "mesh")
          inst.mesh = CityBake_Id(w[i + 1]);
        else
          return Fail(error, line, "unknown word " + w[i]);
      }
      if (i + 4 != w.size() || w[i] != "at") return Fail(error, line, "instance wants 'at X Y Z' last");
      for (int k = 0; k < 3; ++k)
        if (!Number(w[i + 1 + k], &inst.position[k])) return Fail(error, line, "bad position");
      if (index.count(inst.id) || markers.count(inst.id)) return Fail(error, line, "instance " + w[1] + " named twice");
      index[inst.id] = u16(out->instances.size());
      out->instances.push_back(inst);
    } else if (op == "marker") {
      CityBakeInstance marker;
      marker.kind = 4;
      const bool shaped = w.size() >= 6 && w[2] == "at" && (w.size() == 6 || (w.size() == 8 && w[6] == "cell"));
      if (!shaped) return Fail(error, line, "marker wants a name, 'at X Y Z' and maybe 'cell CELL'");
      marker.id = CityBake_Id(w[1]);
      if (!Position(w, 3, marker.position)) return Fail(error, line, "bad position");
      if (w.size() == 8) marker.startCell = CityBake_Id(w[7]);
      if (index.count(marker.id) || markers.count(marker.id))
        return Fail(error, line, "instance " + w[1] + " named twice");
      markers[marker.id] = out->markers.size();
      out->markers.push_back(marker);
    } else if (op == "camera") {
      CityBakeCamera cam;
      if (w.size() != 12 || w[2] != "at" || w[6] != "target" || w[10] != "fov" || !Position(w, 3, cam.eye) ||
          !Position(w, 7, cam.target) || !Number(w[11], &cam.fov) || !(cam.fov > 0 && cam.fov < 180))
        return Fail(error, line, "camera wants a name, 'at X Y Z', 'target X Y Z' and 'fov DEGREES' below 180");
      const u32 id = CityBake_Id(w[1]);
      CityBakeInstance* of = index.count(id)     ? &out->instances[index[id]]
                             : markers.count(id) ? &out->markers[markers[id]]
                                                 : nullptr;
      if (!of) return Fail(error, line, "no instance " + w[1]);
      if (!of->camera.empty()) return Fail(error, line, "instance " + w[1] + " has a camera already");
      of->camera.push_back(cam);
    } else if (op == "mapcell") {
      u32 mapCell = 0;
      if (w.size() != 3 || !Count(w[2], &mapCell) || mapCell == 0 || (mapCell & 0xFFFF) != 0)
        return Fail(error, line, "mapcell wants a marker's name and an AI map cell, a multiple of 0x10000");
      const u32 id = CityBake_Id(w[1]);
      if (!markers.count(id)) return Fail(error, line, "no marker " + w[1]);
      out->markers[markers[id]].mapCell = mapCell;
    } else if (op == "cell") {
      if (w.size() < 2) return Fail(error, line, "cell wants a name");
      out->cells.emplace_back();
      cell = &out->cells.back();
      cell->id = CityBake_Id(w[1]);
      for (size_t i = 2; i < w.size(); ++i) {
        u32 v = 0;
        if (w[i] == "nodiff") {
          cell->noDifference = true;
        } else if ((w[i] == "make" || w[i] == "release") && i + 1 < w.size() && Count(w[i + 1], &v) && v < 256) {
          (w[i] == "make" ? cell->makeBudget : cell->releaseBudget) = u8(v);
          ++i;
        } else {
          return Fail(error, line, "unknown word " + w[i]);
        }
      }
    } else if (!cell) {
      return Fail(error, line, op + " outside a cell");
    } else if (op == "plane") {
      std::vector<f32> p(4);
      if (w.size() != 5) return Fail(error, line, "plane wants NX NY NZ D");
      for (int k = 0; k < 4; ++k)
        if (!Number(w[1 + k], &p[k])) return Fail(error, line, "bad plane");
      if (cell->planes.size() == 255) return Fail(error, line, "more than 255 planes");
      cell->planes.push_back(p);
    } else if (op == "neighbour") {
      const bool physical = w.size() == 3 && w[2] == "physical";
      if (w.size() != 2 && !physical) return Fail(error, line, "neighbour wants a name and maybe 'physical'");
      if (physical && cell->physicalNeighbours != cell->neighbours.size())
        return Fail(error, line, "physical neighbours come first");
      if (cell->neighbours.size() == 255) return Fail(error, line, "more than 255 neighbours");
      cell->neighbours.push_back(CityBake_Id(w[1]));
      cell->physicalNeighbours += physical ? 1 : 0;
    } else if (op == "view" || op == "extra") {
      std::vector<u16> listed;
      size_t first = 1;
      u32 view = 0;
      if (op == "view") {
        if (w.size() < 2 || !Count(w[1], &view) || view >= 8) return Fail(error, line, "view wants 0 to 7");
        first = 2;
      }
      for (size_t i = first; i < w.size(); ++i) {
        u16 at = 0;
        if (!instanceIndex(w[i], &at)) return Fail(error, line, "no instance " + w[i]);
        listed.push_back(at);
      }
      if (op == "extra") {
        cell->extras.insert(cell->extras.end(), listed.begin(), listed.end());
      } else {
        if (cell->views.size() <= view) cell->views.resize(view + 1);
        cell->views[view] = listed;
      }
    } else if (op == "arrive" || op == "load" || op == "giveup") {
      const int list = w.size() >= 2 ? ListOf(w[1]) : -1;
      if (list < 0) return Fail(error, line, op + " wants a list name");
      auto& to = op == "arrive" ? cell->arrive[list] : op == "load" ? cell->load[list] : cell->giveUp[list];
      for (size_t i = 2; i < w.size(); ++i) to.push_back(CityBake_Id(w[i]));
    } else {
      return Fail(error, line, "unknown statement " + op);
    }
  }
  return true;
}

CityBakeOut CityBake_Records(const CityBakeDesc& desc) {
  CityBakeOut out;
  ImageBuilder g;
  g.U32(u32(desc.instances.size()));
  g.U32(0);  // set on load
  g.U16(u16(desc.bins.size()));
  g.U16(1);  // bins get their whole page counts
  g.U32(0);  // set on load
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
  for (const CityBakeInstance& in : desc.markers) out.instances[in.id] = InstanceRecord(in);
  return out;
}

std::vector<u8> CityBake_Dataset(const CityBakeOut& out, const std::string& name) {
  const std::vector<u8> grids = Vaps_ArrayImage(DSKIND_CITYGRID, 4, {{CityBake_Id(name), out.grid}});
  return Vaps_ArrayImage(0, 5, {{DSKIND_CITYGRID, grids}});
}
