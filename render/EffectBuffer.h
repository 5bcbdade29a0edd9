// Texture 1 of the effect buffers: the copy of the frame that full-screen
// effects and the home-button menu draw from.
#pragma once

// Binds texture 1 and copies the whole EFB into it as RGBA8, without clearing
// the EFB.
void glEffectCopyFrameBufferEXT();
