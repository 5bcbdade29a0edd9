#include "render/Elmvar.h"

#include "core/LeastForm.h"

void Elmvar_Open(u32) { LEAST_FORM("Elmvar_Open"); }
void Elmvar_Update(float) { LEAST_FORM("Elmvar_Update"); }
