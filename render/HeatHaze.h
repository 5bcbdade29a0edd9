// Heat haze: the frame copy drawn back through quads whose texture lookups the
// scrolling heat texture pushes about. Per frame: wglCopyToEffectBuffer, then
// the set-up, one quad per hot area, and the reset.
#pragma once
#include "sdk/Types.h"

// The scroll offset of the heat texture; it grows by 0.001 per set-up.
extern f32 gHeatScroll;

void wglSetupIndirectTexturing();
// corners: four points, 12 floats, in the current model-view. t does not
// change the picture.
void glEffectRenderHeatQuadEXT(const f32* corners, f32 t);
void wglResetIndirectTexturing();
