// Builders of the rows of a descriptor type's entry table, for the static
// tables the registering code keeps.
#pragma once
#include "entity/DescriptorEntry.h"

constexpr DescriptorEntry DescEntry_Group(const char* element) { return {.type = DESC_GROUP, .attribute = element}; }
constexpr DescriptorEntry DescEntry_Bool(const char* name, u32 offset, u32 value = 0) {
  return {.type = DESC_BOOL, .offset = offset, .attribute = name, .defaultWord = value, .step = 1};
}
constexpr DescriptorEntry DescEntry_Crc(const char* name, u32 offset, u32 value = 0) {
  return {.type = DESC_CRC, .offset = offset, .attribute = name, .defaultWord = value};
}
// type is DESC_FLOAT, DESC_ANGLE, DESC_COS or DESC_COS_HALF.
constexpr DescriptorEntry DescEntry_Float(const char* name, u32 offset, f32 value, f32 lo, f32 hi, f32 step,
                                          u32 type = DESC_FLOAT) {
  return {.type = type,
          .offset = offset,
          .attribute = name,
          .defaultFloat = value,
          .minimum = lo,
          .maximum = hi,
          .step = step};
}
constexpr DescriptorEntry DescEntry_Int(const char* name, u32 offset, u32 value, f32 lo, f32 hi, f32 step) {
  return {.type = DESC_INT,
          .offset = offset,
          .attribute = name,
          .defaultWord = value,
          .minimum = lo,
          .maximum = hi,
          .step = step};
}
