// The attributes of an attack: a count, then that many {identifier, value}
// pairs, read in place from the attack's parameter data.
#pragma once
#include "core/BigEndian.h"

struct AttributesTableEntry {
  be_u32 id;
  be_f32 value;
};
static_assert(sizeof(AttributesTableEntry) == 8);

struct AttributesTable {
  be_u32 count;
};
static_assert(sizeof(AttributesTable) == 4);

inline const AttributesTableEntry* AttributesTable_Entries(const AttributesTable* table) {
  return reinterpret_cast<const AttributesTableEntry*>(table + 1);
}
