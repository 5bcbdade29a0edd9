// The AI's component types, each by its row (entity/ComponentTypeRow.h).
#pragma once
#include "entity/ComponentTypeRow.h"

// clang-format off
inline constexpr ComponentTypeRow kAiComponentTypes[] = {
    {"AiAvoidComponent",   "aiavoid",         0xC83B9EB2, 16,  4, 0},
    {"AiCreateComponent",  "aicreate",        0x59593722, 92, 27, 0},
    {"AiMapCtrlComponent", "aimapcontroller", 0xA5EF2BDD, 16,  4, 0},
    {"FlockComponent",     "flock",           0x769B31E2, 84, 21, 0},
};
// clang-format on
