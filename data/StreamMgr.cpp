#include "data/StreamMgr.h"

#include "core/LeastForm.h"

void StreamMgr::Destroy() { LEAST_FORM("StreamMgr::Destroy"); }
