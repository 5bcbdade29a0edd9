/*
 * Holds one shared record; references from Get see each later Set.
 */
#include "person/BodyServices.h"

namespace {
BodyServices gBodyServices;
}  // namespace

void BodyServices_Set(const BodyServices* services) { Services_Copy(&gBodyServices, services); }

const BodyServices& BodyServices_Get() { return gBodyServices; }
