// Descriptor types for the registry's tests and fuzz target: "probe" uses
// every field kind and every kind of group, "tiny" is one int in a section.
#pragma once
#include <cstring>

#include "core/Crc32.h"
#include "entity/DescMgr.h"
#include "tests/fixtures/NameId.h"

inline const char* kModes[] = {"low", "mid", "high"};
inline const char* kFlags[] = {"a", "b", "c"};
inline const char* kSlots[] = {"left", "right"};
inline u32 ParseCode(const char* text) { return u32(std::strlen(text)) * 10; }

//   0 speed  4 count  8 turn  12 cone  16 halfcone  20 offset[3]  32 visible
//   36 mesh  40 model[3]  52 label[8]  60 tint[4]  76 mode  80 flags  84 code
//   88 layer rows {file, gain} x 4   120 layer count   124 slot rows {value} x 2
inline const u32 kProbeSize = 132;
inline const DescriptorEntry kProbe[] = {
    {.type = DESC_GROUP, .attribute = "body"},
    {.type = DESC_FLOAT, .offset = 0, .attribute = "speed", .defaultFloat = 2.5f},
    {.type = DESC_INT, .offset = 4, .attribute = "count", .defaultWord = 7},
    {.type = DESC_ANGLE, .offset = 8, .attribute = "turn", .defaultFloat = 1.0f},
    {.type = DESC_COS, .offset = 12, .attribute = "cone", .defaultFloat = 60.0f},
    {.type = DESC_COS_HALF, .offset = 16, .attribute = "halfcone", .defaultFloat = 120.0f},
    {.type = DESC_VECTOR, .offset = 20, .attribute = "offset", .defaultVector = {1, 2, 3}},
    {.type = DESC_BOOL, .offset = 32, .attribute = "visible", .defaultWord = 1},
    {.type = DESC_CRC, .offset = 36, .attribute = "mesh"},
    {.type = DESC_CRC_LOD, .offset = 40, .attribute = "model", .size = 3},
    {.type = DESC_STRING, .offset = 52, .attribute = "label", .size = 8},
    {.type = DESC_COLOUR, .offset = 60, .attribute = "tint", .defaultWord = 0x80FF0000},
    {.type = DESC_ENUM, .offset = 76, .attribute = "mode", .names = kModes, .count = 3, .defaultWord = 1},
    {.type = DESC_BITFIELD, .offset = 80, .attribute = "flags", .names = kFlags, .count = 3},
    {.type = DESC_CUSTOM, .offset = 84, .attribute = "code", .parse = ParseCode, .defaultWord = 5},
    {.type = DESC_GROUP, .offset = 88, .attribute = "layer", .count = 4, .countOffset = 120, .size = 8},
    {.type = DESC_CRC, .offset = 0, .attribute = "file"},
    {.type = DESC_FLOAT, .offset = 4, .attribute = "gain", .defaultFloat = 1.0f},
    {.type = DESC_GROUP,
     .offset = 124,
     .attribute = "slot",
     .selector = "which",
     .names = kSlots,
     .count = 2,
     .size = 4},
    {.type = DESC_INT, .offset = 0, .attribute = "value", .defaultWord = u32(-1)},
};
inline const int kProbeCount = int(sizeof kProbe / sizeof kProbe[0]);

inline const DescriptorEntry kTiny[] = {
    {.type = DESC_GROUP, .attribute = "v"},
    {.type = DESC_INT, .offset = 0, .attribute = "n"},
};

// The number of types registered.
inline int DescProbe_Register() {
  return DescMgr::RegisterType(int(Id("probe")), "probe", nullptr, nullptr, kProbeSize, kProbe, kProbeCount, nullptr) +
         DescMgr::RegisterType(int(Id("tiny")), "tiny", nullptr, nullptr, 4, kTiny, 2, nullptr);
}
