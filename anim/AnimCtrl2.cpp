/*
 * Plays a ROM animation by sampling its tracks into a position, rotation, scale and matrix.
 * AnimStateRom_InitRomInstance first gathers the tracks and their common time range from an
 * instance, and Init sets a controller up from that state. Each Update advances the clock, samples
 * the tracks at the new time, fires notes and rebuilds the matrix if something changed. The dirty
 * flag forces one more sampling while the clock is stopped, which is how Set and Load take effect.
 * One sound at a time belongs to the controller and follows its position.
 */
#include "anim/AnimCtrl2.h"

#include <cmath>
#include <cstring>

#include "anim/Notetrack.h"
#include "core/Matrix.h"
#include "data/RomInstance.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"
#include "sound/SoundEmitter.h"

namespace {

enum TrackRole { ROLE_NONE, ROLE_POSITION, ROLE_ROTATION, ROLE_SCALE, ROLE_NOTES };

// Several key formats share a role, so Update needs to know only what a track drives, not how its
// keys are packed.
TrackRole RoleOf(const AnimTrack* track) {
  switch (track->keyType) {
    case ANIMKEY_LINV:
    case ANIMKEY_BEZV:
    case 7:
    case ANIMKEY_STPV:
      return ROLE_POSITION;
    case ANIMKEY_LINQ:
    case ANIMKEY_LINQV:
    case ANIMKEY_TCBQ:
    case ANIMKEY_LINQ16:
    case ANIMKEY_LINQ8:
    case ANIMKEY_LINQ14:
      return ROLE_ROTATION;
    case ANIMKEY_LINV2:
    case ANIMKEY_BEZV2:
      return ROLE_SCALE;
    case ANIMKEY_NOTE:
      return ROLE_NOTES;
    default:
      return ROLE_NONE;
  }
}

// Instance slots of the animation's tracks, in the order they are taken.
constexpr u32 kAnimSlots[ANIMSTATE_MAX_TRACKS] = {0, 1, 2, 4};

int StartSound(int sound, const V_t* position, FMOD::Event** handle) {
  return Ostvale::Sound::SoundEmitter::Start(sound, position, nullptr, handle);
}
// A note's sound ends with its fade, as any event the emitter stops.
void EndSound(FMOD::Event* sound) { Ostvale::Sound::SoundEmitter::Stop(&sound, 1); }
void MoveSound(FMOD::Event* sound, const V_t* position) { Ostvale::Sound::SoundEmitter::SetPosition(position, &sound); }

}  // namespace

AnimCtrl2SoundOps AnimCtrl2::msSound = {StartSound, EndSound, MoveSound};

// Walks the tagged entries that follow the instance header until one carries the slot's tag. A
// matching entry whose track fails the check or has no keys ends the search with null instead of
// being passed over.
const AnimTrack* RomInstance_ShortcutTrack(const RomInstance* rom, u32 slot) {
  if (!rom || slot >= ROMINSTANCE_SHORTCUTS) return nullptr;
  // The entry itself bounds the track, whatever the slot's word says.
  const u32 tag = ROMTAG_SHORTCUT_FIRST + slot;
  const auto* at = reinterpret_cast<const u8*>(rom + 1);
  const u8* end = at + u64(rom->entryWords) * 4;
  while (end - at >= s64(sizeof(RomStreamEntry))) {
    const auto* e = reinterpret_cast<const RomStreamEntry*>(at);
    const u64 bytes = u64(e->size) * 4;
    // Sizes count 4-byte words with the header included, so 6 means 24 bytes to the next entry. A
    // size of 0 would keep the walk on the spot, and one past the end would read beyond the
    // instance.
    if (e->size < 2 || bytes > u64(end - at)) break;
    if (e->tag == tag) {
      const auto* track = reinterpret_cast<const AnimTrack*>(e + 1);
      const u32 room = u32(bytes - sizeof(RomStreamEntry));
      if (AnimTrack_Check(track, room) && track->keyCount > 0) return track;
      OSReport("AnimStateRom - Error, instance 0x%08x: the track of slot %u does not fit its %u bytes; skipped\n",
               u32(rom->id), slot, room);
      return nullptr;
    }
    at += bytes;
  }
  return nullptr;
}

int AnimStateRom_InitRomInstance(const RomInstance* rom, AnimStateRom* state) {
  const u32 word0 = rom->id;
  // Copies the bits of the id as they are, with no numeric conversion.
  std::memcpy(&state->value, &word0, sizeof word0);
  // The range starts inside out so that the first key times replace both ends. Tracks over 0 to 2
  // and 0.5 to 3 give 0 to 3; with no track at all, start stays above end and the returned count
  // is 0.
  state->start = 1000000.0f;
  state->end = -1000000.0f;
  state->loop = 0;
  state->trackCount = 0;
  for (const AnimTrack*& t : state->tracks) t = nullptr;
  for (u32 slot : kAnimSlots) {
    const AnimTrack* track = RomInstance_ShortcutTrack(rom, slot);
    if (!track) continue;
    state->tracks[state->trackCount++] = track;
    const f32 first = AnimTrack_KeyTime(track, 0), last = AnimTrack_KeyTime(track, track->keyCount - 1u);
    if (first < state->start) state->start = first;
    if (last > state->end) state->end = last;
    // Loop mode 1 exactly, before or after the keys.
    if ((track->flags & ANIMTRACK_PRELOOP) == 1 || ((track->flags & ANIMTRACK_POSTLOOP) >> 2) == 1) state->loop = 1;
  }
  return int(state->trackCount);
}

// ---- The controller ----------------------------------------------------------------

AnimCtrl2::AnimCtrl2(const AnimStateRom* state, const V_t* pos, const Q_t* rot) : sound_(nullptr), owner_(nullptr) {
  Init(state, pos, rot);
}

AnimCtrl2::~AnimCtrl2() { StopSound(); }

void AnimCtrl2::Init(const AnimStateRom* state, const V_t* pos, const Q_t* rot) {
  dirty_ = 1;
  // The count is capped at the size of the track array, and unused places are set to null.
  trackCount_ = state->trackCount <= u32(ANIMSTATE_MAX_TRACKS) ? state->trackCount : u32(ANIMSTATE_MAX_TRACKS);
  for (u32 i = 0; i < ANIMSTATE_MAX_TRACKS; ++i) {
    tracks_[i] = i < trackCount_ ? state->tracks[i] : nullptr;
    cursors_[i] = 0;
  }
  position_ = pos ? *pos : V_t{0.0f, 0.0f, 0.0f};
  scale_ = {1.0f, 1.0f, 1.0f};
  rotation_ = rot ? *rot : Q_t{0.0f, 0.0f, 0.0f, 1.0f};
  Mtx_QV(&matrix_, &rotation_, &position_);
  notes_ = 0;
  speed_ = 1.0f;
  soundStarted_ = 0;
  TimeCtrl_Init(&clock_, state->start, state->end);
  clock_.loops = state->loop ? 0.0f : 1.0f;
  // A step of zero samples the tracks once, so the matrix holds the first pose before the first
  // real update.
  Update(0.0f);
}

void AnimCtrl2::Update(float dt) {
  // The note bits describe this update alone, so a caller has to read them before the next one.
  notes_ = 0;
  if (!(clock_.flags & TIMECTRL_STOPPED)) {
    const f32 before = clock_.time;
    TimeCtrl_Update(&clock_, dt * speed_);
    const bool reverse = clock_.flags & TIMECTRL_REVERSE;
    // Time moving against the direction of play means the clock has wrapped, such as from 1.9 to
    // 0.2 going forward. With the flag cleared, a sound still playing from the last pass is not
    // cut off when its note comes round again.
    if ((!reverse && clock_.time < before) || (reverse && clock_.time > before)) soundStarted_ = 0;
    if (clock_.flags & TIMECTRL_STOPPED) {
      StopSound();
      // Without this the return below would skip the last pose, as the clock has only just
      // stopped.
      dirty_ = 1;
    }
  } else {
    StopSound();
  }
  if ((clock_.flags & TIMECTRL_STOPPED) && !dirty_) {
    if (sound_) msSound.move(sound_, &position_);
    return;
  }

  // The clock counts from 0, while the keys use the animation's own times.
  f32 t = clock_.start + clock_.time;
  bool scaled = false;
  for (u32 i = 0; i < trackCount_; ++i) {
    const AnimTrack* track = tracks_[i];
    f32 out[7];
    switch (RoleOf(track)) {
      case ROLE_POSITION:
        // A type without an interpolator samples nothing: the position stays.
        if (!AnimKeyType_Interpolator(track->keyType)) break;
        AnimTrack_Interp(track, &cursors_[i], &t, out);
        position_ = {out[0], out[1], out[2]};
        dirty_ = 1;
        break;
      case ROLE_ROTATION:
        AnimTrack_Interp(track, &cursors_[i], &t, out);
        rotation_ = {out[0], out[1], out[2], out[3]};
        dirty_ = 1;
        break;
      case ROLE_SCALE:
        AnimTrack_Interp(track, &cursors_[i], &t, out);
        scale_ = {out[0], out[1], out[2]};
        scaled = true;
        dirty_ = 1;
        break;
      case ROLE_NOTES: {
        int fired = 0;
        // Passes the time before and after the step so that notes in between can fire. The
        // callback runs inside this loop, before the matrix is rebuilt, so a spawn uses the matrix
        // as it stood before this update.
        Notetrack_Interp(track, t, clock_.start + clock_.prevTime, clock_.length, &fired, NoteTrackCB, this,
                         (clock_.flags & TIMECTRL_REVERSE) ? 1 : 0);
        notes_ |= u32(fired);
        break;
      }
      case ROLE_NONE:
        break;
    }
  }
  if (dirty_) {
    Mtx_QV(&matrix_, &rotation_, &position_);
    if (scaled) {
      // S x M with S diagonal scales the rows of M.
      for (int c = 0; c < 3; ++c) {
        matrix_.m[c] *= scale_.x;
        matrix_.m[4 + c] *= scale_.y;
        matrix_.m[8 + c] *= scale_.z;
      }
    }
    dirty_ = 0;
  }
  if (sound_) msSound.move(sound_, &position_);
}

void AnimCtrl2::Play(float loops) { TimeCtrl_Cmd(&clock_, TIMECTRL_PLAY, loops); }
void AnimCtrl2::PlayTo(float fraction) { TimeCtrl_Cmd(&clock_, TIMECTRL_PLAYTO, fraction); }
void AnimCtrl2::PlayToShortest(float fraction) { TimeCtrl_Cmd(&clock_, TIMECTRL_PLAYTOSHORTEST, fraction); }

void AnimCtrl2::Set(float fraction) {
  TimeCtrl_Cmd(&clock_, TIMECTRL_SET, fraction);
  // A stopped clock would otherwise make Update return before it samples the new time.
  dirty_ = 1;
}

void AnimCtrl2::Stop() {
  TimeCtrl_Cmd(&clock_, TIMECTRL_STOP, 1.0f);
  StopSound();
}

void AnimCtrl2::SetAnimSpeed(float s) {
  TimeCtrl_Cmd(&clock_, TIMECTRL_DIRECTION, s);
  // The sign goes to the clock as its direction and only the size is kept here, so the step in
  // Update is never scaled by a negative speed.
  speed_ = std::fabs(s);
}

const AnimTrack* AnimCtrl2::GetTrackPosition() const {
  for (u32 i = 0; i < trackCount_; ++i)
    if (RoleOf(tracks_[i]) == ROLE_POSITION) return tracks_[i];
  return nullptr;
}

// An animation of zero length, such as one with a single key time, reports 0 instead of dividing
// by zero.
float AnimCtrl2::UnitTime() const { return clock_.length != 0.0f ? clock_.time / clock_.length : 0.0f; }

void AnimCtrl2::Save(TimeCtrlSave* save) const { TimeCtrl_Save(&clock_, save); }

void AnimCtrl2::Load(const TimeCtrlSave* save) {
  TimeCtrl_Load(&clock_, save);
  dirty_ = 1;
}

void AnimCtrl2::StopSound() {
  if (!sound_) return;
  msSound.stop(sound_);
  // Clearing the handle makes repeated calls harmless; Update calls this again each time it finds
  // the clock stopped.
  sound_ = nullptr;
}

void AnimCtrl2::NoteTrackCB(const KeyNote* note, void* user) { static_cast<AnimCtrl2*>(user)->OnNote(note); }

// The note's script call was queued by Notetrack_Interp already.
void AnimCtrl2::OnNote(const KeyNote* note) {
  if (const u32 spawn = note->spawn) {
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&matrix_, int(spawn), 0, 0, 0, nullptr);
    // The controller keeps no hold on what it spawns and gives its reference back at once.
    if (c) c->Release();
  }
  // With no owner set, the message is dropped.
  if (const u32 msg = note->message; msg && owner_) owner_->SendMsg(int(msg), 0);
  if (const u32 sound = note->sound) {
    // A sound note works as a switch: the first starts the sound and a second in the same pass
    // stops it. After a wrap soundStarted_ is 0, so the note leaves a running sound alone and a
    // looping animation does not restart it.
    if (!sound_) {
      FMOD::Event* started = nullptr;
      msSound.start(int(sound), &position_, &started);
      sound_ = started;
      soundStarted_ = 1;
    } else if (soundStarted_) {
      StopSound();
    }
  }
}
