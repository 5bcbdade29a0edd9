#include "overlay/TextureElement.h"

#include "core/LeastForm.h"

void TextureElement::DestroyTarnikClass() { LEAST_FORM("TextureElement::DestroyTarnikClass"); }

void TextureStrElement::DestroyTarnikClass() { LEAST_FORM("TextureStrElement::DestroyTarnikClass"); }
