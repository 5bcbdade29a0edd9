// Component parameter blocks and how data fills them. Every component type
// describes its parameter block with a table of ComponentStructDescEntry
// rows; archetype files (XML or binary) and the baked ComponentHeader chains
// of streamed instances write parameters through those rows.
//
// Parameter blocks and their list and multilist blocks are big-endian in
// memory whatever filled them, so a binary archetype file and a chain load
// verbatim and every reader gives the same bytes.
#pragma once
#include "core/BigEndian.h"
#include "entity/NameKind.h"

// Parameter types of a table row.
enum : u32 {
  COMPTYPE_FLOAT = 0,
  COMPTYPE_FLOAT1 = 1,
  COMPTYPE_WORD = 2,  // integer, boolean, identifier or packed colour
  COMPTYPE_VECTOR = 3,
  COMPTYPE_FLOAT4 = 4,
  COMPTYPE_STRING = 5,
  COMPTYPE_LIST = 6,
  COMPTYPE_POSQUAT = 7,   // 3 floats position, 4 floats quaternion
  COMPTYPE_BOUNDBOX = 8,  // 3 floats minimum, 3 floats maximum
  COMPTYPE_MULTILIST = 9,
  COMPTYPE_FLAG = 10,
  COMPTYPE_ANGLE = 11,     // stored in radians
  COMPTYPE_COS = 12,       // cosine of the angle
  COMPTYPE_COS_HALF = 13,  // cosine of half the angle
  COMPTYPE_COLOUR = 14,    // 3 floats red, green, blue
  COMPTYPE_COLOUR4 = 15,   // 4 floats red, green, blue, alpha
  COMPTYPE_CONVERTED_LIST = 16,
};

// A list of identifiers: the item count, then that many big-endian words.
struct ComponentListHeader {
  be_u32 numItems;
};
static_assert(sizeof(ComponentListHeader) == 4);

inline const be_u32* ComponentList_Items(const ComponentListHeader* list) {
  return reinterpret_cast<const be_u32*>(list + 1);
}

// A multilist block: the number of items per list, then lists x items words
// with the lists interleaved; item i of list l is word 1 + l + i x lists.
inline u64 ComponentMultilist_Word(u32 list, u32 item, u32 lists) { return 1 + u64(list) + u64(item) * lists; }

struct ComponentStructDescEntry {
  u32 key;                                          // Crc32 of the lower-cased parameter name
  u32 type;                                         // COMPTYPE_*
  u32 offset;                                       // bytes into the parameter block
  u32 mask;                                         // COMPTYPE_FLAG: the bits the parameter sets or clears
  u32 (*convert)(const ComponentListHeader* list);  // COMPTYPE_CONVERTED_LIST
  u32 elementSize;                                  // bytes per row of a multilist, for the data tools
  // COMPTYPE_WORD: the parameter names a script function the game calls,
  // whose name the XML reader keeps for the message that says it is missing.
  bool scriptCall = false;
  // What a value written as a name (crc32, a list's or a multilist's items,
  // a string) names; every row that can hold one declares it.
  NameKind named = NameKind::Undeclared;
};

// Bytes a parameter of the type takes in the block; 0 for a string, whose
// length is the block's room.
u32 ComponentType_FieldBytes(u32 type);

// The first of count rows whose key is key, or null.
const ComponentStructDescEntry* Component_FindEntry(const ComponentStructDescEntry* table, u32 count, u32 key);

// A baked record of a component chain (big-endian), followed by its payload:
// for a component header (kind 0) the component's type identifier, for a
// parameter record the value laid out by the parameter's type.
struct ComponentHeader {
  be_u32 key;   // component name identifier, or parameter key
  u8 kind;      // 0: component header; else a parameter record
  u8 flags;     // COMPONENTHEADER_LAST ends the chain
  be_u16 next;  // bytes from this record to the next
};
static_assert(sizeof(ComponentHeader) == 8);

enum : u8 { COMPONENTHEADER_LAST = 0x80 };

const void* ComponentHeader_Data(const ComponentHeader* h);
// Null after the last record, and after a record that is not flagged last but
// whose distance is 0 (it would name itself as its successor).
const ComponentHeader* ComponentHeader_Next(const ComponentHeader* h);

// Checks a chain from outside data before anything reads it: 1 when the walk
// from first (as ComponentHeader_Next goes) stays inside the size bytes at
// first, every record but the last is at least a header long, and every
// payload that a registered component type reads (ArchetypeMgr's
// registrations) lies inside its record -- for the last record, inside the
// size bytes. Else a message and 0.
int ComponentHeader_CheckChain(const ComponentHeader* first, u32 size);

// Applies the parameter records from first to the block of blockSize bytes,
// up to the next component header or the end of the chain. A record without a
// row is skipped; a value that would not fit the block is skipped with a
// message (a string is cut to the block). List parameters point into the
// chain itself, so the chain must outlive the block's user. The last three
// arguments are not used.
void Component_InitStruct(void* block, u32 blockSize, const ComponentHeader* first, unsigned int count,
                          const ComponentStructDescEntry* table, int, int, int);
