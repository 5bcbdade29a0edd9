// Note tracks: tracks of KeyNote events that fire when the play head crosses
// them. They hold no state; the player keeps the previous time.
#pragma once
#include "anim/AnimTrack.h"

enum : u32 { NOTE_SCRIPTCALL = 0x200 };  // call the script function of the note's word 7

// Note kind identifiers; the one at index i has the flag bit 1 << (7 + i).
extern const u32 NoteFlagCRCs[25];

// Fires, in key order, every note the play head crossed from prevTime to time
// (inclusive at the side it came from, exclusive where it stands), across the
// loop seam of a track of the given length when it wrapped. The flags of the
// fired notes are ORed into *outFlags; outFlags and cb may be null. A track
// whose keys are too small to be notes fires nothing.
void Notetrack_Interp(const AnimTrack* track, float time, float prevTime, float length, int* outFlags,
                      void (*cb)(const KeyNote*, void*), void* user, int reverse);
// The flag bit of a note kind identifier, 0 for one that is not a kind.
int Notetrack_GetNoteFlag(int id);
