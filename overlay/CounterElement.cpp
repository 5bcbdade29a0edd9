#include "overlay/CounterElement.h"

#include "core/LeastForm.h"

void CounterElement::DestroyTarnikClass() { LEAST_FORM("CounterElement::DestroyTarnikClass"); }
