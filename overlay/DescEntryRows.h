// The overlay's element tables' spellings of the shared row builders.
#pragma once
#include "entity/DescriptorEntry.h"

namespace desc_rows {

using DescEntry::Crc;
using DescEntry::Float;
using DescEntry::Group;
using DescEntry::Unit;

constexpr DescriptorEntry List(const char* name, u32 offset, s32 count, u32 countOffset, u32 size) {
  return Group(name, offset, count, countOffset, size);
}
// The overlay's switches step by one in the tools.
constexpr DescriptorEntry Bool(const char* name, u32 offset, u32 value) {
  return DescEntry::Bool(name, offset, value, 0, 0, 1);
}

}  // namespace desc_rows
