// The game's own component types, held to their rows as the engine's are
// (components/ComponentTypes.h).
#pragma once
#include "components/ComponentTypes.h"

// clang-format off
inline constexpr ComponentTypeRow kGameComponentTypes[] = {
    {"AttackListenerComponent",             "attacklistener",             0x186AB9B8, 20, 5, 0},
    {"LaserComponent",                      "laser",                      0xE94CA4CC, 68, 16, 0},
    {"PathComponent",                       "path",                       0x0B548B0F, 20, 5, 0},
    {"PhysicalActionSpeedLimiterComponent", "physicalactionspeedlimiter", 0x88370E8F, 20, 5, 0},
    {"RollingSoundComponent",               "rollingsound",               0x3E74AAE7, 28, 7, 0},
    {"SeekerFumeEmitterComponent",          "seekerfumeemitter",          0xA1ECC595, 132, 29, 0},
};
// clang-format on
