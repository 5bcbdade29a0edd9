/*
 * Keeps one global record, overwritten in place, so references stay current.
 */
#include "ai/AiServices.h"

namespace {
AiServices gAiServices;
}  // namespace

void AiServices_Set(const AiServices* services) { Services_Copy(&gAiServices, services); }

const AiServices& AiServices_Get() { return gAiServices; }
