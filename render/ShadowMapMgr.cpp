#include "render/ShadowMapMgr.h"

u32 ShadowMapMgr_ShadowColor[4] = {32, 32, 32, 91};
