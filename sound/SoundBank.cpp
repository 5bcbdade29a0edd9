#include "sound/SoundBank.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Singleton.h"
#include "data/IopStreamer.h"
#include "entity/DescMgr.h"
#include "platform/File.h"
#include "platform/StreamThread.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

namespace {

// The kit's answers this file acts on.
enum : s32 { kEventState_Done = FMOD_EVENT_STATE_READY | FMOD_EVENT_STATE_PLAYING };
// Loop off, 2D, hardware, non-blocking, tags ignored.
const FMOD_MODE kStreamMode = FMOD_LOOP_OFF | FMOD_2D | FMOD_HARDWARE | FMOD_NONBLOCKING | FMOD_IGNORETAGS;

SoundMgr* Mgr() { return Sounds::m_instance; }

FMOD_RESULT OpenVoiceStream(const char* path, FMOD::Sound** stream) {
  *stream = nullptr;
  SoundMgr* mgr = Mgr();
  if (!mgr || !mgr->mpSystem) return FMOD_ERR_UNINITIALIZED;
  FMOD_CREATESOUNDEXINFO info;
  std::memset(&info, 0, sizeof info);
  info.cbsize = s32(sizeof info);
  info.initialsubsound = 1;
  FMOD_RESULT r = mgr->mpSystem->createStream(path, kStreamMode, &info, stream);
  if (r != FMOD_OK) *stream = nullptr;
  return r;
}

}  // namespace

SoundBank::SoundBank(const char* name, const char* folder, int isEventBank, Crc32 project)
    : mName(name ? name : ""), mIsEventBank(s8(isEventBank ? 1 : 0)), mProject(project) {
  const char* format = isEventBank ? "%s/%s.fev" : "%s/%s";
  int n = std::snprintf(mPath, sizeof mPath, format, folder ? folder : "", name ? name : "");
  if (n >= int(sizeof mPath)) OSReport("SoundBank: path of bank \"%s\" is too long; cut to %s\n", name, mPath);
}

SoundBank::~SoundBank() { Unload(); }

const SoundEventGroupsDesc* SoundBank::GroupList() const {
  static const Crc32 kType("sfxeventgroups");
  return static_cast<const SoundEventGroupsDesc*>(DescMgr::FindID(int(mProject.GetValue()), int(kType.GetValue())));
}

namespace {

u32 GroupCount(const SoundEventGroupsDesc* list) {
  u32 n = list ? u32(list->count) : 0;
  return n < SoundBank::kMaxGroups ? n : SoundBank::kMaxGroups;
}

}  // namespace

int SoundBank::FindGroup(int groupName) const {
  const SoundEventGroupsDesc* list = GroupList();
  for (u32 i = 0; i < GroupCount(list); ++i) {
    if (u32(list->groups[i].name) == u32(groupName)) return int(i);
  }
  return -1;
}

FMOD::EventGroup* SoundBank::KitGroup(s32 index) const {
  FMOD::EventGroup* group = nullptr;
  if (mpEventProject) mpEventProject->getGroupByIndex(index, false, &group);
  return group;
}

void SoundBank::Load() {
  if (mState != STATE_IDLE) return;
  mState = STATE_LOADING;
  if (mIsEventBank)
    StartEventRead();
  else
    OpenStream();
}

// The whole .fev is read through the disc request queue, ahead of streamed
// data, into a 32-byte aligned block of the current heap.
void SoundBank::StartEventRead() {
  CFile* fs = CFile::GetInstance();
  IopStreamer* streamer = IopStreamer::GetInstance();
  mpFile = fs ? fs->OpenFile(mPath, 0) : nullptr;
  mSize = mpFile ? fs->Length(mpFile) : 0;
  const char* why = nullptr;
  if (!fs)
    why = "cannot be read: there is no file layer";
  else if (!mpFile)
    why = "is not on the disc";
  else if (mSize == 0)
    why = "is empty";
  else if (!streamer)
    why = "cannot be read: there is no disc request queue";
  else if (!(mpBuffer = _Mem_AllocAlign(mSize, 5)))
    why = "does not fit the sound heap";
  else if (!streamer->AddRequest(mpFile, 0, 0, mSize, mpBuffer, FevLoadedCB, this, 1))
    why = "cannot be queued";
  if (!why) return;
  // Reported once: the bank stays unloaded instead of retrying every frame.
  OSReport("SoundBank::Load: event bank \"%s\" %s\n", mPath, why);
  DropEventRead();
  mState = STATE_IDLE;
}

void SoundBank::FevLoadedCB(void* user) {
  auto* bank = static_cast<SoundBank*>(user);
  bank->mState = STATE_FILE_READ;
  if (!IopStreamer::IsCancelling()) return;
  // The disc queue went before the read came: the bank stays unloaded.
  bank->DropEventRead();
  bank->mState = STATE_IDLE;
}

namespace {

// What a read given up while it waits for the drive still writes into and
// reads from, freed once the read has ended.
struct FevOrphan {
  void* buffer;
  WiiFile* file;
};

void FreeFevRead(void* buffer, WiiFile* file) {
  Mem_Free(buffer);
  // At exit the file layer may have gone first, and its files with it.
  CFile* fs = CFile::GetInstance();
  if (file && fs) fs->CloseFile(file);
}

void FevOrphanEndedCB(void* user) {
  auto* orphan = static_cast<FevOrphan*>(user);
  FreeFevRead(orphan->buffer, orphan->file);
  Mem_Free(orphan);
}

}  // namespace

void SoundBank::DropEventRead() {
  if (mState == STATE_LOADING && mpBuffer) {
    IopStreamer* streamer = IopStreamer::GetInstance();
    if (streamer && !streamer->RemoveRequestByUser(FevLoadedCB, this)) {
      // The read is in the stream thread's hands: let it land before its
      // buffer goes. One that waits for the drive lands later, into the
      // buffer and through the file it was given: they go when it ends, and
      // nothing of it is called back on this bank, which may be gone by then.
      streamWaitIdle();
      streamer->ReceiveRequests();
      if (mState == STATE_LOADING) {
        auto* orphan = static_cast<FevOrphan*>(_Mem_Alloc(sizeof(FevOrphan)));
        if (orphan) *orphan = {mpBuffer, mpFile};
        if (orphan && streamer->HandOverRequestByUser(FevLoadedCB, this, FevOrphanEndedCB, orphan)) {
          mpBuffer = nullptr;
          mpFile = nullptr;
          return;
        }
        // No record to hand over: the buffer and the file are kept for the
        // program's life rather than freed under the read.
        Mem_Free(orphan);
        streamer->ForgetRequestByUser(FevLoadedCB, this);
        OSReport("SoundBank: the read of %s waits for the drive; its buffer is kept\n", mPath);
        mpBuffer = nullptr;
        mpFile = nullptr;
        return;
      }
    }
  }
  FreeFevRead(mpBuffer, mpFile);
  mpBuffer = nullptr;
  mpFile = nullptr;
}

void SoundBank::OpenStream() {
  FMOD_RESULT r = OpenVoiceStream(mPath, &mpStream);
  if (r == FMOD_OK) return;
  OSReport("SoundBank::Load: voice-over stream \"%s\" cannot be opened (%d)\n", mPath, int(r));
  mState = STATE_IDLE;
}

void SoundBank::ReleaseStream() {
  if (mpStream) mpStream->release();
  mpStream = nullptr;
}

int SoundBank::Reload() {
  if (mIsEventBank) return 0;
  ReleaseStream();
  FMOD_RESULT r = OpenVoiceStream(mPath, &mpStream);
  if (r != FMOD_OK) return r;
  FMOD_OPENSTATE openState = FMOD_OPENSTATE_ERROR;
  r = mpStream->getOpenState(&openState, nullptr, nullptr);
  if (r != FMOD_OK) {
    ReleaseStream();
    return r;
  }
  mState = STATE_LOADING;
  return 0;
}

void SoundBank::GotoDvdErrorStateAndReload() {
  if (mIsEventBank) return;
  mDiscStage = DISC_RELOAD_DUE;
  mState = STATE_RELOAD;
}

void SoundBank::Update(float) {
  SoundMgr* mgr = Mgr();
  if (!mgr) return;
  if (mgr->IsInDVDError()) {
    if (mDiscStage == DISC_RELOAD_DUE) {
      if (Reload() == 0) mDiscStage = DISC_RELOADED;
    } else if (mDiscStage == DISC_RELOADED && mState == STATE_READY) {
      // Code 2 is the one the stream raised; 3 is cancelled too should an
      // event-group load have raised it first.
      mgr->CancelDVDError(SoundMgr::DVD_ERROR_VO);
      mgr->CancelDVDError(SoundMgr::DVD_ERROR_GROUP);
      mDiscStage = DISC_NONE;
    }
  }
  if (mState == STATE_FILE_READ) LoadProject();
  if (mState == STATE_LOADING && !mIsEventBank && mpStream) {
    FMOD_OPENSTATE openState = FMOD_OPENSTATE_ERROR;
    FMOD_RESULT r = mpStream->getOpenState(&openState, nullptr, nullptr);
    if (r == FMOD_ERR_DISK_EJECTED) {
      mgr->CallDVDError(SoundMgr::DVD_ERROR_VO);
      mDiscStage = DISC_RELOAD_DUE;
    } else if (openState == FMOD_OPENSTATE_READY) {
      mState = STATE_READY;
    }
  }
  if (mSwapState == SWAP_LOADING) UpdateSwapLoad();
}

void SoundBank::LoadProject() {
  SoundMgr* mgr = Mgr();
  if (!mgr->mpEventSystem) return;
  mgr->mpEventSystem->setMediaPath(kSoundMediaPath);
  // The file from memory: the kit copies it, so the buffer goes at once.
  FMOD_EVENT_LOADINFO info;
  std::memset(&info, 0, sizeof info);
  info.size = sizeof info;
  info.loadfrommemory_length = mSize;
  info.name = mPath;
  FMOD_RESULT r = mgr->mpEventSystem->load(static_cast<const char*>(mpBuffer), &info, &mpEventProject);
  if (r != FMOD_OK) {
    // A damaged bank is refused once: it stays unloaded and its sounds
    // silent, as one that does not fit the heap.
    mpEventProject = nullptr;
    OSReport("SoundBank::Update: the kit refused event bank \"%s\" (%d)\n", mPath, int(r));
    DropEventRead();
    mState = STATE_IDLE;
    return;
  }
  DropEventRead();
  LoadAllGroup();
  mState = STATE_READY;
}

namespace {

// Why the kit could not load a group's samples, as a disc author reads it.
const char* LoadFailure(FMOD_RESULT r) {
  switch (r) {
    case FMOD_ERR_FILE_NOTFOUND:
      return "a sample it names is not on the disc";
    case FMOD_ERR_FORMAT:
      return "a sample it names is no 16-bit PCM WAV";
    case FMOD_ERR_MEMORY:
      return "its samples do not fit the kit's memory";
    default:
      return "the kit could not read its samples";
  }
}

// "name, name, ..." of the group's events, as the bank names them.
void EventNames(FMOD::EventGroup* group, char* out, size_t size) {
  out[0] = 0;
  s32 count = 0;
  group->getNumEvents(&count);
  size_t used = 0;
  for (s32 e = 0; e < count; ++e) {
    FMOD::Event* event = nullptr;
    char* name = nullptr;
    if (group->getEventByIndex(e, FMOD_EVENT_INFOONLY, &event) != FMOD_OK || event->getInfo(nullptr, &name) != FMOD_OK)
      continue;
    const int n = std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", name);
    if (n < 0 || size_t(n) >= size - used) {
      std::snprintf(out + used, size - used, "%s...", used ? ", " : "");
      return;
    }
    used += size_t(n);
  }
}

}  // namespace

// The bank's name as the "sfxbanks" entry gives it: its file's, without the
// folder and the extension.
std::string SoundBank::Name() const {
  std::string name = mPath;
  name = name.substr(name.find_last_of('/') + 1);
  const size_t dot = name.rfind(".fev");
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void SoundBank::SayGroupNotLoaded(FMOD::EventGroup* group, FMOD_RESULT r, const char* outcome) const {
  char* name = nullptr;
  char events[256];
  group->getInfo(nullptr, &name);
  EventNames(group, events, sizeof events);
  OSReport("SoundBank: event group \"%s\" of \"%s\" is not loaded: %s (%d); %s: its events %s play nothing\n",
           name ? name : "", mPath, LoadFailure(r), int(r), outcome, events[0] ? events : "(none)");
}

void SoundBank::LoadAllGroup() {
  const SoundEventGroupsDesc* list = GroupList();
  std::memset(mLoaded, 0, sizeof mLoaded);
  if (!list) {
    OSReport(
        "SoundBank::LoadAllGroup: no \"sfxeventgroups\" descriptor is named \"%s\" after \"%s\"; no group of "
        "it loads, and its sounds play nothing\n",
        Name().c_str(), mPath);
    return;
  }
  for (u32 i = 0; i < GroupCount(list); ++i) {
    const SoundEventGroupDesc& entry = list->groups[i];
    if (u32(entry.isStatic)) {
      FMOD::EventGroup* group = KitGroup(s32(entry.index));
      if (!group) {
        OSReport(
            "SoundBank::LoadAllGroup: the \"sfxeventgroups\" \"%s\" entry %u names group %d, which \"%s\" does "
            "not hold; it is not loaded\n",
            Name().c_str(), i, s32(entry.index), mPath);
        continue;
      }
      const FMOD_RESULT r = group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_DEFAULT);
      if (r == FMOD_OK) {
        mLoaded[i] = 1;
      } else {
        // The kit loads a group whole or not at all: the group goes, and
        // with it every event it holds, those whose samples are there too.
        SayGroupNotLoaded(group, r, "the whole group is dropped");
        group->freeEventData(nullptr, true);
      }
    } else if (u32(entry.music)) {
      mLoaded[i] = 1;
    }
  }
}

int SoundBank::LoadSwapGroupData(int groupName, int load, VM::VMObject* onDone, void (*callback)(void*), void* user) {
  mpSwapGroup = nullptr;
  mSwapPosition = 0;
  int position = FindGroup(groupName);
  if (position < 0) return 0;
  FMOD::EventGroup* group = KitGroup(position);
  if (!group) return 0;
  if (load) {
    mpSwapGroup = group;
    group->loadEventData(FMOD_EVENT_RESOURCE_SAMPLES, FMOD_EVENT_NONBLOCKING);
    mSwapState = SWAP_LOADING;
    mSwapFailureSaid = 0;
    mpSwapFunction = onDone;
    mpSwapCallback = callback;
    mpSwapUser = user;
    mSwapPosition = u32(position);
  } else {
    group->freeEventData(nullptr, true);
    if (!u32(GroupList()->groups[position].music)) mLoaded[position] = 0;
  }
  return 1;
}

void SoundBank::UpdateSwapLoad() {
  SoundMgr* mgr = Mgr();
  FMOD_EVENT_STATE s = 0;
  FMOD_RESULT r = mpSwapGroup ? mpSwapGroup->getState(&s) : FMOD_ERR_INVALID_HANDLE;
  if (r == FMOD_ERR_DISK_EJECTED) {
    // The partial data goes and the load starts over once the disc reads.
    mpSwapGroup->freeEventData(nullptr, true);
    mpSwapGroup->loadEventData(FMOD_EVENT_RESOURCE_ALL, FMOD_EVENT_NONBLOCKING);
    mgr->CallDVDError(SoundMgr::DVD_ERROR_GROUP);
  } else {
    mgr->CancelDVDError(SoundMgr::DVD_ERROR_GROUP);
  }
  if ((s & ~u32(kEventState_Done)) == 0) {
    mLoaded[mSwapPosition] = 1;
    FinishSwapLoad();
  } else if (s == FMOD_EVENT_STATE_ERROR && r == FMOD_ERR_MEMORY) {
    mpSwapGroup->freeEventData(nullptr, true);
    mLoaded[mSwapPosition] = 0;
    FinishSwapLoad();
  } else if (s == FMOD_EVENT_STATE_ERROR && !mSwapFailureSaid) {
    mSwapFailureSaid = 1;
    SayGroupNotLoaded(mpSwapGroup, r, "the load stays pending, and the bank's later swap loads wait behind it");
  }
}

void SoundBank::FinishSwapLoad() {
  if (mpSwapFunction) {
    DScriptMgr::DelayedCall(mpSwapFunction, 0, 0);
    SoundSwap_Release(mpSwapFunction);
    mpSwapFunction = nullptr;
  }
  if (mpSwapCallback) mpSwapCallback(mpSwapUser);
  mSwapState = SWAP_IDLE;
}

void SoundBank::UnloadSwapGroups() {
  mpSwapGroup = nullptr;
  const SoundEventGroupsDesc* list = GroupList();
  for (u32 i = 0; i < GroupCount(list); ++i) {
    if (u32(list->groups[i].isStatic)) continue;
    if (FMOD::EventGroup* group = KitGroup(s32(i))) group->freeEventData(nullptr, false);
    if (!u32(list->groups[i].music)) mLoaded[i] = 0;
  }
}

void SoundBank::FlushMusic() {
  if (!mpEventProject) return;
  const SoundEventGroupsDesc* list = GroupList();
  for (u32 i = 0; i < GroupCount(list); ++i) {
    if (!u32(list->groups[i].music)) continue;
    if (FMOD::EventGroup* group = KitGroup(s32(list->groups[i].index))) group->freeEventData(nullptr, false);
  }
}

void SoundBank::Unload() {
  if (mState == STATE_IDLE) return;
  DropEventRead();
  mState = STATE_IDLE;
  // A swap load of the released project can never finish.
  if (mSwapState == SWAP_LOADING) SoundSwap_Release(mpSwapFunction);
  mpSwapFunction = nullptr;
  mSwapState = SWAP_IDLE;
  mpSwapGroup = nullptr;
  std::memset(mLoaded, 0, sizeof mLoaded);
  if (mpEventProject) mpEventProject->release();
  mpEventProject = nullptr;
  ReleaseStream();
}

}  // namespace Ostvale::Sound
