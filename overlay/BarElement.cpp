#include "overlay/BarElement.h"

#include "core/LeastForm.h"

void BarElement::DestroyTarnikClass() { LEAST_FORM("BarElement::DestroyTarnikClass"); }
