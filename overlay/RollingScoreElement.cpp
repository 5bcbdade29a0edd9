#include "overlay/RollingScoreElement.h"

#include "core/LeastForm.h"

void RollingScoreElement::DestroyTarnikClass() { LEAST_FORM("RollingScoreElement::DestroyTarnikClass"); }
