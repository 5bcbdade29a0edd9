// The kit's shared state: handle tables, voices, sounds, channel groups.
// Internal to sdk/audio.
#pragma once
#include <cstdint>

#include "sdk/Types.h"
#include "sdk/audio/AudioMemory.h"
#include "sdk/audio/FMOD.h"
#include "sdk/dvd/DVD.h"

namespace audiokit {

constexpr u32 kMixRate = 32000;
constexpr s32 kVoices = 32;
constexpr s32 kSounds = 128;
constexpr s32 kChannelGroups = 16;
constexpr s32 kInstances = 256;
constexpr s32 kProjects = 4;
constexpr u32 kProjectItems = 1024;  // groups or events a project may hold
constexpr s32 kRemotes = 4;
constexpr s32 kCategories = 3;
// The output frames a voice stopped outright has mixed ahead for its ease
// to silence, which takes 128 of them.
constexpr u32 kTailFrames = 256;
constexpr s32 kOutputs = 2 + kRemotes;  // the main mix's left and right, then each remote's speaker

// ---- Handles ---------------------------------------------------------------
// {kind: 3 bits, generation: 17 bits, index: 12 bits}; generations start at
// 1, so no handle is ever 0.
enum Kind : u32 {
  KIND_EVENT = 0,
  KIND_EVENTINFO,
  KIND_CHANNEL,
  KIND_SOUND,
  KIND_GROUP,
  KIND_PROJECT,
  KIND_CATEGORY,
  KIND_CHANNELGROUP,
};
constexpr u32 kGenMask = 0x1FFFF;

inline u32 Handle_Make(Kind kind, u32 gen, u32 index) { return kind << 29 | (gen & kGenMask) << 12 | (index & 0xFFF); }
template <typename T>
T* Handle_Ptr(u32 handle) {
  return reinterpret_cast<T*>(uintptr_t(handle));
}
// The bits of a handle the caller passed; hidden from the optimiser, which
// may otherwise assume `this` is never null.
inline u32 Handle_Bits(const void* p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  __asm__("" : "+r"(v));
  return v > 0xFFFFFFFFu ? 0 : u32(v);
}
inline bool Handle_Split(const void* p, Kind kind, u32* gen, u32* index) {
  u32 h = Handle_Bits(p);
  if (h == 0 || h >> 29 != kind) return false;
  *gen = h >> 12 & kGenMask;
  *index = h & 0xFFF;
  return true;
}
inline u32 Gen_Next(u32 gen) { return (gen & kGenMask) == kGenMask ? 1 : gen + 1; }

// ---- Voices ------------------------------------------------------------------
enum SourceKind : u8 { SRC_NONE, SRC_PCM, SRC_STREAM, SRC_FEED };

// What a voice reads: frames [windowStart, windowStart + windowFrames) of a
// sound `length` frames long are at `samples` (host order, interleaved); a
// looping stream's window may go on with frames [0, wrapFrames) after them.
struct Window {
  const s16* samples;
  u32 windowStart, windowFrames;
  u32 wrapFrames;
  u32 length;  // 0xFFFFFFFF: endless (a feed)
  u32 rate;
  u16 channels;
};

struct Voice {
  u32 gen = 1;
  bool active;
  bool paused;
  bool loop;
  bool is3D;
  bool starved;  // its stream could not read this update: it holds its place
  u8 source;
  s32 sound;  // SRC_STREAM, SRC_FEED: the sound table index
  Window win;
  s16* streamBuffer;  // SRC_STREAM: the voice's own read window, from the block
  u32 streamFrames;   // its capacity
  u64 pos;            // frames, 32.32 fixed point
  f32 volume;
  f32 pitchRatio;
  s32 group;  // channel group index, -1 none
  FMOD_VECTOR pos3D, vel3D;
  f32 minDistance, maxDistance;
  s32 remote;  // -1 the television, 0-3 a remote's speaker
  f32 fade;
  f32 fadeStep;  // per output frame; non-zero while fading out
  // Pausing eases a voice out and back in: its level now (0 to 1), and
  // whether it has been heard yet (until then it starts at full level).
  f32 audible;
  bool sounded;
  s32 instance;  // owning event instance, -1 none
  u32 order;     // start order, for stealing the oldest
  FMOD_MODE mode;
};

struct ChannelGroupObj {
  u32 gen = 1;
  bool used;
  bool paused;
  f32 volume;
  f32 authored;  // a category's volume from the bank
};

// ---- Sounds --------------------------------------------------------------------
enum SoundKind : u8 { SOUND_FILE, SOUND_SUB, SOUND_FEED };

struct SoundObj {
  u8 kind;
  bool isVo;
  bool fileOpen;
  FMOD_MODE mode;
  FMOD_OPENSTATE openState;
  FMOD_RESULT openResult;
  s32 parent;  // SOUND_SUB: the file's index
  s32 subIndex;
  char path[128];
  DVDFileInfo file;
  u32 fileLength;
  u32 subCount;
  u8* table;       // voice-over: the sub-sound table as read
  s32* children;   // voice-over: sub-sound table indices, -1 none yet
  u32 dataOffset;  // the PCM (WAV, or a line once split off)
  u32 frames, rate;
  u16 channels;
  bool bigEndian;
  // SOUND_FEED: frames [feedBase, feedBase + feedCount) at feed
  s16* feed;
  u32 feedCapacity, feedBase, feedCount;
};

struct SoundSlot {
  u32 gen = 1;
  SoundObj* obj;
};

// ---- The kit -------------------------------------------------------------------
struct Kit {
  bool created, initialised;
  Voice voices[kVoices];
  u32 voiceOrder;
  ChannelGroupObj groups[kChannelGroups];
  SoundSlot sounds[kSounds];
  u32 streamBufferBytes = 0x10000;
  FMOD_VECTOR listenerPos, listenerVel, listenerForward = {0, 0, 1}, listenerUp = {0, 1, 0};
  f32 dopplerScale = 1, distanceFactor = 1, rolloffScale = 1;
  u32 lastTick;
  u64 ticks;        // time base ticks mixed since init
  u64 framesMixed;  // output frames written since init
  f32 dtSeconds;    // the last update's step
  s32 driveStatus;
  u32 random = 0x2545F491u;
  char mediaPath[128];
  u32 systemGen = 1;  // bumped by every release, so old system handles die
  // The output limiters' gains (1: untouched): the main mix's, then each
  // remote speaker's.
  f32 limiterGain[1 + kRemotes] = {1, 1, 1, 1, 1};
  // The eases of voices stopped outright, by output, the next output frame
  // at tailRead; tailPending frames of it still hold sound.
  f32 tail[kTailFrames][kOutputs];
  u32 tailRead, tailPending;
};
Kit& K();

// Voices (AudioMixer.cpp).
// Voice `wanted` (-1: a free one, else the oldest), stopped, reset and
// marked active under a new generation.
s32 Voice_Claim(s32 wanted = -1);
void Voice_Release(s32 v);
// Before a voice that sounds is stopped outright (and released): mixes its
// ease to silence ahead, as a pause eases it, so that the stop is heard as
// no click and the voice, and what it reads, can go at once.
void Voice_EaseOut(s32 v);
bool Voice_Valid(const void* handle, s32* v);
FMOD::Channel* Voice_Handle(s32 v);
// Channel groups 0-2 belong to the event categories of the same index.
s32 Group_Create(f32 authored);
FMOD::ChannelGroup* Group_Handle(s32 index);
bool System_Valid(const void* handle);
f32 Voice_Gain(const Voice& voice);
void Mix_Run(u32 frames);

// Sounds (AudioStream.cpp).
SoundObj* Sound_Get(const void* handle, s32* index = nullptr);
FMOD::Sound* Sound_Handle(s32 index);
// Opens a disc file as a sound (a voice-over file or a WAV).
FMOD_RESULT Sound_OpenFile(const char* path, FMOD_MODE mode, s32* index);
void Sound_Destroy(s32 index);
void Sound_UpdateAll();
// Puts a voice on a ready sound (WAV or line): reading window and length.
FMOD_RESULT Sound_Attach(s32 index, s32 voice);
// Reads what a stream voice plays this update.
void Stream_Fill(Voice& voice, u32 outFrames);
bool Drive_Faulted();
// Reads `length` bytes at `offset` of an open file.
FMOD_RESULT Disc_Read(DVDFileInfo* file, void* dst, u32 length, u32 offset);
void Sounds_ReleaseAll();

// Events (AudioEvents.cpp).
void Events_Update();
void Events_VoiceEnded(s32 instance);
void Events_ReleaseAll();

// Output (AudioOut.cpp).
void Out_Write(const s16* stereo, u32 frames);
void Out_WriteRemote(s32 remote, const s16* mono, u32 frames);

u32 Random_Next();

}  // namespace audiokit
