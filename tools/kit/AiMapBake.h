// Bakes AI map cells (stream type 5) from a readable XML source: each cell's
// box and neighbours, its sectors as convex floor polygons between a floor and
// a ceiling height, jump links, and the portals that join the sectors.
//
// <aimap>
//   <cell id="0x10000" min="-10 -2 -10" max="10 8 10">
//     <neighbour id="0x20000"/>
//     <external id="0x20003"/>          (a sector of another cell the point search tries)
//     <sector type="walk" floor="0" ceiling="4">   (walk, jump or blocked)
//       <corner x="0" z="0"/> ...       (a convex polygon, either winding)
//     </sector>
//     <jump link="0 1" centre="1 0 1" radius="2"/>   (a jump link between sectors)
//     <portal a="0" b="1" from="2 0 -1" to="2 0 1" closed="no" name="gate"/>
//   </cell>
// </aimap>
//
// Cell ids (a cell's, a neighbour's) are multiples of 0x10000 from 0x10000 to
// 0x7fff0000; an external is a whole sector id, 0x10000 or more. A sector
// reference (a portal's a and b, a
// jump's links, an external) below 0x10000 is the index of a sector of this
// cell, numbered in source order with the jump links; a larger one is a whole
// sector id. A portal gives sector a a slot toward b, and b one back when b is
// in this cell; a whole id of a cell this source holds names one of that
// cell's sectors (a cell it does not hold is resolved by streambake against
// the world). A named portal is persistent under the CRC-32 of its name.
// Plane 0 of a sector is its floor, 1 its ceiling, from 2 on its walls; a
// jump link's centre defaults to the mean of the centres of the sectors of
// this cell it links. No block A is baked. Numbers are read whole (see
// tools/kit/ToolNumbers.h): id, min, max, type, floor, ceiling, x and z, a
// portal's a, b, from and to and a jump's link are required; closed is yes or
// no; a cell's min lies at or below its max, a radius is not negative, a
// sector has 3 to 253 corners and 255 portals at the most, a jump links 1 to
// 255 sectors, a cell has 65,535 portals at the most. A cell id is given to
// one cell; portals may share a name, and are switched together.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "sdk/Types.h"

struct AiMapBakeSector {
  u8 type = 0;                               // 0 walkable, 1 jump link, 2 not walkable
  std::vector<std::pair<f32, f32>> corners;  // (x, z)
  f32 floor = 0, ceiling = 0;
  std::vector<u32> links;  // a jump link's sector references
  bool hasCentre = false;
  f32 centre[3] = {};
  f32 radius = 0;
};

struct AiMapBakePortal {
  u32 a = 0, b = 0;  // sector references
  f32 from[3] = {}, to[3] = {};
  bool closed = false;
  std::string name;  // persistent when not empty
};

struct AiMapBakeCell {
  u32 id = 0;
  f32 min[3] = {}, max[3] = {};
  std::vector<u32> neighbours;
  std::vector<u32> externals;
  std::vector<AiMapBakeSector> sectors;
  std::vector<AiMapBakePortal> portals;
  std::vector<u8> blockA;  // never filled from a source: tests lay their own
};

struct AiMapBakeDesc {
  std::vector<AiMapBakeCell> cells;
};

// False, with the line and what is wrong, on a bad source, or one that holds
// no cell.
bool AiMapBake_Parse(const std::string& source, AiMapBakeDesc* out, std::string* error);
// The source file at path, read and parsed; false, with the file and the
// line, on one that cannot be read, is empty or is bad.
bool AiMapBake_Load(const std::string& path, AiMapBakeDesc* out, std::string* error);
// The cell's blob, its address slots 0 (the game computes them).
std::vector<u8> AiMapBake_Cell(const AiMapBakeCell& cell);
// Every cell's blob by cell id.
std::map<u32, std::vector<u8>> AiMapBake_Records(const AiMapBakeDesc& desc);
// The city's "_a" stream file of the cells.
std::string AiMapBake_StreamFile(const AiMapBakeDesc& desc);
