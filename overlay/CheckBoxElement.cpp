#include "overlay/CheckBoxElement.h"

#include "core/LeastForm.h"

void CheckBoxElement::DestroyTarnikClass() { LEAST_FORM("CheckBoxElement::DestroyTarnikClass"); }
