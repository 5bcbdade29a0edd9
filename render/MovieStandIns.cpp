// What the movie player calls in the GL utilities and the scene module before
// those exist in full. Each definition is weak: the real one, once built,
// takes its place, and this file goes.
#include "core/LeastForm.h"
#include "sdk/Types.h"

__attribute__((weak)) f32 Elmvar_CamNear = 1.0f;
__attribute__((weak)) f32 Elmvar_CamFar = 1000.0f;

__attribute__((weak)) void GL_PushOrtho(f32, f32, f32, f32, f32, f32) { LEAST_FORM("GL_PushOrtho(box)"); }
