// Shadow maps and spot shadows: the records, the registered list and the
// shadow colour.
#pragma once
#include "sdk/Types.h"

// r, g, b, a on a 0-255 scale; a is how much light a shadowed point keeps.
extern u32 ShadowMapMgr_ShadowColor[4];
