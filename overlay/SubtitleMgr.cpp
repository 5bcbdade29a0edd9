#include "overlay/SubtitleMgr.h"

#include "core/LeastForm.h"

void SubtitleMgr::Create() { LEAST_FORM("SubtitleMgr::Create"); }
void SubtitleMgr::Destroy() { LEAST_FORM("SubtitleMgr::Destroy"); }
void SubtitleMgr::Update(float) { LEAST_FORM("SubtitleMgr::Update"); }
void SubtitleMgr::Stop() { LEAST_FORM("SubtitleMgr::Stop"); }
void SubtitleMgr::SetFullWidthAvailable(int) { LEAST_FORM("SubtitleMgr::SetFullWidthAvailable"); }
void SubtitleMgr::DestroyTarnikClass() { LEAST_FORM("SubtitleMgr::DestroyTarnikClass"); }
