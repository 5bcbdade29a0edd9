// Resolves a world before it is packed, as the game resolves it at load: every
// name a record gives is held by the world's own records or by the files the
// game holds with every world, or the world is refused, naming the record,
// where it is given, and the name it lacks in the game's words ("names the
// geometry 0x07E34BE7, which none of the stream files holds"). A world the
// game would refuse at load is refused at the bake instead.
//
// The names a record gives, by kind (each found where the game looks for it):
//   placed instance  its mesh (the mesh entry's name), its collision shape,
//                    its children (instances), its start cell (a cell) and
//                    its AI map start cell (an AI map cell); and its record
//                    names itself: it is the instance it is packed as; and
//                    its children nest 32 levels at the most, without a loop
//   mesh             its geometry
//   geometry         its materials' textures
//   cell             its neighbours (cells) and its six lists: cells,
//                    instances, collision shapes, meshes, geometry, textures
//   AI map cell      its neighbours (AI map cells), and the sectors its
//                    portals lead to, its jump links link and its externals
//                    list: each held by the world's AI map cell of the
//                    sector id's upper half, whose sectors its lower half
//                    indexes (these ask for no cell: the game loads cells
//                    by start cell and neighbours alone)
//   texture, collision shape: none
#pragma once
#include <set>
#include <string>

#include "tools/kit/DiscNames.h"
#include "tools/kit/StreamBake.h"

// What the disc holds for every world besides the world's own files, by
// stream type, and the file each type's records were read from.
struct WorldHeld {
  std::set<u32> ids[STREAMBAKE_TYPES];
  std::string from[STREAMBAKE_TYPES];
  bool resident = false;      // the start-up dataset is there
  std::set<u32> residentIds;  // its textures
};

// What the game holds with every world of the disc whose folder holds path
// (the first folder up from it with the disc's "system.cnf"): the textures of
// global/gtex_s.wii and the instances, meshes, textures and collision shapes
// of the start-up dataset global/global.wii, each found as the game finds it
// (the disc is opened for DiscNames_File). Nothing where path is on no
// disc. False, with the file and what is wrong, for a file that is there and
// cannot be read as its kind.
bool WorldCheck_DiscHeld(const std::string& path, WorldHeld* held, std::string* error);

// True when every name the world's records give is held by the world or by
// held; else false with the first name that is not, where it is given.
bool WorldCheck_Names(const StreamBakeWorld& world, const WorldHeld& held, std::string* error);

// True when each record the manifest packs is one the game may ask for: a
// record of the world names it, or a descriptor, an archetype file or a
// script of the disc writes its name; else false with the first that is
// not, at the manifest's line. A misspelt name packs a record nothing finds.
// Off a disc nothing is known of what names it, and nothing is refused.
bool WorldCheck_Used(const StreamBakeWorld& world, const std::string& manifest, const DiscNames& disc,
                     std::string* error);
