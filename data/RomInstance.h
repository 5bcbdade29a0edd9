// The baked object instance: a placed object whose mesh, collision shape,
// light, camera, components and children follow it as tagged entries
// {u32 tag, u32 size in words of the whole entry, data}. Read in place.
#pragma once
#include "core/BigEndian.h"

enum : u32 {
  ROMTAG_MESH = 0,
  ROMTAG_MESH_ALT = 1,
  ROMTAG_ICS = 2,
  ROMTAG_LIGHT = 4,
  ROMTAG_CAMERA = 5,
  ROMTAG_COMPONENTS = 14,
  ROMTAG_CELLINFO = 19,
  ROMTAG_CHILDREN = 20,
  ROMTAG_SHORTCUT_FIRST = 21,  // 21 to 25: the entries behind the shortcut slots
  ROMINSTANCE_SHORTCUTS = 5,
};

struct RomStreamEntry {
  be_u32 tag;
  be_u32 size;  // words, the tag and size words included
  // data follows
};
static_assert(sizeof(RomStreamEntry) == 8);

struct RomInstance {
  be_u32 id;
  be_u32 kind;
  be_u32 subKind;
  be_u32 gameObjectId;
  u8 unused16[8];
  be_u32 archetypeId;
  be_V_t position;
  be_f32 orientation[4];
  be_Slot32 shortcut[ROMINSTANCE_SHORTCUTS];  // data of the entries tagged 21 to 25, set on load
  be_f32 size;                                // how big a zone placed here is: larger is bigger
  be_V_t boxMin;                              // the placed object's box, in its own space
  be_V_t boxMax;
  be_u32 entryWords;
  // tagged entries follow
};
static_assert(sizeof(RomInstance) == 108);
static_assert(offsetof(RomInstance, size) == 76 && offsetof(RomInstance, boxMin) == 80 &&
              offsetof(RomInstance, boxMax) == 92 && offsetof(RomInstance, entryWords) == 104);

// 1 when an instance of size bytes holds its entries and every entry's size
// is at least its two header words and stays inside them; else a message and 0.
int RomInstance_Check(const RomInstance* rom, u32 size);

// The entry after this one.
RomStreamEntry* SkipStreamEntry(RomStreamEntry* entry);
const RomStreamEntry* SkipStreamEntry(const RomStreamEntry* entry);
// The first entry, and the entry that ends the area (not to be read).
RomStreamEntry* RomInstance_FirstEntry(RomInstance* rom);
RomStreamEntry* RomInstance_EndEntry(RomInstance* rom);
// Entry data (the words after tag and size) and its number of words.
be_u32* RomStreamEntry_Data(RomStreamEntry* entry);
u32 RomStreamEntry_DataWords(const RomStreamEntry* entry);

// Data of the first entry with the tag, or null. A walk stops at an entry
// whose size is below two words or runs past the area.
void* RomInstance_FindStreamEntry(RomInstance* rom, u32 tag);
void* RomInstance_Camera(RomInstance* rom);
void* RomInstance_Light(RomInstance* rom);
void* RomInstance_Children(RomInstance* rom);
void* RomInstance_CellInfo(RomInstance* rom);
// Null when there is no components entry or it holds no data.
void* RomInstance_Components(RomInstance* rom);
// Data word 1 of the first mesh (tag 0) or collision-shape (tag 2) entry, else 0.
u32 RomInstance_MeshName(RomInstance* rom);
u32 RomInstance_IcsName(RomInstance* rom);
