// The audio kit: a 32-voice mixer of 16-bit PCM with an event layer on top.
//
// The game holds kit objects as pointers (`FMOD::Event*` and so on), but
// those pointers are never addresses: each one is a 32-bit handle {kind,
// generation, index} into one of the kit's fixed tables, so that it fits a
// script's 32-bit payload and so that a stale or null handle answers
// FMOD_ERR_INVALID_HANDLE instead of touching freed memory. The classes are
// empty; every member function decodes `this` first.
//
// Everything the kit allocates comes from the block handed to
// FMOD_Memory_Initialize, so running out of it answers FMOD_ERR_MEMORY as on
// the console. Loading, open states and playback advance only inside
// EventSystem::update, by the time base since the previous call; media and
// streams are read through the disc drive (sdk/dvd), so a drive fault shows as
// FMOD_ERR_DISK_EJECTED and open state FMOD_OPENSTATE_ERROR.
//
// Main thread only.
#pragma once
#include "sdk/Types.h"

enum FMOD_RESULT : s32 {
  FMOD_OK = 0,
  FMOD_ERR_DISK_EJECTED = 21,
  FMOD_ERR_INVALID_HANDLE = 36,
  FMOD_ERR_MEMORY = 44,
  FMOD_ERR_NOTREADY = 56,
  FMOD_ERR_EVENT_INSTANCES = 83,  // every instance the event allows is busy
  // The kit's own failures that the game never tests.
  FMOD_ERR_FILE_BAD = 101,  // a read failed
  FMOD_ERR_FORMAT = 102,    // the bytes are not a bank, voice-over or WAV the kit reads
  FMOD_ERR_FILE_NOTFOUND = 103,
  FMOD_ERR_INVALID_PARAM = 104,
  FMOD_ERR_UNINITIALIZED = 105,
  FMOD_ERR_INITIALIZED = 106,
  FMOD_ERR_EVENT_NOTFOUND = 107,
};

typedef u32 FMOD_MODE;
enum : FMOD_MODE {
  FMOD_LOOP_OFF = 0x1,
  FMOD_LOOP_NORMAL = 0x2,
  FMOD_2D = 0x8,
  FMOD_3D = 0x10,
  FMOD_HARDWARE = 0x20,
  FMOD_NONBLOCKING = 0x10000,
  FMOD_IGNORETAGS = 0x2000000,
};

enum FMOD_OPENSTATE : s32 {
  FMOD_OPENSTATE_READY = 0,
  FMOD_OPENSTATE_LOADING = 1,
  FMOD_OPENSTATE_ERROR = 2,
  FMOD_OPENSTATE_SEEKING = 5,
  FMOD_OPENSTATE_STREAMING = 6,
};

typedef u32 FMOD_EVENT_STATE;
enum : FMOD_EVENT_STATE {
  FMOD_EVENT_STATE_READY = 0x1,
  FMOD_EVENT_STATE_LOADING = 0x2,
  FMOD_EVENT_STATE_ERROR = 0x4,
  FMOD_EVENT_STATE_PLAYING = 0x8,
  FMOD_EVENT_STATE_INFOONLY = 0x20,
};

// Fetch and load modes.
typedef u32 FMOD_EVENT_MODE;
enum : FMOD_EVENT_MODE {
  FMOD_EVENT_DEFAULT = 0x0,      // blocking
  FMOD_EVENT_NONBLOCKING = 0x1,  // an instance whose data loads in the background
  FMOD_EVENT_INFOONLY = 0x4,     // the event's shared record: read and preset, never played
  FMOD_EVENT_NODISK = 0x8,       // never start a load for the fetch
};

// What loadEventData loads; every resource is the sample data here.
typedef u32 FMOD_EVENT_RESOURCE;
enum : FMOD_EVENT_RESOURCE { FMOD_EVENT_RESOURCE_ALL = 0, FMOD_EVENT_RESOURCE_SAMPLES = 2 };

enum FMOD_EVENT_PITCHUNITS : s32 {
  FMOD_EVENT_PITCHUNITS_RAW = 0,  // -1 to 1 spans -4 to +4 octaves
  FMOD_EVENT_PITCHUNITS_OCTAVES = 1,
  FMOD_EVENT_PITCHUNITS_SEMITONES = 2,
  FMOD_EVENT_PITCHUNITS_TONES = 3,
};

// Event properties read and written by index (all int).
enum : s32 {
  FMOD_EVENTPROPERTY_MODE = 14,            // FMOD_2D or FMOD_3D
  FMOD_EVENTPROPERTY_ONESHOT = 35,         // 1 one-shot, 0 looping
  FMOD_EVENTPROPERTY_REMOTE_SPEAKER = 42,  // 0-3 a remote's speaker, -1 the television
};

typedef u32 FMOD_TIMEUNIT;
enum : FMOD_TIMEUNIT { FMOD_TIMEUNIT_MS = 1, FMOD_TIMEUNIT_PCM = 2, FMOD_TIMEUNIT_RAWBYTES = 8 };

typedef s32 FMOD_CHANNELINDEX;
enum : s32 { FMOD_CHANNEL_FREE = -1 };

typedef u32 FMOD_INITFLAGS;
typedef u32 FMOD_EVENT_INITFLAGS;

struct FMOD_VECTOR {
  f32 x, y, z;
};

// The event project's load record: the bank is always taken from memory,
// loadfrommemory_length bytes at the pointer given to EventSystem::load.
struct FMOD_EVENT_LOADINFO {
  u32 size;  // sizeof(FMOD_EVENT_LOADINFO), or 24 as on the console
  char* encryptionkey;
  f32 sounddefentrylimit;
  u32 loadfrommemory_length;
  s32 override_category_vals;
  u32 sizeof_instancepool_simple;
  // Ours, read only when size is sizeof(FMOD_EVENT_LOADINFO): the bank's file,
  // named in the kit's lines about what the bank lists; or null.
  const char* name;
};

// Extra information for createStream; 108 bytes as on the console.
struct FMOD_CREATESOUNDEXINFO {
  s32 cbsize;  // sizeof(FMOD_CREATESOUNDEXINFO)
  u32 length;
  u32 fileoffset;
  s32 numchannels;
  s32 defaultfrequency;
  s32 format;
  u32 decodebuffersize;
  s32 initialsubsound;
  s32 numsubsounds;
  s32 reserved[18];
};
static_assert(sizeof(FMOD_CREATESOUNDEXINFO) == 108);

typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(u32 size, u32 type);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, u32 size, u32 type);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, u32 type);

namespace FMOD {

class System;
class Sound;
class Channel;
class ChannelGroup;
class EventSystem;
class EventProject;
class EventGroup;
class EventCategory;
class Event;

class System {
 public:
  FMOD_RESULT set3DSettings(f32 dopplerscale, f32 distancefactor, f32 rolloffscale);
  FMOD_RESULT setStreamBufferSize(u32 filebuffersize, FMOD_TIMEUNIT unit);
  FMOD_RESULT set3DListenerAttributes(s32 listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                      const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
  FMOD_RESULT getChannel(s32 channelid, Channel** channel);
  FMOD_RESULT createChannelGroup(const char* name, ChannelGroup** channelgroup);
  // Opens a file of the disc: a voice-over file (its lines are sub-sounds) or
  // a WAV. With FMOD_NONBLOCKING the open happens in later updates.
  FMOD_RESULT createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound);
  FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
};

class Sound {
 public:
  FMOD_RESULT getOpenState(FMOD_OPENSTATE* openstate, u32* percentbuffered, bool* starving);
  FMOD_RESULT getSubSound(s32 index, Sound** subsound);
  FMOD_RESULT getNumSubSounds(s32* numsubsounds);
  FMOD_RESULT setMode(FMOD_MODE mode);
  FMOD_RESULT getMode(FMOD_MODE* mode);
  FMOD_RESULT release();
};

class Channel {
 public:
  FMOD_RESULT stop();
  FMOD_RESULT isPlaying(bool* isplaying);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool* paused);
  FMOD_RESULT setVolume(f32 volume);
  FMOD_RESULT getVolume(f32* volume);
  FMOD_RESULT getMode(FMOD_MODE* mode);
  FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel);
  FMOD_RESULT setChannelGroup(ChannelGroup* channelgroup);
};

class ChannelGroup {
 public:
  FMOD_RESULT setVolume(f32 volume);
  FMOD_RESULT getVolume(f32* volume);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool* paused);
  FMOD_RESULT getNumChannels(s32* numchannels);
  FMOD_RESULT release();
};

class EventSystem {
 public:
  FMOD_RESULT init(s32 maxchannels, FMOD_INITFLAGS flags, void* extradriverdata, FMOD_EVENT_INITFLAGS eventflags);
  FMOD_RESULT getSystemObject(System** system);
  // Mixes the time passed since the previous call and advances every load,
  // open and playback by it.
  FMOD_RESULT update();
  FMOD_RESULT release();
  FMOD_RESULT setMediaPath(const char* path);
  // The bank is copied: the caller may free its buffer when this returns.
  FMOD_RESULT load(const char* name_or_data, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project);
  FMOD_RESULT getCategoryByIndex(s32 index, EventCategory** category);
};

class EventProject {
 public:
  FMOD_RESULT getGroupByIndex(s32 index, bool cacheevents, EventGroup** group);
  FMOD_RESULT getEventByProjectID(u32 projectid, FMOD_EVENT_MODE mode, Event** event);
  FMOD_RESULT release();
};

class EventGroup {
 public:
  FMOD_RESULT loadEventData(FMOD_EVENT_RESOURCE resource, FMOD_EVENT_MODE mode);
  // A null event frees the data of the whole group (stopping its events);
  // an event stops and gives back what it alone holds.
  FMOD_RESULT freeEventData(Event* event, bool waituntilready);
  // FMOD_EVENT_STATE_ERROR comes with the result that caused it.
  FMOD_RESULT getState(FMOD_EVENT_STATE* state);
  // Its position in the bank and its name as the bank gives it; the name
  // lives as long as the project.
  FMOD_RESULT getInfo(s32* index, char** name);
  FMOD_RESULT getNumEvents(s32* numevents);
  // Only an information handle (FMOD_EVENT_INFOONLY) is given by position.
  FMOD_RESULT getEventByIndex(s32 index, FMOD_EVENT_MODE mode, Event** event);
};

class EventCategory {
 public:
  FMOD_RESULT setVolume(f32 volume);
  FMOD_RESULT getVolume(f32* volume);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT getPaused(bool* paused);
  FMOD_RESULT getChannelGroup(ChannelGroup** channelgroup);
};

class Event {
 public:
  FMOD_RESULT start();
  // Not immediate: fades out over the event's fade-out time.
  FMOD_RESULT stop(bool immediate = false);
  FMOD_RESULT setVolume(f32 volume);
  FMOD_RESULT getVolume(f32* volume);
  FMOD_RESULT setPitch(f32 pitch, FMOD_EVENT_PITCHUNITS units);
  FMOD_RESULT getPitch(f32* pitch, FMOD_EVENT_PITCHUNITS units);
  FMOD_RESULT setPaused(bool paused);
  FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity,
                              const FMOD_VECTOR* orientation = nullptr);
  FMOD_RESULT get3DAttributes(FMOD_VECTOR* position, FMOD_VECTOR* velocity, FMOD_VECTOR* orientation = nullptr);
  FMOD_RESULT getPropertyByIndex(s32 propertyindex, void* value, bool this_instance = false);
  FMOD_RESULT setPropertyByIndex(s32 propertyindex, void* value, bool this_instance = false);
  FMOD_RESULT getState(FMOD_EVENT_STATE* state);
  // Its position in the bank and its name as the bank gives it (the kit has
  // no further information to give: `info` must be null).
  FMOD_RESULT getInfo(s32* index, char** name, void* info = nullptr);
};

}  // namespace FMOD

// Hands the kit its memory. Must come before FMOD_EventSystem_Create; the
// callbacks are not used (the kit manages the block itself).
FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, s32 poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   s32 memtypeflags);
// Bytes of the block in use now and at most so far.
FMOD_RESULT FMOD_Memory_GetStats(s32* currentalloced, s32* maxalloced);
FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventsystem);
// The remote speakers: command 0 on, 1 off, 2 mute, 3 unmute; remote 0-3.
FMOD_RESULT FMOD_Wii_Controller_Command(s32 remote, s32 command);
// The drive status as the kit saw it at its last update.
s32 FMOD_Wii_GetDriveStatus();
