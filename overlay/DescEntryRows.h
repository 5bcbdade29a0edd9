// Builders of the descriptor entry rows the overlay's record types share.
#pragma once
#include "entity/DescriptorEntry.h"

namespace desc_rows {

constexpr DescriptorEntry Group(const char* name) { return {.type = DESC_GROUP, .attribute = name}; }
// A list group: up to count rows of size bytes at offset, counted at countOffset.
constexpr DescriptorEntry List(const char* name, u32 offset, s32 count, u32 countOffset, u32 size) {
  return {.type = DESC_GROUP,
          .offset = offset,
          .attribute = name,
          .count = count,
          .countOffset = countOffset,
          .size = size};
}
constexpr DescriptorEntry Float(const char* name, u32 offset, f32 value, f32 minimum, f32 maximum, f32 step) {
  return {.type = DESC_FLOAT,
          .offset = offset,
          .attribute = name,
          .defaultFloat = value,
          .minimum = minimum,
          .maximum = maximum,
          .step = step};
}
// A fraction of the screen or a colour channel, 0 to 1.
constexpr DescriptorEntry Unit(const char* name, u32 offset, f32 value = 0) {
  return Float(name, offset, value, 0, 1, 0.002f);
}
constexpr DescriptorEntry Crc(const char* name, u32 offset, u32 value = 0) {
  return {.type = DESC_CRC, .offset = offset, .attribute = name, .defaultWord = value};
}
constexpr DescriptorEntry Bool(const char* name, u32 offset, u32 value) {
  return {.type = DESC_BOOL, .offset = offset, .attribute = name, .defaultWord = value, .step = 1};
}

}  // namespace desc_rows
