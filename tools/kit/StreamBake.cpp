/*
 * Reads a manifest of baked records into a world and packs that world into stream files held in
 * memory. Each type gets a file of its records, found by identifier. One more file repeats the
 * records by cell, so that what a cell needs lies under one block. Parsing fills the record maps
 * and the cell lists; the packing then picks from the maps what the lists name. The type numbers
 * index the maps, the kinds table and the list orders alike, so these must agree.
 */
#include "tools/kit/StreamBake.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "data/StreamKinds.h"
#include "tools/kit/RecordCheck.h"
#include "tools/kit/ToolFiles.h"

namespace {

// The size is passed along, so zero bytes inside the file are kept.
std::string Text(const ImageBuilder& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Size()); }

// Where the index stops: 64 bytes, 4 for each bucket and 12 for each element. With 7 buckets and 4
// elements that is 64 + 28 + 48 = 140.
u32 IndexEnd(const VarArrayImageDesc& desc) { return 64 + 4 * desc.buckets + 12 * u32(desc.elements.size()); }

}  // namespace

std::string Bake_VarArrayCdFile(const VarArrayImageDesc& desc) {
  ImageBuilder b;
  Bake_VarArrayImage(b, desc);
  // Written after the image is baked, over the word already at byte 28.
  b.Patch32(28, IndexEnd(desc));
  return Text(b);
}

u32 VarArrayCd_DataOffset(const VarArrayImageDesc& desc) {
  const u32 align = 1u << desc.alignExp;
  // Rounds up to the alignment: 140 with an exponent of 4 gives 144, while 144 stays as it is.
  return (IndexEnd(desc) + align - 1) / align * align;
}

// The map hands its records over in rising order of identifier. A type without records still makes
// a file, with an empty index.
std::string StreamBake_TypeFile(const std::map<u32, std::vector<u8>>& records) {
  VarArrayImageDesc d;
  d.alignExp = 4;
  d.buckets = 7;
  for (const auto& [id, bytes] : records) d.elements.push_back({id, bytes});
  return Bake_VarArrayCdFile(d);
}

// The pointer leads into the blocks list and holds until that list changes; null when no block
// matches both cells.
const DuplFileLayout::Block* DuplFileLayout::FindBlock(u32 cell, u32 previousCell) const {
  for (const Block& b : blocks)
    if (b.cell == cell && b.previousCell == previousCell) return &b;
  return nullptr;
}

const DuplFileLayout::Asset* DuplFileLayout::FindAsset(int table, u32 id) const {
  for (const Asset& a : assets)
    if (a.table == table && a.id == id) return &a;
  return nullptr;
}

// Lays the file out as asset data, blocks, cell table and trailer. Blocks hold the offsets of
// assets, and the cell table those of blocks, so each part has to be placed before the one that
// points to it.
std::string Bake_DuplDataFile(const DuplFileDesc& desc, DuplFileLayout* layout) {
  DuplFileLayout local;
  DuplFileLayout& at = layout ? *layout : local;
  at = {};
  ImageBuilder b;
  // Asset data first, each on a 16-byte boundary.
  // Identifiers are unique within a table only: an instance and its mesh
  // may share a name, and each keeps its own bytes.
  for (const DuplCellDesc& c : desc.cells)
    for (const DuplBlockDesc& block : c.blocks)
      for (int t = 0; t < int(std::size(block.tables)); ++t)
        for (const DuplAssetDesc& a : block.tables[t]) {
          // The first asset with an identifier in a table supplies the bytes; later ones share its
          // place and their own bytes are not written.
          if (at.FindAsset(t, a.id)) continue;
          b.Align(16);
          at.assets.push_back({a.id, u32(b.Pos()), u32(a.bytes.size()), t});
          b.Bytes(a.bytes.data(), a.bytes.size());
        }
  // Then the blocks: six compact tables back to back.
  for (const DuplCellDesc& c : desc.cells)
    for (const DuplBlockDesc& block : c.blocks) {
      b.Align(16);
      const size_t start = b.Pos();
      for (int t = 0; t < int(std::size(block.tables)); ++t) {
        std::vector<BakedElement> elements;
        for (const DuplAssetDesc& a : block.tables[t]) {
          // Found each time, as the loops above placed the assets of these same tables.
          const DuplFileLayout::Asset* placed = at.FindAsset(t, a.id);
          ImageBuilder rest;
          rest.U32(placed->offset).U32(placed->size);
          elements.push_back({a.id, rest.Vector()});
        }
        // Twelve bytes an element: the identifier, the offset and the size. A table with no
        // elements is baked too, so a block has its six whatever it holds.
        Bake_HashCompact(b, 1, 12, elements);
      }
      at.blocks.push_back({c.cell, block.previousCell, u32(start), u32(b.Pos() - start)});
    }
  // The region is a least size: longer data is not cut, and the end is then rounded up to 2048, as
  // 5000 to 6144.
  if (b.Pos() < desc.dataRegion) b.Zeros(desc.dataRegion - b.Pos());
  b.Align(2048);

  // The cell table: elements, then each cell's three arrays in element order.
  ImageBuilder table;
  std::vector<BakedElement> elements;
  for (const DuplCellDesc& c : desc.cells) {
    ImageBuilder rest;
    // These 16 bytes and the cell's identifier make the element of 20 that the baker is told of.
    rest.U16(0).U16(u16(c.blocks.size())).U32(0).U32(0).U32(0);
    elements.push_back({c.cell, rest.Vector()});
  }
  Bake_HashCompact(table, desc.cellBuckets, 20, elements);
  // The arrays follow the elements as the baker grouped them by bucket.
  const u32 n = ImageBuilder_ReadU32(table.Data() + 4);
  // Read back from the baked table, since its element order may differ from that of the cells in
  // the description.
  const u32 elementsAt = ImageBuilder_ReadU32(table.Data() + 12);
  for (u32 i = 0; i < n; ++i) {
    const u32 cell = ImageBuilder_ReadU32(table.Data() + elementsAt + 20 * i);
    std::vector<const DuplFileLayout::Block*> mine;
    for (const auto& block : at.blocks)
      if (block.cell == cell) mine.push_back(&block);
    // The three arrays share one order, so the same index in each means the same block. Two blocks
    // give two previous cells, two offsets, then two sizes: 24 bytes.
    for (const auto* block : mine) table.U32(block->previousCell);
    for (const auto* block : mine) table.U32(block->offset);
    for (const auto* block : mine) table.U32(block->size);
  }
  at.tableOffset = u32(b.Pos());
  // Taken before the padding, so the trailer gives the table's true size.
  at.tableSize = u32(table.Size());
  b.Bytes(table.Data(), table.Size());
  b.Align(2048);
  at.trailerOffset = u32(b.Pos());
  b.U32(at.tableSize).U32(desc.trailerWord1).Zeros(8);
  // Extra length goes behind the trailer, which stays where it was put.
  if (b.Pos() < desc.length) b.Zeros(desc.length - b.Pos());
  return Text(b);
}

namespace {

// A cell's lists (cells, instances, shapes, meshes, mesh data, textures) by
// stream type, and a block's tables (cells, instances, shapes, textures, mesh
// data, meshes) likewise.
constexpr int kListType[6] = {4, 0, 6, 1, 2, 3};
// The two orders differ in where types 1 and 3 stand: list 3 holds type 1, which goes to table 5.
constexpr int kTableType[6] = {4, 0, 6, 3, 2, 1};

// Keeps the slash, so that a file name can be added directly; a path without one gives "".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The world's records a cell's lists name, the arrival part or all of it.
DuplBlockDesc Block(const StreamBakeWorld& world, const CityBakeCell& cell, u32 previous, bool arrivalOnly) {
  // An identifier the world holds no record of is left out without an error, and one named twice
  // goes in once.
  DuplBlockDesc block{previous, {}};
  for (int l = 0; l < 6; ++l) {
    std::vector<u32> ids = cell.arrive[l];
    if (!arrivalOnly) ids.insert(ids.end(), cell.load[l].begin(), cell.load[l].end());
    const int type = kListType[l];
    // Both orders hold the same six types, so the search finds a table for each list.
    const int table = int(std::find(kTableType, kTableType + 6, type) - kTableType);
    for (u32 id : ids) {
      auto found = world.records[type].find(id);
      bool listed = false;
      for (const DuplAssetDesc& a : block.tables[table]) listed |= a.id == id;
      if (found != world.records[type].end() && !listed)
        block.tables[table].push_back({id, std::string(found->second.begin(), found->second.end())});
    }
  }
  return block;
}

bool Empty(const DuplBlockDesc& block) {
  for (const auto& table : block.tables)
    if (!table.empty()) return false;
  return true;
}

}  // namespace

int StreamBake_Type(const std::string& word) {
  for (int t = 0; t < STREAMBAKE_TYPES; ++t)
    if (word == kStreamKinds[t].word) return t;
  return -1;
}

bool StreamBake_Load(const std::string& manifest, StreamBakeWorld* out, std::string* error) {
  *out = {};
  std::string text;
  return Tool_ReadSource(manifest, &text, error) && StreamBake_Parse(text, Folder(manifest), manifest, out, error);
}

// Reads one statement a line. A false result may leave in out the records read before the failure.
bool StreamBake_Parse(const std::string& text, const std::string& folder, const std::string& manifest,
                      StreamBakeWorld* out, std::string* error) {
  *out = {};
  std::istringstream lines(text);
  int line = 0, statements = 0;
  // The line each record is named on, by type: the game finds the first of
  // an identifier alone.
  std::map<u32, int> named[STREAMBAKE_TYPES];
  // Notes the line of a record's first naming and refuses a second. City sources and single
  // records share these notes, so a clash between the two is caught as well.
  auto once = [&](int type, u32 id, const std::string& what) {
    const auto [first, fresh] = named[type].emplace(id, line);
    if (!fresh)
      *error = manifest + ": line " + std::to_string(line) + ": " + what + " is named on line " +
               std::to_string(first->second) + " too";
    return fresh;
  };
  for (std::string row; std::getline(lines, row);) {
    ++line;
    const std::string where = manifest + ": line " + std::to_string(line) + ": ";
    // Everything from a # on is dropped; a line left without words is no statement.
    std::istringstream in(row.substr(0, row.find('#')));
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    ++statements;
    std::string bytes;
    if (w[0] == "city") {
      CityBakeDesc city;
      if (w.size() != 2) return *error = where + "city wants one source", false;
      if (!CityBake_Load(folder + w[1], &city, error)) return *error = where + *error, false;
      const CityBakeOut records = CityBake_Records(city);
      // A city source yields records of two types, cells (4) and instances (0).
      for (const auto& [type, baked] : {std::pair{4, &records.cells}, std::pair{0, &records.instances}})
        for (const auto& [id, record] : *baked) {
          char name[40];
          std::snprintf(name, sizeof name, "%s 0x%08X", kStreamKinds[type].word, id);
          if (!once(type, id, std::string(name) + " of " + w[1])) return false;
          out->records[type].emplace(id, record);
        }
      out->cells.insert(out->cells.end(), city.cells.begin(), city.cells.end());
      out->instances.insert(out->instances.end(), city.instances.begin(), city.instances.end());
      // Markers are kept with the instances from here on.
      out->instances.insert(out->instances.end(), city.markers.begin(), city.markers.end());
      // Places lead to the city source and its own line, not to the manifest's.
      for (const CityBakeCell& c : city.cells) out->places[4][c.id] = {folder + w[1], c.line, c.name};
      for (const auto* list : {&city.instances, &city.markers})
        for (const CityBakeInstance& in : *list) out->places[0][in.id] = {folder + w[1], in.line, in.name};
      continue;
    }
    const int type = StreamBake_Type(w[0]);
    if (type < 0) return *error = where + "unknown statement " + w[0], false;
    if (w.size() != 3) return *error = where + w[0] + " wants a name and a file", false;
    u32 id = 0;
    if (std::string why; !CityBake_IdOf(w[1], &id, &why)) return *error = where + w[0] + " name " + why, false;
    if (!Tool_Read(folder + w[2], &bytes, error)) return *error = where + *error, false;
    if (bytes.empty()) return *error = where + w[2] + " is empty", false;
    std::string why;
    // Checked before it is stored, so the maps take no record from a file that failed.
    if (!RecordCheck_ReadAs(type, id, bytes, &why)) return *error = where + folder + w[2] + " " + why, false;
    if (!once(type, id, w[0] + " " + w[1])) return false;
    out->records[type].emplace(id, std::vector<u8>(bytes.begin(), bytes.end()));
    out->places[type][id] = {manifest, line, w[1]};
  }
  // Counts statements, not records: a manifest of blank lines and remarks ends here.
  if (statements == 0) return *error = manifest + ": names no record", false;
  // A mesh is read with its geometry where the world holds both.
  for (const auto& [id, mesh] : out->records[1]) {
    // The geometry's identifier stands at byte 8, highest byte first: 12 34 56 78 reads as
    // 0x12345678.
    const u32 geometryId = u32(mesh[8]) << 24 | u32(mesh[9]) << 16 | u32(mesh[10]) << 8 | mesh[11];
    const auto geometry = out->records[2].find(geometryId);
    std::string why;
    if (geometry == out->records[2].end() ||
        RecordCheck_ReadMesh(std::string(mesh.begin(), mesh.end()),
                             std::string(geometry->second.begin(), geometry->second.end()), &why))
      continue;
    char names[64];
    std::snprintf(names, sizeof names, "mesh 0x%08X with its geometry 0x%08X ", id, geometryId);
    return *error = manifest + ": " + names + why, false;
  }
  return true;
}

// Gives each cell a block for a start in it, with previous cell 0 and all its lists, and one for
// each cell it can be entered from, with the arrival lists alone.
DuplFileDesc StreamBake_Dupl(const StreamBakeWorld& world) {
  DuplFileDesc d;
  for (const CityBakeCell& cell : world.cells) {
    DuplCellDesc c{cell.id, {}};
    const DuplBlockDesc start = Block(world, cell, 0, false);
    if (!Empty(start)) c.blocks.push_back(start);
    for (const CityBakeCell& from : world.cells) {
      // The link is read from the side being left: if A lists B as a neighbour, B gets a block for
      // coming from A, but A gets none for B unless B lists A.
      if (std::find(from.neighbours.begin(), from.neighbours.end(), cell.id) == from.neighbours.end()) continue;
      const DuplBlockDesc arrival = Block(world, cell, from.id, true);
      if (!Empty(arrival)) c.blocks.push_back(arrival);
    }
    // A cell with nothing to load has no entry in the file.
    if (!c.blocks.empty()) d.cells.push_back(c);
  }
  return d;
}

// Pairs each file's name ending with its bytes, the types in their order and the by-cell file
// last. Nothing is written to disk here.
std::vector<std::pair<std::string, std::string>> StreamBake_WorldFiles(const StreamBakeWorld& world) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int t = 0; t < STREAMBAKE_TYPES; ++t)
    files.push_back({std::string("_") + kStreamKinds[t].letter, StreamBake_TypeFile(world.records[t])});
  files.push_back({std::string("_") + STREAM_DUPL_LETTER, Bake_DuplDataFile(StreamBake_Dupl(world))});
  return files;
}
