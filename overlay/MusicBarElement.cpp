#include "overlay/MusicBarElement.h"

#include "core/LeastForm.h"

void MusicBarElement::DestroyTarnikClass() { LEAST_FORM("MusicBarElement::DestroyTarnikClass"); }
