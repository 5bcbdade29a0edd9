/*
 * Turns a sound number into a running kit event or a queued spoken line. Events start in the
 * caller's own call: the record is looked up and made ready, its event is fetched from the bank's
 * project, and music and remote-speaker events are noted in small tables on the shared emitter.
 * Spoken lines only reserve a ring slot, and the periodic update plays them later, when their
 * sub-sound is open. That same update frees finished music, switches remote speakers off and
 * recovers from disc errors. Banks are looked up through the record at each use, so no bank
 * pointer is kept between updates.
 */
#include "sound/SoundEmitter.h"

#include <cstdio>

#include "core/ReverseCrc32Mgr.h"
#include "core/Singleton.h"
#include "sdk/os/OS.h"
#include "sound/SoundBank.h"
#include "sound/SoundGroup.h"
#include "sound/SoundInfo.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

const char* const g_VoStrings[12] = {"eng", "ger", "spa", "fre", "ita", "dut",
                                     "dan", "nor", "fin", "swe", "jap", "rus"};

SoundEmitter* SoundEmitter::mpSoundEmitter = nullptr;

namespace {

// Remote speaker commands.
enum : s32 { kSpeakerOn = 0, kSpeakerOff = 1 };
// Drive statuses that mean the disc cannot be read until the player acts.
bool DriveLost(s32 status) { return status == 4 || status == 6 || status == 11; }

// Reads the instance pointer as it stands, so the result can be null. Update checks it once for
// the three upkeep passes, which then use it unchecked.
SoundMgr* Mgr() { return Sounds::m_instance; }

// The record's bank, looked up each time as the record does: the voice-over
// bank is replaced at every mission start.
SoundBank* BankOf(const SoundInfo* info) {
  SoundMgr* mgr = Mgr();
  // A swap group of -1 marks a voice-over line, whose bank is looked up under the default Crc32
  // instead of a project name.
  return mgr ? mgr->GetBank(info->mSwapGroup == -1 ? Crc32() : info->mProject) : nullptr;
}

// The event project a record's events come from, or null (voice-over lines
// have none).
FMOD::EventProject* ProjectOf(const SoundInfo* info) {
  SoundBank* bank = BankOf(info);
  return bank ? bank->mpEventProject : nullptr;
}

// The kit group of the record's place in its bank's list, or null.
FMOD::EventGroup* GroupOf(const SoundInfo* info) {
  FMOD::EventProject* project = ProjectOf(info);
  FMOD::EventGroup* group = nullptr;
  if (project) project->getGroupByIndex(info->mSwapGroup, false, &group);
  return group;
}

// The music flag belongs to the event group, not to the single sound. The place must lie inside
// both the descriptor's list and the bank's kMaxGroups, and without a list the answer is no.
bool IsMusic(const SoundInfo* info) {
  SoundBank* bank = BankOf(info);
  const SoundEventGroupsDesc* list = bank ? bank->GroupList() : nullptr;
  if (!list || info->mSwapGroup < 0) return false;
  const u32 position = u32(info->mSwapGroup);
  return position < u32(list->count) && position < SoundBank::kMaxGroups && u32(list->groups[position].music) != 0;
}

// The sound as the "sounds" descriptor wrote it, and where: "\"launch\"
// (\"global/scripts/sounds.ddf\" line 13)".
struct Said {
  // The text lives inside the object, so a temporary Said(info) passed to OSReport stays valid
  // until that call returns. Text that is too long is cut at 511 characters.
  char text[512];
  explicit Said(const SoundInfo* info) {
    char place[256];
    info->Place(place, sizeof place);
    if (info->Text()[0])
      std::snprintf(text, sizeof text, "\"%s\"%s%s%s", info->Text(), place[0] ? " (" : "", place, place[0] ? ")" : "");
    else
      std::snprintf(text, sizeof text, "0x%08X", info->mName.GetValue());
  }
};

// Says once why a sound the descriptors give cannot be made ready, where the
// reason is a slip of the disc's files rather than a load still to come (the
// bank or its group loading, a swap group not asked for yet) or one the bank
// has said itself.
void SayNotReady(SoundInfo* info) {
  SoundMgr* mgr = Mgr();
  if (!mgr || !mgr->mInitialised) return;
  // The checks run from the outermost cause inwards, and each returns once it applies, so one
  // sound is not reported for a later reason that merely follows from an earlier one. FirstSaid
  // keeps a separate mark for each reason.
  if (!info->mpGroup) {
    if (info->FirstSaid(SoundInfo::SAID_GROUP))
      OSReport(
          "SoundEmitter: sound %s stands in group \"%s\", which \"soundsettings\" does not name; nothing plays in "
          "its place\n",
          Said(info).text, info->GroupText());
    return;
  }
  // Voice-over lines end here, since what follows concerns event projects and their group lists.
  if (info->mSwapGroup == -1) return;
  SoundBank* bank = BankOf(info);
  if (!bank) {
    if (!info->FirstSaid(SoundInfo::SAID_BANK)) return;
    const SoundBank* held = mgr->HeldEventBank();
    // Separates a project that has an entry but is not the one held from a project without any
    // entry, because the two call for different corrections in the descriptors.
    if (held && mgr->IsUnheldBank(info->mProject))
      OSReport(
          "SoundEmitter: sound %s names project \"%s\", whose \"sfxbanks\" entry is not held: the game holds one "
          "event bank, \"%s\"; nothing plays in its place\n",
          Said(info).text, info->ProjectText(), held->mPath);
    else
      OSReport(
          "SoundEmitter: sound %s names project \"%s\", which no \"sfxbanks\" entry loads; nothing plays in its "
          "place\n",
          Said(info).text, info->ProjectText());
    return;
  }
  const SoundEventGroupsDesc* list = bank->GroupList();
  // With 8 groups listed, 0 to 7 pass and 8 is reported. The unsigned comparison also catches
  // negative values: -2 becomes 4294967294. A list that is still null says nothing.
  if (list && u32(info->mSwapGroup) >= u32(list->count) && info->FirstSaid(SoundInfo::SAID_LIST))
    OSReport(
        "SoundEmitter: sound %s names event group %d (swpgroupid), which \"sfxeventgroups\" \"%s\" does not "
        "list (it lists %u); nothing plays in its place\n",
        Said(info).text, info->mSwapGroup, info->ProjectText(), u32(list->count));
}

}  // namespace

void VtToFmod(const V_t* from, FMOD_VECTOR* to) {
  *to = from ? FMOD_VECTOR{from->x, from->y, from->z} : FMOD_VECTOR{0, 0, 0};
}

void FmodToVt(const FMOD_VECTOR* from, V_t* to) { *to = from ? V_t{from->x, from->y, from->z} : V_t{0, 0, 0}; }

SoundListener::SoundListener(const V_t* position, const V_t* forward, const V_t* up, const V_t* velocity) {
  SetPosition(position, forward, up);
  mVelocity = velocity ? *velocity : V_t{};
}

void SoundListener::SetPosition(const V_t* position, const V_t* forward, const V_t* up) {
  mPosition = position ? *position : V_t{};
  mForward = forward ? *forward : V_t{};
  mUp = up ? *up : V_t{};
}

// Calling it again keeps the existing emitter together with its rings.
void SoundEmitter::Create() {
  if (!mpSoundEmitter) mpSoundEmitter = new SoundEmitter;
}

void SoundEmitter::Destroy() {
  for (s32 r = 0; r < kRemotes; ++r) FMOD_Wii_Controller_Command(r, kSpeakerOff);
  delete mpSoundEmitter;
  mpSoundEmitter = nullptr;
}

// Both rings hold bare SoundInfo pointers that the next Update would follow, so this has to run
// before the records are deleted. The remote slots hold events only and are left alone, as are the
// ring positions.
void SoundEmitter::ForgetRecords() {
  if (!mpSoundEmitter) return;
  for (MusicEntry& entry : mpSoundEmitter->mMusic) entry = {};
  for (VoRequest& slot : mpSoundEmitter->mVo) slot = {};
}

// ---- Events -------------------------------------------------------------------

int SoundEmitter::Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** handle) {
  // A handle that is already set is refused and left untouched, so a caller must null its handle
  // before it can start another sound with it.
  if (!handle || *handle) return 0;
  SoundMgr* mgr = Sounds::Instance();
  SoundInfo* info = mgr->GetSoundInfo(Crc32(sound));
  if (!info) {
    mgr->SayUnknownSound(Crc32(sound), ReverseCrc32MgrSingleton::Instance()->Find(Crc32(sound)), nullptr);
    return 0;
  }
  // A record that is not ready is not queued. The caller gets 0 and has to call again if it still
  // wants the sound.
  if (!info->MakeReady()) {
    SayNotReady(info);
    return 0;
  }
  FMOD::EventProject* project = ProjectOf(info);
  if (!project) return 0;
  // What is set on the information handle becomes the instance's own.
  if (project->getEventByProjectID(u32(info->mIndex), FMOD_EVENT_INFOONLY, handle) == FMOD_ERR_EVENT_NOTFOUND) {
    if (info->FirstSaid(SoundInfo::SAID_EVENT))
      OSReport("SoundEmitter: sound %s names event %d, which \"%s\" does not hold; nothing plays in its place\n",
               Said(info).text, info->mIndex, info->mpBank ? info->mpBank->mPath : "");
    *handle = nullptr;
    return 0;
  }
  // Only events in 3D mode take a position. The mode stays 0 when the property cannot be read,
  // which skips the placing.
  s32 mode = 0;
  if (*handle && (*handle)->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode, false) == FMOD_OK &&
      mode == s32(FMOD_3D)) {
    FMOD_VECTOR pos, vel;
    VtToFmod(position, &pos);
    VtToFmod(velocity, &vel);
    (*handle)->set3DAttributes(&pos, &vel, nullptr);
  }
  // The information handle must not stay in the caller's hands: a handle
  // that is not null refuses every later start.
  if (project->getEventByProjectID(u32(info->mIndex), FMOD_EVENT_NONBLOCKING, handle) != FMOD_OK || !*handle) {
    *handle = nullptr;
    return 0;
  }
  // The bookkeeping works on the fetched instance before start(), so the remote speaker property
  // is already set when the event begins. Without an emitter the event still starts, but it is
  // neither tracked as music nor routed.
  if (SoundEmitter* self = mpSoundEmitter) {
    if (IsMusic(info)) {
      // The ring has four places, so the index runs 0, 1, 2, 3 and back to 0. A fifth music start
      // takes the place of the oldest entry, whose event is then no longer watched by UpdateMusic.
      self->mMusic[self->mMusicIndex] = {*handle, info, 0};
      self->mMusicIndex = s8((self->mMusicIndex + 1) % kMusicSlots);
    }
    self->RouteToRemotes(sound, *handle);
  }
  (*handle)->start();
  return 1;
}

// A looping sound leaves the flags set for the next one-shot.
void SoundEmitter::RouteToRemotes(int sound, FMOD::Event* event) {
  // Each armed remote has its speaker switched on and the event remembered, so that UpdateRemotes
  // can switch it off again. Clearing the flag makes the request count for one event only.
  for (s32 r = 0; r < kRemotes; ++r) {
    if (!mPlayOnRemote[r] || IsLooping(sound)) continue;
    FMOD_Wii_Controller_Command(r, kSpeakerOn);
    event->setPropertyByIndex(FMOD_EVENTPROPERTY_REMOTE_SPEAKER, &r, true);
    mRemoteEvents[r] = event;
    mPlayOnRemote[r] = 0;
  }
}

void SoundEmitter::Stop(FMOD::Event** handle, int fade) {
  // The kit's argument means "stop immediately", the reverse of fade: fade 0 passes true and cuts
  // the sound, while any other value passes false and lets it fade out.
  if (handle && *handle) (*handle)->stop(fade == 0);
}

void SoundEmitter::SetVolume(float volume, FMOD::Event** handle) {
  if (handle && *handle) (*handle)->setVolume(volume);
}

float SoundEmitter::GetVolume(FMOD::Event** handle) {
  f32 volume = 0.0f;
  if (handle && *handle) (*handle)->getVolume(&volume);
  return volume;
}

void SoundEmitter::SetPitch(float pitch, FMOD::Event** handle) {
  if (handle && *handle) (*handle)->setPitch(pitch, FMOD_EVENT_PITCHUNITS_OCTAVES);
}

// The value cannot be handed straight back to SetPitch: with eight octaves spread over -1 to 1,
// one octave up is 0.25 here but 1.0 there. A null handle gives 0.
float SoundEmitter::GetPitch(FMOD::Event** handle) {
  f32 pitch = 0.0f;
  if (handle && *handle) (*handle)->getPitch(&pitch, FMOD_EVENT_PITCHUNITS_RAW);
  return pitch;
}

// Asks for the event's information only and without disc access, so no instance is started. An
// unknown sound, or one whose project is not there, counts as not looping.
bool SoundEmitter::IsLooping(int sound) {
  SoundMgr* mgr = Mgr();
  SoundInfo* info = mgr ? mgr->GetSoundInfo(Crc32(sound)) : nullptr;
  FMOD::EventProject* project = info ? ProjectOf(info) : nullptr;
  if (!project) return false;
  FMOD::Event* event = nullptr;
  if (project->getEventByProjectID(u32(info->mIndex), FMOD_EVENT_INFOONLY | FMOD_EVENT_NODISK, &event) != FMOD_OK ||
      !event)
    return false;
  // Preset to one-shot, so a property that cannot be read also gives "not looping".
  s32 oneShot = 1;
  event->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot, false);
  return oneShot != 1;
}

bool SoundEmitter::IsPlaying(FMOD::Event** handle) {
  if (!handle || !*handle) return false;
  FMOD_EVENT_STATE state = 0;
  return (*handle)->getState(&state) != FMOD_OK || (state & FMOD_EVENT_STATE_PLAYING) != 0;
}

void SoundEmitter::SetPosition(const V_t* position, FMOD::Event** handle) {
  if (!handle || !*handle) return;
  FMOD_VECTOR pos;
  VtToFmod(position, &pos);
  (*handle)->set3DAttributes(&pos, nullptr, nullptr);
}

void SoundEmitter::PlaySoundOnRemote(int remote) {
  if (mpSoundEmitter && remote >= 0 && remote < kRemotes) mpSoundEmitter->mPlayOnRemote[remote] = 1;
}

void SoundEmitter::RemoteSpeakerEnable(int on) {
  for (s32 r = 0; r < kRemotes; ++r) FMOD_Wii_Controller_Command(r, on ? kSpeakerOn : kSpeakerOff);
}

// ---- Upkeep ----------------------------------------------------------------------

void SoundEmitter::Update() {
  // Both the emitter and the manager must exist, because the passes below use the manager without
  // testing it again.
  SoundEmitter* self = mpSoundEmitter;
  if (!self || !Mgr()) return;
  self->UpdateRemotes();
  self->UpdateMusic();
  self->UpdateVoiceOver();
}

void SoundEmitter::UpdateRemotes() {
  for (s32 r = 0; r < kRemotes; ++r) {
    FMOD::Event*& event = mRemoteEvents[r];
    FMOD_EVENT_STATE state = 0;
    if (!event || event->getState(&state) != FMOD_OK || (state & FMOD_EVENT_STATE_PLAYING)) continue;
    FMOD_Wii_Controller_Command(r, kSpeakerOff);
    event = nullptr;
  }
}

// An entry is in one of three states: waiting for a restart, watched while its event is set, or
// idle with a null event. An idle entry keeps its sound pointer but is skipped until Start reuses
// it.
void SoundEmitter::UpdateMusic() {
  SoundMgr* mgr = Mgr();
  for (MusicEntry& entry : mMusic) {
    if (entry.restart) {
      SoundBank* bank = BankOf(entry.sound);
      // Nothing is fetched again while the bank is still going through its own disc recovery; the
      // entry keeps its restart mark and is looked at in the next update.
      if (!bank || bank->mDiscStage != SoundBank::DISC_NONE) continue;
      // The group's old data is released and the old handle dropped before the event is requested
      // anew, so the restart does not run on what was loaded before the error.
      if (FMOD::EventGroup* group = GroupOf(entry.sound)) group->freeEventData(nullptr, false);
      entry.event = nullptr;
      if (bank->mpEventProject)
        bank->mpEventProject->getEventByProjectID(u32(entry.sound->mIndex), FMOD_EVENT_NONBLOCKING, &entry.event);
      // Until the kit can fetch it again the handle is null and answers so.
      FMOD_RESULT r = entry.event ? entry.event->start() : FMOD_ERR_INVALID_HANDLE;
      // An invalid handle leaves the mark set, so the next update repeats the whole attempt. Other
      // results end the restart.
      if (r != FMOD_ERR_INVALID_HANDLE) entry.restart = 0;
      continue;
    }
    if (!entry.event) continue;
    FMOD_EVENT_STATE state = 0;
    FMOD_RESULT r = entry.event->getState(&state);
    if (r != FMOD_ERR_INVALID_HANDLE && (state & FMOD_EVENT_STATE_PLAYING)) {
      // Music that still counts as playing may be starved by the drive. Statuses 4, 6 and 11 raise
      // the error and 0 withdraws it; any other status leaves it as it was.
      const s32 status = FMOD_Wii_GetDriveStatus();
      if (DriveLost(status)) mgr->CallDVDError(SoundMgr::DVD_ERROR_MUSIC);
      if (status == 0) mgr->CancelDVDError(SoundMgr::DVD_ERROR_MUSIC);
      continue;
    }
    // Reached when the event no longer plays, whether it ended or was lost. Its data is freed in
    // both cases, and only an ejected disc marks the entry for a restart, which uses the sound
    // pointer kept in it.
    if (FMOD::EventGroup* group = GroupOf(entry.sound)) group->freeEventData(entry.event, false);
    entry.event = nullptr;
    if (r == FMOD_ERR_DISK_EJECTED) {
      entry.restart = 1;
      mgr->CallDVDError(SoundMgr::DVD_ERROR_MUSIC);
    }
  }
}

// ---- Voice-over ---------------------------------------------------------------------

void SoundEmitter::Start(int sound, FMOD::Channel** handle) {
  // Takes the next ring slot and asks the voice-over stream for the line's sub-sound. The slot
  // keeps the address of the caller's handle and PlayLine writes the channel through it in a later
  // update, so that variable must stay alive until the slot is freed.
  SoundEmitter* self = mpSoundEmitter;
  SoundMgr* mgr = Sounds::Instance();
  if (!self || !handle || *handle) return;
  VoRequest& slot = self->mVo[self->mVoIndex];
  if (slot.sound) return;  // the ring wrapped onto a line still in progress
  SoundInfo* info = mgr->GetSoundInfo(Crc32(sound));
  // A line that cannot be made ready is dropped: keeping its slot would
  // leave it waiting on a sub-sound that never comes.
  if (!info || !info->MakeReady()) return;
  SoundBank* vo = BankOf(info);
  FMOD::Sound* stream = vo ? vo->mpStream : nullptr;
  if (!stream) return;
  // Filled before the request, because getSubSound writes its result straight into the slot.
  slot = {nullptr, handle, info, 0, 0};
  FMOD_RESULT r = stream->getSubSound(info->mIndex, &slot.subSound);
  FMOD_OPENSTATE openState = FMOD_OPENSTATE_ERROR;
  u32 percent = 0;
  bool starving = false;
  FMOD_RESULT r2 = stream->getOpenState(&openState, &percent, &starving);
  // After an ejected disc the line is kept rather than dropped: the slot stays taken with its
  // error mark, the bank is told to reload, and UpdateVoiceOver picks the line up afterwards.
  if (r2 == FMOD_ERR_DISK_EJECTED && openState == FMOD_OPENSTATE_ERROR) {
    slot.discError = 1;
    vo->GotoDvdErrorStateAndReload();
    mgr->CallDVDError(SoundMgr::DVD_ERROR_VO);
  } else if (r != FMOD_OK || !slot.subSound) {
    // Not ready yet, or a line the stream does not have: dropped, not retried.
    s32 lines = 0;
    // The line count is consulted only once the stream is open. With 40 lines, 0 to 39 are held
    // and 40 is reported; a stream still opening drops the line without a word.
    if (openState == FMOD_OPENSTATE_READY && stream->getNumSubSounds(&lines) == FMOD_OK &&
        (info->mIndex < 0 || info->mIndex >= lines) && info->FirstSaid(SoundInfo::SAID_LINE))
      OSReport(
          "SoundEmitter: voice-over line %s is line %d, which \"%s\" does not hold (it holds %d); nothing is "
          "said in its place\n",
          Said(info).text, info->mIndex, vo->mPath, lines);
    // The index has not moved yet, so the next Start uses this same slot.
    slot = {};
    return;
  }
  self->mVoIndex = s8((self->mVoIndex + 1) % kVoSlots);
}

void SoundEmitter::UpdateVoiceOver() {
  SoundMgr* mgr = Mgr();
  for (VoRequest& slot : mVo) {
    if (!slot.sound) continue;
    // The sub-sound fetched before the error belonged to the old stream, so the slot waits for the
    // reloaded bank and fetches it again from the new one. Until that succeeds the line is passed
    // over and the error stays up.
    if (slot.discError) {
      SoundBank* vo = mgr->mpVOBank;
      if (!vo || vo->GetState() != SoundBank::STATE_READY || !vo->mpStream ||
          vo->mpStream->getSubSound(slot.sound->mIndex, &slot.subSound) != FMOD_OK)
        continue;
      mgr->CancelDVDError(SoundMgr::DVD_ERROR_VO);
      slot.discError = 0;
    }
    // Preset to the error state so that a slot without a sub-sound cannot pass for a ready one.
    FMOD_OPENSTATE openState = FMOD_OPENSTATE_ERROR;
    u32 percent = 0;
    bool starving = false;
    FMOD_RESULT r =
        slot.subSound ? slot.subSound->getOpenState(&openState, &percent, &starving) : FMOD_ERR_INVALID_HANDLE;
    // A slot can come here both before its line is played and afterwards; PlayLine tells the two
    // apart by the playing mark.
    if (openState == FMOD_OPENSTATE_READY && slot.subSound) {
      PlayLine(slot);
    } else if (openState == FMOD_OPENSTATE_SEEKING || openState == FMOD_OPENSTATE_STREAMING) {
      const s32 status = FMOD_Wii_GetDriveStatus();
      if (DriveLost(status)) mgr->CallDVDError(SoundMgr::DVD_ERROR_VO);
      if (status == 0) mgr->CancelDVDError(SoundMgr::DVD_ERROR_VO);
    } else if (r == FMOD_ERR_DISK_EJECTED) {
      // The slot keeps its sound and handle, so once the bank is ready again the same line is
      // opened without the caller asking twice.
      if (SoundBank* vo = mgr->mpVOBank) vo->GotoDvdErrorStateAndReload();
      mgr->CallDVDError(SoundMgr::DVD_ERROR_VO);
      slot.discError = 1;
    } else if (r == FMOD_ERR_INVALID_HANDLE) {
      slot = {};  // its stream went with the bank it came from
    }
  }
}

// Plays the line once; then frees its slot when its channel is gone (the
// line ended and its channel was taken again), not when it is merely silent.
void SoundEmitter::PlayLine(VoRequest& slot) {
  if (slot.playing) {
    bool playing = false;
    // A null handle frees the slot too, whether playSound gave no channel or the caller cleared
    // its variable.
    if (!*slot.handle || (*slot.handle)->isPlaying(&playing) == FMOD_ERR_INVALID_HANDLE) slot = {};
    return;
  }
  SoundMgr* mgr = Mgr();
  slot.subSound->setMode(FMOD_LOOP_OFF);
  if (mgr->mpSystem) mgr->mpSystem->playSound(FMOD_CHANNEL_FREE, slot.subSound, false, slot.handle);
  SoundGroup* dialog = slot.sound->mpGroup;
  // The line plays as a plain channel outside the event categories, so joining the group's channel
  // group is what puts it under that group's volume and pause.
  if (*slot.handle && dialog && dialog->mpChannelGroup) (*slot.handle)->setChannelGroup(dialog->mpChannelGroup);
  slot.playing = 1;
}

void SoundEmitter::Stop(FMOD::Channel** handle) {
  if (handle && *handle) (*handle)->stop();
}

// Anything the kit cannot answer counts as not playing here, the opposite of the event version
// above, which then answers true.
bool SoundEmitter::IsPlaying(FMOD::Channel** handle) {
  bool playing = false;
  return handle && *handle && (*handle)->isPlaying(&playing) == FMOD_OK && playing;
}

bool SoundEmitter::IsPositional(FMOD::Channel** handle) {
  FMOD_MODE mode = 0;
  if (!handle || !*handle) return false;
  (*handle)->getMode(&mode);
  return mode == FMOD_3D;
}

void SoundEmitter::SetPosition(const V_t* position, FMOD::Channel** handle) {
  if (!handle || !*handle) return;
  FMOD_VECTOR pos;
  VtToFmod(position, &pos);
  (*handle)->set3DAttributes(&pos, nullptr);
}

}  // namespace Ostvale::Sound
