#include "script/ScriptMgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/Assert.h"
#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/DynArray.h"
#include "core/NamesGiven.h"
#include "core/Queue.h"
#include "core/ReverseCrc32Mgr.h"
#include "script/ScriptCompiler.h"
#include "script/ScriptImage.h"
#include "script/ScriptLiteral.h"
#include "script/ScriptSites.h"
#include "script/TimerFunction.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"

Queue* DScriptMgr::mpDelayedCallQueue = nullptr;
DynArray* DScriptMgr::mpTimerFuncs = nullptr;
u32 DScriptMgr::mvTimestamp = 0;
bool DScriptMgr::mbPrintToLog = false;
s32 DScriptMgr::mvPauseRefCount = 0;
char* DScriptMgr::mpSaveBuffer = nullptr;
s32 DScriptMgr::mvSaveBufferSize = 0;
s32 DScriptMgr::mvSavePos = 0;
s32 DScriptMgr::mvLoadPos = 0;
DScriptMgr::LoadFailedCB DScriptMgr::mpLoadFailedCB = nullptr;
DScriptSaidOnce DScriptMgr::msMissingSaid = {};
DScriptSaidOnce DScriptMgr::msFaultsSaid = {};

namespace {

void AddName(u32 id, const char* name) {
  if (id) Ostvale::ReverseCrc32MgrSingleton::Instance()->Add(Ostvale::Crc32(static_cast<int>(id)), name);
}

const char* NameOf(u32 id) {
  return Ostvale::ReverseCrc32MgrSingleton::Instance()->Get(Ostvale::Crc32(static_cast<int>(id)));
}

// The caller's name for the function, else the one the disc's data gave its
// identifier as it was read; null where neither is known.
const char* CalledName(DScriptFunction function) {
  if (function.name) return function.name;
  return Ostvale::ReverseCrc32MgrSingleton::Instance()->Find(Ostvale::Crc32(static_cast<int>(function.id)));
}

bool IsObjectType(int type) { return type >= VM::TYPE_STRING && type <= VM::TYPE_FUNCTION; }

bool IsFunctionObject(const VM::VMObject* o) { return o && o->kind == VM::KIND_FUNCTION; }

// Whether a global of that identifier holds a function.
bool DefinesFunction(u32 id) {
  const VM::VarType* global = VM::maObjects ? VM::GetVar(id) : nullptr;
  return global && VM::IsFunction(global) && IsFunctionObject(VM::GetFunction(global));
}

// Whether a global of that identifier holds anything: a function, or a value
// the game or a script has set.
bool HoldsValue(u32 id) {
  const VM::VarType* global = VM::maObjects ? VM::GetVar(id) : nullptr;
  return global && global->type != VM::TYPE_NIL;
}

// What a message says of a name that holds no function: one a script of the
// disc gives holds none yet (or any more), one none gives is missing.
const char* MissingClause(u32 id) {
  return ScriptSites_DiscGives(id) ? "which holds no function now" : "which no script of the disc defines";
}

// The script and line of the running script function at that depth of the
// call stack: false where it is no script (a native, or none).
bool ScriptPlace(int depth, u32* file, int* line) {
  if (depth < 0 || depth > VM::mvCallStackPos) return false;
  const VM::CallRecord& record = VM::maCallStack[depth];
  if (!record.function || record.function->native) return false;
  *file = record.function->file;
  *line = record.line;
  return true;
}

// Whether the key is to be said now: once a run each; past the capacity
// the line `full` once, which says what goes unsaid from then on.
bool FirstSaid(DScriptSaidOnce* said, u32 key, const char* full) {
  for (int i = 0; i < said->count; ++i)
    if (said->keys[i] == key) return false;
  if (said->count < DScriptSaidOnce::CAPACITY) {
    said->keys[said->count++] = key;
    return true;
  }
  if (!said->full) VM::Say("DScriptMgr: %d %s\n", int(DScriptSaidOnce::CAPACITY), full);
  said->full = true;
  return false;
}

// Where a key of a said-once table stands; -1 when it is not kept.
int SaidAt(const DScriptSaidOnce* said, u32 key) {
  for (int i = 0; i < said->count; ++i)
    if (said->keys[i] == key) return i;
  return -1;
}

// How often the line of each place said once (the places of faults, by
// their index there) has come again unsaid since its count was last said,
// and where it stands for that line.
struct PlaceRepeat {
  u32 count;
  u32 countAtLastFrame;
  u32 file;
  int line;
  u32 function;
  char native[48];  // as messages show it; empty for none
  bool stopSaid;    // its count was said once it stopped: later ones wait for the end
};
PlaceRepeat gRepeats[DScriptSaidOnce::CAPACITY];

// The calls the full queue dropped since their count was last said, and
// that count at the last frame's end.
u32 gDropped = 0;
u32 gDroppedAtLastFrame = 0;
bool gDropsStopSaid = false;

// The thread the scripts run on: another's reports are none of theirs.
std::thread::id gScriptThread;
bool gReporting = false;  // a report is being said at its place

// "file:line: " of a place, for the messages that say where.
void PlaceText(u32 file, int line, char* out, size_t size) {
  const char* name = ScriptSites_FileName(file);
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", file);
  if (line >= 0)
    std::snprintf(out, size, "%s:%d: ", name ? name : id, line);
  else
    std::snprintf(out, size, "%s: ", name ? name : id);
}

// The name of a script function, else its identifier in hexadecimal.
const char* FunctionName(u32 function, char (&id)[16]) {
  const char* name = ScriptSites_Name(function);
  if (!name) name = Ostvale::ReverseCrc32MgrSingleton::Instance()->Find(Ostvale::Crc32(static_cast<int>(function)));
  if (name) return name;
  std::snprintf(id, sizeof id, "0x%08X", function);
  return id;
}

// The depth of the call stack's script nearest its top: the running one,
// or the one that called the running native. -1 when none runs.
int NearestScript() {
  int depth = VM::mvCallStackPos;
  while (depth >= 0 && (!VM::maCallStack[depth].function || VM::maCallStack[depth].function->native)) --depth;
  return depth;
}

// "file:line: in function 'name': " of the script at that depth of the call
// stack, for the messages of its faults.
void FunctionPlace(u32 file, int line, u32 function, char* out, size_t size) {
  char where[160], id[16];
  PlaceText(file, line, where, sizeof where);
  std::snprintf(out, size, "%sin function '%s': ", where, FunctionName(function, id));
}
void FaultPlace(u32 file, int line, char* out, size_t size, int depth = VM::mvCallStackPos) {
  FunctionPlace(file, line, VM::maCallStack[depth].function->name, out, size);
}

// The faults of the running code so far, said or not, and where the last
// few stand, for a caller that waits for the answer of the function it calls:
// the first fault of the call is what a later one follows from.
struct ScriptFault {
  bool placed;
  u32 file;
  int line;
  u32 function;
};
enum : unsigned { FAULTS_KEPT = 16 };
ScriptFault gFaultsKept[FAULTS_KEPT];
unsigned gFaultCount = 0;

void KeepFault() {
  ScriptFault& f = gFaultsKept[gFaultCount++ % FAULTS_KEPT];
  const int depth = NearestScript();
  f.placed = ScriptPlace(depth, &f.file, &f.line);
  f.function = f.placed ? VM::maCallStack[depth].function->name : 0;
}

// "object:method" of a row of the handed table.
void HandedNative(const DScriptHanded* h, char* out, size_t size) {
  std::snprintf(out, size, "%s%s%s", h->object ? h->object : "", h->object ? ":" : "", h->native);
}

// The global the code names at that place that no script defines as a
// function: a call (native null), or a function handed to the native.
const ScriptSite* MissingAt(u32 file, int line, const char* native) {
  for (int i = 0; i < ScriptSites_Count(); ++i) {
    const ScriptSite* s = ScriptSites_At(i);
    if (s->file != file || s->line != line || DefinesFunction(s->id)) continue;
    if (!native && s->use == SITE_CALLED) return s;
    const DScriptHanded* h = s->use == SITE_HANDED ? ScriptSites_HandedRow(s->handed) : nullptr;
    if (!native || !h) continue;
    char shown[96];
    HandedNative(h, shown, sizeof shown);
    if (std::strcmp(shown, native) == 0) return s;
  }
  return nullptr;
}

// Whether the native that runs lets a call leave out its frame slot.
bool RunningMayLeaveOut(int slot) {
  const VM::FunctionRecord* r = VM::mvCallStackPos >= 0 ? VM::maCallStack[VM::mvCallStackPos].function : nullptr;
  return r && r->native && VMNativeArgs_MayLeaveOut(r, slot);
}

// The name kept for the identifier, else the identifier in hexadecimal.
const char* NameOrId(u32 id, char (&text)[16]) {
  if (const char* name = ScriptSites_Name(id)) return name;
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

// A place the scripts' check names: a global no script of the disc gives.
void SayUse(const ScriptSite* s) {
  char place[160], id[16], callee[96] = "a call";
  PlaceText(s->file, s->line, place, sizeof place);
  const char* name = NameOrId(s->id, id);
  if (s->use == SITE_CALLED) {
    VM::Say("%scalls the script function '%s', which no script of the disc defines\n", place, name);
  } else if (s->use == SITE_READ) {
    VM::Say("%sreads '%s', which no script of the disc defines\n", place, name);
  } else if (s->use == SITE_METHOD) {
    const char* call = s->callee ? ScriptSites_Name(s->callee) : nullptr;
    VM::Say("%scalls %s on '%s', which no script of the disc defines\n", place, call ? call : "a method", name);
  } else {
    if (const DScriptHanded* h = ScriptSites_HandedRow(s->handed))
      HandedNative(h, callee, sizeof callee);
    else if (const char* call = s->callee ? ScriptSites_Name(s->callee) : nullptr)
      std::snprintf(callee, sizeof callee, "%s", call);
    VM::Say("%s%s is handed '%s', which no script of the disc defines\n", place, callee, name);
  }
}

// The key a missing function is said under: its identifier, or its place
// where it has no name.
u32 MissingKey(const ScriptSite* site, u32 file, int line, const char* native) {
  if (site) return site->id;
  char place[160];
  std::snprintf(place, sizeof place, "0x%08X:%d:%s", file, line, native ? native : "");
  return Ostvale::Crc32(place).GetValue();
}

// The engine's globals other than functions that are there at the scripts'
// first check, open addressed (0 is a free slot); taken once a run.
enum : int { HELD_SLOTS = 1024 };
u32 gHeldAtFirstCheck[HELD_SLOTS];
int gHeldCount = 0;
bool gHeldTaken = false;
bool gHeldFull = false;

// Keeps the identifier; false when it was kept already.
bool KeepHeld(u32 id) {
  u32 i = id & (HELD_SLOTS - 1);
  while (gHeldAtFirstCheck[i] != 0 && gHeldAtFirstCheck[i] != id) i = (i + 1) & (HELD_SLOTS - 1);
  if (gHeldAtFirstCheck[i] == id) return false;
  if (gHeldCount >= HELD_SLOTS / 2) {
    gHeldFull = true;
    return false;
  }
  gHeldAtFirstCheck[i] = id;
  ++gHeldCount;
  return true;
}

// A global the engine set that no script of the disc gives, other than a
// function (natives are looked up as the scripts compile).
bool EngineValue(u32 id, const VM::VarType* value) {
  return value->type != VM::TYPE_NIL && value->type != VM::TYPE_FUNCTION && !ScriptSites_DiscGives(id);
}

void KeepHeldCB(int key, VM::VarType* value, void*) {
  if (EngineValue(u32(key), value)) KeepHeld(u32(key));
}

// One the engine gave since the first check that the game's table of late
// globals lacks: a script that used it was told at that check it is missing.
void SayLateCB(int key, VM::VarType* value, void*) {
  if (!EngineValue(u32(key), value) || ScriptSites_EngineGives(u32(key)) || !KeepHeld(u32(key))) return;
  DbgPrintf(
      "DScriptMgr: the engine gave the script global 0x%08X after the scripts' first check, and the table of "
      "globals it gives late lacks it\n",
      u32(key));
}

// The game's calls of missing functions held back while its scripts come
// in (HoldMissingCalls): each function once, with the first place that
// called it. Past the capacity a call is said at once.
struct HeldCall {
  u32 id;
  char name[64];  // the caller's name for it; empty where it gave none
  char place[64];
};
enum : int { HELD_CALLS = 16 };
HeldCall gHeldCalls[HELD_CALLS];
int gHeldCallCount = 0;
bool gHoldingCalls = false;

// Keeps the call; false when it cannot be held (not holding, or no room).
bool HoldCall(DScriptFunction function, const char* place) {
  if (!gHoldingCalls) return false;
  for (int i = 0; i < gHeldCallCount; ++i)
    if (gHeldCalls[i].id == function.id) return true;
  if (gHeldCallCount == HELD_CALLS) return false;
  HeldCall& held = gHeldCalls[gHeldCallCount++];
  held.id = function.id;
  std::snprintf(held.name, sizeof held.name, "%s", function.name ? function.name : "");
  std::snprintf(held.place, sizeof held.place, "%s", place ? place : "the game");
  return true;
}

TimerFunction* TimerAt(int i) { return *static_cast<TimerFunction**>(DynArray_Element(DScriptMgr::mpTimerFuncs, i)); }

void DeleteTimers() {
  if (!DScriptMgr::mpTimerFuncs) return;
  for (int i = 0; i < DynArray_NumElements(DScriptMgr::mpTimerFuncs); ++i) delete TimerAt(i);
  DynArray_Empty(DScriptMgr::mpTimerFuncs);
}

// The functions of one source file, made as temporaries while the compiler
// hands them over and set as globals only once every one of them was made.
struct CompiledFile {
  u32 file;
  DynArray* made;    // of VM::VMObject*
  char refused[64];  // the first function the machine could not take; empty while none
};

void MakeCompiled(const IntermediateFunction* function, void* context) {
  CompiledFile* compiled = static_cast<CompiledFile*>(context);
  if (compiled->refused[0]) return;
  const char* name = function->GetName();
  const u32 id = Ostvale::Crc32(name).GetValue();
  AddName(id, name);
  VM::VMObject* object = VM::NewFunction(id, function->paramCount, reinterpret_cast<const int*>(function->code.data()),
                                         static_cast<int>(function->code.size()), static_cast<int>(compiled->file));
  // A refused one stays a temporary, given back by the next collection.
  if (!object || !compiled->made || !DynArray_Add(compiled->made, &object))
    snprintf(compiled->refused, sizeof compiled->refused, "%s", name[0] ? name : "?");
}

// All or nothing: a function the machine refused fails the whole file.
int InstallCompiled(CompiledFile* compiled, const char* fileName) {
  if (compiled->refused[0]) {
    VM::Say("DScriptMgr::LoadScript - Error, no room for function '%s'; nothing of '%s' was installed",
            compiled->refused, fileName);
    return 0;
  }
  for (int i = 0; i < DynArray_NumElements(compiled->made); ++i) {
    VM::VMObject* object = *static_cast<VM::VMObject**>(DynArray_Element(compiled->made, i));
    VM::SetVarFunction(object->func->name, object);
  }
  return 1;
}

}  // namespace

// ---- Life -------------------------------------------------------------------

void DScriptMgr::Create(unsigned objects, unsigned tablePages, unsigned entryPages) {
  VM::Create(objects, tablePages, entryPages);
  mpDelayedCallQueue = Queue_New(DELAYED_CALL_CAPACITY, sizeof(DelayCall));
  mpTimerFuncs = DynArray_New(sizeof(TimerFunction*));
  TimerFunction::CreatePool();
  mvTimestamp = 0;
  mvPauseRefCount = 0;
  msMissingSaid = {};
  msFaultsSaid = {};
  gHeldCallCount = 0;
  gHoldingCalls = false;
  ScriptSites_Open();
  std::memset(gHeldAtFirstCheck, 0, sizeof gHeldAtFirstCheck);
  gHeldCount = 0;
  gHeldTaken = gHeldFull = false;
  VM::mpCallFaultCB = SayCallFault;
  VM::mpRuntimeFaultCB = SayRuntimeFault;
  std::memset(gRepeats, 0, sizeof gRepeats);
  gDropped = gDroppedAtLastFrame = 0;
  gDropsStopSaid = false;
  gScriptThread = std::this_thread::get_id();
  OS_SetReportHook(ReportAtPlace);
  VM::mpRefusedCallCB = RefusedCall;
  AddName(TarnikObject::HIDDEN_KEY, "_tarnikobject");
  RegisterBuiltins();
}

void DScriptMgr::Destroy() {
  SayCounts(true);
  OS_SetReportHook(nullptr);
  TimerFunction::DestroyTarnikClass();
  Flush();
  TimerFunction::DestroyPool();
  if (mpTimerFuncs) DynArray_Delete(mpTimerFuncs);
  if (mpDelayedCallQueue) Queue_Delete(mpDelayedCallQueue);
  mpTimerFuncs = nullptr;
  mpDelayedCallQueue = nullptr;
  VM::mpCallFaultCB = nullptr;
  VM::mpRuntimeFaultCB = nullptr;
  VM::mpRefusedCallCB = nullptr;
  ScriptSites_Close();
  VM::Destroy();
}

void DScriptMgr::Update(float dt) {
  SayCounts(false);
  const float ms = dt * 1000.0f;
  mvTimestamp += ms >= 4294967295.0f ? 0xFFFFFFFFu : ms > 0.0f ? static_cast<u32>(ms) : 0u;
  if (mpTimerFuncs) {
    for (int i = 0; i < DynArray_NumElements(mpTimerFuncs);) {
      TimerFunction* timer = TimerAt(i);
      timer->Update(dt);
      if (timer->IsDone()) {
        delete timer;
        DynArray_Remove(mpTimerFuncs, i);  // the last timer moves here and is updated next
      } else {
        ++i;
      }
    }
  }
  ExecuteDelayedCalls();
}

void DScriptMgr::Pause(int pause) {
  if (pause)
    ++mvPauseRefCount;
  else if (mvPauseRefCount > 0)
    --mvPauseRefCount;
}

// ---- Script files -------------------------------------------------------------

int DScriptMgr::LoadScript(const char* buffer, int length, const char* fileName) {
  const char* name = fileName ? fileName : "";
  const u32 file = Ostvale::Crc32(name).GetValue();
  AddName(file, name);
  ScriptSites_AddFile(file, name);
  ScriptSites_Drop(file);  // a file loaded again has its own sites
  const int ok = Load(buffer, length, name, file);
  if (!ok) ScriptSites_Drop(file);
  if (!ok && mpLoadFailedCB) mpLoadFailedCB({name, nullptr, nullptr, -1});
  return ok;
}

int DScriptMgr::CheckRequired(const DScriptRequired* functions, int count) {
  for (int i = 0; i < count; ++i) {
    const u32 function = functions[i].function.id;
    if (DefinesFunction(function)) continue;
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", function);
    const char* name = CalledName(functions[i].function);
    if (!name) name = id;
    // A script read for its names alone defines nothing the game can call
    // here: the disc's names only say where the function went.
    if (const u32 definer = ScriptSites_DiscDefiner(function)) {
      char file[16];
      std::snprintf(file, sizeof file, "0x%08X", definer);
      const char* where = ScriptSites_FileName(definer);
      OSReport("DScriptMgr: '%s' is defined by \"%s\", a script the game has not loaded where it calls it\n", name,
               where ? where : file);
    }
    if (mpLoadFailedCB) mpLoadFailedCB({functions[i].file, name, nullptr, -1});
    return 0;
  }
  return 1;
}

int DScriptMgr::ReadNames(const char* buffer, int length, const char* fileName) {
  if (!buffer || length < 0 || (length >= 4 && BE_Read<u32>(buffer) == PRECOMPILED_MAGIC)) return 0;
  const char* name = fileName ? fileName : "";
  const u32 file = Ostvale::Crc32(name).GetValue();
  for (int i = 0; i < ScriptSites_Count(); ++i)
    if (ScriptSites_At(i)->file == file) return 0;  // loaded: its sites would go with the read's
  // Past its own heap the compile would fill the game's, saying so at every
  // allocation that fails, for a file that may never be loaded: not read.
  if (!ScriptCompiler_FitsScratch(length)) {
    OSReport("DScriptMgr: \"%s\" is not read for the names it gives: its %d bytes are more than a compile takes\n",
             name, length);
    return 0;
  }
  ScriptSites_AddFile(file, name);
  const bool ok = ScriptCompiler_Compile(
      buffer, length, [](const IntermediateFunction*, void*) {}, nullptr, name, true);
  ScriptSites_Drop(file);
  return ok ? 1 : 0;
}

int DScriptMgr::Load(const char* buffer, int length, const char* name, u32 file) {
  if (!buffer) return 0;  // the file could not be read, which its reader has said
  if (length < 0) {
    VM::Say("DScriptMgr::LoadScript - Error, no script text for '%s'", name);
    return 0;
  }
  if (length >= 4 && BE_Read<u32>(buffer) == PRECOMPILED_MAGIC)
    return ScriptImage_Install(reinterpret_cast<const u8*>(buffer), length, file) ? 1 : 0;
  // Past its own heap a compile fills the game's, saying so at every
  // allocation that fails before it fails: one line instead.
  if (!ScriptCompiler_FitsScratch(length)) {
    VM::Say(
        "DScriptMgr::LoadScript - Error, \"%s\" is not compiled: its %d bytes are more than a compile takes "
        "(%d at most)",
        name, length, ScriptCompiler_LongestScratchFile());
    return 0;
  }
  CompiledFile compiled{file, DynArray_New(sizeof(VM::VMObject*)), {}};
  int ok = ScriptCompiler_Compile(buffer, length, MakeCompiled, &compiled, name) ? 1 : 0;
  if (ok) ok = InstallCompiled(&compiled, name);
  if (compiled.made) DynArray_Delete(compiled.made);
  return ok;
}

void DScriptMgr::UnloadScript(const char* fileName, int onlyFunctions) {
  const u32 file = Ostvale::Crc32(fileName ? fileName : "").GetValue();
  VM::FlushVars(static_cast<int>(file), onlyFunctions);
  ScriptSites_Drop(file);
}

// ---- Functions handed to the game ---------------------------------------------------

void DScriptMgr::SetHandedFunctions(const DScriptHanded* rows, int count) { ScriptSites_SetHanded(rows, count); }

void DScriptMgr::SetEngineGlobals(const DScriptGlobal* rows, int count) { ScriptSites_SetEngineGlobals(rows, count); }

void DScriptMgr::SayHanded(u32 file, int line, const char* native, u32 id, int type) {
  char place[160];
  PlaceText(file, line, place, sizeof place);
  if (const char* name = id ? ScriptSites_Name(id) : nullptr)
    VM::Say("%s%s is handed '%s', %s\n", place, native, name, MissingClause(id));
  else
    VM::Say("%s%s is handed a value of type '%s' where it takes a function\n", place, native, VM::TypeName(type));
}

VM::VMObject* DScriptMgr::HandedFunction(int nargs, int slot, const char* native) {
  // The game would wait for ever for the call of an answer it was not handed,
  // whatever brought the value (a name, a local, a field, an argument, a
  // function's result), or none at all.
  const VM::VarType* value = slot < nargs ? VM::GetStack(slot) : nullptr;
  VM::VMObject* function = value && VM::IsFunction(value) ? VM::GetFunction(value) : nullptr;
  if (IsFunctionObject(function)) return function;
  // Only a call handed no function looks its native up in the table.
  const DScriptHanded* row = ScriptSites_HandedRow(ScriptSites_HandedRowOf(native, slot));
  const bool awaited = row && row->awaited;
  // Where the native's declaration lets a call leave the function out, one
  // left out, or a nil (a variable that holds none, or none yet), is none,
  // and none is waited for, unless the call names there a function no script
  // gives at all: an author's slip, said as any other.
  const bool mayLeaveOut = (!value || value->type == VM::TYPE_NIL) && RunningMayLeaveOut(slot);
  if (!value && (!awaited || mayLeaveOut)) return nullptr;  // none given, and none waited for
  u32 file = 0;
  int line = -1;
  const bool placed = ScriptPlace(VM::mvCallStackPos - 1, &file, &line);
  const ScriptSite* site = placed && value ? MissingAt(file, line, native) : nullptr;
  if (mayLeaveOut && !(site && !ScriptSites_DiscGives(site->id))) return nullptr;
  char place[160] = "";
  if (placed) PlaceText(file, line, place, sizeof place);
  if (!value) {
    if (!placed || FirstMissing(MissingKey(nullptr, file, line, native)))
      VM::Say("%s%s is handed no function where it waits for one: the call leaves it out\n", place, native);
  } else if (!placed) {
    VM::Say("%s is handed a value of type '%s' where it takes a function\n", native, VM::TypeName(value->type));
  } else if (FirstMissing(MissingKey(site, file, line, native))) {
    SayHanded(file, line, native, site ? site->id : 0, value->type);
  }
  if (awaited && mpLoadFailedCB) {
    const char* fileName = placed ? ScriptSites_FileName(file) : nullptr;
    char id[16];
    mpLoadFailedCB({fileName, site ? NameOrId(site->id, id) : nullptr, native, line});
  }
  return nullptr;
}

void DScriptMgr::RefusedCall(const VM::FunctionRecord* native, int nargs) {
  if (!native->shown) return;
  // A function the native lets a call leave out is waited for only where the
  // call hands one: left out, nothing was asked to answer.
  for (int row = 0; const DScriptHanded* handed = ScriptSites_HandedRow(row); ++row)
    if (handed->awaited && ScriptSites_HandedRowOf(native->shown, handed->slot) == row &&
        (handed->slot < nargs || !VMNativeArgs_MayLeaveOut(native, handed->slot)))
      HandedFunction(nargs, handed->slot, native->shown);
}

unsigned DScriptMgr::Faults() { return gFaultCount; }

void DScriptMgr::AwaitedCallFaulted(unsigned faults, const char* awaited) {
  if (gFaultCount == faults || !mpLoadFailedCB) return;
  // The call's first fault, or the oldest kept of a call that faulted more.
  const ScriptFault& f =
      gFaultsKept[(gFaultCount - faults <= FAULTS_KEPT ? faults : gFaultCount - FAULTS_KEPT) % FAULTS_KEPT];
  char file[16], id[16];
  std::snprintf(file, sizeof file, "0x%08X", f.file);
  const char* name = f.placed ? ScriptSites_FileName(f.file) : nullptr;
  DScriptFailure failure{f.placed ? (name ? name : file) : nullptr, f.placed ? FunctionName(f.function, id) : nullptr,
                         awaited, f.placed ? f.line : -1};
  failure.faulted = true;
  mpLoadFailedCB(failure);
}

bool DScriptMgr::HandsMissingFunction(const char* native) {
  u32 file = 0;
  int line = -1;
  const ScriptSite* site = ScriptPlace(VM::mvCallStackPos - 1, &file, &line) ? MissingAt(file, line, native) : nullptr;
  if (!site) return false;
  if (FirstMissing(site->id)) SayHanded(file, line, native, site->id, VM::TYPE_NIL);
  return true;
}

void DScriptMgr::HoldMissingCalls() { gHoldingCalls = true; }

void DScriptMgr::SayHeldCalls() {
  gHoldingCalls = false;
  for (int i = 0; i < gHeldCallCount; ++i) {
    const HeldCall& held = gHeldCalls[i];
    if (!DefinesFunction(held.id)) SayMissingCall({held.id, held.name[0] ? held.name : nullptr}, held.place);
  }
  gHeldCallCount = 0;
}

int DScriptMgr::CheckUses() {
  SayHeldCalls();
  if (!gHeldTaken) {
    gHeldTaken = true;
    VM::VarCall(KeepHeldCB, nullptr);
  } else if (!gHeldFull) {
    VM::VarCall(SayLateCB, nullptr);
  }
  int said = 0;
  for (int i = 0; i < ScriptSites_Count(); ++i) {
    const ScriptSite* s = ScriptSites_At(i);
    if (s->guarded || HoldsValue(s->id) || ScriptSites_DiscGives(s->id) || ScriptSites_EngineGives(s->id) ||
        !FirstMissing(s->id))
      continue;
    SayUse(s);
    ++said;
  }
  return said;
}

void DScriptMgr::SayCallFault(int type) {
  KeepFault();
  u32 file = 0;
  int line = -1;
  if (!ScriptPlace(VM::mvCallStackPos, &file, &line)) {
    VM::Error("Attempt to call a value of type '%s'", VM::TypeName(type));
    return;
  }
  const ScriptSite* site = MissingAt(file, line, nullptr);
  if (!FirstMissing(MissingKey(site, file, line, nullptr))) return;
  char place[256];
  FaultPlace(file, line, place, sizeof place);
  if (const char* name = site ? ScriptSites_Name(site->id) : nullptr)
    VM::Say("%sAttempt to call a value of type '%s': the script function '%s', %s\n", place, VM::TypeName(type), name,
            MissingClause(site->id));
  else
    VM::Say("%sAttempt to call a value of type '%s'\n", place, VM::TypeName(type));
}

void DScriptMgr::SayRuntimeFault(const char* message, const char* key, bool ofNative) {
  KeepFault();
  if (!SayAtPlace(message, key, ofNative)) {
    const size_t length = std::strlen(message);
    OSReportPlain("%s%s", message, length && message[length - 1] == '\n' ? "" : "\n");
  }
}

namespace {

// The names a script wrote that a message quotes ('menu_dmi'): two names one
// call does not find are two lines, where one format at one place is one line
// counted. Only names the scripts' code gives count, so a message that quotes
// a text the script builds as it runs adds no lines.
void KeyQuotedNames(const char* message, char* out, size_t room) {
  size_t used = 0;
  for (const char* open = std::strchr(message, '\''); open; open = std::strchr(open + 1, '\'')) {
    const char* close = std::strchr(open + 1, '\'');
    if (!close) break;
    const int length = int(close - open - 1);
    const u32 id = length > 0 ? ScriptLiteral_QuotedId(open + 1, length) : 0;
    if (id && ScriptSites_QuotedName(id) && used + 10 < room) {
      std::snprintf(out + used, room - used, ":%08X", id);
      used += 9;
    }
    open = close;
  }
}

}  // namespace

bool DScriptMgr::SayAtPlace(const char* message, const char* key, bool ofNative) {
  u32 file = 0;
  int line = -1;
  const int depth = NearestScript();
  if (!ScriptPlace(depth, &file, &line)) return false;
  // A native's message is its own at each place: natives share formats.
  const VM::FunctionRecord* top = VM::maCallStack[VM::mvCallStackPos].function;
  const bool native = ofNative && depth < VM::mvCallStackPos && top;
  char said[VM::ERROR_SIZE + 48];
  const int at0 =
      std::snprintf(said, sizeof said, "0x%08X:%d:0x%08X:%s", file, line, native ? top->name : 0u, key ? key : message);
  if (key && at0 > 0 && size_t(at0) < sizeof said) KeyQuotedNames(message, said + at0, sizeof said - size_t(at0));
  const u32 saidKey = Ostvale::Crc32(said).GetValue();
  // Said before: counted, its count said once it stops coming.
  if (const int at = SaidAt(&msFaultsSaid, saidKey); at >= 0) {
    ++gRepeats[at].count;
    return true;
  }
  if (!FirstSaid(&msFaultsSaid, saidKey,
                 "places of faults of the scripts are named; "
                 "further ones go unnamed"))
    return true;
  const int at = msFaultsSaid.count - 1;
  gRepeats[at] = {0, 0, file, line, VM::maCallStack[depth].function->name, "", false};
  if (native && top->shown) std::snprintf(gRepeats[at].native, sizeof gRepeats[at].native, "%s", top->shown);
  char place[256];
  FaultPlace(file, line, place, sizeof place, depth);
  const size_t length = std::strlen(message);
  OSReportPlain("%s%s%s", place, message, length && message[length - 1] == '\n' ? "" : "\n");
  return true;
}

bool DScriptMgr::ReportAtPlace(const char* format, va_list args) {
  // Only the scripts' own thread, while one of its calls runs, and never the
  // line this says itself. The thread goes first: gReporting is the script
  // thread's own, and another thread's engine line (the stream thread's, the
  // watch's) must not read it while that thread writes it.
  if (std::this_thread::get_id() != gScriptThread || gReporting || !VM::IsScriptContext()) return false;
  char message[VM::ERROR_SIZE];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(message, sizeof message, format, copy);
  va_end(copy);
  gReporting = true;
  const bool said = SayAtPlace(message, format, true);
  gReporting = false;
  return said;
}

void DScriptMgr::ForgetFaultsSaid() {
  msFaultsSaid = {};
  std::memset(gRepeats, 0, sizeof gRepeats);
}

void DScriptMgr::SayCounts(bool all) {
  // A place that comes and goes would say its count each time it stops.
  const auto stopped = [all](const PlaceRepeat& r) {
    return r.count && (all || (r.count == r.countAtLastFrame && !r.stopSaid));
  };
  for (int i = 0; i < msFaultsSaid.count; ++i) {
    PlaceRepeat& r = gRepeats[i];
    if (!stopped(r)) {
      r.countAtLastFrame = r.count;
      continue;
    }
    // One line for the place and native: the lines said there that have
    // stopped coming, together.
    u32 count = 0;
    for (int j = i; j < msFaultsSaid.count; ++j) {
      PlaceRepeat& o = gRepeats[j];
      if (!stopped(o) || o.file != r.file || o.line != r.line || o.function != r.function ||
          std::strcmp(o.native, r.native) != 0)
        continue;
      count += o.count;
      if (j != i) {
        o.count = o.countAtLastFrame = 0;
        o.stopSaid = true;
      }
    }
    char file[16], line[24] = "", id[16];
    const char* name = ScriptSites_FileName(r.file);
    std::snprintf(file, sizeof file, "0x%08X", r.file);
    if (r.line >= 0) std::snprintf(line, sizeof line, " line %d,", r.line);
    OSReportPlain("DScriptMgr: the line said at \"%s\"%s in function '%s'%s%s%s came %u more %s\n", name ? name : file,
                  line, FunctionName(r.function, id), r.native[0] ? " (" : "", r.native, r.native[0] ? ")" : "",
                  unsigned(count), count == 1 ? "time" : "times");
    r.count = r.countAtLastFrame = 0;
    r.stopSaid = true;
  }
  if (gDropped && (all || (gDropped == gDroppedAtLastFrame && !gDropsStopSaid))) {
    OSReportPlain("DScriptMgr: %u %s dropped, %d being queued already\n", unsigned(gDropped),
                  gDropped == 1 ? "call was" : "calls were", int(DELAYED_CALL_CAPACITY));
    gDropped = 0;
    gDropsStopSaid = true;
  }
  gDroppedAtLastFrame = gDropped;
}

void DScriptMgr::RunningPlace(char* out, size_t size) { KeptPlaceText(RunningPlaceKept(), out, size); }

DScriptMgr::Place DScriptMgr::RunningPlaceKept() {
  Place place{0, -1, 0, false};
  int line = -1;
  const int depth = NearestScript();
  if (!ScriptPlace(depth, &place.file, &line)) return place;
  place.line = line;
  place.function = VM::maCallStack[depth].function->name;
  place.placed = true;
  return place;
}

void DScriptMgr::KeptPlaceText(const Place& place, char* out, size_t size) {
  if (size) out[0] = 0;
  if (place.placed) FunctionPlace(place.file, place.line, place.function, out, size);
}

// ---- Natives --------------------------------------------------------------------

void DScriptMgr::AddFunction(const char* name, int nargs, VM::NativeFn fn, void* userdata, const char* args) {
  const u32 id = Ostvale::Crc32(name).GetValue();
  AddName(id, name);
  if (VM::VMObject* object = VM::NewNative(id, nargs, fn, userdata, name, args, nullptr))
    VM::SetVarFunction(id, object);
}

namespace {

// A method under its short name in the class table; shown is how messages
// name it.
void AddMethod(VM::VMObject* classTable, const char* name, const char* longName, const char* shown, int nargs,
               VM::NativeFn fn, void* userdata, const char* args) {
  const u32 id = Ostvale::Crc32(name).GetValue();
  const u32 longId = Ostvale::Crc32(longName).GetValue();
  AddName(id, name);
  AddName(longId, longName);
  VM::VMObject* object = VM::NewNative(longId, nargs, fn, userdata, shown, args, classTable);
  if (!classTable || !object) return;
  VM::VarType value;
  VM::SetObject(&value, VM::TYPE_FUNCTION, object);
  VM::SetTableVar(classTable, id, &value);
}

}  // namespace

void DScriptMgr::AddClassFunction(VM::VMObject* classTable, const char* name, const char* longName, int nargs,
                                  VM::NativeFn fn, void* userdata, const char* args) {
  // Shown as a script calls it, "overlay:pushfunction": the long name is
  // its class's word and its name, or at least begins with the word.
  char shown[128];
  const size_t longLength = std::strlen(longName), length = std::strlen(name);
  const char* word = std::strchr(longName, '_');
  if (longLength > length + 1 && longName[longLength - length - 1] == '_' &&
      std::strcmp(longName + longLength - length, name) == 0)
    word = longName + longLength - length - 1;
  if (word)
    std::snprintf(shown, sizeof shown, "%.*s:%s", int(word - longName), longName, name);
  else
    std::snprintf(shown, sizeof shown, "%s", longName);
  AddMethod(classTable, name, longName, shown, nargs, fn, userdata, args);
}

void DScriptMgr::AddClassMethods(VM::VMObject* classTable, const char* word, const DScriptMethod* methods, int count,
                                 void* userdata) {
  for (int i = 0; i < count; ++i) {
    const DScriptMethod& m = methods[i];
    char longName[96], shown[96];
    if (!m.longName) {
      const int n = std::snprintf(longName, sizeof longName, "%s_%s", word, m.name);
      BRASH_ASSERT(n > 0 && n < int(sizeof longName), "a method's long name fits its buffer");
    }
    std::snprintf(shown, sizeof shown, "%s:%s", word, m.name);
    AddMethod(classTable, m.name, m.longName ? m.longName : longName, shown, m.nargs, m.native, userdata, m.args);
  }
}

VM::VMObject* DScriptMgr::NewClassTable(const char* word, const DScriptMethod* methods, int count, void* userdata) {
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return nullptr;
  VM::LockObject(table);
  AddClassMethods(table, word, methods, count, userdata);
  return table;
}

// ---- Calls ------------------------------------------------------------------------

void DScriptMgr::Call(unsigned name, int nargs, int resultSlot) { VM::Call(name, 0, nargs, resultSlot); }

void DScriptMgr::Call(VM::VMObject* function, int nargs, int resultSlot) { VM::Call(function, 0, nargs, resultSlot); }

VM::VMObject* DScriptMgr::CalledFunction(DScriptFunction function, const char* place) {
  const VM::VarType* global = VM::maObjects ? VM::GetVar(function.id) : nullptr;
  VM::VMObject* object = global && VM::IsFunction(global) ? VM::GetFunction(global) : nullptr;
  if (IsFunctionObject(object)) return object;
  if (function.id == 0) return nullptr;  // names nothing: a call the data leaves out is not missing
  if (!HoldCall(function, place)) SayMissingCall(function, place);
  return nullptr;
}

void DScriptMgr::SayMissingCall(DScriptFunction function, const char* place) {
  if (!FirstMissing(function.id)) return;
  // A name the disc's data gave is said as its file wrote it, with its place.
  char shown[sizeof(NamesGivenShown::text)];
  if (!function.name && NamesGiven_Placed(function.id))
    std::snprintf(shown, sizeof shown, "%s", NamesGiven_Show(function.id).text);
  else if (const char* name = CalledName(function))
    std::snprintf(shown, sizeof shown, "'%s'", name);
  else
    std::snprintf(shown, sizeof shown, "0x%08X (named by the game's data)", function.id);
  VM::Say("%s calls the script function %s, %s; the call does nothing\n", place ? place : "the game", shown,
          MissingClause(function.id));
}

bool DScriptMgr::FirstMissing(u32 key) {
  return FirstSaid(&msMissingSaid, key, "missing script functions are named; further ones go unnamed");
}

void DScriptMgr::CallWith(DScriptFunction function, const VM::VarType* args, int nargs, const char* place) {
  if (VM::VMObject* object = CalledFunction(function, place)) CallWith(object, args, nargs);
}

void DScriptMgr::CallWith(VM::VMObject* function, const VM::VarType* args, int nargs) {
  if (!IsFunctionObject(function)) return;
  const int base = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(base, nargs)) {
    VM::Error("DScriptMgr::CallWith - Error, no stack room for '%s'\n", NameOf(VM::GetFunctionName(function)));
    return;
  }
  for (int i = 0; i < nargs; ++i) *VM::GetStack(base + i) = args[i];
  VM::Call(function, base, nargs, -1);
}

void DScriptMgr::DelayedCall(DScriptFunction function, int nargs, int firstSlot, const char* place) {
  if (VM::VMObject* object = CalledFunction(function, place)) DelayedCall(object, nargs, firstSlot);
}

void DScriptMgr::DelayedCall(VM::VMObject* function, int nargs, int firstSlot, const char* from) {
  if (!mpDelayedCallQueue) return;
  if (!IsFunctionObject(function)) {
    VM::Error("DScriptMgr::DelayedCall - Error, the value to call isn't a valid function\n");
    return;
  }
  if (nargs < 0 || nargs > DELAYED_CALL_ARGS || !VM::HasStackRoom(firstSlot, nargs)) {
    VM::Error("DScriptMgr::DelayedCall - Error, function '%s' queued with %d arguments, at most %d\n",
              NameOf(VM::GetFunctionName(function)), nargs, int(DELAYED_CALL_ARGS));
    return;
  }
  if (mpDelayedCallQueue->count >= DELAYED_CALL_CAPACITY) {
    // No fault of the code that queues it: said once for each place that
    // queues and function, then counted.
    ++gDropped;
    char place[256], id[16], key[300];
    RunningPlace(place, sizeof place);
    if (!place[0] && from) std::snprintf(place, sizeof place, "%s", from);
    const u32 name = VM::GetFunctionName(function);
    std::snprintf(key, sizeof key, "%s0x%08X", place, name);
    if (FirstSaid(&msFaultsSaid, Ostvale::Crc32(key).GetValue(),
                  "places of faults of the scripts are named; further ones go unnamed"))
      OSReportPlain(
          "%sDScriptMgr::DelayedCall - Error, %d calls are queued already, call of '%s' dropped (further calls "
          "dropped are counted)\n",
          place, int(DELAYED_CALL_CAPACITY),
          function->func->native && function->func->shown ? function->func->shown : FunctionName(name, id));
    return;
  }
  DelayCall call{};
  call.nargs = nargs;
  for (int i = 0; i < nargs; ++i) {
    call.args[i] = *VM::GetStack(firstSlot + i);
    if (!IsObjectType(call.args[i].type)) continue;
    if (VM::VMObject* object = VM::ValueObject(&call.args[i]))
      VM::LockObject(object);
    else
      VM::SetNil(&call.args[i]);  // stale: it would read as nil when the call runs
  }
  VM::LockObject(function);
  call.function = function;
  Queue_Put(mpDelayedCallQueue, &call);
}

void DScriptMgr::ReleaseDelayCall(DelayCall* call) {
  VM::UnlockObject(call->function);
  for (int i = 0; i < call->nargs; ++i) VM::DecreaseObjectRef(&call->args[i]);
}

void DScriptMgr::ExecuteDelayedCalls() {
  if (!mpDelayedCallQueue) return;
  DelayCall call;
  while (Queue_Get(mpDelayedCallQueue, &call)) {
    // Above the running native's arguments when one queued work runs now.
    const int base = VM::GetSafeStackIndex();
    if (VM::HasStackRoom(base, call.nargs)) {
      for (int i = 0; i < call.nargs; ++i) *VM::GetStack(base + i) = call.args[i];
      VM::Call(call.function, base, call.nargs, -1);
    } else {
      VM::Error("DScriptMgr::ExecuteDelayedCalls - Error, no stack room for '%s'\n",
                NameOf(VM::GetFunctionName(call.function)));
    }
    ReleaseDelayCall(&call);
  }
}

void DScriptMgr::FlushDelayedCall(VM::VMObject* function) {
  if (!mpDelayedCallQueue) return;
  for (int i = mpDelayedCallQueue->count - 1; i >= 0; --i) {
    DelayCall* call = static_cast<DelayCall*>(Queue_PeekEntry(mpDelayedCallQueue, i));
    if (call->function != function) continue;
    DelayCall removed = *call;
    Queue_DeleteEntry(mpDelayedCallQueue, i);
    ReleaseDelayCall(&removed);
    return;
  }
}

void DScriptMgr::Flush() {
  if (mpDelayedCallQueue) {
    DelayCall call;
    while (Queue_Get(mpDelayedCallQueue, &call)) ReleaseDelayCall(&call);
  }
  DeleteTimers();
}
