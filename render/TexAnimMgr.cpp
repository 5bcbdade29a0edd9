#include "render/TexAnimMgr.h"

#include "core/LeastForm.h"

void TexAnimMgr::Create() { LEAST_FORM("TexAnimMgr::Create"); }

void TexAnimMgr::Destroy() { LEAST_FORM("TexAnimMgr::Destroy"); }
