// Bakes the two kinds of stream file: a per-type file (a VarArray image whose
// head says how many bytes to load) and a city's duplicated-data file (asset
// data and cell blocks, the cell table, the trailer sector); and a world's
// eight stream files from a manifest of its baked records.
//
// Manifest, one statement a line ('#' starts a comment); FILE and SOURCE are
// relative to the manifest's folder, NAME as the city baker names things:
//   instance NAME FILE   a record of stream type 0 (placed instance)
//   mesh NAME FILE       1 (a mesh instance: meshbake's OUT.mesh)
//   geometry NAME FILE   2 (a geometry block: meshbake's OUT.geometry)
//   texture NAME FILE    3 (a texture record: texbake's output)
//   cell NAME FILE       4
//   aimap NAME FILE      5
//   shape NAME FILE      6 (collision shape)
//   city SOURCE          the cells, instances and markers of a city source
//                        (tools/kit/CityBake.h)
// NAME written 0x... is a whole 32-bit hexadecimal identifier; a record file
// is read whole and of its statement's kind before anything is packed
// (tools/kit/RecordCheck.h), and a manifest names one record at least.
// The duplicated-data file holds, for each cell of the city, a block for a
// start in the cell (previous cell 0) with the world's records its lists name,
// and one for each arrival from a cell that names it a neighbour, with the
// records of its arrival lists. Whatever a block lacks the game reads from the
// per-type files, which hold every record.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/StreamKinds.h"
#include "tools/kit/BakedImages.h"
#include "tools/kit/CityBake.h"

// A per-type index file over the VarArray image of desc; header word 7 holds
// the bytes of header and index.
std::string Bake_VarArrayCdFile(const VarArrayImageDesc& desc);
// Where an image's data area begins (header and index, aligned).
u32 VarArrayCd_DataOffset(const VarArrayImageDesc& desc);
// The per-type file of a world's records (identifier to bytes), laid out as
// the game's are: records on 16-byte boundaries, 7 buckets.
std::string StreamBake_TypeFile(const std::map<u32, std::vector<u8>>& records);

struct DuplAssetDesc {
  u32 id;
  std::string bytes;
};

// The six tables of a block, in table order: cells, instances, collision
// shapes, textures, mesh data, meshes.
struct DuplBlockDesc {
  u32 previousCell;
  std::vector<DuplAssetDesc> tables[6];
};

struct DuplCellDesc {
  u32 cell;
  std::vector<DuplBlockDesc> blocks;
};

struct DuplFileDesc {
  std::vector<DuplCellDesc> cells;
  u32 cellBuckets = 1;
  size_t dataRegion = 0;  // asset data and blocks are padded to at least this many bytes
  size_t length = 0;      // the file is padded to at least this many bytes
  u32 trailerWord1 = 0;
};

// Where the baker put things, in bytes from the start of the file.
struct DuplFileLayout {
  struct Block {
    u32 cell, previousCell, offset, size;
  };
  std::vector<Block> blocks;
  struct Asset {
    u32 id, offset, size;
    int table;  // of DuplBlockDesc::tables
  };
  std::vector<Asset> assets;
  u32 tableOffset = 0;
  u32 tableSize = 0;
  u32 trailerOffset = 0;

  const Block* FindBlock(u32 cell, u32 previousCell) const;
  const Asset* FindAsset(int table, u32 id) const;
};

std::string Bake_DuplDataFile(const DuplFileDesc& desc, DuplFileLayout* layout = nullptr);

// The per-type files of a world: the packed kinds of data/StreamKinds.h.
enum : int { STREAMBAKE_TYPES = STREAM_PACKED_KINDS };

// Where a manifest or a city source gives a record, and its name there.
struct StreamBakePlace {
  std::string file;
  int line = 0;
  std::string name;
};

struct StreamBakeWorld {
  std::map<u32, std::vector<u8>> records[STREAMBAKE_TYPES];
  std::vector<CityBakeCell> cells;
  std::vector<CityBakeInstance> instances;  // a city's instances and markers
  std::map<u32, StreamBakePlace> places[STREAMBAKE_TYPES];
};

// The stream type of a manifest word ("texture": 3); -1 for another word.
int StreamBake_Type(const std::string& word);
// Reads a manifest and every file it names. False with the file, the line and
// what is wrong (a manifest that cannot be read, is empty or names nothing).
bool StreamBake_Load(const std::string& manifest, StreamBakeWorld* out, std::string* error);
// The same of a manifest's text, its files read from folder (which ends with
// a '/', or is "" for the current folder), its messages naming it `manifest`.
bool StreamBake_Parse(const std::string& text, const std::string& folder, const std::string& manifest,
                      StreamBakeWorld* out, std::string* error);
// The duplicated data of the world's cells.
DuplFileDesc StreamBake_Dupl(const StreamBakeWorld& world);
// The world's eight files, each as {suffix, bytes}: "_r", "_m", "_d", "_t",
// "_c", "_a", "_i" (types 0 to 6; a type without records has an empty index)
// and "_s".
std::vector<std::pair<std::string, std::string>> StreamBake_WorldFiles(const StreamBakeWorld& world);
