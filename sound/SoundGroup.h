// Volume groups and the duckers that lower some groups while others play.
// A group's loudness is duck level x (volume x global factor); the dialogue
// group plays on a channel group of its own, the others act on the kit's
// event category of their bit index.
#pragma once
#include "core/Crc32.h"
#include "core/DynArray.h"
#include "core/Mem.h"
#include "sdk/audio/FMOD.h"

namespace Ostvale::Sound {

class SoundDucker;

class SoundGroup {
 public:
  MEM_CLASS_ALLOC
  enum : u32 { DIALOG_BIT = 8 };

  // The dialogue group starts at the voice volume handed in (full volume
  // while none is: tools, tests).
  SoundGroup(Crc32 name, unsigned bitIndex);
  ~SoundGroup();
  SoundGroup(const SoundGroup&) = delete;
  SoundGroup& operator=(const SoundGroup&) = delete;

  void SetVolume(float volume);
  void SetGlobalVolumeFactor(float factor);
  void Pause();
  void Resume();
  // True when the group has at least one playing kit channel.
  bool IsPlaying();
  void AddDucker(SoundDucker* ducker);
  // Takes the lowest level of its duckers, then applies.
  void Update(float dt);

  // The voice volume's source, handed in by the game state while it
  // exists; null unsets it.
  static void SetVoiceVolumeSource(float (*volume)());

  u32 Bit() const { return 1u << mBitIndex; }
  // What the group applies now.
  float Applied() const { return mDuckLevel * (mVolume * mGlobalFactor); }

  Crc32 mName;
  u32 mBitIndex;
  f32 mVolume = 1.0f;
  f32 mGlobalFactor = 1.0f;
  f32 mDuckLevel = 1.0f;
  FMOD::ChannelGroup* mpChannelGroup = nullptr;
  DynArray* mpDuckers = nullptr;  // of SoundDucker*

 private:
  void Apply();
  void SetPaused(bool paused);
  // The kit's category of this group, or null.
  FMOD::EventCategory* Category();

  // Kit handles are checked values, so a group that outlives the kit gets
  // the kit's error, never a crash.
  FMOD::EventSystem* mpEventSystem = nullptr;
};

class SoundDucker {
 public:
  MEM_CLASS_ALLOC
  // The source and destination groups must be registered already.
  SoundDucker(unsigned sourceBits, unsigned destBits, float factor, float attack, float release);
  ~SoundDucker();
  SoundDucker(const SoundDucker&) = delete;
  SoundDucker& operator=(const SoundDucker&) = delete;

  // Moves the level toward the factor while a source plays and the ducker is
  // enabled, back toward 1 otherwise.
  void Update(float dt);

  DynArray* mpSources = nullptr;  // of SoundGroup*
  f32 mFactor;
  f32 mAttack;
  f32 mRelease;
  f32 mLevel = 1.0f;  // nothing is ducked until a source plays
  s32 mDisabled = 0;
};

}  // namespace Ostvale::Sound
