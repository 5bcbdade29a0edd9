#include "save/SaveServices.h"

namespace {
SaveServices gServices;
}  // namespace

void SaveServices_Set(const SaveServices* services) { Services_Copy(&gServices, services); }

const SaveServices& SaveServices_Get() { return gServices; }
