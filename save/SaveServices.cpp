/*
 * Keeps one record in place, so references already handed out see later changes.
 */
#include "save/SaveServices.h"

namespace {
SaveServices gSaveServices;
}  // namespace

void SaveServices_Set(const SaveServices* services) { Services_Copy(&gSaveServices, services); }

const SaveServices& SaveServices_Get() { return gSaveServices; }
