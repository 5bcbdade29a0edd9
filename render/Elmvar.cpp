#include "render/Elmvar.h"

#include "core/LeastForm.h"

void Elmvar_Update(float) { LEAST_FORM("Elmvar_Update"); }
