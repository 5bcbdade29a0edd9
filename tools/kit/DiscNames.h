// What the disc beside a source names, for a baker that resolves the names its
// source gives as the game will: the missions the game's start-up descriptors
// hold (an instance's "object" is its mission), the archetypes of the files
// the game loads them from (global/scripts/archetyp.at at start, a mission's
// own archetype files with it), and every name any descriptor, archetype file
// or script of the disc writes, which a packed record must be called by for
// the game ever to ask for it.
//
// The disc is the first folder up from the source that holds "system.cnf"; a
// source on no disc has nothing to resolve against, and is not checked.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdk/Types.h"

struct DiscMission {
  std::vector<std::string> archetypeFiles;  // its own files of archetypes, disc paths
};

struct DiscNames {
  bool onDisc = false;
  std::string root;                                 // the disc's folder, ending in '/'
  std::map<u32, DiscMission> missions;              // by the identifier of the mission's name
  std::map<std::string, std::set<u32>> archetypes;  // by disc path of the file that holds them
  std::set<u32> written;                            // every name a descriptor, an archetype file or a script writes
};

// The identifier the game files a mission the game runs with no mission
// (its hub's objects) under; it is no mission's name.
constexpr u32 DISCNAMES_HUB_OBJECTS = 0x56D2ACC0u;
// The archetype file the game loads at start.
inline constexpr char DISCNAMES_START_ARCHETYPES[] = "global/scripts/archetyp.at";

// The folder of the disc that holds path ("" when none), ending in '/'.
std::string DiscNames_Root(const std::string& path);
// What the disc holding path names. A file the game reads that is not on the
// disc holds nothing; what a file holds is read as the game walks it, and a
// fault in it is the game's to say.
DiscNames DiscNames_Read(const std::string& path);
// Whether the archetype id is held where the game looks for an instance of
// the mission `mission`: the start-up file and the mission's own files (the
// hub's objects: the start-up file alone; an instance of no mission: any
// mission's files too); else `where` names the files looked in.
bool DiscNames_HoldsArchetype(const DiscNames& names, u32 mission, u32 id, std::string* where);
