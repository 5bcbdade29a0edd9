// Full-screen effects over copies of the frame buffer.
#pragma once

// Clears the frame-copied flag; the frame loop calls it after every swap.
void glEffectResetFrameBufferEXT();
// The effect textures and buffers, made once when the layer starts.
void _glEffectBuffer_Init();
// Blends the previous frame over this one when motion blur is on; the swap
// calls it.
void glFrameBufferEffect_MotionBlur();
