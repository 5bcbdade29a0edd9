// Starting sound events and voice-over lines for everyone, and the 3D
// listeners that hear them. Callers hold only a kit handle and pass its
// address to the emitter's static operations; the emitter keeps the music it
// started (to restart it after a disc error), the remotes' speakers it
// switched on (to switch them off when their event ends) and the voice-over
// lines waiting for their stream.
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "sdk/audio/FMOD.h"

namespace Ostvale::Sound {

class SoundInfo;

// Copies x, y, z; a null source gives the zero vector.
void VtToFmod(const V_t* from, FMOD_VECTOR* to);
void FmodToVt(const FMOD_VECTOR* from, V_t* to);

// The three-letter codes of the voice-over files, by language index.
extern const char* const g_VoStrings[12];

class SoundListener {
 public:
  MEM_CLASS_ALLOC
  SoundListener() = default;
  // Null vectors read as zero.
  SoundListener(const V_t* position, const V_t* forward, const V_t* up, const V_t* velocity);
  // Overwrites the first three and keeps the velocity.
  void SetPosition(const V_t* position, const V_t* forward, const V_t* up);

  V_t mPosition{};
  V_t mForward{};
  V_t mUp{};
  V_t mVelocity{};
};

class SoundEmitter {
 public:
  MEM_CLASS_ALLOC
  enum : int { kVoSlots = 16, kMusicSlots = 4, kRemotes = 4 };

  // A spoken line on its way to a kit channel; free while sound is null.
  struct VoRequest {
    FMOD::Sound* subSound;
    FMOD::Channel** handle;  // the caller's
    SoundInfo* sound;
    s8 playing;
    s8 discError;
  };
  struct MusicEntry {
    FMOD::Event* event;
    SoundInfo* sound;
    s8 restart;  // lost to a disc error: started again once the disc is back
  };

  static void Create();
  // Switches the four remote speakers off.
  static void Destroy();
  // Remote slots, music ring, voice-over ring; called by the sound manager.
  static void Update();
  // Empties the music and voice-over rings, whose sound records the manager
  // is about to delete.
  static void ForgetRecords();

  // Starts a sound event into *handle, which must be null. 1 when started;
  // on 0 *handle is left null.
  static int Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** handle);
  // Stops with the event's fade-out unless fade is 0; the handle is kept.
  static void Stop(FMOD::Event** handle, int fade);
  static void SetVolume(float volume, FMOD::Event** handle);
  static float GetVolume(FMOD::Event** handle);
  // Octaves.
  static void SetPitch(float pitch, FMOD::Event** handle);
  // The kit's raw unit (-1 to 1 over eight octaves), not octaves.
  static float GetPitch(FMOD::Event** handle);
  static bool IsLooping(int sound);
  // True while it plays, and when the kit cannot tell.
  static bool IsPlaying(FMOD::Event** handle);
  static void SetPosition(const V_t* position, FMOD::Event** handle);
  // The next one-shot event started goes to remote (0 to 3)'s speaker.
  static void PlaySoundOnRemote(int remote);
  // Switches the remotes' speakers on (nonzero) or off (0).
  static void RemoteSpeakerEnable(int on);

  // Voice-over lines: Start queues the line, which plays once its stream is
  // ready; *handle must be null and receives the channel then.
  static void Start(int sound, FMOD::Channel** handle);
  static void Stop(FMOD::Channel** handle);
  static bool IsPlaying(FMOD::Channel** handle);
  static bool IsPositional(FMOD::Channel** handle);
  static void SetPosition(const V_t* position, FMOD::Channel** handle);

  static SoundEmitter* mpSoundEmitter;

  VoRequest mVo[kVoSlots] = {};
  s8 mVoIndex = 0;
  MusicEntry mMusic[kMusicSlots] = {};
  s8 mMusicIndex = 0;
  FMOD::Event* mRemoteEvents[kRemotes] = {};
  s8 mPlayOnRemote[kRemotes] = {};

 private:
  void UpdateRemotes();
  void UpdateMusic();
  void UpdateVoiceOver();
  void PlayLine(VoRequest& slot);
  void RouteToRemotes(int sound, FMOD::Event* event);
};

}  // namespace Ostvale::Sound
