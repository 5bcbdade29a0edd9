// What the disc beside a source names, for a baker that resolves the names its
// source gives as the game will: the missions the game's start-up descriptors
// hold (an instance's "object" is its mission), the archetypes of the files
// the game loads them from (global/scripts/archetyp.at at start, a mission's
// own archetype files with it), and every name any descriptor, archetype file
// or script of the disc writes, which a packed record must be called by for
// the game ever to ask for it.
//
// The disc is the first folder up from the source that holds "system.cnf"
// (in any case of its letters); a source on no disc has nothing to resolve
// against, and is not checked. Its files are found through the drive's own
// lookup (sdk/dvd), as the game finds them: without regard to case. What of
// it cannot be read is kept in `unread`, and no name is then taken as absent.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdk/Types.h"

struct DiscMission {
  std::vector<std::string> archetypeFiles;  // its own files of archetypes, disc paths
};

// A texture the screen layer binds by its identifier alone, which it finds
// only in a file the game holds resident, and the row that names it.
struct DiscBound {
  u32 id = 0;
  std::string word;  // as the file wrote it
  std::string file;  // disc path
  u32 line = 0;
  std::string what;  // the row and its field
};

struct DiscNames {
  bool onDisc = false;
  std::string root;                                 // the disc's folder, ending in '/'
  std::vector<std::string> unread;                  // each a line naming what of the disc could not be read, and why
  std::vector<DiscBound> bound;                     // the textures bound by identifier the start-up descriptors name
  std::map<u32, DiscMission> missions;              // by the identifier of the mission's name
  std::map<std::string, std::set<u32>> archetypes;  // by disc path of the file that holds them
  // Every name a descriptor, an archetype file or a script writes, and the
  // names the game forms from a record's (a character's levels of detail).
  std::set<u32> written;
};

// The resident dataset the screen layer finds what it binds by identifier in.
inline constexpr char DISCNAMES_RESIDENT[] = "global/global.wii";

// The identifier the game files a mission the game runs with no mission
// (its hub's objects) under; it is no mission's name.
constexpr u32 DISCNAMES_HUB_OBJECTS = 0x56D2ACC0u;
// The archetype file the game loads at start, by the drive's own name of it
// (lower case), as the disc's names are kept.
inline constexpr char DISCNAMES_START_ARCHETYPES[] = "global/scripts/archetyp.at";

// The folder of the disc that holds path ("" when none), ending in '/'. The
// path need not be there yet (an output): its folder is looked from.
std::string DiscNames_Root(const std::string& path);
// Opens the disc holding path as the drive reads it, for DiscNames_File:
// its folder as DiscNames_Root gives it ("" when none, and nothing opened).
// What of it the drive cannot read is added to *unread where given.
std::string DiscNames_Open(const std::string& path, std::vector<std::string>* unread = nullptr);
// The file of the disc `file` (a disc path) is found at, as the game finds it
// (on the disc last opened); "" when the disc has no such file.
std::string DiscNames_File(const std::string& file);
// True when every name the disc gives could be read: only then is a name no
// file of the disc gives taken as absent. Else each line of `unread` is said
// on stderr after "tool: ", once.
bool DiscNames_Whole(const char* tool, const DiscNames& names);
// Whether path (there or not yet) is the disc's file `file`, as the game
// would find it.
bool DiscNames_Is(const DiscNames& names, const std::string& path, const char* file);
// False, with the naming row's file and line, for a texture the disc binds by
// identifier that `resident` (the identifiers DISCNAMES_RESIDENT carries)
// lacks: the game would draw its checkerboard in its place.
bool DiscNames_Resident(const DiscNames& names, const std::set<u32>& resident, std::string* error);
// What the disc holding path names. A file the game reads that is not on the
// disc holds nothing; what a file holds is read as the game walks it, and a
// fault in it is the game's to say.
DiscNames DiscNames_Read(const std::string& path);
// Whether the archetype id is held where the game looks for an instance of
// the mission `mission`: the start-up file and the mission's own files (the
// hub's objects: the start-up file alone; an instance of no mission: any
// mission's files too); else `where` names the files looked in.
bool DiscNames_HoldsArchetype(const DiscNames& names, u32 mission, u32 id, std::string* where);
