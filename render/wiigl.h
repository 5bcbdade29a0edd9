// The graphics layer's creation and its buffer swap.
#pragma once

void wiiglInit();
// Presents the frame; menuUp is non-zero while the home-button menu draws.
void wiiglSwapBuffers(int menuUp);
// Puts the graphics layer's state back after the home-button menu or a
// system screen drew with its own.
void wiigl_HomeMenu_Reset();
