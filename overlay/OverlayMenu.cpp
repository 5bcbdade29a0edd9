// The overlay's script-driven states: the user's menu (state 2), the game
// state's memory-card requests (states 4 to 8) and the game lock (state 9),
// with the script methods that start them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/DebugPrint.h"
#include "core/Heap.h"
#include "core/NamesGiven.h"
#include "data/StreamMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScript.h"
#include "overlay/OverlayServices.h"
#include "platform/ControllerMgr.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

namespace {

OverlayServices gServices;

enum : u32 {
  kProfileModeNone = 0xB9DC3D0C,
  kProfileModeLoading = 0x576038B4,  // "loading"
};

const char kTempMovHeap[] = "TempMov";

const VM::VarType* MenuArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }
int IntOf(const VM::VarType* v, int absent) { return OverlayScript_Int(v, absent); }
VM::VMObject* FunctionOf(const VM::VarType* v) { return OverlayScript_Function(v); }
void MenuKeep(VM::VMObject** slot, VM::VMObject* function) { OverlayScript_Keep(slot, function); }
void MenuCallHeld(VM::VMObject* function, const VM::VarType* args, int nargs) {
  OverlayScript_Call(function, args, nargs);
}

const char* TextOf(const VM::VarType* v) {
  if (v->type != VM::TYPE_STRING) return nullptr;
  return VM::StringText(VM::ValueObject(v));
}

const unsigned short* WideTextOf(const VM::VarType* v) {
  if (v->type != VM::TYPE_UCSTRING) return nullptr;
  VM::VMObject* s = VM::ValueObject(v);
  return s ? s->wtext : nullptr;
}

// The input table and dt, the arguments of every menu function.
void CallWithInput(VM::VMObject* function, VM::VMObject* inputTable, float dt) {
  VM::VarType args[2];
  if (inputTable)
    VM::SetTable(&args[0], inputTable);
  else
    VM::SetNil(&args[0]);
  VM::SetNumber(&args[1], dt);
  MenuCallHeld(function, args, 2);
}

VM::VMObject* ScriptInput(const Input* input) { return input ? gServices.scriptInput(input) : nullptr; }

void SetTableSaveGameName(const char* name) { gServices.setTableSaveGameName(name); }

void StickToDirections(Input* input) {
  if (input) input->flags = u16(input->flags | INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS);
}

}  // namespace

void OverlayServices_Set(const OverlayServices* services) { Services_Copy(&gServices, services); }

const OverlayServices& OverlayServices_Get() { return gServices; }

// ---- The user's menu ----------------------------------------------------------------------------

// A menu that has ended leaves the menu state only at the next update: one
// asked for before then (a script's input callback runs first in the frame)
// opens in its place rather than being refused. A user function that pushes
// a step is a menu: the press it opens with is its own, and its steps take
// presses from the next frame on (one opened by an input callback would else
// step in this frame, on the press that opened it).
//
// A game lock asked for before the menu opens stays asked, and runs over the
// menu; one that runs holds the overlay, and a menu would cut it off with
// the city memory it borrowed still lent: the menu is refused.
int Overlay::RunUser(VM::VMObject* function, int pauseGame, int pauseSound, int player, int passPlayer) {
  const bool ended = miState == OVERLAY_STATE_MENU && miRequestedState == OVERLAY_STATE_NORMAL;
  if ((miState == OVERLAY_STATE_MENU && !ended) || mnUserFunctionRunning || miState == OVERLAY_STATE_GAME_LOCK)
    return 0;
  if (miRequestedState != OVERLAY_STATE_GAME_LOCK) miRequestedState = -1;
  miActivePlayer = player;
  miState = OVERLAY_STATE_MENU;
  mnPauseGame = u8(pauseGame);
  mnPauseSound = u32(pauseSound);
  mnUserFunctionRunning = 1;
  runStepped_ = false;
  DbgPrintf("Overlay: a user function runs, player %d\n", player);
  VM::VarType arg;
  VM::SetNumber(&arg, float(player));
  MenuCallHeld(function, &arg, passPlayer ? 1 : 0);
  if (runStepped_) gServices.takePress();
  return 1;
}

int Overlay::RunUser(int nameCrc, int pauseGame, int pauseSound, int player, int passPlayer) {
  // One the scripts do not define is said once, by its identifier.
  VM::VMObject* function =
      VM::maObjects ? DScriptMgr::CalledFunction({u32(nameCrc), nullptr}, "Overlay::RunUser") : nullptr;
  if (!function) return 0;
  return RunUser(function, pauseGame, pauseSound, player, passPlayer);
}

bool Overlay::SayMenuHeld(char* out, size_t size) const {
  if (size) out[0] = 0;
  const bool ended = miState == OVERLAY_STATE_MENU && miRequestedState == OVERLAY_STATE_NORMAL;
  if (!((miState == OVERLAY_STATE_MENU && !ended) || mnUserFunctionRunning)) return false;
  char function[256];
  if (miFunctionCount > 0) {
    ScriptWait_SayFunction(mapFunctionStack[miFunctionCount - 1], function, sizeof function);
    std::snprintf(out, size, "the overlay's menu was up, its step %s (overlay:pushfunction) still running", function);
  } else if (mpTextureReadyCB) {
    ScriptWait_SayFunction(mpTextureReadyCB, function, sizeof function);
    std::snprintf(out, size,
                  "the overlay's menu was up, waiting with its texture-ready callback %s "
                  "(overlay:registertexturestrreadycb)",
                  function);
  } else {
    std::snprintf(out, size, "the overlay's menu of another function was up");
  }
  return true;
}

void Overlay::ExitRunUser(VM::VMObject* function) { EndRunUser(function, true); }

// The remotes' buttons down as a menu ends are the menu's, and stay out of
// the game until let go; a user function that ran no step (the loading
// screen's, the mission start's) read none, and the press of the frame it
// ends in is the game's.
//
// A menu that asked for the game lock ends without cutting it: the lock
// runs on to its end, its exit function and the memory it borrowed given
// back, and that end leaves the overlay in the normal state.
void Overlay::EndRunUser(VM::VMObject* function, bool clearInputs) {
  MenuCallHeld(function, nullptr, 0);
  DbgPrintf("Overlay: the user function ends\n");
  miActivePlayer = 1;
  if (!GameLockAskedOrHeld()) miRequestedState = OVERLAY_STATE_NORMAL;
  mnUserFunctionRunning = 0;
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (c && clearInputs) c->ClearChannelInputs();
  mnPauseGame = 0;
  mnPauseSound = 0;
}

void Overlay::CallTopFunction(Input* input, float dt) {
  if (miFunctionCount > 0) CallWithInput(mapFunctionStack[miFunctionCount - 1], ScriptInput(input), dt);
}

int Overlay::PushFunction(VM::VMObject* function) {
  if (!function || miFunctionCount >= OVERLAY_FUNCTION_STACK) return 0;
  VM::LockObject(function);
  mapFunctionStack[miFunctionCount++] = function;
  if (mnUserFunctionRunning) runStepped_ = true;
  return 1;
}

void Overlay::PopFunction() {
  if (miFunctionCount == 0) return;
  VM::VMObject* f = mapFunctionStack[--miFunctionCount];
  mapFunctionStack[miFunctionCount] = nullptr;
  VM::UnlockObject(f);
}

void Overlay::ClearFunctions() {
  while (miFunctionCount > 0) PopFunction();
}

void Overlay::UpdateMenu(float dt, float waitDt) {
  Input* input = ActivePlayerInput();
  StickToDirections(input);
  if (miFunctionCount > 0)
    CallTopFunction(input, waitDt);
  else if (!mpTextureReadyCB)
    EndRunUser(nullptr, runStepped_);
  UpdateScreenEffects(dt);
}

// ---- Memory-card requests -------------------------------------------------------------------------

int Overlay::NewTableBuffer(int size) {
  FreeTableBuffer();
  void* buffer = size > 0 ? _Mem_Alloc(u32(size)) : nullptr;
  if (!buffer) return 0;
  std::memset(buffer, 0, u32(size));
  mpSavedTable = static_cast<u8*>(buffer);
  mvSavedTableSize = u32(size);
  tableOwned_ = true;
  return 1;
}

void Overlay::FreeTableBuffer() {
  if (tableOwned_) Mem_Free(mpSavedTable);
  mpSavedTable = nullptr;
  tableOwned_ = false;
}

void Overlay::FreeProfileNames() {
  Mem_Free(mpProfileNames);
  mpProfileNames = nullptr;
  miProfileNameBuffers = 0;
  miProfileNameCount = 0;
}

// The script hears the outcome once, now or at the end of the frame.
void Overlay::ReportResult(bool delayed) {
  VM::VMObject* cb = mpResultCB;
  if (!cb) return;
  mpResultCB = nullptr;
  VM::VarType ok;
  VM::SetBool(&ok, gServices.isSaveStatusOK() ? 1 : 0);
  if (delayed) {
    const int base = VM::GetSafeStackIndex();
    if (VM::HasStackRoom(base, 1)) {
      *VM::GetStack(base) = ok;
      DScriptMgr::DelayedCall(cb, 1, base);
    }
  } else {
    MenuCallHeld(cb, &ok, 1);
  }
  VM::UnlockObject(cb);
}

void Overlay::SetTableProfileName(const unsigned short* name) {
  if (!mpProfileNames || !name || miProfileNameCount >= miProfileNameBuffers) return;
  u16* out = mpProfileNames[miProfileNameCount++];
  int n = 0;
  while (n < OVERLAY_PROFILE_NAME - 1 && name[n]) {
    out[n] = name[n];
    ++n;
  }
  out[n] = 0;
}

void Overlay::UpdateProfileLoad(float) {
  switch (mnSubStep) {
    case 0: {
      const int queued =
          mnProfileLoadMode == kProfileModeLoading ? gServices.mcStatusLoading() : gServices.mcStatusNewGame();
      if (queued) mnSubStep = 1;
      break;
    }
    case 1:
      // The global load is asked again until the game state takes it: it
      // refuses one while the check it was just handed still runs.
      if (gServices.isSaveStatusOK() && !gServices.mcLoadGlobal(1)) break;
      mnSubStep = 2;
      break;
    case 2:
      if (gServices.isIdle()) {
        gServices.cancelGlobal();
        mnSubStep = 3;
      }
      break;
    case 3:
      mnSubStep = 4;
      miState = miPrevState;
      break;
    default:
      miState = miPrevState;
      break;
  }
}

// A request the game state does not take is asked again next frame: going on
// would report the outcome of whatever request ran before it.
void Overlay::UpdateTableSave(float) {
  switch (mnSubStep) {
    case 0: {
      // The table was checked when the save was asked for; changed since so
      // that it is no longer kept whole, it is not saved at all.
      const VM::VarType* global = VM::GetVar(mnTableName);
      char why[160] = "it is no table now";
      const int bytes =
          global && VM::IsTable(global) ? DScriptMgr::SavedTableBytes(VM::GetTable(global), why, int(sizeof why)) : -1;
      if (!mpSavedTable || bytes < 0 || bytes > int(mvSavedTableSize)) {
        if (bytes > 0) std::snprintf(why, sizeof why, "it needs %d bytes of the %u given", bytes, mvSavedTableSize);
        OSReport("Overlay: the table save of %s is not made: %s\n", NamesGiven_Show(mnTableName).text, why);
        if (VM::VMObject* cb = mpResultCB) {
          mpResultCB = nullptr;
          VM::VarType no;
          VM::SetBool(&no, 0);
          MenuCallHeld(cb, &no, 1);
          VM::UnlockObject(cb);
        }
        mnSubStep = 3;
        break;
      }
      DScriptMgr::SaveTable(VM::GetTable(global), reinterpret_cast<char*>(mpSavedTable), int(mvSavedTableSize));
      if (!gServices.mcSaveTable()) break;
      ++miSaveAttempts;
      mnSubStep = 1;
      break;
    }
    case 1:
      // The outcome is known once the game state is idle again.
      if (!gServices.isIdle()) break;
      mnSubStep = !gServices.isSaveStatusOK() && miSaveAttempts < 2 ? 0 : 2;
      break;
    case 2:
      if (!gServices.isIdle()) break;
      ReportResult(false);
      mnSubStep = 3;
      break;
    default:
      FreeTableBuffer();
      SetTableSaveGameName("");
      miState = miPrevState;
      miSaveAttempts = 0;
      break;
  }
}

void Overlay::UpdateTableLoad(float) {
  switch (mnSubStep) {
    case 0:
      if (gServices.mcLoadTable(1)) mnSubStep = 1;
      break;
    case 1:
      if (gServices.isIdle()) mnSubStep = 2;
      break;
    case 2: {
      VM::VarType value;
      if (VM::VMObject* empty = VM::NewTable(nullptr)) {
        VM::SetTable(&value, empty);
        VM::SetVar(mnTableName, &value);
      }
      if (mpSavedTable) {
        if (VM::VMObject* loaded =
                DScriptMgr::LoadTable(reinterpret_cast<const char*>(mpSavedTable), 0, int(mvSavedTableSize))) {
          VM::SetTable(&value, loaded);
          VM::SetVar(mnTableName, &value);
        }
      }
      mnSubStep = 3;
      break;
    }
    default:
      ReportResult(false);
      FreeTableBuffer();
      SetTableSaveGameName("");
      miState = miPrevState;
      break;
  }
}

void Overlay::UpdateTableReload(float) {
  switch (mnSubStep) {
    case 0:
      if (gServices.mcLoadTableNoMsg(miProfileNameCapacity)) mnSubStep = 1;
      break;
    case 1:
      if (gServices.isIdle()) mnSubStep = 2;
      break;
    default:
      ReportResult(false);
      SetTableSaveGameName("");
      miState = miPrevState;
      break;
  }
}

// Sub-step 0 asks again for a boot check the game state refused when it was
// called for; 1 waits for the check to end.
void Overlay::UpdateBootCheck(float) {
  if (mnSubStep == 0) {
    if (gServices.mcBootCheck()) mnSubStep = 1;
    return;
  }
  if (mnSubStep == 1) {
    if (gServices.isIdle()) mnSubStep = 2;
    return;
  }
  ReportResult(true);
  SetTableSaveGameName("");
  miState = miPrevState;
}

// ---- The game lock --------------------------------------------------------------------------------

// A lock asked for where the game never pauses (the title, a mission's
// start) or never settles would hold the overlay, and with it every menu,
// for good: past the bound the lock is given up unlent, its exit function
// called as at its end, and the overlay goes back to what it ran before (the
// menu that asked for it goes on), so the script goes on.
void Overlay::GiveUpGameLock(bool streams, bool city) {
  char asked[192];
  OverlayLeftWait_SayMade("overlay:entergamelock", macLockMadeAt, asked, sizeof asked);
  OSReport("Overlay: the game lock has waited %g s for %s; asked by %s; it ends without the lock\n",
           double(kScriptWaitBound),
           !streams ? "the streams to go idle"
           : !city  ? "a city to load"
                    : "the game to pause",
           asked);
  if (VM::VMObject* entryFn = mpLockEntryFn) {
    mpLockEntryFn = nullptr;
    VM::UnlockObject(entryFn);
  }
  const int before = miPrevState;
  EndGameLock();
  if (before != OVERLAY_STATE_GAME_LOCK) miState = before;
}

bool Overlay::GameLockAskedOrHeld() const {
  return miState == OVERLAY_STATE_GAME_LOCK || miRequestedState == OVERLAY_STATE_GAME_LOCK;
}

// The lock's end: its exit function called with no argument, the overlay
// back to its normal state.
void Overlay::EndGameLock() {
  if (VM::VMObject* exitFn = mpLockExitFn) {
    mpLockExitFn = nullptr;
    MenuCallHeld(exitFn, nullptr, 0);
    VM::UnlockObject(exitFn);
  }
  mnGameLockSubStep = 8;
  miState = OVERLAY_STATE_NORMAL;
}

void Overlay::UpdateGameLock(float waitDt) {
  if (ControllerMgr* c = ControllerMgr::mpInstance) {
    for (Input* input : c->channelInput)
      if (input && input->state != 0) StickToDirections(input);
  }
  switch (mnGameLockSubStep) {
    case 0: {
      const bool streams = StreamMgr::isIdle(), city = gServices.cityLoaded();
      if (streams && city && mpfPausedQuery && mpfPausedQuery()) {
        mnGameLockSubStep = 1;
        break;
      }
      if (streams && city) ++miWaitCount;
      if (ScriptWait_Over(&lockStartWait_, waitDt, kScriptWaitBound)) GiveUpGameLock(streams, city);
      break;
    }
    case 1:
      lockLeftWait_ = {};
      mnGameLockSubStep = 2;
      break;
    case 2:
      if (StreamMgr::FlushDelayedDelete() == 0) mnGameLockSubStep = 3;
      break;
    case 3: {
      u8* block = static_cast<u8*>(StreamMgr::LockCityMemory(mnLockSize, int(mnLockArgument), mnLockFlags));
      // The lend is cut to the city block: the heap spans what was lent.
      u32 size = 0;
      if (block && StreamMgr::mpMgr && StreamMgr::mpMgr->memory)
        size = std::min(mnLockSize, u32(StreamMgr::mpMgr->memory->lockEnd - block));
      mpGameLockHeap = size ? Heap_NewInPlace(block, size, kTempMovHeap) : nullptr;
      if (!mpGameLockHeap) OSReport("Overlay: the game lock has no heap (%u bytes asked)\n", mnLockSize);
      mnGameLockSubStep = 4;
      break;
    }
    case 4: {
      VM::VMObject* table = ScriptInput(ActivePlayerInput());
      if (table && mpLockEntryFn) {
        VM::VMObject* entry = mpLockEntryFn;
        mpLockEntryFn = nullptr;
        CallWithInput(entry, table, waitDt);
        VM::UnlockObject(entry);
      } else if (table && miFunctionCount > 0) {
        CallWithInput(mapFunctionStack[miFunctionCount - 1], table, waitDt);
      } else {
        mnGameLockSubStep = 5;
      }
      break;
    }
    case 5:
      // A movie still playing in the heap would play on in memory the
      // streams take back.
      GiveBackLockHeap(true);
      mfLockTime = 0;
      // The streams may use the extended memory again, as "useextendedmem"
      // lets them.
      StreamMgr::mnUseExtendedMem = 1;
      mnGameLockSubStep = 6;
      break;
    case 6:
      if (StreamMgr::UnlockCityMemory()) mnGameLockSubStep = 7;
      break;
    case 7:
      if (mfLockTime <= 1.0f) {
        mfLockTime += waitDt;
        break;
      }
      if (!StreamMgr::isIdle() ||
          OverlayLeftWait_Holds(&lockLeftWait_, waitDt, mnPreloadCount == 0, OVERLAY_LEFT_WAITING,
                                "Overlay: the game lock's end") ||
          StreamMgr::FlushDelayedDelete() != 0)
        break;
      EndGameLock();
      // A menu whose steps the lock ran to their end ends with it, as its
      // own state ends it: left running, it would refuse the next menu.
      if (mnUserFunctionRunning && miFunctionCount == 0 && !mpTextureReadyCB) EndRunUser(nullptr, false);
      Ostvale::Sound::Sounds::Instance()->ResumeAllSounds();
      break;
    default:
      break;
  }
}

// A second lock would lend the memory again over the first and drop its exit
// function; a menu would take the overlay from under the lock.
bool Overlay::RefusedByGameLock(const char* call) const {
  if (!GameLockAskedOrHeld()) return false;
  char asked[192];
  OverlayLeftWait_SayMade("overlay:entergamelock", macLockMadeAt, asked, sizeof asked);
  VM::Error("%s - refused while the game lock asked for by %s %s\n", call, asked,
            miState == OVERLAY_STATE_GAME_LOCK ? "runs" : "is to start");
  return true;
}

void Overlay::ReleaseMenuAndCursors() {
  ClearFunctions();
  for (VM::VMObject** held : {&mpResultCB, &mpLockEntryFn, &mpLockExitFn, &mpOffscreenCB, &mpMoveEndCB})
    MenuKeep(held, nullptr);
  FreeTableBuffer();
  FreeProfileNames();
}

// ---- Script methods -------------------------------------------------------------------------------

namespace {

void DRunUser(int nargs, int retSlot) {
  const int given = nargs - 1;
  if (given < 1 || given > 4) {
    VM::Error("Syntax Error: overlay:runuser - Wrong argument number.\n");
    VM::ReturnNil(retSlot);
    return;
  }
  VM::ReturnNil(retSlot);
  // A menu without its function would open and close on the next frame.
  VM::VMObject* function = DScriptMgr::HandedFunction(nargs, 1, "overlay:runuser");
  Overlay* o = Overlay::mpOverlay;
  if (o && function && !o->RefusedByGameLock("overlay:runuser")) {
    o->miPrevState = o->miState;
    const int pauseGame = given >= 2 ? int(VMNativeArgs_Flag(MenuArg(nargs, 2))) : 1;
    const int pauseSound = given >= 3 ? int(VMNativeArgs_Flag(MenuArg(nargs, 3))) : 1;
    o->RunUser(function, pauseGame, pauseSound, IntOf(MenuArg(nargs, 4), 1), 0);
  }
}

void DExitRunUser(int nargs, int retSlot) {
  // The menu ends whether or not the function it is to call is there.
  VM::VMObject* function = DScriptMgr::HandedFunction(nargs, 1, "overlay:exitrunuser");
  if (Overlay* o = Overlay::mpOverlay) o->ExitRunUser(function);
  VM::ReturnNil(retSlot);
}

void DPushFunction(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  VM::VMObject* function = DScriptMgr::HandedFunction(nargs, 1, "overlay:pushfunction");
  if (o && function && !o->PushFunction(function))
    VM::Error("overlay:pushfunction - the stack holds %d functions already\n", int(OVERLAY_FUNCTION_STACK));
  VM::ReturnNil(retSlot);
}

void DPopFunction(int, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->PopFunction();
  VM::ReturnNil(retSlot);
}

void DClearFunctions(int, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->ClearFunctions();
  VM::ReturnNil(retSlot);
}

// A table request that cannot start ends at once: the script hears false and
// the state stays what it was.
void RefuseTableRequest(VM::VMObject* callback, const char* what) {
  VM::Error("overlay:%s - refused\n", what);
  VM::VarType no;
  VM::SetBool(&no, 0);
  MenuCallHeld(callback, &no, 1);
}

bool NameAccepted(const char* name) { return name && gServices.tableNameAccepted(name); }

// A request of states 4 to 8 holds the result callback and the table buffer
// until it ends: another started meanwhile would take both, and the first
// would never be made nor heard of.
bool RequestUnderWay(const Overlay* o, VM::VMObject* callback, const char* what) {
  if (o->miState < OVERLAY_STATE_PROFILE_LOAD || o->miState > OVERLAY_STATE_BOOT_CHECK) return false;
  VM::Error("overlay:%s - Error, a table or profile request is under way; this one is not made\n", what);
  VM::VarType no;
  VM::SetBool(&no, 0);
  MenuCallHeld(callback, &no, 1);
  return true;
}

// A table the save would not keep whole is refused before anything is
// written: the writer leaves out what does not fit or has no saved form,
// and the load would hand back less than was saved, unsaid.
bool TableKeptWhole(const VM::VarType* global, int size, VM::VMObject* callback) {
  char why[160];
  const int bytes = DScriptMgr::SavedTableBytes(VM::GetTable(global), why, int(sizeof why));
  if (bytes >= 0 && bytes <= size) return true;
  if (bytes < 0)
    VM::Error("overlay:savetable - Error, the table cannot be saved whole: %s; nothing saved\n", why);
  else
    VM::Error("overlay:savetable - Error, the table needs %d bytes, more than the %d given; nothing saved\n", bytes,
              size);
  VM::VarType no;
  VM::SetBool(&no, 0);
  MenuCallHeld(callback, &no, 1);
  return false;
}

// The menu goes to a state of its own from its first step; the state it
// leaves is kept for the way back.
void EnterMenuState(Overlay* o, int state) {
  o->mnSubStep = 0;
  o->miPrevState = o->miState;
  o->miState = state;
}

void StartTableRequest(Overlay* o, int state, u32 tableName, VM::VMObject* callback, const char* fileName) {
  MenuKeep(&o->mpResultCB, callback);
  EnterMenuState(o, state);
  o->mnTableName = tableName;
  o->miSaveAttempts = 0;
  SetTableSaveGameName(fileName);
}

void DSaveTable(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  VM::ReturnNil(retSlot);
  if (!o) return;
  const char* fileName = TextOf(MenuArg(nargs, 1));
  const int size = IntOf(MenuArg(nargs, 4), 0);
  VM::VMObject* callback = nargs - 1 >= 5 ? FunctionOf(MenuArg(nargs, 5)) : nullptr;
  const VM::VarType* global = VM::GetVar(MenuArg(nargs, 3)->payload);
  if (RequestUnderWay(o, callback, "savetable")) return;
  if (!NameAccepted(fileName) || !global || !VM::IsTable(global) || size <= 0) {
    RefuseTableRequest(callback, "savetable");
    return;
  }
  if (!TableKeptWhole(global, size, callback)) return;
  if (!o->NewTableBuffer(size)) {
    RefuseTableRequest(callback, "savetable");
    return;
  }
  if (const unsigned short* saveName = WideTextOf(MenuArg(nargs, 2)); saveName)
    gServices.setDefaultSaveString(saveName);
  StartTableRequest(o, OVERLAY_STATE_TABLE_SAVE, MenuArg(nargs, 3)->payload, callback, fileName);
}

void DLoadTable(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  VM::ReturnNil(retSlot);
  if (!o) return;
  const char* fileName = TextOf(MenuArg(nargs, 1));
  VM::VMObject* callback = nargs - 1 >= 4 ? FunctionOf(MenuArg(nargs, 4)) : nullptr;
  if (RequestUnderWay(o, callback, "loadtable")) return;
  if (!NameAccepted(fileName) || !o->NewTableBuffer(IntOf(MenuArg(nargs, 3), 0))) {
    RefuseTableRequest(callback, "loadtable");
    return;
  }
  StartTableRequest(o, OVERLAY_STATE_TABLE_LOAD, MenuArg(nargs, 2)->payload, callback, fileName);
}

// What "reloadtables" and "dobootcheck" both take: the count of files, the
// table size they expect, the callback and the file names from argument 4 on.
void StartProfileRequest(Overlay* o, int nargs, int count, int state, const char* native) {
  for (int i = 0; i < count && 4 + i < nargs; ++i)
    if (const char* name = TextOf(MenuArg(nargs, 4 + i))) gServices.setLoadFileName(count, i, name);
  MenuKeep(&o->mpResultCB, DScriptMgr::HandedFunction(nargs, 3, native));
  o->miProfileNameCapacity = count;
  o->miProfileNameCount = 0;
  o->mvSavedTableSize = u32(std::max(0, IntOf(MenuArg(nargs, 2), 0)));
  EnterMenuState(o, state);
}

void DReloadTables(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  VM::ReturnNil(retSlot);
  if (!o) return;
  const int count = IntOf(MenuArg(nargs, 1), 0);
  o->FreeProfileNames();
  if (count > 0 && u64(count) * sizeof *o->mpProfileNames <= 0x7FFFFFFFu) {
    const u32 bytes = u32(count) * u32(sizeof *o->mpProfileNames);
    o->mpProfileNames = static_cast<u16(*)[OVERLAY_PROFILE_NAME]>(_Mem_Alloc(bytes));
    if (o->mpProfileNames) {
      std::memset(o->mpProfileNames, 0, bytes);
      o->miProfileNameBuffers = count;
    }
  }
  StartProfileRequest(o, nargs, count, OVERLAY_STATE_TABLE_RELOAD, "overlay:reloadtables");
}

void DDoBootCheck(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  VM::ReturnNil(retSlot);
  if (!o) return;
  StartProfileRequest(o, nargs, IntOf(MenuArg(nargs, 1), 0), OVERLAY_STATE_BOOT_CHECK, "overlay:dobootcheck");
  if (gServices.mcBootCheck()) o->mnSubStep = 1;
}

void DReloadProfiles(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    EnterMenuState(o, OVERLAY_STATE_PROFILE_LOAD);
    o->mnProfileLoadMode = nargs - 1 >= 1 ? MenuArg(nargs, 1)->payload : u32(kProfileModeNone);
  }
  VM::ReturnNil(retSlot);
}

void DEnterGameLock(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay; o && !o->RefusedByGameLock("overlay:entergamelock")) {
    o->mnGameLockSubStep = 0;
    o->mnLockSize = u32(std::max(0, IntOf(MenuArg(nargs, 3), 0)));
    o->mnLockArgument = MenuArg(nargs, 4)->payload;
    o->mnLockFlags = u32(IntOf(MenuArg(nargs, 5), 0));
    o->miWaitCount = 0;
    ScriptWait_Start(&o->lockStartWait_);
    DScriptMgr::RunningPlace(o->macLockMadeAt, sizeof o->macLockMadeAt);
    MenuKeep(&o->mpLockEntryFn, FunctionOf(MenuArg(nargs, 1)));
    MenuKeep(&o->mpLockExitFn, FunctionOf(MenuArg(nargs, 2)));
    o->miRequestedState = OVERLAY_STATE_GAME_LOCK;
  }
  VM::ReturnNil(retSlot);
}

void DGetTableProfileName(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  const int index = IntOf(MenuArg(nargs, 1), -1);
  if (!o || !o->mpProfileNames || index < 0 || index >= o->miProfileNameBuffers || !o->mpProfileNames[index][0]) {
    VM::ReturnNil(retSlot);
    return;
  }
  VM::VMObject* text = VM::NewUCString(o->mpProfileNames[index]);
  if (!text)
    VM::ReturnNil(retSlot);
  else if (retSlot != -1)
    VM::SetObject(VM::maFullStack + retSlot, VM::TYPE_UCSTRING, text);
}

const DScriptMethod kMenuMethods[] = {
    {"runuser", -1, DRunUser, "overlay_runuser", ";f|aan"},
    {"exitrunuser", -1, DExitRunUser, "overlay_exitrunuser", "|f"},
    {"pushfunction", 2, DPushFunction, "overlay_pushfunction", "f"},
    {"popfunction", 1, DPopFunction, "overlay_popfunction", ""},
    {"clearfunctions", 1, DClearFunctions, "overlay_clearfunctions", ""},
    {"savetable", -1, DSaveTable, "overlay_savetable", "s[sl]un|f"},
    {"loadtable", -1, DLoadTable, "overlay_loadtable", "sun|f"},
    {"reloadtables", -1, DReloadTables, "overlay_reloadtables", "nnf*"},
    {"reloadprofiles", -1, DReloadProfiles, "overlay_reloadprofiles", "|u"},
    {"dobootcheck", -1, DDoBootCheck, "overlay_dobootcheck", "nnf*"},
    {"entergamelock", 6, DEnterGameLock, "overlay_entergamelock", "[fl]anan"},
    {"gettableprofilename", 2, DGetTableProfileName, "overlay_gettableprofilename", "n"},
};
DSCRIPT_NATIVES("overlay", kMenuMethods);

}  // namespace

void Overlay_AddMenuMethods(VM::VMObject* classTable) {
  OverlayScript_AddMethods(classTable, kMenuMethods, int(std::size(kMenuMethods)));
}
