// The keyframe animation of a placed object: the tracks baked into its
// instance record (AnimStateRom) and the controller that plays them
// (AnimCtrl2). A play clock drives the tracks; position, rotation and scale
// become the controller's matrix, and note keys spawn entities, message the
// owner, queue script calls and toggle a sound that follows the object.
#pragma once
#include "anim/AnimTrack.h"
#include "anim/TimeCtrl.h"
#include "core/Mem.h"
#include "core/VecTypes.h"

struct RomInstance;
class ComponentContainer;
namespace FMOD {
class Event;
}

enum { ANIMSTATE_MAX_TRACKS = 4 };

struct AnimStateRom {
  f32 value;  // the record's word 0, carried as a float
  f32 start;  // earliest first-key time (1000000 without tracks)
  f32 end;    // latest last-key time (-1000000 without tracks)
  u32 loop;   // 1 when a track wraps before or after its keys
  u32 trackCount;
  const AnimTrack* tracks[ANIMSTATE_MAX_TRACKS];
};

// The track of the instance's shortcut slot (0 to 4, record words 14 to 18),
// read from the tagged entry behind the slot: null when there is none, and
// null with a message when the track does not fit the entry or cannot be
// sampled.
const AnimTrack* RomInstance_ShortcutTrack(const RomInstance* rom, u32 slot);

// Reads the tracks of slots 0, 1, 2 and 4 in that order; returns their count.
int AnimStateRom_InitRomInstance(const RomInstance* rom, AnimStateRom* state);

// How a controller's note sounds reach the sound layer; tests put their own
// in to watch them.
struct AnimCtrl2SoundOps {
  int (*start)(int sound, const V_t* position, FMOD::Event** handle);
  void (*stop)(FMOD::Event* sound);
  void (*move)(FMOD::Event* sound, const V_t* position);
};

class AnimCtrl2 {
 public:
  MEM_CLASS_ALLOC

  static AnimCtrl2SoundOps msSound;

  // pos and rot may be null (origin, identity). Starts stopped at the
  // state's start time, posed by Update(0).
  AnimCtrl2(const AnimStateRom* state, const V_t* pos, const Q_t* rot);
  ~AnimCtrl2();
  void Init(const AnimStateRom* state, const V_t* pos, const Q_t* rot);

  void Update(float dt);
  void Play(float loops);
  void PlayTo(float fraction);
  void PlayToShortest(float fraction);
  void Set(float fraction);
  void Stop();
  // The sign picks the direction, the size the speed.
  void SetAnimSpeed(float s);

  // The first position track, or null.
  const AnimTrack* GetTrackPosition() const;
  const Mtx_t* GetMtx() const { return &matrix_; }
  bool IsDone() const { return (clock_.flags & TIMECTRL_FINISHED) != 0; }
  // Time as a fraction of the length (0 for a clock of no length).
  float UnitTime() const;
  float CurrentTime() const { return clock_.start + clock_.time; }
  void SetContainer(ComponentContainer* owner) { owner_ = owner; }
  const TimeCtrl& Clock() const { return clock_; }
  u32 Notes() const { return notes_; }

  void Save(TimeCtrlSave* save) const;
  void Load(const TimeCtrlSave* save);

  static void NoteTrackCB(const KeyNote* note, void* user);

 private:
  void StopSound();
  void OnNote(const KeyNote* note);

  u32 dirty_;
  u32 trackCount_;
  const AnimTrack* tracks_[ANIMSTATE_MAX_TRACKS];
  u16 cursors_[ANIMSTATE_MAX_TRACKS];
  V_t position_;
  V_t scale_;
  Q_t rotation_;
  Mtx_t matrix_;
  u32 notes_;
  f32 speed_;
  FMOD::Event* sound_;
  u32 soundStarted_;
  TimeCtrl clock_;
  ComponentContainer* owner_;
};
