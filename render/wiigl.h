// The graphics layer's creation and its buffer swap.
#pragma once

void wiiglInit();
// Presents the frame; menuUp is non-zero while the home-button menu draws.
void wiiglSwapBuffers(int menuUp);
