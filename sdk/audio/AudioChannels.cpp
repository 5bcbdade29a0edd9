// The low-level system: channels (the 32 voices), channel groups, the 3D
// listener and playing sounds on channels.
#include <cmath>
#include <cstring>

#include "sdk/audio/AudioKit.h"
#include "sdk/audio/AudioMemory.h"

using namespace audiokit;

namespace audiokit {

// Handles given to the game are packed values of kind, generation and index, never addresses of
// objects, so `this` is only decoded here and not read through. The low-level system has the
// reserved index 0xFFF under KIND_PROJECT, and the event system has 0xFFE. The stored generation
// is masked to the bits a handle can hold before the two are compared.
bool System_Valid(const void* handle) {
  u32 gen = 0, index = 0;
  return Handle_Split(handle, KIND_PROJECT, &gen, &index) && index == 0xFFF && gen == (K().systemGen & kGenMask) &&
         K().initialised;
}

namespace {

// Finds the group a handle names, or null if the slot is free or has been given out again under
// another generation. The index is written only on success, so a caller's -1 survives a failure.
ChannelGroupObj* GroupOf(const void* handle, s32* index = nullptr) {
  u32 gen = 0, i = 0;
  if (!Handle_Split(handle, KIND_CHANNELGROUP, &gen, &i) || i >= u32(kChannelGroups)) return nullptr;
  ChannelGroupObj& g = K().groups[i];
  if (!g.used || g.gen != gen) return nullptr;
  if (index) *index = s32(i);
  return &g;
}

// Null for a handle that Voice_Valid turns down; the Channel methods below turn that into
// FMOD_ERR_INVALID_HANDLE.
Voice* VoiceOf(const void* handle) {
  s32 v = -1;
  return Voice_Valid(handle, &v) ? &K().voices[v] : nullptr;
}

}  // namespace

// Takes the lowest free slot, or returns -1 when all are used. EventSystem::init relies on that
// order to put the categories in the first slots.
s32 Group_Create(f32 authored) {
  Kit& k = K();
  for (s32 i = 0; i < kChannelGroups; ++i) {
    ChannelGroupObj& g = k.groups[i];
    if (g.used) continue;
    // Worked out before the slot is reset, because the reset wipes the old generation, and handles
    // to the slot's former group must go stale.
    u32 gen = Gen_Next(g.gen);
    g = ChannelGroupObj();
    g.gen = gen;
    g.used = true;
    g.volume = 1;
    g.authored = authored;
    return i;
  }
  return -1;
}

// Does no checking: i must index a group in use, or the handle made here will fail in GroupOf.
FMOD::ChannelGroup* Group_Handle(s32 i) {
  return Handle_Ptr<FMOD::ChannelGroup>(Handle_Make(KIND_CHANNELGROUP, K().groups[i].gen, u32(i)));
}

}  // namespace audiokit

namespace FMOD {

FMOD_RESULT System::set3DSettings(f32 dopplerscale, f32 distancefactor, f32 rolloffscale) {
  if (!System_Valid(this)) return FMOD_ERR_INVALID_HANDLE;
  // Written as negated comparisons so that NaN is refused too. A distance factor of 0 is an error,
  // while 0 is accepted for the other two.
  if (!(distancefactor > 0) || !(rolloffscale >= 0) || !(dopplerscale >= 0)) return FMOD_ERR_INVALID_PARAM;
  K().dopplerScale = dopplerscale;
  K().distanceFactor = distancefactor;
  K().rolloffScale = rolloffscale;
  return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(u32 filebuffersize, FMOD_TIMEUNIT unit) {
  if (!System_Valid(this)) return FMOD_ERR_INVALID_HANDLE;
  // Only a size in raw bytes is taken, from 1024 up to 0x100000 (1 MiB), both included.
  if (unit != FMOD_TIMEUNIT_RAWBYTES || filebuffersize < 1024 || filebuffersize > 0x100000)
    return FMOD_ERR_INVALID_PARAM;
  K().streamBufferBytes = filebuffersize;
  return FMOD_OK;
}

FMOD_RESULT System::set3DListenerAttributes(s32 listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                            const FMOD_VECTOR* forward, const FMOD_VECTOR* up) {
  if (!System_Valid(this)) return FMOD_ERR_INVALID_HANDLE;
  if (listener != 0) return FMOD_ERR_INVALID_PARAM;
  Kit& k = K();
  // A null vector leaves that part of the listener as it was.
  if (pos) k.listenerPos = *pos;
  if (vel) k.listenerVel = *vel;
  if (forward) k.listenerForward = *forward;
  if (up) k.listenerUp = *up;
  return FMOD_OK;
}

FMOD_RESULT System::getChannel(s32 channelid, Channel** channel) {
  if (!channel) return FMOD_ERR_INVALID_PARAM;
  *channel = nullptr;
  if (!System_Valid(this)) return FMOD_ERR_INVALID_HANDLE;
  // Any voice number in range gets a handle, whether or not the voice is playing.
  if (channelid < 0 || channelid >= kVoices) return FMOD_ERR_INVALID_PARAM;
  *channel = Voice_Handle(channelid);
  return FMOD_OK;
}

FMOD_RESULT System::createChannelGroup(const char*, ChannelGroup** channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  *channelgroup = nullptr;
  if (!System_Valid(this)) return FMOD_ERR_INVALID_HANDLE;
  s32 g = Group_Create(1);
  if (g < 0) return FMOD_ERR_MEMORY;
  *channelgroup = Group_Handle(g);
  return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel) {
  if (channel) *channel = nullptr;
  if (!System_Valid(this)) return FMOD_ERR_INVALID_HANDLE;
  s32 index = -1;
  SoundObj* s = Sound_Get(sound, &index);
  if (!s) return FMOD_ERR_INVALID_HANDLE;
  // Checked before a voice is claimed, so a bad channel number disturbs no voice.
  if (channelid != FMOD_CHANNEL_FREE && (channelid < 0 || channelid >= kVoices)) return FMOD_ERR_INVALID_PARAM;
  s32 v = Voice_Claim(channelid);
  FMOD_RESULT r = Sound_Attach(index, v);
  // A voice whose sound could not be attached is given back, and the caller's channel stays null.
  if (r != FMOD_OK) {
    Voice_Release(v);
    return r;
  }
  K().voices[v].paused = paused;
  if (channel) *channel = Voice_Handle(v);
  return FMOD_OK;
}

FMOD_RESULT Channel::stop() {
  s32 v = -1;
  if (!Voice_Valid(this, &v)) return FMOD_ERR_INVALID_HANDLE;
  // Read before the release, so the event layer can be told whatever the release leaves in the
  // voice.
  s32 instance = K().voices[v].instance;
  if (K().voices[v].active) {
    Voice_EaseOut(v);
    Voice_Release(v);
  }
  // Moves an event instance playing on this voice to its finished state at once. Voices with a
  // negative instance belong to no event.
  if (instance >= 0) Events_VoiceEnded(instance);
  return FMOD_OK;
}

FMOD_RESULT Channel::isPlaying(bool* isplaying) {
  // Cleared before the lookup, so a caller that ignores the error of a stale handle still reads
  // "not playing".
  if (isplaying) *isplaying = false;
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  if (isplaying) *isplaying = v->active;
  return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused) {
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  v->paused = paused;
  return FMOD_OK;
}

FMOD_RESULT Channel::getPaused(bool* paused) {
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  if (paused) *paused = v->paused;
  return FMOD_OK;
}

FMOD_RESULT Channel::setVolume(f32 volume) {
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  // NaN and infinities are refused; a negative volume becomes 0, and there is no upper limit.
  if (!std::isfinite(volume)) return FMOD_ERR_INVALID_PARAM;
  v->volume = volume < 0 ? 0 : volume;
  return FMOD_OK;
}

FMOD_RESULT Channel::getVolume(f32* volume) {
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  if (volume) *volume = v->volume;
  return FMOD_OK;
}

FMOD_RESULT Channel::getMode(FMOD_MODE* mode) {
  if (mode) *mode = 0;
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  // The positional bit alone, as the game compares it with FMOD_3D.
  if (mode) *mode = v->is3D ? FMOD_3D : FMOD_2D;
  return FMOD_OK;
}

FMOD_RESULT Channel::set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel) {
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  if (pos) v->pos3D = *pos;
  if (vel) v->vel3D = *vel;
  return FMOD_OK;
}

FMOD_RESULT Channel::setChannelGroup(ChannelGroup* channelgroup) {
  Voice* v = VoiceOf(this);
  if (!v) return FMOD_ERR_INVALID_HANDLE;
  // Stays -1 for a null group, which takes the voice out of its group.
  s32 g = -1;
  if (channelgroup && !GroupOf(channelgroup, &g)) return FMOD_ERR_INVALID_HANDLE;
  v->group = g;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setVolume(f32 volume) {
  ChannelGroupObj* g = GroupOf(this);
  if (!g) return FMOD_ERR_INVALID_HANDLE;
  if (!std::isfinite(volume)) return FMOD_ERR_INVALID_PARAM;
  g->volume = volume < 0 ? 0 : volume;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getVolume(f32* volume) {
  ChannelGroupObj* g = GroupOf(this);
  if (!g) return FMOD_ERR_INVALID_HANDLE;
  if (volume) *volume = g->volume;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::setPaused(bool paused) {
  ChannelGroupObj* g = GroupOf(this);
  if (!g) return FMOD_ERR_INVALID_HANDLE;
  // Kept on the group alone; the pause flags of its voices are not touched, so resuming the group
  // does not resume a channel paused by itself.
  g->paused = paused;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getPaused(bool* paused) {
  ChannelGroupObj* g = GroupOf(this);
  if (!g) return FMOD_ERR_INVALID_HANDLE;
  if (paused) *paused = g->paused;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::getNumChannels(s32* numchannels) {
  if (numchannels) *numchannels = 0;
  s32 index = -1;
  if (!GroupOf(this, &index)) return FMOD_ERR_INVALID_HANDLE;
  s32 n = 0;
  // A voice that has ended may still carry its group number, so only active ones are counted.
  for (const Voice& v : K().voices) n += v.active && v.group == index;
  if (numchannels) *numchannels = n;
  return FMOD_OK;
}

FMOD_RESULT ChannelGroup::release() {
  s32 index = -1;
  ChannelGroupObj* g = GroupOf(this, &index);
  // The first kCategories slots are the event categories, which live as long as the event system
  // and cannot be released here.
  if (!g || index < kCategories) return FMOD_ERR_INVALID_HANDLE;
  for (Voice& v : K().voices)
    if (v.group == index) v.group = -1;
  g->used = false;
  return FMOD_OK;
}

}  // namespace FMOD
