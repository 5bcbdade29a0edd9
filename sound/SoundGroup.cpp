/*
 * Controls volume, pause and ducking for whole groups of sounds. A group acts on its own kit
 * channel group if it has one, as the dialog group does, and otherwise on the event category at
 * its index. Duckers watch their source groups and move a level between their factor and 1, and
 * each destination group takes the lowest level of its duckers at its own update.
 */
#include "sound/SoundGroup.h"

#include <algorithm>

#include "core/Assert.h"
#include "core/Singleton.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

namespace {

// Read only while the dialog group is being built, so it has to be set before that; a later change
// does not reach an existing group.
float (*gVoiceVolume)() = nullptr;

SoundGroup* GroupAt(const DynArray* array, int i) { return *static_cast<SoundGroup**>(DynArray_Element(array, i)); }
SoundDucker* DuckerAt(const DynArray* array, int i) { return *static_cast<SoundDucker**>(DynArray_Element(array, i)); }

}  // namespace

SoundGroup::SoundGroup(Crc32 name, unsigned bitIndex) : mName(name), mBitIndex(bitIndex) {
  BRASH_ASSERT(bitIndex < SoundMgr::kGroupSlots, "a group has one of the four slots");
  mpDuckers = DynArray_New(sizeof(SoundDucker*));
  SoundMgr* mgr = Sounds::m_instance;
  if (mgr) mpEventSystem = mgr->mpEventSystem;
  if (Bit() == DIALOG_BIT) {
    if (gVoiceVolume) mVolume = gVoiceVolume();
    if (mgr && mgr->mpSystem) mgr->mpSystem->createChannelGroup("dialog", &mpChannelGroup);
  }
  Apply();
}

void SoundGroup::SetVoiceVolumeSource(float (*volume)()) { gVoiceVolume = volume; }

SoundGroup::~SoundGroup() {
  if (mpDuckers) DynArray_Delete(mpDuckers);
  if (mpChannelGroup) mpChannelGroup->release();
}

void SoundGroup::SetVolume(float volume) {
  mVolume = volume;
  Apply();
}

void SoundGroup::SetGlobalVolumeFactor(float factor) {
  mGlobalFactor = factor;
  Apply();
}

// Looked up at each use and null when there is no event system or no such category, in which case
// volume and pause calls do nothing.
FMOD::EventCategory* SoundGroup::Category() {
  FMOD::EventCategory* category = nullptr;
  if (mpEventSystem && mpEventSystem->getCategoryByIndex(s32(mBitIndex), &category) != FMOD_OK) return nullptr;
  return category;
}

void SoundGroup::Apply() {
  f32 v = Applied();
  if (mpChannelGroup) {
    mpChannelGroup->setVolume(v);
  } else if (FMOD::EventCategory* category = Category()) {
    category->setVolume(v);
  }
}

void SoundGroup::SetPaused(bool paused) {
  if (mpChannelGroup) {
    mpChannelGroup->setPaused(paused);
  } else if (FMOD::EventCategory* category = Category()) {
    category->setPaused(paused);
  }
}

void SoundGroup::Pause() { SetPaused(true); }
void SoundGroup::Resume() { SetPaused(false); }

// Counts channels, so a group with neither a channel group nor a category reads as silent.
bool SoundGroup::IsPlaying() {
  s32 n = 0;
  if (mpChannelGroup) {
    mpChannelGroup->getNumChannels(&n);
  } else if (FMOD::EventCategory* category = Category()) {
    FMOD::ChannelGroup* channels = nullptr;
    if (category->getChannelGroup(&channels) == FMOD_OK && channels) channels->getNumChannels(&n);
  }
  return n > 0;
}

void SoundGroup::AddDucker(SoundDucker* ducker) { DynArray_Add(mpDuckers, &ducker); }

// Levels are not multiplied: duckers at 0.5 and 0.3 give 0.3. Starting from 1 each time lets the
// group recover as they do.
void SoundGroup::Update(float) {
  mDuckLevel = 1.0f;
  for (int i = 0; i < DynArray_NumElements(mpDuckers); ++i)
    mDuckLevel = std::min(mDuckLevel, DuckerAt(mpDuckers, i)->mLevel);
  Apply();
}

// The groups must exist already, since a bit without a group is skipped for good. Destination
// groups keep a bare pointer to this ducker, so it must outlive their updates. Both loops end when
// the bit is shifted out.
SoundDucker::SoundDucker(unsigned sourceBits, unsigned destBits, float factor, float attack, float release)
    : mFactor(factor), mAttack(attack), mRelease(release) {
  mpSources = DynArray_New(sizeof(SoundGroup*));
  SoundMgr* mgr = Sounds::m_instance;
  BRASH_ASSERT(mgr, "duckers are built by the sound manager");
  for (u32 bit = 1; bit; bit <<= 1) {
    SoundGroup* group = (sourceBits & bit) ? mgr->GetGroupByBit(bit) : nullptr;
    if (group) DynArray_Add(mpSources, &group);
  }
  for (u32 bit = 1; bit; bit <<= 1) {
    SoundGroup* group = (destBits & bit) ? mgr->GetGroupByBit(bit) : nullptr;
    if (group) group->AddDucker(this);
  }
}

SoundDucker::~SoundDucker() {
  if (mpSources) DynArray_Delete(mpSources);
}

void SoundDucker::Update(float dt) {
  bool ducking = false;
  // One playing source is enough. A disabled ducker checks none and so recovers over the release
  // time.
  for (int i = 0; !mDisabled && !ducking && i < DynArray_NumElements(mpSources); ++i)
    ducking = GroupAt(mpSources, i)->IsPlaying();
  // A full drop takes attack seconds and a full recovery release seconds,
  // whatever the factor; a time of 0 moves at once.
  f32 span = ducking ? mAttack : mRelease;
  if (span > 0) {
    // With factor 0.25, attack 0.5 and dt 0.1 the step is 0.75 * 0.1 / 0.5 = 0.15, so the level
    // falls from 1 to 0.25 in five updates.
    f32 step = (1.0f - mFactor) * dt / span;
    mLevel = ducking ? mLevel - step : mLevel + step;
  } else {
    mLevel = ducking ? mFactor : 1.0f;
  }
  // The last step may overshoot either end, so the level is held between the factor and 1.
  if (mLevel < mFactor) mLevel = mFactor;
  if (mLevel > 1.0f) mLevel = 1.0f;
}

}  // namespace Ostvale::Sound
