/*
 * Plays and queues voice lines through a fixed set of slots, one per speaker, found by the address
 * of the speaker's position. Play and QueuePlay find or claim a slot, ask the speaker's script
 * which sound fits the tag, and start it through the gpOps table. Update then moves the playing
 * sounds along, starts the next waiting line when one ends, and releases the slot and runs its
 * callback once nothing waits. Script runs inside both the lookup and the callbacks and may call
 * back in here, so slot state is settled before or rechecked after such calls. Create must come
 * first; without an instance the calls do nothing.
 */
#include "ai/AiVoManager.h"

#include "script/ScriptMgr.h"
#include "script/TarnikObject.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundInfo.h"
#include "sound/SoundMgr.h"

using Ostvale::Sound::SoundEmitter;

AiVoManager* AiVoManager::mpInstance = nullptr;

namespace {

int SubtitleOfSound(int sound) {
  Ostvale::Sound::SoundMgr* mgr = Ostvale::Sound::Sounds::m_instance;
  if (!mgr) return 0;
  const Ostvale::Sound::SoundInfo* info = mgr->GetSoundInfo(Ostvale::Crc32(sound));
  return info ? int(info->mSubtitle.GetValue()) : 0;
}

// The subtitle manager is the screen layer's: the game hands its calls down.
void (*gpSubtitleStart)(int) = nullptr;
void (*gpSubtitleStop)() = nullptr;

// The entries are matched to AiVoSoundOps by position, so their order must follow the fields of
// that struct.
const AiVoSoundOps kSoundLayer = {
    [](int sound, FMOD::Channel** channel) { SoundEmitter::Start(sound, channel); },
    [](FMOD::Channel** channel) { SoundEmitter::Stop(channel); },
    [](FMOD::Channel** channel) { return SoundEmitter::IsPlaying(channel); },
    [](FMOD::Channel** channel) { return SoundEmitter::IsPositional(channel); },
    [](const V_t* position, FMOD::Channel** channel) { SoundEmitter::SetPosition(position, channel); },
    SubtitleOfSound,
    [](int stringId) {
      if (gpSubtitleStart) gpSubtitleStart(stringId);
    },
    [] {
      if (gpSubtitleStop) gpSubtitleStop();
    },
};

// Not null at any time, as SetSoundOps puts the sound layer back for a null record; the calls
// through it need no check.
const AiVoSoundOps* gpOps = &kSoundLayer;

// A lookup's answer for a tag the speaker has no line for.
const u32 kIgnored = Ostvale::Crc32("ignored").GetValue();

void Unlock(VM::VMObject*& callback) {
  if (callback && VM::maObjects) VM::UnlockObject(callback);
  callback = nullptr;
}

// Taken out of its holder before it runs, so that a line the callback starts
// for the same speaker keeps its own callback.
void RunAndRelease(VM::VMObject*& held) {
  VM::VMObject* callback = held;
  held = nullptr;
  if (!callback || !VM::maObjects) return;
  DScriptMgr::CallWith(callback, nullptr, 0);
  VM::UnlockObject(callback);
}

void StopChannel(AiVoManager::VOInfo& slot) {
  if (slot.channel) gpOps->stop(&slot.channel);
  slot.channel = nullptr;
}

// A line that has ended with nothing queued behind it does not count, so its slot can be claimed
// even before Update has released it.
bool Busy(AiVoManager::VOInfo& slot) {
  return (slot.key && slot.channel && gpOps->isPlaying(&slot.channel)) || slot.queueCount > 0;
}

// Leaves the channel and the callback alone: callers stop the channel beforehand and deal with the
// callback themselves.
void FreeSlot(AiVoManager::VOInfo& slot) {
  slot.key = nullptr;
  slot.stopped = 1;
  slot.queueCount = 0;
  for (auto& q : slot.queue) q = {};
}

}  // namespace

void AiVoManager::SetSubtitleCalls(void (*start)(int stringId), void (*stop)()) {
  gpSubtitleStart = start;
  gpSubtitleStop = stop;
}

void AiVoManager::SetSoundOps(const AiVoSoundOps* ops) { gpOps = ops ? ops : &kSoundLayer; }

void AiVoManager::Create() {
  if (mpInstance) return;
  mpInstance = new AiVoManager;
  for (VOInfo& slot : mpInstance->maSlots) {
    slot = {};
    slot.stopped = 1;
  }
}

void AiVoManager::Destroy() {
  if (!mpInstance) return;
  // Must come before the delete, as Flush works on the slots of the live instance.
  Flush();
  delete mpInstance;
  mpInstance = nullptr;
}

void AiVoManager::Flush() {
  if (!mpInstance) return;
  for (VOInfo& slot : mpInstance->maSlots) {
    StopChannel(slot);
    Unlock(slot.callback);
    FreeSlot(slot);
  }
}

AiVoManager::VOInfo* AiVoManager::Find(const V_t* position) {
  if (!mpInstance || !position) return nullptr;
  for (VOInfo& slot : mpInstance->maSlots)
    if (slot.key == position) return &slot;
  return nullptr;
}

AiVoManager::VOInfo* AiVoManager::AddInfo(const V_t* position, int stopped) {
  if (!mpInstance || !position) return nullptr;
  for (VOInfo& slot : mpInstance->maSlots) {
    if (Busy(slot)) continue;
    // Drops the handle of an ended line of the previous holder, so that the new speaker does not
    // seem to be playing it. A callback still in the slot is left to the caller.
    StopChannel(slot);
    slot.stopped = u32(stopped);
    slot.key = position;
    return &slot;
  }
  return nullptr;
}

u32 AiVoManager::GetSoundInfo(VM::VMObject* lookupTable, VM::VMObject* speakerTable, Ostvale::Crc32 tag, int) {
  if (!lookupTable || !VM::maObjects) return 0;
  const int base = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(base, 3)) {
    VM::Error("AiVoManager::GetSoundInfo - Error, no stack room for the lookup\n");
    return 0;
  }
  // The call takes two arguments, the tag at base and the speaker's table or nil at base + 1, and
  // answers at base + 2. That third place is set to nil first, so an old stack value cannot pass
  // for a sound.
  VM::SetUserdata(base, tag.GetValue());
  if (speakerTable)
    VM::SetTable(base + 1, speakerTable);
  else
    VM::SetNil(base + 1);
  VM::SetNil(base + 2);
  VM::Call(lookupTable, base, 2, base + 2);
  const VM::VarType* result = VM::GetStack(base + 2);
  if (result->type == VM::TYPE_NIL || result->payload == kIgnored) return 0;
  return result->payload;
}

void AiVoManager::StartLine(VOInfo& slot, u32 sound) {
  gpOps->start(int(sound), &slot.channel);
  if (const int subtitle = gpOps->subtitleOf(int(sound))) {
    gpOps->subtitleStart(subtitle);
    // The latest line with a subtitle owns the display; another speaker's line that ends later
    // does not take the text away.
    mpSubtitleOwner = slot.key;
  }
}

namespace {
VM::VMObject* SpeakerTable(TarnikObject* speaker) { return speaker ? speaker->GetTarnikTable() : nullptr; }
}  // namespace

int AiVoManager::Play(const V_t* position, TarnikObject* speaker, VM::VMObject* lookupTable, Ostvale::Crc32 tag,
                      VM::VMObject* callback, int extra) {
  if (!lookupTable || !mpInstance) return 0;
  VOInfo* slot = Find(position);
  if (!slot) slot = AddInfo(position, 0);
  if (!slot || slot->stopped == 1) return 0;
  const u32 sound = GetSoundInfo(lookupTable, SpeakerTable(speaker), tag, extra);
  // Still a success: the current line plays on, and the new callback is neither locked nor run.
  if (!sound) return 1;
  // The lookup ran script: the slot may have been taken from the speaker.
  if (slot->key != position) return 1;
  RunAndRelease(slot->callback);
  StopChannel(*slot);
  mpInstance->StartLine(*slot, sound);
  // The callback just run may have started a line for this speaker with a callback of its own.
  // That line was stopped above, and its callback is released here uncalled.
  if (slot->callback) Unlock(slot->callback);
  slot->callback = callback;
  if (callback) VM::LockObject(callback);
  return 1;
}

int AiVoManager::QueuePlay(const V_t* position, TarnikObject* speaker, VM::VMObject* lookupTable, Ostvale::Crc32 tag,
                           int extra) {
  if (!mpInstance) return 0;
  VOInfo* slot = Find(position);
  if (!slot) slot = AddInfo(position, 0);
  if (!slot || slot->stopped == 1) return 0;
  const u32 sound = GetSoundInfo(lookupTable, SpeakerTable(speaker), tag, extra);
  if (!sound || slot->key != position) return 0;
  // The channel stays set until Update notices the end of the line, so a line asked for in between
  // still goes behind those already waiting.
  if (slot->channel) {
    if (slot->queueCount < QUEUE) slot->queue[slot->queueCount++] = {sound, u32(extra)};
    return 1;
  }
  mpInstance->StartLine(*slot, sound);
  Unlock(slot->callback);
  return 1;
}

void AiVoManager::FlushQueue(const V_t* position) {
  VOInfo* slot = Find(position);
  if (!slot) return;
  // The line now playing goes on; when it ends, Update finds nothing waiting and releases the
  // slot.
  slot->queueCount = 0;
  for (auto& q : slot->queue) q = {};
}

void AiVoManager::Stop(const V_t* position) {
  VOInfo* slot = Find(position);
  if (!slot) return;
  StopChannel(*slot);
  Unlock(slot->callback);
}

void AiVoManager::ReleaseSlot(VOInfo& slot) {
  if (mpSubtitleOwner && mpSubtitleOwner == slot.key) {
    gpOps->subtitleStop();
    mpSubtitleOwner = nullptr;
  }
  StopChannel(slot);
  // Freed before the callback runs, so that a line the callback starts claims a slot afresh and is
  // not wiped afterwards.
  FreeSlot(slot);
  RunAndRelease(slot.callback);
}

void AiVoManager::Remove(const V_t* position) {
  if (VOInfo* slot = Find(position)) mpInstance->ReleaseSlot(*slot);
}

bool AiVoManager::IsVoPlaying(const V_t* position) {
  VOInfo* slot = Find(position);
  return slot && slot->channel && gpOps->isPlaying(&slot->channel);
}

void AiVoManager::Update(float) {
  if (!mpInstance) return;
  for (VOInfo& slot : mpInstance->maSlots) {
    if (slot.stopped) continue;
    // A slot claimed without a line, or stopped with nothing queued, just rests here until it is
    // used again or taken by another speaker.
    if (!slot.channel && slot.queueCount == 0) continue;
    if (slot.channel && gpOps->isPlaying(&slot.channel)) {
      // The key is handed over as the position itself, so the speaker's vector must stay alive as
      // long as its line plays.
      if (gpOps->isPositional(&slot.channel)) gpOps->setPosition(slot.key, &slot.channel);
      continue;
    }
    slot.channel = nullptr;
    if (mpInstance->mpSubtitleOwner && mpInstance->mpSubtitleOwner == slot.key) {
      gpOps->subtitleStop();
      mpInstance->mpSubtitleOwner = nullptr;
    }
    if (slot.queueCount > 0) {
      const u32 sound = slot.queue[0].sound;
      // Closes the gap at the front: of three waiting lines A, B and C, A is played, B and C move
      // to places 0 and 1, and place 2 is cleared. The callback stays in the slot until the last
      // of them has ended.
      for (u32 i = 1; i < slot.queueCount; ++i) slot.queue[i - 1] = slot.queue[i];
      slot.queue[--slot.queueCount] = {};
      mpInstance->StartLine(slot, sound);
    } else {
      Remove(slot.key);
    }
  }
}
