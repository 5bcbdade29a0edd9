// Archetypes: the templates of entities. The manager holds the registration
// of every component type (its parameter block size and row table) and every
// archetype read from ".at" files, in XML form (ParseFile) or as a binary
// image (LoadFile), found by identifier with renames followed.
//
// Archetypes, their components and parameter blocks, and the list blocks the
// parameter blocks point at come from the heap current at the call.
#pragma once
#include "core/HashTab.h"
#include "core/Mem.h"
#include "entity/ComponentStruct.h"

class ComponentContainerFactory;

// One component of an archetype: a host record owning its parameter block.
struct ArchetypeComponent {
  u32 name;    // component name identifier
  u32 type;    // component type identifier
  u8* params;  // big-endian parameter block
  u32 size;    // bytes of the parameter block, kept to bound every copy of it
};

enum { ARCHETYPE_MAX_COMPONENTS = 16 };

// The in-memory archetype, a host record filled field by field.
struct Archetype {
  u32 id;  // Crc32 of the full name
  u8 deprecated;
  u8 persistent;
  u8 globalSave;
  u8 zero;
  u32 numComponents;
  ArchetypeComponent* components[ARCHETYPE_MAX_COMPONENTS];
  ComponentContainerFactory* factory;  // a static factory, or null
  u32 updateScript;                    // script function identifiers, or 0
  u32 eventScript;
};

int Archetype_IsPersistent(Archetype* archetype);
int Archetype_IsGlobalSave(Archetype* archetype);

// What a component type registered.
struct ComponentRegistration {
  u32 size;
  const ComponentStructDescEntry* table;
  s32 count;
};

class ArchetypeMgr {
 public:
  MEM_CLASS_ALLOC

  enum : u32 {
    BUCKETS = 251,
    MAX_LIST_BLOCKS = 256,
    MAX_RENAMES = 32,
    BINARY_MAGIC = 0x1BADBABE,
    BINARY_ARCHETYPE_SIZE = 88,
    BINARY_COMPONENT_SIZE = 12,
    XML_LIST_ITEMS = 20,
    NEW_LIST_BLOCK = 0xFFFFFFFF,
    MAX_FILE_NAMES = 8,
    FILE_NAME_SIZE = 64,
    FILE_NAMES_TEXT = MAX_FILE_NAMES * (FILE_NAME_SIZE + 2),
  };

  struct Rename {
    u32 from;
    u32 to;
  };

  static ArchetypeMgr* mpMgr;

  // Once; a second call does nothing.
  static void Create();
  static void Destroy();

  // A second registration of a type replaces the first.
  static void RegisterComponent(int type, int size, ComponentStructDescEntry* table, int count);
  static const ComponentRegistration* FindRegistration(u32 type);

  // The archetype with the identifier, else the target of the first rename
  // from it; null when neither leads to one.
  static Archetype* Find(int id);

  // The XML form; returns Crc32 of the file's top-level "name". An archetype
  // holding a malformed row is refused whole, said once with the file's name
  // (`file`, when given) and the row's line. A row the reader passes over
  // for a name that means nothing to it (an element, a parameter of the
  // component's type, a registered component type, a parent archetype read
  // before, a multilist item type) or for a value it lacks is said so too,
  // with the file and line, and the rest is read as before.
  static int ParseFile(const char* text, int size, const char* file = nullptr);
  // The binary form (first word BINARY_MAGIC).
  static void LoadFile(const char* data, int size, const char* file = nullptr);
  // The archetype files read so far (the first MAX_FILE_NAMES, each once,
  // as their readers were given them), ", " between them, cut to size: for
  // a message about an archetype none of them defines.
  static void FileNames(char* out, size_t size);
  static void NoteFile(const char* file);

  HashTab* registrations;  // ComponentRegistration* by type identifier
  HashTab* archetypes;     // Archetype* by identifier; a later one hides an earlier
  u32 numListBlocks;
  void* listBlocks[MAX_LIST_BLOCKS];  // null where a binary file's block was refused
  u32 numRenames;
  Rename renames[MAX_RENAMES];
  u32 numFileNames;
  char fileNames[MAX_FILE_NAMES][FILE_NAME_SIZE];

  // Shared by both readers.
  // Appends a block to the list blocks; 0 (with a message) when all are taken.
  static int AddListBlock(void* block);
  static void RemoveListBlock(void* block);
  // A new zeroed parameter block for the component; null with a message.
  static ArchetypeComponent* NewComponent(u32 name, u32 type, u32 size);
  static void DeleteArchetype(Archetype* archetype);
  // Files the archetype under its identifier; 0 (and the archetype deleted)
  // when the table has no room, or when the archetype it holds under that
  // identifier is the same in every setting and parameter byte (a file read
  // again). A different one read later is found in place of the earlier,
  // which stays for the containers made from it.
  static int AddArchetype(Archetype* archetype);
};
