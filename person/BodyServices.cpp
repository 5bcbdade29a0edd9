#include "person/BodyServices.h"

namespace {
BodyServices gServices;
}  // namespace

void BodyServices_Set(const BodyServices* services) { Services_Copy(&gServices, services); }

const BodyServices& BodyServices_Get() { return gServices; }
