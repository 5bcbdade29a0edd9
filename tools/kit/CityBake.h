// Bakes a city: the grid definition (its instance table and memory bins) in
// the world's dataset, one cell record per cell and one placed-instance record
// per instance and marker, from a text source; the stream tool packs the
// records into the world's stream files. Names become identifiers as the game
// names things (the CRC-32 of the lower-cased name); a word written 0x... is
// taken as the identifier.
//
// Source, one statement a line ('#' starts a comment):
//   bin PAGESIZE COUNT                   a memory bin of the grid
//   instance NAME KIND [subkind ID] [object ID] [archetype ID] [mesh ID] at X Y Z
//                                        (mesh: the mesh stream entry a mesh component
//                                        without a mesh name of its own draws; object:
//                                        the mission it belongs to, made only while that
//                                        one runs, 0x56D2ACC0 while none does)
//   marker NAME at X Y Z [cell CELL]     a placed instance of kind 4 (the grid makes
//                                        nothing of it) outside the grid's table, found
//                                        by its name; CELL is where a start there begins
//   camera NAME at X Y Z target X Y Z fov DEGREES
//                                        the camera entry of the instance or marker NAME
//                                        (named before): eye, point looked at, vertical
//                                        field of view (held as the game reads it back:
//                                        radians times the 4:3 aspect that follows it)
//   mapcell NAME CELL                    the AI map cell (a multiple of 0x10000) a start at
//                                        the marker NAME (named before) begins in
//   cell NAME [make N] [release N] [nodiff]   starts a cell; what follows is its
//   plane NX NY NZ D                     inside where NX*x+NY*y+NZ*z-D <= 0.1
//   neighbour NAME [physical]            physical neighbours must come first
//   view V NAME...                       instances seen looking along view V (0 +x, 1 +z, 2 -x, 3 -z)
//   extra NAME...                        instances of the cell seen from no view
//   arrive LIST ID...                    loaded on arrival (the difference part)
//   load LIST ID...                      loaded with the rest of the cell's data
//   giveup LIST ID...                    data given up when the cell is left
// LIST is one of cells, instances, shapes, meshes, meshdata, textures.
// Numbers are read whole (tools/kit/ToolNumbers.h), and an identifier written
// 0x... is a whole 32-bit hexadecimal number. The grid's limits: a bin's page
// size is a multiple of 128 below 128,000 (the game keeps no pool of larger
// pages) and its count 1 to 65,535, one bin a page size; a grid has 65,535
// instances at the most; a cell 255 planes (whose normal is not 0 0 0) and
// 255 neighbours, views 0 to 7, budgets 0 to 255 and 65,535 entries in a list
// or view at the most; a camera's fov lies above 0 and below 180 degrees. An
// instance or marker, and a cell, is named once (by its identifier); so are a
// cell's neighbours, the identifiers of its arrive and load lists (one list to
// the game) and of its give-up lists, its views, a marker's mapcell and each
// word of a statement. A view or the extras list an instance once, and only
// one whose record the cell loads (the grid makes no other).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "sdk/Types.h"
#include "tools/kit/DiscNames.h"

struct CityBakeCamera {
  f32 eye[3] = {}, target[3] = {};
  f32 fov = 0;  // degrees
};

struct CityBakeInstance {
  u32 id = 0;
  u32 kind = 0, subKind = 0, gameObject = 0, archetype = 0;
  u32 mesh = 0;  // a mesh entry when not 0
  f32 position[3] = {};
  std::vector<CityBakeCamera> camera;  // none or one
  u32 startCell = 0;                   // a cell-information entry when not 0
  u32 mapCell = 0;                     // the AI map's start cell: a cell-information entry too
  // Where the source names it, and its words (for messages about its names).
  int line = 0, mapCellLine = 0;
  std::string name, meshName, startCellName, objectName, archetypeName;
};

// A name a cell's statements give, where they give it first.
struct CityBakeNamed {
  int line = 0;
  std::string word;
};

struct CityBakeCell {
  u32 id = 0;
  u8 makeBudget = 15, releaseBudget = 20;
  bool noDifference = false;
  std::vector<std::vector<f32>> planes;  // {nx, ny, nz, d}
  std::vector<u32> neighbours;
  u32 physicalNeighbours = 0;
  std::vector<std::vector<u16>> views;  // instance indices per view
  std::vector<u16> extras;
  std::vector<u32> arrive[6], load[6], giveUp[6];  // in record order
  // Where the source names the cell, and each identifier of its arrive and
  // load lists (0 to 5) and its neighbours (6), and each view and extra.
  int line = 0;
  std::string name;
  std::map<u32, CityBakeNamed> named[7];
  std::vector<int> viewLines, extraLines;
};

struct CityBakeDesc {
  std::vector<CityBakeInstance> instances;  // the grid's instance table, in order
  std::vector<CityBakeInstance> markers;    // placed instances outside the table
  std::vector<CityBakeCell> cells;
  std::vector<std::pair<u32, u16>> bins;  // page size, page count
  std::vector<int> binLines;
};

struct CityBakeOut {
  std::vector<u8> grid;                      // the grid definition record
  std::map<u32, std::vector<u8>> cells;      // stream type 4
  std::map<u32, std::vector<u8>> instances;  // stream type 0, markers included
};

// false, with the line and what is wrong, on a bad statement, or a source
// that holds none.
bool CityBake_Parse(const std::string& source, CityBakeDesc* out, std::string* error);
// The source file at path, read and parsed; false, with the file and the
// line, on one that cannot be read, is empty or is bad.
bool CityBake_Load(const std::string& path, CityBakeDesc* out, std::string* error);
CityBakeOut CityBake_Records(const CityBakeDesc& desc);
// The world's dataset "NAME.wii": the grid under the identifier of NAME, the
// world's file name, where the game looks for it.
std::vector<u8> CityBake_Dataset(const CityBakeOut& out, const std::string& name);
// True when each instance's mission and archetype is one the disc holds (an
// instance of a mission finds the archetypes of the game's start-up file and
// of its mission's own files); else false with the first that is not, at
// file's line. A source on no disc is not checked.
bool CityBake_Resolve(const std::vector<CityBakeInstance>& instances, const DiscNames& names, const std::string& file,
                      std::string* error);
// The identifier of a source word; false, with why, for a word written 0x...
// that is not a 32-bit hexadecimal number.
bool CityBake_IdOf(const std::string& word, u32* id, std::string* why);
// The same, 0 for such a word.
u32 CityBake_Id(const std::string& word);
