#include "overlay/VirtualKeyboardElement.h"

#include "core/LeastForm.h"

void VirtualKeyboardElement::DestroyTarnikClass() { LEAST_FORM("VirtualKeyboardElement::DestroyTarnikClass"); }
