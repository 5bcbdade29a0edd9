#include "game/BootServices.h"

namespace {
BootServices gServices;
}  // namespace

void BootServices_Set(const BootServices* services) { Services_Copy(&gServices, services); }

const BootServices& BootServices_Get() { return gServices; }
