// The steps of a red/cyan stereo frame: draw one eye, keep it as greyscale,
// draw the other eye, filter it by its colour and add the first eye tinted by
// its own.
#pragma once
#include "sdk/Types.h"

// Copies the EFB as greyscale into the anaglyph buffer, clearing it.
void wiiglAnaglyphCopy();
// Multiplies the frame by colour (RGBA, 0-1).
void wiiglApplyFullScreenFilter(const f32* colour);
// Adds the kept greyscale image tinted by colour.
void wiiglFinishAnaglyphImage(const f32* colour);
void wiiglResetStates();
