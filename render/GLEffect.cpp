#include "render/GLEffect.h"

#include "core/LeastForm.h"

void glEffectResetFrameBufferEXT() { LEAST_FORM("glEffectResetFrameBufferEXT"); }
