// Where the kit's mixed sound goes: host side, set up by the program (never
// by the game). With no sink the mix is made and dropped, so playback keeps
// its pace either way.
#pragma once
#include "sdk/Types.h"

// The offline sink: every mixed frame (stereo, 16-bit, AudioOut_Rate()) is
// appended to a WAV file, whose header is kept valid after each update.
bool AudioOut_OpenFile(const char* path);
// The sound device, through SDL2 loaded at run time. Its callback only drains
// frames already mixed; without SDL2 or a device the output is silent.
bool AudioOut_OpenDevice();
// Finishes the file and closes the device (safe when neither is open).
void AudioOut_Close();
u32 AudioOut_Rate();

// The remote speakers' mono sinks: a writer receives what each switched-on
// speaker plays (zeros while muted). Null drops it.
typedef void (*AudioRemoteWriter)(void* user, s32 remote, const s16* samples, u32 count);
void AudioOut_SetRemoteWriter(AudioRemoteWriter writer, void* user);
