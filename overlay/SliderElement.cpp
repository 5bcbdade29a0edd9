#include "overlay/SliderElement.h"

#include "core/LeastForm.h"

void SliderElement::DestroyTarnikClass() { LEAST_FORM("SliderElement::DestroyTarnikClass"); }
