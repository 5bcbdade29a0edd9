// The game's own component types, one row a type, as the engine's are listed
// in components/ComponentTypes.h.
#pragma once
#include "components/ComponentTypes.h"

// clang-format off
inline constexpr ComponentTypeRow kGameComponentTypes[] = {
    {"SeekerFumeEmitterComponent", "seekerfumeemitter", 0xA1ECC595, 132, 29, 0},
};
// clang-format on
