#include "render/LightMgr.h"

#include "core/LeastForm.h"

void LightMgr::Update(float) { LEAST_FORM("LightMgr::Update"); }
