#include "render/GLEffect.h"

#include "core/LeastForm.h"

void glEffectResetFrameBufferEXT() { LEAST_FORM("glEffectResetFrameBufferEXT"); }
void _glEffectBuffer_Init() { LEAST_FORM("_glEffectBuffer_Init"); }
void glFrameBufferEffect_MotionBlur() { LEAST_FORM("glFrameBufferEffect_MotionBlur"); }
