/*
 * Runs the game's sound on top of FMOD, from start-up through the per-frame update to teardown.
 * Banks are added before Init, which loads one and builds the groups and duckers from the
 * settings; Update then drives them until Flush drops banks, groups and records. Event-group loads
 * wait in a queue that hands its oldest request to the bank first. UseHeap and DropHeap bracket
 * work meant for the sound heap. They do not nest: DropHeap sets the current heap to null,
 * whatever was current before.
 */
#include "sound/SoundMgr.h"

#include <cstdio>
#include <cstring>

#include "core/DebugPrint.h"
#include "core/NamesGiven.h"
#include "entity/DescMgr.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"
#include "sound/SoundBank.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundGroup.h"
#include "sound/SoundInfo.h"

namespace Ostvale::Sound {

namespace {

enum : u32 { kListenerBuckets = 31, kSoundInfoBuckets = 257 };

// Visitor for HashTab_Call. It frees the record but leaves its table entry dangling, so the table
// has to be flushed right after the walk.
void DeleteSoundInfo(HashTab*, u32, void* value, void*) { delete static_cast<SoundInfo*>(value); }

// Visitor for HashTab_Call; user points to a listener pointer that must start out null. Later
// listeners find it set and are ignored.
void TakeFirst(HashTab*, u32, void* value, void* user) {
  SoundListener** first = static_cast<SoundListener**>(user);
  if (!*first) *first = static_cast<SoundListener*>(value);
}

}  // namespace

void SoundSwap_Hold(VM::VMObject* function) {
  if (function && VM::maObjects) VM::LockObject(function);
}

void SoundSwap_Release(VM::VMObject* function) {
  if (function && VM::maObjects) VM::UnlockObject(function);
}

SoundMgr::SoundMgr() {
  // These tables are made before the sound heap, so they exist even when the heap cannot be made
  // and the constructor returns early.
  mpListeners = HashTab_New(kListenerBuckets);
  mpSoundInfos = HashTab_New(kSoundInfoBuckets);
  mpSwapRequests = DynArray_New(sizeof(SoundSwapRequest*));
  mpDuckers = DynArray_New(sizeof(SoundDucker*));
  mpHeap = Heap_NewInMem2(kHeapSize, "FMOD Sound - Heap", 3);
  // Script objects outlive the sound heap, so the class is made outside it.
  InitTarnikClass();
  if (!mpHeap) {
    OSReport("SoundMgr: no sound heap; the game runs silent\n");
    return;
  }
  UseHeap();
  // The kit's block comes out of the sound heap: 0x380000 of 0x400000 bytes, which leaves at most
  // 0x80000 (512 KiB) for banks, records, groups and requests.
  mpKitBlock = _Mem_AllocAlign(kKitBlockSize, 5);
  // FMOD takes its memory pool only before any other FMOD call, so this stands ahead of creating
  // the event system.
  FMOD_Memory_Initialize(mpKitBlock, s32(kKitBlockSize), nullptr, nullptr, nullptr, -1);
  FMOD_EventSystem_Create(&mpEventSystem);
  // Handles are values, but a member call on a null pointer is still
  // undefined: every kit call below stands behind a test of its handle.
  if (mpEventSystem) {
    u32 extra[3] = {1, 1, 0};
    mpEventSystem->init(s32(kChannels), 0, extra, 4);
    mpEventSystem->getSystemObject(&mpSystem);
  }
  if (mpSystem) {
    // The middle value is FMOD's distance factor: 1000 game units count as one metre, which
    // matters for Doppler.
    mpSystem->set3DSettings(1.0f, 1000.0f, 1.0f);
    mpSystem->setStreamBufferSize(0x10000, FMOD_TIMEUNIT_RAWBYTES);
  }
  SoundEmitter::Create();
  DropHeap();
}

// The order matters: Flush still needs the kit and the tables, the kit must be released before the
// block it lives in is freed, and that block goes before the heap it was taken from.
SoundMgr::~SoundMgr() {
  Flush();
  UseHeap();
  if (mpEventSystem) mpEventSystem->release();
  mpEventSystem = nullptr;
  mpSystem = nullptr;
  SoundEmitter::Destroy();
  DropHeap();
  ReleaseTarnikClass();
  if (mpListeners) HashTab_Delete(mpListeners);
  if (mpSoundInfos) HashTab_Delete(mpSoundInfos);
  if (mpSwapRequests) DynArray_Delete(mpSwapRequests);
  if (mpDuckers) DynArray_Delete(mpDuckers);
  Mem_Free(mpKitBlock);
  if (mpHeap) Heap_Delete(mpHeap);
  mpHeap = nullptr;
}

// Expects the banks to have been added already; a bank added later is not loaded from here.
// Missing settings or banks are reported, yet the result is still 1.
int SoundMgr::Init() {
  UseHeap();
  mInitialised = 1;
  const Crc32 settingsId("soundsettings");
  mpSettings =
      static_cast<const SoundSettingsDesc*>(DescMgr::FindID(int(settingsId.GetValue()), int(settingsId.GetValue())));
  SoundBank* first = mEventBankCount ? mpEventBanks[0] : nullptr;
  if (!first) {
    OSReport("SoundMgr::Init: no event bank was added; no bank is loaded\n");
  } else if (first->GetProject().GetValue() != 0) {
    // Project 0 means the voice-over bank to GetBank, so this lookup is made only for a nonzero
    // project.
    GetBank(first->GetProject())->Load();
  } else if (mpVOBank) {
    mpVOBank->Load();
  }
  // RegisterGroup brackets the heap itself and would end an outer bracket early, so this one is
  // closed before the groups are made.
  DropHeap();

  if (!mpSettings) OSReport("SoundMgr::Init: no \"soundsettings\" descriptor; no groups\n");
  const SoundSettingsDesc* settings = mpSettings;
  u32 groups = settings ? u32(settings->groupCount) : 0;
  // The count comes from the data, so it is also capped at the record's ten entries. Groups come
  // before duckers because a ducker's names are turned into bits of groups already registered.
  for (u32 i = 0; i < groups && i < 10; ++i) RegisterGroup(Crc32(int(u32(settings->groups[i]))));
  u32 duckers = settings ? u32(settings->duckerCount) : 0;
  for (u32 i = 0; i < duckers && i < 10; ++i) {
    const SoundDuckerDesc& d = settings->duckers[i];
    // A binary record's texts need not be terminated.
    char source[sizeof d.source + 1] = {}, dest[sizeof d.dest + 1] = {};
    std::memcpy(source, d.source, sizeof d.source);
    std::memcpy(dest, d.dest, sizeof d.dest);
    unsigned destBits = GetGroupBit(dest);
    unsigned sourceBits = GetGroupBit(source);
    SayUnknownGroups(i, "source", source);
    SayUnknownGroups(i, "dest", dest);
    UseHeap();
    SoundDucker* ducker = new SoundDucker(sourceBits, destBits, d.factor, d.attack, d.release);
    // The array stores the pointer itself, hence the address of the local variable; the ducker
    // stays owned by the manager until Flush deletes it.
    DynArray_Add(mpDuckers, &ducker);
    DropHeap();
  }
  DbgPrintf("SoundMgr::Init: event bank \"%s\", %u groups\n", first ? first->mPath : "", mGroupCount);
  return 1;
}

void SoundMgr::Update(float dt) {
  if (!mInitialised) return;
  UseHeap();
  if (mpEventSystem) mpEventSystem->update();
  // Duckers move before the groups take their lowest level; the other way round, each change would
  // be heard a frame late.
  for (int i = 0; i < DynArray_NumElements(mpDuckers); ++i)
    (*static_cast<SoundDucker**>(DynArray_Element(mpDuckers, i)))->Update(dt);
  for (SoundGroup* group : mpGroups) {
    if (group) group->Update(dt);
  }
  if (mpVOBank) mpVOBank->Update(dt);
  // Runs before the event banks' own update, so a load started here is already seen by the bank in
  // the same frame.
  ProcessSwapGroupLoads();
  for (u32 i = 0; i < mEventBankCount; ++i) {
    if (mpEventBanks[i]) mpEventBanks[i]->Update(dt);
  }
  SoundEmitter::Update();
  // FMOD gets one listener, number 0. When several are registered, the first one the table's walk
  // meets is used.
  if (SoundListener* listener = FirstListener(); listener && mpSystem) {
    FMOD_VECTOR pos, vel, forward, up;
    VtToFmod(&listener->mPosition, &pos);
    VtToFmod(&listener->mVelocity, &vel);
    VtToFmod(&listener->mForward, &forward);
    VtToFmod(&listener->mUp, &up);
    mpSystem->set3DListenerAttributes(0, &pos, &vel, &forward, &up);
  }
  DropHeap();
}

// Each pass offers the oldest request to the bank, and n is taken once, so a call makes no more
// passes than there were requests at its start. A request the bank refuses but knows stays at the
// head and is tried again on a later run. A bank that is loading is passed over, which keeps later
// requests waiting in order.
void SoundMgr::ProcessSwapGroupLoads() {
  int n = DynArray_NumElements(mpSwapRequests);
  for (int pass = 0; pass < n; ++pass) {
    for (u32 i = 0; i < mEventBankCount; ++i) {
      SoundBank* bank = mpEventBanks[i];
      if (!bank || DynArray_NumElements(mpSwapRequests) == 0) continue;
      SoundSwapRequest* req = *static_cast<SoundSwapRequest**>(DynArray_Element(mpSwapRequests, 0));
      if (bank->GetSwapState() == SoundBank::SWAP_LOADING) continue;
      if (bank->LoadSwapGroupData(req->groupName, req->load, req->onDone, req->callback, req->user)) {
        // A load hands its function to the bank; a free never calls it.
        if (!req->load) SoundSwap_Release(req->onDone);
        delete req;
        DynArray_Remove(mpSwapRequests, 0);
      } else if (bank->FindGroup(req->groupName) < 0) {
        // The bank can never take it; the requests behind it would wait for
        // ever.
        OSReport("SoundMgr::ProcessSwapGroupLoads: event group 0x%08x is not in the bank's list; dropped\n",
                 u32(req->groupName));
        SoundSwap_Release(req->onDone);
        delete req;
        DynArray_Remove(mpSwapRequests, 0);
      }
    }
  }
}

void SoundMgr::DeleteEventBanks() {
  for (SoundBank*& bank : mpEventBanks) {
    if (!bank) continue;
    // Unload comes first, while the bank object still exists to carry it out.
    bank->Unload();
    delete bank;
    bank = nullptr;
  }
  // The slots are empty now, so the count says so too: a bank added after a
  // flush goes into the one slot again instead of past it.
  mEventBankCount = 0;
  mUnheldBankCount = 0;
}

// Returns the manager to its state before any bank was added, while the kit, the heap and the
// empty tables stay for the next fill. Kept file names and the list of unknown sounds already
// reported also stay.
void SoundMgr::Flush() {
  // Update does nothing from here until Init runs again.
  mInitialised = 0;
  StopAll();
  UseHeap();
  if (mpVOBank) {
    mpVOBank->Unload();
    delete mpVOBank;
    mpVOBank = nullptr;
  }
  // Waiting requests are dropped without being carried out; each still holds a lock on its script
  // function, which has to be given back before the request goes.
  for (int i = 0; i < DynArray_NumElements(mpSwapRequests); ++i) {
    SoundSwapRequest* req = *static_cast<SoundSwapRequest**>(DynArray_Element(mpSwapRequests, i));
    SoundSwap_Release(req->onDone);
    delete req;
  }
  if (mpSwapRequests) DynArray_Empty(mpSwapRequests);
  DeleteEventBanks();
  // Comes before the groups and sound records are deleted below, while the pointers to them are
  // still valid.
  SoundEmitter::ForgetRecords();
  for (SoundGroup*& group : mpGroups) {
    delete group;
    group = nullptr;
  }
  mGroupCount = 0;
  mNextGroupBit = kFirstFreeGroupBit;
  mGroupBits = 0;
  for (int i = 0; i < DynArray_NumElements(mpDuckers); ++i)
    delete *static_cast<SoundDucker**>(DynArray_Element(mpDuckers, i));
  if (mpDuckers) DynArray_Empty(mpDuckers);
  if (SoundListener* first = FirstListener()) delete first;
  if (mpListeners) HashTab_Flush(mpListeners);
  if (mpSoundInfos) {
    HashTab_Call(mpSoundInfos, DeleteSoundInfo, nullptr);
    HashTab_Flush(mpSoundInfos);
  }
  mpSettings = nullptr;
  DropHeap();
}

// Walks every channel index the kit was started with, 0 to 31. During a disc error the channels
// are still stopped, but the banks' music is not flushed.
void SoundMgr::StopAll() {
  for (u32 i = 0; mpSystem && i < kChannels; ++i) {
    FMOD::Channel* channel = nullptr;
    if (mpSystem->getChannel(s32(i), &channel) == FMOD_OK && channel) channel->stop();
  }
  if (mActiveDVDError) return;
  for (u32 i = 0; i < mEventBankCount; ++i) {
    if (mpEventBanks[i]) mpEventBanks[i]->FlushMusic();
  }
}

void SoundMgr::SetOutputMode(OutputMode) {}

void SoundMgr::LoadCurrentVO() {
  // Every city speaks the one language the voice-over files were made in.
  const char* kVoLanguage = g_VoStrings[11];
  // The old bank goes first, so each early return below leaves no voice-over bank, which
  // IsVOLoaded counts as loaded.
  UnloadBank(Crc32());
  if (!mpSoundFolder) {
    OSReport("SoundMgr::LoadCurrentVO: no sound folder is set; no voice-over\n");
    return;
  }
  char folder[96], file[32], path[160];
  // The buffer holds 95 characters and "/vo" takes 3, so a sound folder of up to 92 characters
  // fits; a longer one is cut.
  std::snprintf(folder, sizeof folder, "%s/vo", mpSoundFolder);
  std::snprintf(file, sizeof file, "vo_%s.wii", kVoLanguage);
  std::snprintf(path, sizeof path, "%s/%s", folder, file);
  // Opened and closed only to learn whether the file exists, before a bank is made for it.
  CDVDFile* probe = CDVD_Open(path, 0);
  if (!probe) return;  // a city without lines
  CDVD_Close(probe);
  UseHeap();
  mpVOBank = new SoundBank(file, folder, 0, Crc32());
  if (mpVOBank) mpVOBank->Load();
  DropHeap();
}

bool SoundMgr::IsVOLoaded() { return !mpVOBank || mpVOBank->GetState() == SoundBank::STATE_READY; }

bool SoundMgr::IsAllSwapGroupLoaded() {
  if (mEventBankCount == 0) return true;
  // A queued request has not reached the bank yet, so the bank's state alone would report loaded
  // too early.
  if (DynArray_NumElements(mpSwapRequests) != 0) return false;
  for (u32 i = 0; i < mEventBankCount; ++i) {
    if (mpEventBanks[i] && mpEventBanks[i]->GetSwapState() == SoundBank::SWAP_LOADING) return false;
  }
  return true;
}

void SoundMgr::UnloadAllSwapGroups() {
  for (u32 i = 0; i < mEventBankCount; ++i) {
    if (mpEventBanks[i] && mpEventBanks[i]->GetState() != 0) mpEventBanks[i]->UnloadSwapGroups();
  }
}

// Only creates the bank; loading is left to Init. A second voice-over bank, or an event bank when
// the slot is taken, is ignored without a message, and a voice-over bank gets project 0 whatever
// was passed.
void SoundMgr::AddBank(const char* name, const char* folder, int isEventBank, Crc32 project) {
  UseHeap();
  if (!isEventBank) {
    if (!mpVOBank) mpVOBank = new SoundBank(name, folder, 0, Crc32());
  } else if (mEventBankCount < sizeof mpEventBanks / sizeof mpEventBanks[0] && !mpEventBanks[mEventBankCount]) {
    mpEventBanks[mEventBankCount++] = new SoundBank(name, folder, 1, project);
  }
  DropHeap();
}

const SoundBank* SoundMgr::HeldEventBank() const {
  const u32 slots = sizeof mpEventBanks / sizeof mpEventBanks[0];
  // With one slot, a count of 1 returns that bank and a count of 0 returns null.
  return mEventBankCount >= slots ? mpEventBanks[slots - 1] : nullptr;
}

void SoundMgr::KeepUnheldBank(Crc32 project) {
  // Each project is kept once, and entries beyond the eighth are ignored.
  if (IsUnheldBank(project) || mUnheldBankCount >= sizeof mUnheldBanks / sizeof mUnheldBanks[0]) return;
  mUnheldBanks[mUnheldBankCount++] = project.GetValue();
}

bool SoundMgr::IsUnheldBank(Crc32 project) const {
  for (u32 i = 0; i < mUnheldBankCount; ++i)
    if (mUnheldBanks[i] == project.GetValue()) return true;
  return false;
}

// An event bank is only unloaded and keeps its slot, so GetBank still finds it. The voice-over
// bank is deleted, and pointers to it go stale.
void SoundMgr::UnloadBank(Crc32 project) {
  if (project.GetValue() != 0) {
    // Gives waiting requests one more chance at the bank before its data goes.
    ProcessSwapGroupLoads();
    if (SoundBank* bank = GetBank(project)) bank->Unload();
    return;
  }
  if (!mpVOBank) return;
  UseHeap();
  mpVOBank->Unload();
  delete mpVOBank;
  mpVOBank = nullptr;
  DropHeap();
}

SoundBank* SoundMgr::GetBank(Crc32 project) {
  if (project.GetValue() == 0) return mpVOBank;
  for (u32 i = 0; i < mEventBankCount; ++i) {
    if (mpEventBanks[i] && mpEventBanks[i]->GetProject() == project) return mpEventBanks[i];
  }
  return nullptr;
}

void SoundMgr::AddSoundInfo(Crc32 name, int index, int swapGroup, Crc32 group, Crc32 subtitle, Crc32 project) {
  // The first record under a name wins; a later one is ignored and its values are lost.
  if (HashTab_Find(mpSoundInfos, name.GetValue())) return;
  UseHeap();
  HashTab_Insert(mpSoundInfos, name.GetValue(), new SoundInfo(name, index, swapGroup, group, subtitle, project));
  DropHeap();
}

SoundInfo* SoundMgr::GetSoundInfo(Crc32 name) {
  return static_cast<SoundInfo*>(HashTab_Find(mpSoundInfos, name.GetValue()));
}

// Splits and hashes the list just as GetGroupBit does, so it reports exactly the words that added
// no bit.
void SoundMgr::SayUnknownGroups(u32 ducker, const char* field, const char* names) {
  for (const char* p = names; *p;) {
    const size_t length = std::strcspn(p, " |");
    // Neighbouring separators give empty words, which are skipped: "a | b" yields "a", two empty
    // words and "b".
    if (length && !GetGroupByName(Crc32(p, length, true)))
      OSReport(
          "SoundMgr::Init: \"soundsettings\" ducker %u's %s names \"%.*s\", which is no group of it; the "
          "ducker goes without it\n",
          ducker, field, int(length), p);
    p += length;
    if (*p) ++p;
  }
}

// Equal names share one entry, found even when the table is full. A name needs a byte for its
// terminator, so 127 characters is the longest kept.
const char* SoundMgr::KeepFile(const char* file) {
  if (!file || !file[0]) return nullptr;
  for (u32 i = 0; i < mFileCount; ++i)
    if (std::strcmp(mFiles[i], file) == 0) return mFiles[i];
  if (mFileCount >= sizeof mFiles / sizeof mFiles[0] || std::strlen(file) >= sizeof mFiles[0]) return nullptr;
  return std::strcpy(mFiles[mFileCount++], file);
}

void SoundMgr::SayUnknownSound(Crc32 sound, const char* named, const char* by) {
  if (sound.GetValue() == 0) return;
  for (u32 i = 0; i < mUnknownSaidCount; ++i)
    if (mUnknownSaid[i] == sound.GetValue()) return;
  // Past the room no more are said: a sound asked for every frame would be
  // said every frame.
  if (mUnknownSaidCount >= sizeof mUnknownSaid / sizeof mUnknownSaid[0]) return;
  mUnknownSaid[mUnknownSaidCount++] = sound.GetValue();
  // Unnamed by the caller, it is shown as a script or a file wrote it.
  const NamesGivenShown shown = NamesGiven_Show(sound.GetValue());
  // The quotes and brackets appear only with their text: named "horn" and by "gate" print as
  // "horn" (gate).
  OSReport("SoundMgr: sound %s%s%s%s%s%s is in no \"sounds\" descriptor; nothing plays in its place\n",
           named ? "\"" : "", named ? named : shown.text, named ? "\"" : "", by ? " (" : "", by ? by : "",
           by ? ")" : "");
}

int SoundMgr::Play(Crc32 sound) { return Play(sound, nullptr, nullptr); }
int SoundMgr::Play(Crc32 sound, const V_t* position) { return Play(sound, position, nullptr); }

int SoundMgr::Play(Crc32 sound, const V_t* position, FMOD::Event** handle) {
  // Gives Start somewhere to write the event when the caller wants no handle.
  FMOD::Event* fresh = nullptr;
  return SoundEmitter::Start(int(sound.GetValue()), position, nullptr, handle ? handle : &fresh);
}

// Only queues the request; it is carried out by a later ProcessSwapGroupLoads. The lock taken here
// is given back once a free is done or the request is dropped, while a load passes it on to the
// bank.
void SoundMgr::HandleEventGroup(int groupName, int load, VM::VMObject* onDone, void (*callback)(void*), void* user) {
  SoundSwap_Hold(onDone);
  UseHeap();
  SoundSwapRequest* req = new SoundSwapRequest{groupName, load, onDone, callback, user};
  DynArray_Add(mpSwapRequests, &req);
  DropHeap();
}

// The key is the listener's address, so adding the same one twice leaves a single entry.
void SoundMgr::AddListener(SoundListener* listener) {
  u32 key = OS_ToConsole(listener);
  if (!listener || HashTab_Find(mpListeners, key)) return;
  UseHeap();
  HashTab_Insert(mpListeners, key, listener);
  DropHeap();
}

void SoundMgr::RemoveListener(SoundListener* listener) {
  if (listener) HashTab_Remove(mpListeners, OS_ToConsole(listener));
}

SoundListener* SoundMgr::FirstListener() {
  SoundListener* first = nullptr;
  // The walk cannot be stopped early, so TakeFirst also sees the remaining listeners and leaves
  // the result alone.
  if (mpListeners) HashTab_Call(mpListeners, TakeFirst, &first);
  return first;
}

void SoundMgr::SetDVDErrorCB(DVDErrorCB callback, void* user) {
  mpDVDErrorCB = callback;
  mpDVDErrorUser = user;
}

// Only one error is active at a time. With music (1) active, a voice-over error (2) just refreshes
// ContentMgr's status, CancelDVDError(2) does nothing, and CancelDVDError(1) clears it. The code
// must be nonzero, since 0 means no error.
void SoundMgr::CallDVDError(int code) {
  s32 status = FMOD_Wii_GetDriveStatus();
  ContentMgr::mErrorCode = status;
  if (mActiveDVDError) return;
  OSReport("SoundMgr::CallDVDError error[%i], dvdstatus=[%i]\n", code, status);
  // Until the mode machine installs its callback there is nobody to tell.
  if (status != 1 && mpDVDErrorCB) mpDVDErrorCB(status, mpDVDErrorUser);
  // Set even when the status was 1 and the callback was skipped, so the matching cancel still
  // works.
  mActiveDVDError = code;
}

void SoundMgr::CancelDVDError(int code) {
  if (code != mActiveDVDError) return;
  ContentMgr::mErrorCode = 0;
  // Status 0 tells the callback that the error is over; mActiveDVDError still holds the code
  // during the call.
  if (mpDVDErrorCB) mpDVDErrorCB(0, mpDVDErrorUser);
  mActiveDVDError = 0;
}

}  // namespace Ostvale::Sound
