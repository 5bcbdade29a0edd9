// What scripts see of the sound layer: the global "soundmgr" and its seven
// methods. A sound is named by its identifier; an event travels as userdata
// holding the kit's 32-bit event handle, so a handle kept past its event's
// life reaches nothing (the kit answers an error, which is ignored).
#include <cstdint>
#include <iterator>

#include "core/NamesGiven.h"
#include "core/Singleton.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"
#include "sound/SoundBank.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

VM::VMObject* SoundMgr_pClassTable = nullptr;

namespace {

const u32 kSoundMgrGlobal = 0x2712F51F;  // "soundmgr"

SoundMgr* Mgr() { return Sounds::Instance(); }

// The kit's event handles are 32-bit values dressed as pointers.
u32 HandleBits(const FMOD::Event* event) { return u32(reinterpret_cast<uintptr_t>(event)); }
FMOD::Event* EventOf(u32 bits) { return reinterpret_cast<FMOD::Event*>(uintptr_t(bits)); }

// An argument's raw payload; 0 for one the call did not pass.
u32 Arg(int nargs, int slot) { return slot < nargs ? VM::GetUserdata(slot) : 0; }
// A switch; off for one the call did not pass.
bool Flag(int nargs, int slot) { return slot < nargs && VMNativeArgs_Flag(slot); }

void DPlay(int nargs, int retSlot) {
  V_t position;
  const V_t* at = &position;
  if (nargs == 5) {
    position = {VM::GetNumber(2), VM::GetNumber(3), VM::GetNumber(4)};
  } else if (nargs == 3) {
    DScriptMgr::Table2PosAngle(VM::IsTable(2) ? VM::GetTable(2) : nullptr, &position, nullptr);
  } else if (nargs == 2) {
    at = nullptr;
  } else {
    VM::Error("soundmgr:play() : no overloaded function takes %i parameters", nargs - 1);
    return;
  }
  FMOD::Event* handle = nullptr;
  Mgr()->Play(Crc32(int(VM::GetUserdata(1))), at, &handle);
  VM::ReturnUserdata(retSlot, HandleBits(handle));
}

void DStop(int nargs, int) {
  if (nargs != 2 && nargs != 3) {
    VM::Error("soundmgr:stop() : no overloaded function takes %i parameters", nargs - 1);
    return;
  }
  // Without the second argument the event fades out.
  if (FMOD::Event* event = EventOf(VM::GetUserdata(1))) event->stop(Flag(nargs, 2));
}

void DStopAll(int, int) { Mgr()->StopAll(); }

void DIsPlaying(int nargs, int retSlot) {
  FMOD_EVENT_STATE state = 0;
  if (FMOD::Event* event = EventOf(Arg(nargs, 1))) event->getState(&state);
  if (retSlot != -1) VM::SetBool(&VM::maFullStack[retSlot], int(state & FMOD_EVENT_STATE_PLAYING));
}

void DEnableDucking(int nargs, int) { Mgr()->EnableDucking(Flag(nargs, 1) ? 1 : 0); }

// The function, when given, is called with no arguments at the end of the
// frame in which the group's load ends.
void DHandleEventGroup(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  SoundMgr* mgr = Mgr();
  const int group = int(Arg(nargs, 1));
  // A group no bank lists could never load: said here, at the script's call,
  // rather than by the sound update wherever the request is dropped (for a
  // script that asks every frame, every frame).
  bool listed = mgr->mEventBankCount == 0;
  for (u32 i = 0; i < mgr->mEventBankCount && !listed; ++i)
    listed = !mgr->mpEventBanks[i] || mgr->mpEventBanks[i]->FindGroup(group) >= 0;
  if (!listed) {
    VM::Error("soundmgr:handleeventgroup() : event group %s is not in the bank's list; dropped",
              NamesGiven_Show(u32(group)).text);
    return;
  }
  VM::VMObject* onDone = nargs > 3 && VM::IsFunction(VM::GetStack(3)) ? VM::GetFunction(3) : nullptr;
  mgr->HandleEventGroup(group, int(Flag(nargs, 2)), onDone, nullptr, nullptr);
}

// Scripts number the remotes 1 to 4; any other number has no remote slot.
void DPlayOnRemote(int, int) {
  const float number = VM::GetNumber(2);
  if (!(number >= 1.0f && number < 5.0f)) {
    VM::Error("soundmgr:playonremote() : remote %g is not one of 1 to 4", double(number));
    return;
  }
  SoundEmitter::PlaySoundOnRemote(int(number - 1.0f));
  FMOD::Event* handle = nullptr;
  SoundEmitter::Start(int(VM::GetUserdata(1)), nullptr, nullptr, &handle);
}

const DScriptMethod kMethods[] = {
    // A sound, a handle, a group and a flag are taken as given (their raw
    // payloads); play and stop say their own words for a count they have no
    // form for. A nil in play's place of a position is no table: the origin.
    {"play", -1, DPlay, nullptr, "|a;a[tl];aaa;annn"},
    {"stop", -1, DStop, nullptr, "|aa"},
    {"stopall", 1, DStopAll, nullptr, ""},
    {"isplaying", -1, DIsPlaying, nullptr, "a"},
    {"enableducking", 2, DEnableDucking, nullptr, "a"},
    {"handleeventgroup", -1, DHandleEventGroup, nullptr, "aa|f"},
    {"playonremote", 3, DPlayOnRemote, nullptr, "an"},
};
DSCRIPT_NATIVES("soundmgr", kMethods);

}  // namespace

void SoundMgr::InitTarnikClass() {
  if (!VM::maObjects) {
    OSReport("SoundMgr::InitTarnikClass: there is no script machine yet; \"soundmgr\" is not published\n");
    return;
  }
  if (!SoundMgr_pClassTable)
    SoundMgr_pClassTable = DScriptMgr::NewClassTable("soundmgr", kMethods, int(std::size(kMethods)));
  if (!SoundMgr_pClassTable) return;
  if (VM::VMObject* global = VM::NewTable(SoundMgr_pClassTable)) VM::SetVarTable(kSoundMgrGlobal, global);
}

void SoundMgr::ReleaseTarnikClass() {
  if (SoundMgr_pClassTable && VM::maObjects) VM::UnlockObject(SoundMgr_pClassTable);
  SoundMgr_pClassTable = nullptr;
}

}  // namespace Ostvale::Sound
