// Full-screen effects over copies of the frame buffer.
#pragma once

// Clears the frame-copied flag; the frame loop calls it after every swap.
void glEffectResetFrameBufferEXT();
