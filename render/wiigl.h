// The graphics layer's creation and its buffer swap.
#pragma once

void wiiglInit();
// The layer's own steps of wiiglInit, before the frame buffers: the "WiiGL1"
// heap, the dummy colour array, the matrix flags and the state tracker.
void wiigl_CreateContext();
// Points the processor's colour-0 array at the dummy colour array, so that
// indexed geometry without colours reads opaque white.
void wiiglSetDummyColorArray();
// Ends the frame and hands it to the display; skipMotionBlur (the home-button
// menu is up) leaves this frame unblended and the next one unblended too.
void wiiglSwapBuffers(int skipMotionBlur);
// Puts the graphics layer's state back after the home-button menu or a
// system screen drew with its own.
void wiigl_HomeMenu_Reset();
