// Bakes a city: the grid definition (its instance table and memory bins),
// one cell record per cell, one placed-instance record per instance, and the
// per-type stream files that hold them with their indexes, from a text
// source. Names become identifiers as the game names things (the CRC-32 of
// the lower-cased name); a word written 0x... is taken as the identifier.
//
// Source, one statement a line ('#' starts a comment):
//   bin PAGESIZE COUNT                   a memory bin of the grid
//   instance NAME KIND [subkind ID] [object ID] [archetype ID] at X Y Z
//   cell NAME [make N] [release N] [nodiff]   starts a cell; what follows is its
//   plane NX NY NZ D                     inside where NX*x+NY*y+NZ*z-D <= 0.1
//   neighbour NAME [physical]            physical neighbours must come first
//   view V NAME...                       instances seen looking along view V (0 +x, 1 +z, 2 -x, 3 -z)
//   extra NAME...                        instances of the cell seen from no view
//   arrive LIST ID...                    loaded on arrival (the difference part)
//   load LIST ID...                      loaded with the rest of the cell's data
//   giveup LIST ID...                    data given up when the cell is left
// LIST is one of cells, instances, shapes, meshes, meshdata, textures.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "sdk/Types.h"

struct CityBakeInstance {
  u32 id = 0;
  u32 kind = 0, subKind = 0, gameObject = 0, archetype = 0;
  f32 position[3] = {};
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
};

struct CityBakeDesc {
  std::vector<CityBakeInstance> instances;  // the grid's instance table, in order
  std::vector<CityBakeCell> cells;
  std::vector<std::pair<u32, u16>> bins;  // page size, page count
};

struct CityBakeOut {
  std::vector<u8> grid;                      // the grid definition record
  std::map<u32, std::vector<u8>> cells;      // stream type 4
  std::map<u32, std::vector<u8>> instances;  // stream type 0
};

// false, with the line and what is wrong, on a bad statement.
bool CityBake_Parse(const std::string& source, CityBakeDesc* out, std::string* error);
CityBakeOut CityBake_Records(const CityBakeDesc& desc);
// A per-type stream file: the VarArray index image of the records, whose
// header says how many bytes of it to load, then the records on 16-byte
// boundaries.
std::vector<u8> CityBake_StreamFile(const std::map<u32, std::vector<u8>>& records, u32 buckets = 7);
// The identifier of a source word.
u32 CityBake_Id(const std::string& word);
