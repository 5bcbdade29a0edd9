#include "render/ExtLightMgr.h"

#include "core/LeastForm.h"

void ExtLightMgr::Create() { LEAST_FORM("ExtLightMgr::Create"); }

void ExtLightMgr::Destroy() { LEAST_FORM("ExtLightMgr::Destroy"); }
