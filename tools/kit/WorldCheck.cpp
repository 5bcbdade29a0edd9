#include "tools/kit/WorldCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "ai/map/MapCell.h"
#include "city/CityGridCell.h"
#include "data/Dataset.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "data/StreamMgr.h"
#include "game/UTGameTitle.h"
#include "render/Mesh3dData.h"
#include "render/Mesh3dStr.h"
#include "render/TexRomStr.h"
#include "sdk/os/OSMemory.h"
#include "tools/kit/DiscNames.h"
#include "tools/kit/RecordCheck.h"
#include "tools/kit/ToolFiles.h"

namespace {

// ---- What the disc holds ------------------------------------------------------

bool Word(const std::string& b, size_t at, u32* out) {
  if (at > b.size() || b.size() - at < 4) return false;
  const auto* p = reinterpret_cast<const u8*>(b.data() + at);
  *out = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
  return true;
}

struct Element {
  u32 key, size, offset;  // offset from the image's start
};

// The elements of the VarArray image at `at`: its header, a compact hash of
// {key, size, offset in the data area}, the data area on its alignment.
bool Elements(const std::string& b, size_t at, std::vector<Element>* out) {
  u32 alignWord = 0, buckets = 0, count = 0, elementsAt = 0, elementSize = 0;
  if (!Word(b, at + 12, &alignWord) || !Word(b, at + 32, &buckets) || !Word(b, at + 36, &count) ||
      !Word(b, at + 44, &elementsAt) || !Word(b, at + 48, &elementSize))
    return false;
  const u32 alignExp = alignWord >> 16;
  if (elementSize != 12 || alignExp > 16 || count > b.size() / 12) return false;
  const u64 indexEnd = 32 + u64(elementsAt) + 12 * u64(count);
  const u64 align = u64(1) << alignExp;
  const u64 data = (indexEnd + align - 1) / align * align;
  for (u32 i = 0; i < count; ++i) {
    Element e{};
    const size_t slot = at + 32 + elementsAt + 12 * size_t(i);
    if (!Word(b, slot, &e.key) || !Word(b, slot + 4, &e.size) || !Word(b, slot + 8, &e.offset)) return false;
    const u64 start = at + data + e.offset;
    if (start + e.size > b.size()) return false;
    e.offset = u32(start);
    out->push_back(e);
  }
  return true;
}

// A per-type stream file's identifiers.
bool TypeFile(const std::string& path, int type, WorldHeld* held, std::string* error) {
  std::string bytes;
  std::vector<Element> elements;
  if (!Tool_Read(path, &bytes, error)) return false;
  if (!Elements(bytes, 0, &elements)) return *error = path + " is no stream file of the disc whole", false;
  for (const Element& e : elements) held->ids[type].insert(e.key);
  held->from[type] = path;
  return true;
}

// A dataset's records of the kinds the game serves a stream's names from.
bool DatasetFile(const std::string& path, WorldHeld* held, std::string* error) {
  std::string bytes;
  std::vector<Element> kinds;
  if (!Tool_Read(path, &bytes, error)) return false;
  if (!Elements(bytes, 0, &kinds)) return *error = path + " is no dataset whole", false;
  const std::pair<u32, int> served[] = {{DSKIND_INSTANCE, 0}, {DSKIND_MESH3D, 1}, {DSKIND_TEXTURE, 3}, {DSKIND_ICS, 6}};
  for (const Element& kind : kinds)
    for (const auto& [dskind, type] : served) {
      if (kind.key != dskind) continue;
      std::vector<Element> records;
      if (!Elements(bytes, kind.offset, &records)) return *error = path + " is no dataset whole", false;
      for (const Element& e : records) {
        held->ids[type].insert(e.key);
        if (type == STREAM_TYPE_TEXTURE) held->residentIds.insert(e.key);
      }
      if (held->from[type].empty()) held->from[type] = path;
    }
  return true;
}

// ---- The names a record gives ---------------------------------------------------

struct Given {
  int type;
  u32 id;
  int line;          // where the source gives it, when not the record's own line
  std::string word;  // the source's word for it, when known
  // A sector of the AI map cell id, which the game finds in that cell when
  // it is loaded; it asks for no cell of its own accord.
  u32 sector = MAPAREA_NO_SECTOR;
};

// A record's bytes where a loaded record lies: aligned, in the console's
// memory, where its fix-up turns offsets into the console's addresses. One
// buffer serves every record, grown to the largest (the arena gives nothing
// back; a baker runs once).
struct Aligned {
  u8* data;
  explicit Aligned(const std::vector<u8>& bytes) {
    static u8* buffer = nullptr;
    static size_t room = 0;
    if (bytes.size() > room) {
      room = (bytes.size() + 31) / 32 * 32;
      buffer = bytes.size() < UINT32_MAX ? static_cast<u8*>(OSAllocFromMEM2ArenaLo(u32(room), 32)) : nullptr;
      if (!buffer) room = 0;
    }
    data = buffer;
    if (data) std::memcpy(data, bytes.data(), bytes.size());
  }
};

const CityBakeCell* CellOf(const StreamBakeWorld& world, u32 id) {
  for (const CityBakeCell& c : world.cells)
    if (c.id == id) return &c;
  return nullptr;
}

const CityBakeInstance* InstanceOf(const StreamBakeWorld& world, u32 id) {
  for (const CityBakeInstance& in : world.instances)
    if (in.id == id) return &in;
  return nullptr;
}

void InstanceNames(const StreamBakeWorld& world, u32 id, const std::vector<u8>& bytes, std::vector<Given>* out) {
  Aligned a(bytes);
  if (!a.data) return;
  auto* rom = reinterpret_cast<RomInstance*>(a.data);
  const CityBakeInstance* source = InstanceOf(world, id);
  if (const u32 mesh = RomInstance_MeshName(rom)) out->push_back({1, mesh, 0, source ? source->meshName : ""});
  if (const u32 shape = RomInstance_IcsName(rom)) out->push_back({6, shape, 0, ""});
  if (auto* children = static_cast<const be_u32*>(RomInstance_Children(rom))) {
    const auto* entry =
        reinterpret_cast<const RomStreamEntry*>(reinterpret_cast<const u8*>(children) - sizeof(RomStreamEntry));
    const u32 words = RomStreamEntry_DataWords(entry);
    const u32 count = words == 0 ? 0 : children[0] < words ? u32(children[0]) : words - 1;
    for (u32 i = 0; i < count; ++i) out->push_back({0, children[1 + i], 0, ""});
  }
  for (RomStreamEntry *e = RomInstance_FirstEntry(rom), *end = RomInstance_EndEntry(rom); e && e < end;
       e = SkipStreamEntry(e)) {
    if (e->tag != ROMTAG_CELLINFO || RomStreamEntry_DataWords(e) < 2) continue;
    const be_u32* cells = RomStreamEntry_Data(e);
    if (cells[0]) out->push_back({4, cells[0], 0, source ? source->startCellName : ""});
    if (cells[1]) out->push_back({5, cells[1], source ? source->mapCellLine : 0, ""});
    break;
  }
}

void CellNames(const StreamBakeWorld& world, u32 id, const std::vector<u8>& bytes, std::vector<Given>* out) {
  Aligned a(bytes);
  if (!a.data) return;
  auto* cell = reinterpret_cast<CityGridCell*>(a.data);
  CityGridCell_Relocate(cell);
  const CityBakeCell* source = CellOf(world, id);
  auto add = [&](int type, int list, const be_u32* ids, u32 count) {
    for (u32 i = 0; i < count; ++i) {
      Given g{type, ids[i], 0, ""};
      if (source)
        if (auto named = source->named[list].find(ids[i]); named != source->named[list].end())
          g.line = named->second.line, g.word = named->second.word;
      out->push_back(g);
    }
  };
  add(STREAM_TYPE_CELL, 6, cell->neighbours.ptr<be_u32>(), cell->numNeighbours);
  for (u32 list = 0; list < CELL_LISTS; ++list)
    add(CityGridCell_ListType(list), int(list), cell->lists[list].ptr<be_u32>(), cell->counts[list][1]);
}

void MeshNames(const StreamBakeWorld&, u32, const std::vector<u8>& bytes, std::vector<Given>* out) {
  Aligned a(bytes);
  if (a.data) out->push_back({STREAM_TYPE_MESHDATA, reinterpret_cast<Mesh3d_Wii*>(a.data)->geometry.id(), 0, ""});
}

void GeometryNames(const StreamBakeWorld&, u32, const std::vector<u8>& bytes, std::vector<Given>* out) {
  Aligned a(bytes);
  auto* geometry = reinterpret_cast<Mesh3dData_Wii*>(a.data);
  if (geometry) Mesh3dData_Resolve(geometry);
  u32 names[MESH3D_MAX_TEXTURES];
  const int n = geometry ? Mesh3dData_GetTexNames(geometry, MESH3D_MAX_TEXTURES, names) : 0;
  for (int i = 0; i < n; ++i)
    if (names[i]) out->push_back({STREAM_TYPE_TEXTURE, names[i], 0, ""});
}

// A checked AI map cell, fixed up where it lies; null for one the game
// refuses (the record's own check says why).
MapCellData* MapCellAt(const Aligned& a, const std::vector<u8>& bytes) {
  if (!a.data || MapCell_Check(a.data, u32(bytes.size()), nullptr) != 1) return nullptr;
  auto* cell = reinterpret_cast<MapCellData*>(a.data);
  MapCell_FixUp(cell);
  return cell;
}

void MapCellNames(const StreamBakeWorld&, u32, const std::vector<u8>& bytes, std::vector<Given>* out) {
  Aligned a(bytes);
  MapCellData* cell = MapCellAt(a, bytes);
  if (!cell) return;
  const be_u32* ids = cell->neighbours.get();
  for (u32 i = 0; i < cell->neighbourCount.get(); ++i) out->push_back({STREAM_TYPE_AIMAP, ids[i], 0, ""});
  const MapAreaData* area = MapCell_Area(cell);
  if (!area) return;
  auto sectors = [&](const be_u32* list, u32 count) {
    for (u32 i = 0; i < count; ++i)
      out->push_back({STREAM_TYPE_AIMAP, list[i].get() & MAPAREA_CELL_MASK, 0, "", list[i].get()});
  };
  // A jump link's linked sectors, every portal's far side, the externals.
  for (u32 i = 0; i < area->sectorCount.get(); ++i) {
    const MapAreaSectorNew* s = MapArea_GetSector(area, i);
    if (s->type == MAPAREA_JUMP_LINK) sectors(reinterpret_cast<const be_u32*>(s->planes.get()), s->planeCount);
    sectors(s->neighbours.get(), s->portalCount);
  }
  sectors(area->externals.get(), area->externalCount.get());
}

// How many sectors the AI map cell's record holds; none for one the game
// refuses.
u32 SectorsOf(const std::vector<u8>& bytes) {
  Aligned a(bytes);
  const MapCellData* cell = MapCellAt(a, bytes);
  const MapAreaData* area = cell ? MapCell_Area(cell) : nullptr;
  return area ? area->sectorCount.get() : 0;
}

// A record of the kind names nothing.
void NoNames(const StreamBakeWorld&, u32, const std::vector<u8>&, std::vector<Given>*) {}

// By stream type, a row for each kind data/StreamKinds.h packs: the names a
// record of the kind gives, where the game looks each up at load. A kind
// without its row fails the build, as one that names nothing says so here.
using NamesOfKind = void (*)(const StreamBakeWorld& world, u32 id, const std::vector<u8>& bytes,
                             std::vector<Given>* out);
constexpr NamesOfKind kNamesOf[] = {InstanceNames, MeshNames, GeometryNames, NoNames, CellNames, MapCellNames, NoNames};
static_assert(std::size(kNamesOf) == size_t(STREAMBAKE_TYPES), "what each kind the worlds pack names");

std::vector<Given> Names(const StreamBakeWorld& world, int type, u32 id, const std::vector<u8>& bytes) {
  std::vector<Given> out;
  kNamesOf[type](world, id, bytes, &out);
  return out;
}

std::string Hex(u32 id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

// "NAME (0x...)" where the source gives a name, else the identifier.
std::string Called(const std::string& word, u32 id) {
  return word.empty() || word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0 ? Hex(id) : word + " (" + Hex(id) + ")";
}

// Instances nest a few levels: the game gives up below this many, and a
// chain of children that comes back on itself nests for ever.
constexpr int kMaxDepth = 32;

// How deep the world's instances nest below the instance id (its children,
// theirs, ...); past kMaxDepth for a loop.
int Depth(const StreamBakeWorld& world, u32 id, std::map<u32, int>* known, std::set<u32>* open) {
  if (const auto k = known->find(id); k != known->end()) return k->second;
  const auto record = world.records[STREAM_TYPE_INSTANCE].find(id);
  if (record == world.records[STREAM_TYPE_INSTANCE].end()) return 0;
  if (open->size() > size_t(kMaxDepth) || !open->insert(id).second) return kMaxDepth + 1;
  int deepest = 0;
  for (const Given& g : Names(world, STREAM_TYPE_INSTANCE, id, record->second))
    if (g.type == STREAM_TYPE_INSTANCE && deepest <= kMaxDepth)
      deepest = std::max(deepest, 1 + Depth(world, g.id, known, open));
  open->erase(id);
  return (*known)[id] = std::min(deepest, kMaxDepth + 1);
}

// Empty when the sector g names is held: its cell is among the world's
// records and holds a sector of its index, or the disc holds the cell for
// every world; else what is lacking, in the game's words. Each cell's record
// is read for its sectors once, into *counted: every portal names one.
std::string SectorLacked(const StreamBakeWorld& world, const WorldHeld& held, const Given& g,
                         std::map<u32, u32>* counted) {
  const std::string cell = std::string(StreamMgr::KindName(g.type)) + " " + Hex(g.id);
  const auto named = world.records[g.type].find(g.id);
  if (named == world.records[g.type].end())
    return held.ids[g.type].count(g.id) ? "" : " of the " + cell + ", which none of the stream files holds";
  const auto [at, fresh] = counted->try_emplace(g.id, 0);
  if (fresh) at->second = SectorsOf(named->second);
  const u32 sectors = at->second;
  if ((g.sector & MAPAREA_INDEX_MASK) < sectors) return "";
  return ", which the " + cell + " does not hold (it holds " + std::to_string(sectors) + " sectors)";
}

}  // namespace

bool WorldCheck_DiscHeld(const std::string& path, WorldHeld* held, std::string* error) {
  *held = {};
  if (DiscNames_Open(path).empty()) return true;
  const std::string textures = DiscNames_File(kTitleTextureFile), dataset = DiscNames_File(DISCNAMES_RESIDENT);
  if (!textures.empty() && !TypeFile(textures, STREAM_TYPE_TEXTURE, held, error)) return false;
  if (dataset.empty()) return true;
  held->resident = true;
  return DatasetFile(dataset, held, error);
}

bool WorldCheck_Names(const StreamBakeWorld& world, const WorldHeld& held, std::string* error) {
  std::map<u32, u32> sectorCounts;  // by AI map cell
  for (int type = 0; type < STREAMBAKE_TYPES; ++type)
    for (const auto& [id, bytes] : world.records[type]) {
      const auto at = world.places[type].find(id);
      const StreamBakePlace place = at == world.places[type].end() ? StreamBakePlace{} : at->second;
      // The city's records are made here; they pass the check of a record
      // read from a file too.
      if (std::string why; !RecordCheck_Read(type, std::string(bytes.begin(), bytes.end()), &why))
        return *error = place.file + ": line " + std::to_string(place.line) + ": " + RecordCheck_KindName(type) + " " +
                        Called(place.name, id) + " " + why,
               false;
      for (const Given& g : Names(world, type, id, bytes)) {
        if (g.sector != MAPAREA_NO_SECTOR) {
          const std::string lacks = SectorLacked(world, held, g, &sectorCounts);
          if (lacks.empty()) continue;
          *error = place.file + ": line " + std::to_string(place.line) + ": " + StreamMgr::KindName(type) + " " +
                   Called(place.name, id) + " names the sector " + Hex(g.sector) + lacks;
          return false;
        }
        if (world.records[g.type].count(g.id) || held.ids[g.type].count(g.id)) continue;
        *error = place.file + ": line " + std::to_string(g.line ? g.line : place.line) + ": " +
                 StreamMgr::KindName(type) + " " + Called(place.name, id) + " names the " +
                 StreamMgr::KindName(g.type) + " " + Called(g.word, g.id) + ", which none of the stream files holds";
        return false;
      }
    }
  std::map<u32, int> known;
  for (const auto& [id, bytes] : world.records[STREAM_TYPE_INSTANCE]) {
    std::set<u32> open;
    if (Depth(world, id, &known, &open) <= kMaxDepth) continue;
    const auto at = world.places[STREAM_TYPE_INSTANCE].find(id);
    const StreamBakePlace place = at == world.places[STREAM_TYPE_INSTANCE].end() ? StreamBakePlace{} : at->second;
    *error = place.file + ": line " + std::to_string(place.line) + ": instance " + Called(place.name, id) +
             " nests deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  return true;
}

bool WorldCheck_Used(const StreamBakeWorld& world, const std::string& manifest, const DiscNames& disc,
                     std::string* error) {
  if (!disc.onDisc || !disc.unread.empty()) return true;
  std::set<u32> named[STREAMBAKE_TYPES];
  for (int type = 0; type < STREAMBAKE_TYPES; ++type)
    for (const auto& [id, bytes] : world.records[type])
      for (const Given& g : Names(world, type, id, bytes))
        if ((g.id != id || g.type != type) && g.sector == MAPAREA_NO_SECTOR) named[g.type].insert(g.id);
  for (int type = 0; type < STREAMBAKE_TYPES; ++type)
    for (const auto& [id, place] : world.places[type]) {
      if (place.file != manifest || named[type].count(id) || disc.written.count(id)) continue;
      *error = place.file + ": line " + std::to_string(place.line) + ": " + StreamMgr::KindName(type) + " " +
               Called(place.name, id) + " is named by no record of the world and by no descriptor, archetype or " +
               "script of the disc: the game never asks for it";
      return false;
    }
  return true;
}
