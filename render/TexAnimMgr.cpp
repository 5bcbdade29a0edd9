#include "render/TexAnimMgr.h"

#include "core/LeastForm.h"

void TexAnimMgr::Create() { LEAST_FORM("TexAnimMgr::Create"); }

void TexAnimMgr::Destroy() { LEAST_FORM("TexAnimMgr::Destroy"); }

void TexAnimMgr::AddTexRom(TexRom*) { LEAST_FORM("TexAnimMgr::AddTexRom"); }

void TexAnimMgr::RemoveTexRom(u32) { LEAST_FORM("TexAnimMgr::RemoveTexRom"); }
