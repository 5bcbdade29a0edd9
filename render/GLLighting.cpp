#include "render/GLLighting.h"

#include "core/LeastForm.h"

void _glLighting_Init() { LEAST_FORM("_glLighting_Init"); }
void _glMaterial_Init() { LEAST_FORM("_glMaterial_Init"); }
void _glShadowMap_Init() { LEAST_FORM("_glShadowMap_Init"); }
