// Where the kit's mixed sound goes: host side, set up by the program (never
// by the game). With no sink the mix is made and dropped, so playback keeps
// its pace either way.
#pragma once
#include <string>

#include "sdk/Types.h"

// The offline sink: every mixed frame (stereo, 16-bit, AudioOut_Rate()) is
// appended to a WAV file, whose header is kept valid after each update.
// False when the file cannot be made or its header written, with the host's
// reason in *why (said on stderr when why is null).
bool AudioOut_OpenFile(const char* path, std::string* why = nullptr);
// The header a WAV starts with, before any sound. A file's sizes are patched
// as sound comes; a stream (a pipe, a device), which cannot be seeked back
// to, keeps the largest sizes the fields hold (0xFFFFFFFF), which readers
// take as "to the end of the stream".
std::string AudioOut_FileHeader(bool stream);
// The offline sink on a descriptor that holds AudioOut_FileHeader(stream)
// already and stands after it, the kit's from now on: sound is appended as
// with AudioOut_OpenFile, a stream's header never rewritten. False, with
// errno set, for no descriptor (a negative one).
bool AudioOut_UseFile(int fd, const char* path, bool stream);
// Where a write to the WAV that fails is said: once, on the thread that
// writes, with the file's path and the host's reason; nothing more is
// written to the file then. Null: the kit says it on stderr.
typedef void (*AudioOutFileFailed)(const char* path, const char* reason);
void AudioOut_SetFileFailed(AudioOutFileFailed failed);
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
