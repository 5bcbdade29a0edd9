// The fade of a drawn marker (decals, hint icons): fading in or out over a
// set time, turning round part-way by taking the time already spent, and
// the alpha factor it gives. A fade time of 0 or less ends the fade at the
// next step and draws at the alpha the fade ends on, so nothing divides by it.
#pragma once
#include "sdk/Types.h"

struct FadeTimer {
  u8 fadingOut;
  u8 fadingIn;
  f32 left;  // seconds still to run
};

// Starts a fade in or out. Starting from rest runs the whole time; starting
// while a fade runs turns it round from where it stands.
void FadeTimer_Start(FadeTimer* f, bool in, f32 time);
// No fade, nothing left.
void FadeTimer_Clear(FadeTimer* f);
inline bool FadeTimer_Running(const FadeTimer* f) { return f->fadingIn || f->fadingOut; }
// Runs the clock down; true when a fade out ended on this step (the caller
// hides what faded). A fade that ends stops either way.
bool FadeTimer_Step(FadeTimer* f, f32 dt, f32 time);
// 1 - left / time fading in, left / time fading out, else 1.
f32 FadeTimer_Alpha(const FadeTimer* f, f32 time);

// The saved word of a marker that fades: 1 while shown and not fading out
// (one fading out is gone by the time the save is loaded), else 0. Each
// returns the address just past the word.
enum : u32 { FADE_RECORD_SIZE = 4 };
void* FadeTimer_SaveShown(void* p, bool shown, const FadeTimer* f);
void* FadeTimer_LoadShown(void* p, bool* shown);
