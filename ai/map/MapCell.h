// One AI map cell as it is streamed: a 64-byte header (the cell's id, box and
// the sizes of what follows), then block A, the neighbour cell ids and the
// area (ai/map/MapArea.h). The address slots are not read as stored: the
// fix-up computes each from the sizes, once, in place.
#pragma once
#include "ai/map/MapArea.h"
#include "core/BigEndian.h"

struct MapCellData {
  be_u32 cellId;  // the upper half of every sector id of the cell
  be_V_t boxMin, boxMax;
  be_u32 neighbourCount;
  be_Ptr32<be_u32> neighbours;  // cell ids
  be_Ptr32<MapAreaData> area;   // null when the area size is 0
  be_u32 areaSize;
  be_Ptr32<u8> blockA;  // null when its size is 0
  be_u32 blockASize;
  u8 unused[12];
};
static_assert(sizeof(MapCellData) == 64);

// What is read of block A: a pair {name, record index} for each persistent
// switch of a record's flag bits 0x0e. Its two address words are baked as
// console addresses; no fix-up sets them.
enum : u32 {
  MAPCELL_BLOCKA_COUNT = 0x0a,    // u16: pairs
  MAPCELL_BLOCKA_RECORDS = 0x38,  // address of the 52-byte records
  MAPCELL_BLOCKA_PAIRS = 0x44,    // address of the 8-byte pairs
  MAPCELL_BLOCKA_MIN = 0x48,
  MAPCELL_BLOCKA_RECORD = 52,
  MAPCELL_BLOCKA_FLAGS = 0x04,  // byte of a record
  MAPCELL_BLOCKA_BITS = 0x0e,
};

// The farthest a map's place may lie from the origin on any axis: the AI's
// spatial grid numbers its 8-unit cells in 16 bits. A sector's radius may be
// up to four times as far, a plane's distance twice.
constexpr float MAPCELL_REACH = 32767.0f * 8.0f;

// 1 when every count, size, offset and index of the size-byte blob lies
// inside it, its cell id is a multiple of 0x10000 up to 0x7FFF0000 and its
// floats hold what the baker writes (places within the map's reach, unit
// plane normals); else 0 with what is wrong in *why.
int MapCell_Check(const void* blob, u32 size, const char** why);
// Sets the address slots of a checked blob from its sizes.
void MapCell_FixUp(MapCellData* cell);
// 1 when p lies in the cell's box.
int MapCell_Contains(const MapCellData* cell, const V_t* p);
// The cell's area when it has one with at least one sector, else null.
const MapAreaData* MapCell_Area(const MapCellData* cell);
