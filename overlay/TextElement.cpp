#include "overlay/TextElement.h"

#include "core/LeastForm.h"

void TextElement::DestroyTarnikClass() { LEAST_FORM("TextElement::DestroyTarnikClass"); }
