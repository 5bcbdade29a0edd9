// One field of a descriptor record: how the XML form names it, where it lives
// in the record, and what it holds before the file says otherwise. Tables of
// entries are static data of the code that registers the descriptor type.
//
// A group entry (DESC_GROUP) opens a group made of the entries after it up to
// the next group entry or the end of the table; its `attribute` is the XML
// element of the group:
//   section       size 0, no selector: members at their own record offsets
//   list          size != 0, no selector: each element fills the next of
//                 `count` rows of `size` bytes at `offset`; the u32 at
//                 `countOffset` counts the rows filled
//   selected row  selector set: the element's selector attribute picks the
//                 row whose name in `names` matches
// Member offsets of list and selected-row groups are relative to the row.
#pragma once
#include <array>
#include <cstddef>

#include "entity/NameKind.h"
#include "sdk/Types.h"

enum DescFieldType : u32 {
  DESC_GROUP = 0,
  DESC_FLOAT = 1,      // f32
  DESC_INT = 2,        // i32
  DESC_ANGLE = 3,      // f32 radians, written in degrees
  DESC_COS = 4,        // f32 cosine of an angle written in degrees
  DESC_COS_HALF = 5,   // f32 cosine of half an angle written in degrees
  DESC_VECTOR = 6,     // 3 x f32
  DESC_BOOL = 7,       // u32 0 or 1
  DESC_FLOAT_RAW = 8,  // f32 with no default
  DESC_CRC = 9,        // u32 identifier of a lower-cased name
  DESC_CRC_LOD = 10,   // `size` identifiers: name, name_lod1, name_lod2 ...
  DESC_STRING = 11,    // char[size], always terminated
  DESC_COLOUR = 12,    // 4 x f32 red, green, blue, alpha in 0..1; written 0..255
  DESC_ENUM = 13,      // i32 index of the matching name
  DESC_BITFIELD = 14,  // u32 mask of the named flags
  DESC_CUSTOM = 15,    // u32 from the entry's parse function
  DESC_TYPE_COUNT = 16
};

struct DescriptorEntry {
  u32 type = DESC_GROUP;            // DescFieldType
  u32 offset = 0;                   // in the record, or in the row for members of list and selected-row groups
  const char* attribute = nullptr;  // XML attribute; for a group entry its element
  const char* selector = nullptr;   // group entries: the attribute that selects a row, or null
  const char** names = nullptr;     // enumeration and flag names; for a selector group the row names
  s32 count = 0;                    // number of names; for a list group the most rows
  u32 countOffset = 0;              // list groups: record offset of the u32 row count
  u32 size = 0;                     // list groups: bytes per row; strings: buffer length; DESC_CRC_LOD: identifiers
  u32 (*parse)(const char* text) = nullptr;                // DESC_CUSTOM only
  void (*format)(const void* field, char* out) = nullptr;  // text form for tools; not used at run time
  f32 defaultFloat = 0;  // DESC_FLOAT, DESC_ANGLE (radians), DESC_COS and DESC_COS_HALF (degrees)
  u32 defaultWord = 0;   // DESC_INT, DESC_BOOL, DESC_CRC, DESC_ENUM, DESC_BITFIELD, DESC_CUSTOM; DESC_COLOUR 0xAARRGGBB
  f32 defaultVector[3] = {};               // DESC_VECTOR
  f32 minimum = 0, maximum = 0, step = 0;  // editing range for tools
  // DESC_CRC, DESC_CRC_LOD, DESC_STRING, DESC_CUSTOM: what the value names; the XML
  // reader keeps each name it reads, as written, for the lookup's messages.
  NameKind named = NameKind::Undeclared;
};

// Builders of a table's rows, one call a field. The ranged ones take the
// default, then the tools' editing range (minimum, maximum, step), none when
// left out. A table's file says `using namespace DescEntry;`.
namespace DescEntry {

// A section group.
constexpr DescriptorEntry Group(const char* element) { return {.type = DESC_GROUP, .attribute = element}; }
// A list group: at most `count` rows of `size` bytes from `offset`, the u32 at
// `countOffset` counting those filled.
constexpr DescriptorEntry Group(const char* element, u32 offset, s32 count, u32 countOffset, u32 size) {
  return {.type = DESC_GROUP,
          .offset = offset,
          .attribute = element,
          .count = count,
          .countOffset = countOffset,
          .size = size};
}

// A field with its defaults and the tools' editing range.
constexpr DescriptorEntry Ranged(DescFieldType type, const char* name, u32 offset, f32 defaultFloat, u32 defaultWord,
                                 f32 min, f32 max, f32 step) {
  return {.type = type,
          .offset = offset,
          .attribute = name,
          .defaultFloat = defaultFloat,
          .defaultWord = defaultWord,
          .minimum = min,
          .maximum = max,
          .step = step};
}

constexpr DescriptorEntry Float(const char* name, u32 offset, f32 value, f32 min = 0, f32 max = 0, f32 step = 0) {
  return Ranged(DESC_FLOAT, name, offset, value, 0, min, max, step);
}

// A fraction of the screen, or a colour channel: 0 to 1.
constexpr DescriptorEntry Unit(const char* name, u32 offset, f32 value = 0) {
  return Float(name, offset, value, 0, 1, 0.002f);
}

constexpr DescriptorEntry Int(const char* name, u32 offset, u32 value, f32 min = 0, f32 max = 0, f32 step = 0) {
  return Ranged(DESC_INT, name, offset, 0, value, min, max, step);
}

constexpr DescriptorEntry Bool(const char* name, u32 offset, u32 value = 0, f32 min = 0, f32 max = 0, f32 step = 0) {
  return Ranged(DESC_BOOL, name, offset, 0, value, min, max, step);
}

// Written in degrees, kept as the cosine.
constexpr DescriptorEntry Cos(const char* name, u32 offset, f32 degrees, f32 min = 0, f32 max = 0, f32 step = 0) {
  return Ranged(DESC_COS, name, offset, degrees, 0, min, max, step);
}

// The identifier of a name of the kind.
constexpr DescriptorEntry Crc(NameKind kind, const char* name, u32 offset, u32 value = 0) {
  return {.type = DESC_CRC, .offset = offset, .attribute = name, .defaultWord = value, .named = kind};
}

// The identifier of a script function the game calls by it.
constexpr DescriptorEntry ScriptCall(const char* name, u32 offset) {
  return Crc(NameKind::ScriptFunction, name, offset);
}

// A string of at most size - 1 characters, naming what the kind says.
constexpr DescriptorEntry Text(NameKind kind, const char* name, u32 offset, u32 size) {
  return {.type = DESC_STRING, .offset = offset, .attribute = name, .size = size, .named = kind};
}

// A word the entry's own functions read from and write to text.
// A word the entry's own functions read from and write to text; what its
// text names, where it names anything, is the kind.
constexpr DescriptorEntry Custom(const char* name, u32 offset, u32 (*parse)(const char* text),
                                 void (*format)(const void* field, char* out), u32 value, NameKind kind) {
  return {.type = DESC_CUSTOM,
          .offset = offset,
          .attribute = name,
          .parse = parse,
          .format = format,
          .defaultWord = value,
          .named = kind};
}

// A table joined from parts, in order: rows that several tables share, or a
// group's members repeated at several places of a record (Shifted).
template <size_t... N>
constexpr std::array<DescriptorEntry, (N + ...)> Join(const std::array<DescriptorEntry, N>&... parts) {
  std::array<DescriptorEntry, (N + ...)> rows{};
  size_t next = 0;
  auto put = [&rows, &next](const auto& part) {
    for (const DescriptorEntry& e : part) rows[next++] = e;
  };
  (put(parts), ...);
  return rows;
}

// The rows with every offset moved on by `base`: members whose offsets are
// written from the start of their block.
template <size_t N>
constexpr std::array<DescriptorEntry, N> Shifted(std::array<DescriptorEntry, N> rows, u32 base) {
  for (DescriptorEntry& e : rows) e.offset += base;
  return rows;
}

}  // namespace DescEntry
